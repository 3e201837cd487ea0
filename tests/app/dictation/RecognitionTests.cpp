// Real recognition: PocketSphinx with Debian's en-us model on the LibriVox recordings
// of pocketsphinx-testdata, played through the sound-file source into the engine.

#include "QtTestSupport.h"
#include "SpeechTestSupport.h"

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

using namespace pellucast::test;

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
        return transcribeFile(recognizer, wav, locale, std::move(terms));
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
