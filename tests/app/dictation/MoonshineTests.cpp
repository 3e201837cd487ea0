// Real recognition with Moonshine on the sherpa-onnx runtime, from the speech assets
// that scripts/install-deps.sh installs: accuracy on the LibriVox recordings, silence
// and noise, resampled input, idle release, per-locale model folders, and broken files.

#include "QtTestSupport.h"
#include "SpeechTestSupport.h"

#include "dictation/RecognizerChoice.h"
#include "platform/PocketSphinxRecognizer.h"
#include "platform/sherpa/SherpaOnnxRecognizer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>

using namespace pellucast;
using namespace pellucast::test;
using platform::SherpaOnnxRecognizer;

namespace {

const char* const kSentence = "sense_and_sensibility_01_austen_64kb-0880.wav";

struct Moonshine : ::testing::Test {
    QTemporaryDir dir;
    fs::path assets;
    fs::path root;

    void SetUp() override {
        app();
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        auto located = SherpaOnnxRecognizer::locateAssets();
        ASSERT_TRUE(located) << "the speech assets are not installed: run scripts/install-deps.sh";
        assets = *located;
    }

    std::shared_ptr<SherpaOnnxRecognizer> recognizer(SherpaOnnxRecognizer::Options options = {}) {
        if (options.assetDir.empty())
            options.assetDir = assets;
        return std::make_shared<SherpaOnnxRecognizer>(options);
    }

    std::shared_ptr<platform::PocketSphinxRecognizer> pocketSphinx() {
        return std::make_shared<platform::PocketSphinxRecognizer>(
            root / "sphinx-models", platform::PocketSphinxRecognizer::systemModelDir());
    }

    // A copy of the assets made of links, for breaking one file without touching the rest.
    // (Each in a folder of its own: a library once loaded stays loaded under its path.)
    fs::path linkedAssets(const std::string& name) {
        const fs::path copy = root / name;
        fs::create_directories(copy);
        for (const auto& entry : fs::recursive_directory_iterator(assets)) {
            const fs::path target = copy / fs::relative(entry.path(), assets);
            if (entry.is_directory())
                fs::create_directories(target);
            else
                fs::create_symlink(entry.path(), target);
        }
        return copy;
    }
};

TEST_F(Moonshine, LibriVoxWordErrorRateWithBase) {
    auto [errors, total] = librivoxErrors(recognizer());
    EXPECT_LE(double(errors) / double(total), 0.05) << errors << "/" << total;
}

TEST_F(Moonshine, LibriVoxWordErrorRateWithTiny) {
    SherpaOnnxRecognizer::Options options;
    options.englishFinals = "moonshine-tiny-en";
    auto [errors, total] = librivoxErrors(recognizer(options));
    EXPECT_LE(double(errors) / double(total), 0.07) << errors << "/" << total;
}

// Speech is cut at short pauses and decoded in groups while it goes on: the sentences
// spoken in one capture, and speech still going on at the release, lose no words.
TEST_F(Moonshine, OneLongCaptureAndOneCutOffByTheReleaseKeepTheirWords) {
    auto moonshine = recognizer();
    std::vector<float> joined;
    std::vector<std::string> reference;
    for (const auto& [id, text] : transcriptions()) {
        auto part = readWav(kLibrivox / (id + ".wav"));
        joined.insert(joined.end(), part.begin(), part.end());
        auto w = words(text);
        reference.insert(reference.end(), w.begin(), w.end());
    }
    writeWav(root / "joined.wav", joined, 16000);
    auto all = transcribeFile(moonshine, root / "joined.wav");
    ASSERT_TRUE(all.ok()) << all.error().localizedDescription;
    std::cout << "[ heard    ] " << all.value().rawText << "\n";
    EXPECT_LE(double(editDistance(reference, words(all.value().rawText))) / double(reference.size()), 0.05);

    // The first sentence from its first word, released five seconds later (after "might be").
    auto sentence = readWav(kLibrivox / "sense_and_sensibility_01_austen_64kb-0870.wav");
    auto first = std::find_if(sentence.begin(), sentence.end(), [](float x) { return std::abs(x) > 0.02f; });
    std::vector<float> cut(first, sentence.end());
    cut.resize(5 * 16000);
    writeWav(root / "cut.wav", cut, 16000);
    auto released = transcribeFile(moonshine, root / "cut.wav");
    ASSERT_TRUE(released.ok()) << released.error().localizedDescription;
    std::cout << "[ heard    ] " << released.value().rawText << "\n";
    auto heard = words(released.value().rawText);
    auto expected = words("and mister john dashwood had then leisure to consider how much there might be");
    EXPECT_LE(editDistance(expected, heard), 2u);
}

// A capture cancelled while its finals are still being decoded leaves the models free
// and whole for the next one.
TEST_F(Moonshine, CancelledWhileDecodingThenTheNextCaptureWorks) {
    auto moonshine = recognizer();
    std::vector<float> speech;
    for (const char* id : {"0870", "0880", "0890"}) {
        auto part = readWav(kLibrivox / (std::string("sense_and_sensibility_01_austen_64kb-") + id + ".wav"));
        speech.insert(speech.end(), part.begin(), part.end());
    }
    for (std::size_t stop : {speech.size() / 2, speech.size()}) {
        std::vector<platform::RecognitionResult> results;
        auto session = moonshine->startSession("en-US", {}, [&](const auto& r) { results.push_back(r); });
        ASSERT_TRUE(session.ok()) << session.error().localizedDescription;
        for (std::size_t i = 0; i < stop; i += 1024) {
            const std::size_t n = std::min<std::size_t>(1024, stop - i);
            ASSERT_FALSE(session.value()->accept(std::span<const float>(speech.data() + i, n)).has_value());
        }
        // Dropped without finish: decodes queued or under way are abandoned.
    }
    auto result = transcribeFile(moonshine, kLibrivox / kSentence);
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
    EXPECT_EQ(words(result.value().rawText), words("he was not an ill disposed young man"));
}

TEST_F(Moonshine, SilenceAndNoiseGiveNoTextAndResamplingChangesNothing) {
    auto moonshine = recognizer();
    writeWav(root / "silence.wav", std::vector<float>(32000, 0.0f), 16000);
    auto silent = transcribeFile(moonshine, root / "silence.wav");
    ASSERT_TRUE(silent.ok());
    EXPECT_EQ(silent.value().rawText, "");
    EXPECT_FALSE(silent.value().hadSpeechEnergy);

    // Loud enough to open the energy gate, but no speech.
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> noise(3 * 16000);
    for (float& x : noise)
        x = gauss(random);
    writeWav(root / "noise.wav", noise, 16000);
    auto noisy = transcribeFile(moonshine, root / "noise.wav");
    ASSERT_TRUE(noisy.ok());
    EXPECT_TRUE(noisy.value().hadSpeechEnergy);
    EXPECT_EQ(noisy.value().rawText, "");

    // The same sentence at 44.1 kHz in stereo, converted by the engine.
    auto mono = readWav(kLibrivox / kSentence);
    std::vector<float> stereo;
    const double step = 16000.0 / 44100.0;
    for (double t = 0; t < double(mono.size() - 1); t += step) {
        const auto i = static_cast<std::size_t>(t);
        const float x = mono[i] + float(t - double(i)) * (mono[i + 1] - mono[i]);
        stereo.push_back(x);
        stereo.push_back(x);
    }
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((root / "stereo.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
    sf_close(f);
    auto original = transcribeFile(moonshine, kLibrivox / kSentence);
    auto converted = transcribeFile(moonshine, root / "stereo.wav");
    ASSERT_TRUE(original.ok() && converted.ok());
    EXPECT_EQ(words(original.value().rawText), words("he was not an ill disposed young man"));
    EXPECT_EQ(original.value().rawText.substr(0, 3), "He ") << "Moonshine writes capitals";
    EXPECT_EQ(converted.value().rawText, original.value().rawText);
}

TEST_F(Moonshine, ReleasedWhenIdleAndLoadedAgainWhileCapturing) {
    SherpaOnnxRecognizer::Options options;
    options.idleRelease = std::chrono::milliseconds(300);
    options.freshLoadAfter = std::chrono::hours(1); // only the loads this test causes
    options.englishFinals = "moonshine-tiny-en";    // one model to load, twice
    auto moonshine = recognizer(options);
    ASSERT_FALSE(moonshine->prepare("en-US").has_value());
    // Counted rather than looked at: on a busy machine the release may already have come.
    EXPECT_EQ(moonshine->loadCount(), 1);
    ASSERT_TRUE(pumpUntil([&] { return !moonshine->isLoaded("en-US"); }, std::chrono::seconds(30)));

    // The next capture starts at once and loads the models while the audio queues.
    auto result = transcribeFile(moonshine, kLibrivox / kSentence);
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
    // Nothing lost at the start; tiny itself may mishear a word ("ill-sposed").
    auto heard = words(result.value().rawText);
    EXPECT_LE(editDistance(words("he was not an ill disposed young man"), heard), 1u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + std::min<std::size_t>(heard.size(), 3)),
              words("he was not"));
    EXPECT_EQ(moonshine->loadCount(), 2) << "the capture loaded the released model again";
    ASSERT_TRUE(pumpUntil([&] { return !moonshine->isLoaded("en-US"); }, std::chrono::seconds(30)));
}

TEST_F(Moonshine, UsedModelsAreLoadedAfreshAtRestAndServeTheNextCapture) {
    SherpaOnnxRecognizer::Options options;
    options.freshLoadAfter = std::chrono::milliseconds(300);
    options.englishFinals = "moonshine-tiny-en";
    auto moonshine = recognizer(options);
    ASSERT_FALSE(moonshine->prepare("en-US").has_value());
    // Models that have not decoded yet hold nothing worth giving back.
    pumpFor(std::chrono::seconds(1));
    EXPECT_EQ(moonshine->loadCount(), 1);

    auto first = transcribeFile(moonshine, kLibrivox / kSentence);
    ASSERT_TRUE(first.ok()) << first.error().localizedDescription;
    ASSERT_TRUE(pumpUntil([&] { return moonshine->loadCount() == 2 && moonshine->isLoaded("en-US"); },
                          std::chrono::seconds(60)));
    pumpFor(std::chrono::seconds(1));
    EXPECT_EQ(moonshine->loadCount(), 2); // once per use, not over and over

    // A capture that starts at once, maybe while the fresh load still runs, hears the same.
    auto second = transcribeFile(moonshine, kLibrivox / kSentence);
    ASSERT_TRUE(second.ok()) << second.error().localizedDescription;
    EXPECT_EQ(second.value().rawText, first.value().rawText);
}

// The user's choice reaches a running recogniser through the engine and the fallback
// routing, as the application applies it: a model kept "for ever" is released once a
// short delay is chosen, without a new session or a restart.
TEST_F(Moonshine, AChangedIdleReleaseAppliesToTheRunningRecogniser) {
    SherpaOnnxRecognizer::Options options;
    options.idleRelease = std::nullopt;
    options.englishFinals = "moonshine-tiny-en";
    auto moonshine = recognizer(options);
    SpeechEngine engine(
        std::make_shared<platform::WavFileSource>((kLibrivox / kSentence).string(),
                                                  platform::WavFileSource::Pacing::asFastAsPossible),
        std::make_shared<FallbackRecognizer>(moonshine, pocketSphinx()));
    ASSERT_FALSE(moonshine->prepare("en-US").has_value());

    engine.setModelIdleRelease(std::chrono::hours(1));
    pumpFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(moonshine->isLoaded("en-US")) << "released long before its hour";

    engine.setModelIdleRelease(std::chrono::milliseconds(200));
    EXPECT_TRUE(pumpUntil([&] { return !moonshine->isLoaded("en-US"); }, std::chrono::seconds(30)));

    // Back to "never": a model loaded afterwards stays.
    engine.setModelIdleRelease(std::nullopt);
    ASSERT_FALSE(moonshine->prepare("en-US").has_value());
    pumpFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(moonshine->isLoaded("en-US"));
}

TEST_F(Moonshine, ModelFoldersServeTheirLocaleAndOthersAreNotSupported) {
    // A user's folder for French holding (links to) Moonshine tiny, named by its model.conf.
    const fs::path french = root / "models" / "fr-FR";
    fs::create_directories(french);
    for (const char* file : {"encoder_model.onnx", "decoder_model_merged.onnx", "tokens.txt"})
        fs::create_symlink(assets / "moonshine-tiny-en" / file, french / file);
    std::ofstream(french / "model.conf") << "# Moonshine as a test model\n"
                                            "family = moonshine\n"
                                            "encoder = encoder_model.onnx\n"
                                            "merged_decoder = decoder_model_merged.onnx\n"
                                            "tokens = tokens.txt\n";
    fs::create_directories(root / "models" / "de-DE"); // a folder without a model
    SherpaOnnxRecognizer::Options options;
    options.userModelRoot = root / "models";
    auto moonshine = recognizer(options);
    EXPECT_EQ(moonshine->installedLocales(), (std::vector<std::string>{"en-GB", "en-US", "fr-FR"}));
    EXPECT_EQ(moonshine->supportedLocale("fr"), "fr-FR");
    EXPECT_EQ(moonshine->supportedLocale("de"), std::nullopt);
    auto result = transcribeFile(moonshine, kLibrivox / kSentence, "fr_FR");
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
    EXPECT_LE(editDistance(words("he was not an ill disposed young man"), words(result.value().rawText)), 1u);

    auto unsupported = transcribeFile(moonshine, kLibrivox / kSentence, "de-DE");
    ASSERT_FALSE(unsupported.ok());
    EXPECT_EQ(unsupported.error().code, SpeechEngine::localeNotSupported);
}

TEST_F(Moonshine, BrokenFilesAreClearErrorsAndPocketSphinxStandsIn) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> breakIt;
        const char* error; // what prepare() says; none: the locale is simply not installed
    } cases[] = {
        {"missing runtime",
         [](const fs::path& a) { fs::remove(a / "sherpa-onnx-1.13.4" / "libsherpa-onnx-c-api.so"); },
         nullptr},
        {"missing model file",
         [](const fs::path& a) { fs::remove(a / "moonshine-base-en" / "encoder_model.onnx"); }, nullptr},
        {"runtime of another version",
         [](const fs::path& a) {
             const fs::path lib = a / "sherpa-onnx-1.13.4" / "libsherpa-onnx-c-api.so";
             fs::remove(lib);
             fs::create_symlink(PELLUCAST_FAKE_SHERPA_LIBRARY, lib);
         },
         "is version 2.0.0, but Pellucast needs exactly 1.13.4"},
        {"corrupt model",
         [](const fs::path& a) {
             const fs::path encoder = a / "moonshine-base-en" / "encoder_model.onnx";
             fs::remove(encoder);
             std::ofstream(encoder) << "this is not an ONNX model";
         },
         "encoder_model.onnx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path broken = linkedAssets(c.name);
        c.breakIt(broken);
        SherpaOnnxRecognizer::Options options;
        options.assetDir = broken;
        auto moonshine = recognizer(options);
        if (c.error) {
            auto error = moonshine->prepare("en-US");
            ASSERT_TRUE(error.has_value());
            EXPECT_NE(error->localizedDescription.find(c.error), std::string::npos)
                << error->localizedDescription;
        } else {
            EXPECT_FALSE(moonshine->isInstalled("en-US"));
        }

        std::vector<std::string> warnings;
        auto chosen = std::make_shared<FallbackRecognizer>(
            moonshine, pocketSphinx(), [&](const std::string& m) { warnings.push_back(m); });
        auto result = transcribeFile(chosen, kLibrivox / kSentence);
        ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
        EXPECT_EQ(result.value().rawText.find('.'), std::string::npos)
            << "PocketSphinx writes no punctuation";
        EXPECT_LE(editDistance(words("he was not an ill disposed young man"), words(result.value().rawText)),
                  3u);
        EXPECT_EQ(warnings.size(), c.error ? 1u : 0u);
    }
}

} // namespace
