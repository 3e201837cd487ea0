// The speech engine's rules with a scripted recogniser and an audio source the test
// drives by hand (the test thread plays the audio thread).

#include "QtTestSupport.h"

#include "dictation/SpeechEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

using namespace pellucast;
using platform::AudioBuffer;
using platform::Error;
using platform::RecognitionResult;
using platform::Result;

namespace {

class FakeSource : public platform::AudioSource {
  public:
    Result<platform::AudioFormat> formatResult = platform::AudioFormat{16000, 1};
    std::atomic<int> starts{0};

    Result<platform::AudioFormat> inputFormat() override { return formatResult; }

    Result<std::unique_ptr<platform::AudioCapture>> start(const platform::AudioFormat&,
                                                          BufferCallback cb) override {
        ++starts;
        std::lock_guard lock(m_mutex);
        m_callback = std::move(cb);
        return std::unique_ptr<platform::AudioCapture>(std::make_unique<Handle>(this));
    }

    /// Plays `buffers` buffers of 1024 frames of a 300 Hz tone with the given amplitude.
    void play(float amplitude, int buffers = 1) {
        std::vector<float> samples(1024);
        for (int b = 0; b < buffers; ++b) {
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = amplitude *
                             static_cast<float>(std::sin(2 * 3.14159265 * 300 * double(m_frame++) / 16000));
            std::lock_guard lock(m_mutex);
            if (m_callback)
                m_callback(AudioBuffer{samples.data(), samples.size(), 1});
        }
    }
    bool capturing() {
        std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_callback);
    }

  private:
    struct Handle : platform::AudioCapture {
        explicit Handle(FakeSource* s) : source(s) {}
        ~Handle() override {
            std::lock_guard lock(source->m_mutex);
            source->m_callback = nullptr;
        }
        FakeSource* source;
    };
    std::mutex m_mutex;
    BufferCallback m_callback;
    std::size_t m_frame = 0;
};

// Says "hello" (volatile) from the first audio, "hello world" (volatile) once it has
// heard a loud chunk, and at the end reports the scripted final results.
class FakeRecognizer : public platform::Recognizer {
  public:
    std::vector<std::string> supported{"en-US", "zh-CN"};
    double sampleRate = 16000;
    std::vector<RecognitionResult> finals{{"Hello", true}, {" world ", true}};
    std::optional<Error> finishError;
    bool installed = true;
    std::optional<Error> installError;
    std::atomic<int> sessionsAlive{0};
    std::atomic<int> volatileEmitted{0};
    std::atomic<int> finishes{0};
    std::vector<std::string> lastTerms;

    std::optional<std::string> supportedLocale(std::string_view id) const override {
        for (const auto& s : supported)
            if (s == id)
                return s;
        return std::nullopt;
    }
    std::vector<std::string> installedLocales() const override {
        return installed ? supported : std::vector<std::string>{};
    }
    bool isInstalled(const std::string&) const override { return installed; }
    std::optional<Error> install(const std::string&, const std::function<void(double)>&) override {
        if (!installError)
            installed = true;
        return installError;
    }
    std::optional<Error> prepare(const std::string&) override { return std::nullopt; }
    Result<double> audioSampleRate(const std::string&) override { return sampleRate; }
    Result<std::unique_ptr<platform::RecognitionSession>>
    startSession(const std::string&, const std::vector<std::string>& terms, ResultSink sink) override {
        lastTerms = terms;
        return std::unique_ptr<platform::RecognitionSession>(
            std::make_unique<Session>(this, std::move(sink)));
    }

  private:
    struct Session : platform::RecognitionSession {
        Session(FakeRecognizer* r, ResultSink s) : owner(r), sink(std::move(s)) { ++owner->sessionsAlive; }
        ~Session() override { --owner->sessionsAlive; }
        std::optional<Error> accept(std::span<const float> samples) override {
            float peak = 0;
            for (float x : samples)
                peak = std::max(peak, std::abs(x));
            loud = loud || peak > 0.2f;
            std::string text = loud ? "hello world" : "hello";
            if (text != last) {
                last = text;
                sink(RecognitionResult{text, false});
                ++owner->volatileEmitted;
            }
            return std::nullopt;
        }
        std::optional<Error> finish() override {
            ++owner->finishes;
            for (const auto& r : owner->finals)
                sink(r);
            return owner->finishError;
        }
        FakeRecognizer* owner;
        ResultSink sink;
        bool loud = false;
        std::string last;
    };
};

struct Fixture : ::testing::Test {
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
    std::unique_ptr<SpeechEngine> engine;
    std::vector<std::string> partials;

    void SetUp() override {
        test::app();
        engine = std::make_unique<SpeechEngine>(source, recognizer);
        engine->onPartialText = [this](const std::string& t) { partials.push_back(t); };
    }

    std::optional<SpeechError> start(const std::string& locale = "en-US",
                                     std::vector<std::string> terms = {}) {
        bool done = false;
        std::optional<SpeechError> error;
        engine->start(locale, std::move(terms), [&](std::optional<SpeechError> e) {
            error = std::move(e);
            done = true;
        });
        EXPECT_TRUE(test::pumpUntil([&] { return done; }));
        return error;
    }

    Result<SpeechSessionResult> stop() {
        std::optional<Result<SpeechSessionResult>> outcome;
        engine->stopAndFinalize([&](Result<SpeechSessionResult> r) { outcome = std::move(r); });
        EXPECT_TRUE(test::pumpUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(Error{"test", -1, "no result"});
    }
};

TEST_F(Fixture, SilenceOnlyDiscardsTheCaptureAndShowsNothing) {
    ASSERT_FALSE(start());
    EXPECT_TRUE(engine->isRecording());
    source->play(0.0f, 8);
    ASSERT_TRUE(test::pumpUntil([&] { return recognizer->volatileEmitted > 0; }));
    auto result = stop();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), (SpeechSessionResult{"", result.value().durationSec, 0, false}));
    EXPECT_TRUE(partials.empty());
    EXPECT_EQ(recognizer->finishes, 0); // the recogniser's work was thrown away, not finalised
    EXPECT_FALSE(engine->isRecording());
}

TEST_F(Fixture, PartialTextWaitsForTheFirstLoudBuffer) {
    ASSERT_FALSE(start());
    source->play(0.001f, 6);
    ASSERT_TRUE(test::pumpUntil([&] { return recognizer->volatileEmitted == 1; }));
    test::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(partials.empty()) << "volatile text before any speech energy must stay hidden";

    source->play(0.5f, 2);
    ASSERT_TRUE(test::pumpUntil([&] { return !partials.empty(); }));
    EXPECT_EQ(partials, std::vector<std::string>{"hello world"});
    EXPECT_GE(engine->activeVoiceFrames(), 1);

    auto result = stop();
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().hadSpeechEnergy);
    EXPECT_EQ(result.value().rawText, "Hello world");
    EXPECT_GE(result.value().finalizeMs, 0);
    // Finals arrive as display texts too, in order.
    ASSERT_TRUE(test::pumpUntil([&] { return partials.size() >= 3; }));
    EXPECT_EQ(partials.back(), "Hello world");
}

TEST_F(Fixture, FinalSegmentsAreJoinedByLanguage) {
    struct Case {
        const char* locale;
        std::vector<RecognitionResult> finals;
        const char* expected;
    } cases[] = {
        {"en-US", {{"Hello", true}, {"world", true}}, "Hello world"},
        {"zh-CN", {{"你好", true}, {"世界", true}}, "你好世界"},
        // Only volatile text when the stream ends: it is the transcript.
        {"en-US", {}, "hello world"},
        // A later volatile text does not outlive a final segment.
        {"en-US", {{"first", true}, {"dropped", false}}, "first"},
        {"en-US", {{"  ", true}, {"kept", true}}, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        recognizer->finals = c.finals;
        ASSERT_FALSE(start(c.locale));
        source->play(0.5f, 2);
        auto result = stop();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().rawText, c.expected);
    }
}

TEST_F(Fixture, StartErrorsCarryCodeAndMessageAndLeaveTheEngineIdle) {
    struct Case {
        std::function<void(Fixture&)> arrange;
        std::string locale;
        Error expected;
    } cases[] = {
        {[](Fixture&) {},
         "de-DE",
         {"Pellucast", 201, "Offline language not supported on this system: de-DE"}},
        {[](Fixture& f) { f.recognizer->sampleRate = 0; },
         "en-US",
         {"Pellucast", 202, "Unable to negotiate audio format"}},
        {[](Fixture& f) {
             f.source->formatResult = platform::AudioFormat{0, 1};
         },
         "en-US",
         {"Pellucast", 203, "No available microphone input detected"}},
        {[](Fixture& f) {
             f.source->formatResult = platform::AudioFormat{48000, 0};
         },
         "en-US",
         {"Pellucast", 203, "No available microphone input detected"}},
        // No converter can bridge 1 Hz to 16 kHz.
        {[](Fixture& f) {
             f.source->formatResult = platform::AudioFormat{1, 1};
         },
         "en-US",
         {"Pellucast", 204, "Unable to create audio resampler"}},
        // Platform errors pass through unchanged.
        {[](Fixture& f) {
             f.source->formatResult = Error{"PulseAudio", 6, "Cannot connect"};
         },
         "en-US",
         {"PulseAudio", 6, "Cannot connect"}},
        {[](Fixture& f) {
             f.recognizer->installed = false;
             f.recognizer->installError = Error{"Installer", 3, "offline"};
         },
         "en-US",
         {"Installer", 3, "offline"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.localizedDescription);
        source = std::make_shared<FakeSource>();
        recognizer = std::make_shared<FakeRecognizer>();
        engine = std::make_unique<SpeechEngine>(source, recognizer);
        c.arrange(*this);
        EXPECT_EQ(start(c.locale), c.expected);
        EXPECT_FALSE(engine->isRecording());
        EXPECT_FALSE(source->capturing());
        EXPECT_TRUE(test::pumpUntil([&] { return recognizer->sessionsAlive == 0; }));
        auto result = stop();
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), SpeechSessionResult{});
    }
}

TEST_F(Fixture, StopWithoutCaptureGivesTheEmptyResult) {
    auto result = stop();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), SpeechSessionResult{});
    bool cancelled = false;
    engine->cancel([&] { cancelled = true; });
    EXPECT_TRUE(test::pumpUntil([&] { return cancelled; }));
    EXPECT_EQ(source->starts, 0);
}

TEST_F(Fixture, StartWhileCapturingKeepsTheRunningCapture) {
    ASSERT_FALSE(start("en-US", {"GitHub"}));
    source->play(0.5f, 2);
    EXPECT_FALSE(start("zh-CN", {"other"}));
    EXPECT_EQ(source->starts, 1);
    EXPECT_EQ(recognizer->lastTerms, std::vector<std::string>{"GitHub"});
    source->play(0.5f, 2);
    auto result = stop();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().rawText, "Hello world"); // still joined the English way
}

TEST_F(Fixture, CancelThrowsAwayEverything) {
    ASSERT_FALSE(start());
    source->play(0.5f, 4);
    ASSERT_TRUE(test::pumpUntil([&] { return !partials.empty(); }));
    bool cancelled = false;
    engine->cancel([&] { cancelled = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return cancelled; }));
    EXPECT_FALSE(engine->isRecording());
    EXPECT_FALSE(source->capturing());
    EXPECT_EQ(recognizer->sessionsAlive, 0);
    EXPECT_EQ(recognizer->finishes, 0);
    partials.clear();
    test::pumpFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(partials.empty());
    auto result = stop();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), SpeechSessionResult{});
}

TEST_F(Fixture, RecognitionFailureReachesStop) {
    recognizer->finishError = Error{"PocketSphinx", -1, "decoder failed"};
    ASSERT_FALSE(start());
    source->play(0.5f, 2);
    auto result = stop();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().localizedDescription, "decoder failed");
    EXPECT_FALSE(engine->isRecording());
    ASSERT_FALSE(start()); // the engine is usable again
}

TEST_F(Fixture, ContextualTermsAreCappedAtOneHundred) {
    std::vector<std::string> terms;
    for (int i = 0; i < 130; ++i)
        terms.push_back("term" + std::to_string(i));
    ASSERT_FALSE(start("en-US", terms));
    ASSERT_EQ(recognizer->lastTerms.size(), 100u);
    EXPECT_EQ(recognizer->lastTerms.back(), "term99");
}

TEST_F(Fixture, PrepareAssetReportsFromWhatIsInstalled) {
    struct Case {
        std::string locale;
        bool installed;
        std::optional<Error> installError;
        std::vector<SpeechAssetState> expected;
    } cases[] = {
        {"en-US", true, std::nullopt, {SpeechAssetState::ready}},
        {"de-DE", true, std::nullopt, {SpeechAssetState::unsupported}},
        {"en-US", false, std::nullopt, {SpeechAssetState::downloading, SpeechAssetState::ready}},
        {"en-US",
         false,
         Error{"x", 1, "no network"},
         {SpeechAssetState::downloading, SpeechAssetState::failed}},
    };
    for (const Case& c : cases) {
        recognizer->installed = c.installed;
        recognizer->installError = c.installError;
        std::vector<SpeechAssetState> states;
        engine->prepareAsset(c.locale, [&](SpeechAssetState s) { states.push_back(s); });
        EXPECT_TRUE(test::pumpUntil([&] { return states.size() == c.expected.size(); }));
        test::pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(states, c.expected) << c.locale;
    }
}

TEST_F(Fixture, LevelAndBufferCallbacksSeeEveryBuffer) {
    std::vector<float> levels;
    std::atomic<int> buffers{0};
    double rate = 0;
    engine->onAudioLevel = [&](float l) { levels.push_back(l); };
    engine->onAudioBuffer = [&](const AudioBuffer&, double r) {
        rate = r;
        ++buffers;
    };
    ASSERT_FALSE(start());
    source->play(0.5f, 3);
    ASSERT_TRUE(test::pumpUntil([&] { return levels.size() == 3; }));
    EXPECT_EQ(buffers, 3);
    EXPECT_EQ(rate, 16000);
    EXPECT_GT(levels[0], 0.9f); // a 0.5 sine has an rms of 0.35
    auto result = stop();
    EXPECT_FLOAT_EQ(engine->peakNormalizedLevel(), *std::max_element(levels.begin(), levels.end()));
}

TEST(SpeechEngineLevel, NormalisedLevelOfABuffer) {
    struct Case {
        std::size_t frames;
        float value;
        int channels;
        float expected;
    } cases[] = {
        {0, 1.0f, 1, 0},       {1024, 0.0f, 1, 0},     {1024, 0.003f, 1, 0},    {1024, 0.143f, 1, 1.0f},
        {1024, 0.5f, 1, 1.0f}, {100, 0.073f, 1, 0.5f}, {1024, 0.073f, 2, 0.5f},
    };
    for (const Case& c : cases) {
        std::vector<float> samples(c.frames * c.channels, c.value);
        if (c.channels == 2) // only the first channel counts
            for (std::size_t i = 1; i < samples.size(); i += 2)
                samples[i] = 1.0f;
        float level = SpeechEngine::computeNormalizedLevel(AudioBuffer{samples.data(), c.frames, c.channels});
        EXPECT_NEAR(level, c.expected, 1e-5) << c.frames << " frames of " << c.value;
    }
    EXPECT_EQ(SpeechEngine::computeNormalizedLevel(AudioBuffer{nullptr, 1024, 1}), 0);
    // Only every (n/256)-th sample is looked at: a loud sample between them is not heard.
    std::vector<float> sparse(1024, 0.0f);
    sparse[1] = 1.0f;
    EXPECT_EQ(SpeechEngine::computeNormalizedLevel(AudioBuffer{sparse.data(), 1024, 1}), 0);
}

} // namespace
