// Real recognition: PocketSphinx with Debian's en-us model on the LibriVox recordings
// of pocketsphinx-testdata, played through the sound-file source into the engine.

#include "QtTestSupport.h"

#include "dictation/SpeechEngine.h"
#include "platform/PocketSphinxRecognizer.h"
#include "platform/WavFileSource.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QTemporaryDir>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace pellucast;
namespace fs = std::filesystem;

namespace {

const fs::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
            w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!w.empty()) {
            out.push_back(w);
            w.clear();
        }
    }
    return out;
}

std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// "<s> he was not ... </s> (file-id)" lines, by file id.
std::map<std::string, std::string> transcriptions() {
    std::map<std::string, std::string> out;
    std::ifstream in(kLibrivox / "transcription");
    for (std::string line; std::getline(in, line);) {
        auto open = line.rfind('(');
        auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string text = line.substr(0, open);
        for (const char* marker : {"<s>", "</s>"})
            if (auto at = text.find(marker); at != std::string::npos)
                text.erase(at, std::string(marker).size());
        out[line.substr(open + 1, close - open - 1)] = text;
    }
    return out;
}

void writeWav(const fs::path& path, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

std::vector<float> readWav(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    if (f) {
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
    }
    return samples;
}

struct Recognition : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<platform::PocketSphinxRecognizer> recognizer;

    void SetUp() override {
        test::app();
        ASSERT_TRUE(dir.isValid());
        recognizer = std::make_shared<platform::PocketSphinxRecognizer>(
            fs::path(dir.path().toStdString()) / "models",
            platform::PocketSphinxRecognizer::systemModelDir());
    }

    platform::Result<SpeechSessionResult> transcribe(const fs::path& wav, const std::string& locale = "en-US",
                                                     std::vector<std::string> terms = {}) {
        std::atomic<bool> played{false};
        auto source = std::make_shared<platform::WavFileSource>(
            wav.string(), platform::WavFileSource::Pacing::asFastAsPossible, [&] { played = true; });
        SpeechEngine engine(source, recognizer);
        std::optional<SpeechError> startError;
        bool started = false;
        engine.start(locale, std::move(terms), [&](std::optional<SpeechError> e) {
            startError = e;
            started = true;
        });
        EXPECT_TRUE(test::pumpUntil([&] { return started; }, std::chrono::seconds(30)));
        if (startError)
            return *startError;
        EXPECT_TRUE(test::pumpUntil([&] { return played.load(); }, std::chrono::seconds(30)));
        std::optional<platform::Result<SpeechSessionResult>> outcome;
        engine.stopAndFinalize([&](platform::Result<SpeechSessionResult> r) { outcome = r; });
        EXPECT_TRUE(test::pumpUntil([&] { return outcome.has_value(); }, std::chrono::seconds(120)));
        return outcome.value_or(platform::Error{"test", -1, "timed out"});
    }
};

TEST_F(Recognition, LibriVoxWordErrorRate) {
    // The whole set, 25 s of speech, decodes in a few seconds also under the sanitizers
    // (the recogniser's own library is not instrumented).
    std::vector<std::string> ids;
    for (const auto& [id, text] : transcriptions())
        ids.push_back(id);
    const double bound = 0.30; // measured: 18 errors in 71 words (0.254)
    auto reference = transcriptions();
    ASSERT_FALSE(reference.empty()) << "pocketsphinx-testdata is not installed";
    std::size_t errors = 0, total = 0;
    for (const std::string& id : ids) {
        auto result = transcribe(kLibrivox / (id + ".wav"));
        ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
        EXPECT_TRUE(result.value().hadSpeechEnergy);
        auto ref = words(reference[id]);
        errors += editDistance(ref, words(result.value().rawText));
        total += ref.size();
        std::cout << "[ heard    ] " << result.value().rawText << "\n";
    }
    const double wer = double(errors) / double(total);
    std::cout << "[ WER      ] " << errors << "/" << total << " = " << wer << "\n";
    EXPECT_LE(wer, bound);
}

TEST_F(Recognition, SilenceAndSpeechAfterSilence) {
    const fs::path root = dir.path().toStdString();
    writeWav(root / "silence.wav", std::vector<float>(16000, 0.0f), 16000);
    auto silent = transcribe(root / "silence.wav");
    ASSERT_TRUE(silent.ok());
    EXPECT_EQ(silent.value(), (SpeechSessionResult{"", silent.value().durationSec, 0, false}));

    // Two seconds of near silence, then the speaker.
    auto speech = readWav(kLibrivox / "sense_and_sensibility_01_austen_64kb-0930.wav");
    std::vector<float> padded(32000, 0.0005f);
    padded.insert(padded.end(), speech.begin(), speech.end());
    writeWav(root / "late.wav", padded, 16000);
    auto late = transcribe(root / "late.wav");
    ASSERT_TRUE(late.ok());
    EXPECT_TRUE(late.value().hadSpeechEnergy);
    auto ref = words("he might even have been made amiable himself");
    EXPECT_LE(editDistance(ref, words(late.value().rawText)), 3u) << late.value().rawText;
}

TEST_F(Recognition, ContextualTermsMakeKnownPhrasesLikelierForOneSession) {
    // Without help the recogniser hears «until exposed» or «illness closed» here.
    const fs::path wav = kLibrivox / "sense_and_sensibility_01_austen_64kb-0880.wav";
    auto helped = transcribe(wav, "en-US", {"Ill-disposed", "GitHub", "pull request", ""});
    ASSERT_TRUE(helped.ok());
    EXPECT_EQ(helped.value().rawText, "he was not an ill disposed young man");
    auto plain = transcribe(wav);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value().rawText.find("ill disposed"), std::string::npos)
        << "the terms must not outlive their session: " << plain.value().rawText;
}

TEST_F(Recognition, LocalesFollowTheInstalledModels) {
    struct Case {
        const char* id;
        std::optional<std::string> locale;
    } cases[] = {
        {"en-US", "en-US"}, {"en_GB", "en-GB"}, {"en", "en-US"},    {"EN-us", "en-US"},
        {"en-AU", {}},      {"de-DE", {}},      {"zh-Hans-CN", {}}, {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recognizer->supportedLocale(c.id), c.locale) << c.id;

    // A model in the user's folder serves its locale.
    const fs::path system = platform::PocketSphinxRecognizer::systemModelDir() / "en-us";
    const fs::path user = fs::path(dir.path().toStdString()) / "models" / "de-DE";
    fs::create_directories(user);
    fs::create_directory_symlink(system / "en-us", user / "acoustic-model");
    fs::create_symlink(system / "en-us.lm.bin", user / "language-model.lm.bin");
    EXPECT_EQ(recognizer->supportedLocale("de"), std::nullopt) << "incomplete model";
    fs::create_symlink(system / "cmudict-en-us.dict", user / "dictionary.dict");
    EXPECT_EQ(recognizer->supportedLocale("de"), "de-DE");

    SpeechEngine engine(std::make_shared<platform::WavFileSource>("/nonexistent.wav",
                                                                  platform::WavFileSource::Pacing::realTime),
                        recognizer);
    std::map<std::string, SpeechAssetState> states;
    for (const char* locale : {"en-US", "en-GB", "de-DE", "fr-FR"})
        engine.prepareAsset(locale, [&states, locale](SpeechAssetState s) { states[locale] = s; });
    ASSERT_TRUE(test::pumpUntil([&] { return states.size() == 4; }, std::chrono::seconds(60)));
    EXPECT_EQ(states["en-US"], SpeechAssetState::ready);
    EXPECT_EQ(states["en-GB"], SpeechAssetState::ready);
    EXPECT_EQ(states["de-DE"], SpeechAssetState::ready);
    EXPECT_EQ(states["fr-FR"], SpeechAssetState::unsupported);

    // An unreadable file is the source's error, passed through.
    std::optional<SpeechError> error;
    bool done = false;
    engine.start("en-US", {}, [&](std::optional<SpeechError> e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(test::pumpUntil([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->domain, "libsndfile");
    EXPECT_NE(error->localizedDescription.find("/nonexistent.wav"), std::string::npos);
}

} // namespace
