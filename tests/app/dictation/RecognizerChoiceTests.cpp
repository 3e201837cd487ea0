// Choosing the recogniser: the model.conf of a user's model folder, and the routing of
// each locale between sherpa-onnx and PocketSphinx, with scripted recognisers.

#include "dictation/RecognizerChoice.h"
#include "platform/sherpa/SherpaOnnxRecognizer.h"
#include "platform/sherpa/SherpaOnnxRuntime.h"

#include <gtest/gtest.h>

#include <set>

using namespace pellucast;
using platform::Error;
using platform::SherpaOnnxRecognizer;
namespace fs = std::filesystem;

namespace {

TEST(ModelConf, NamesAFamilyAndFilesInsideItsFolder) {
    const fs::path folder = "/models/zh-CN";
    struct Case {
        const char* text;
        const char* error; // a part of the message; none: parsed
    } cases[] = {
        {"# SenseVoice\nfamily = sense_voice\nmodel = model.int8.onnx\ntokens = tokens.txt\nlanguage = zh\n",
         nullptr},
        {"family=paraformer\r\nmodel=sub/model.onnx\r\ntokens=tokens.txt\r\n", nullptr},
        {"model = model.onnx\ntokens = tokens.txt\n", "no model family is named"},
        {"family = kaldi\nmodel = m.onnx\ntokens = t.txt\n", "unknown model family \"kaldi\""},
        {"family = whisper\nencoder = e.onnx\ntokens = t.txt\n", "no decoder file is named"},
        {"family = paraformer\nmodel = ../other/model.onnx\ntokens = t.txt\n",
         "relative to the model's folder"},
        {"family = paraformer\nmodel = /etc/passwd\ntokens = t.txt\n", "relative to the model's folder"},
        {"family = paraformer\nmodel = m.onnx\ntokens = t.txt\nlanguage = zh; rm\n",
         "is not a language code"},
        {"family = paraformer\nmodel m.onnx\n", "line 2 is not \"key = value\""},
        {"family = paraformer\nmodel = m.onnx\ntokens = t.txt\nthreads = 8\n", "unknown key \"threads\""},
        {"family = transducer\nencoder = e.onnx\ndecoder = d.onnx\ntokens = t.txt\n", "no joiner file is named"},
        {"family = transducer\nencoder = e\ndecoder = d\njoiner = j\ntokens = t\nmodel_type = ctc\n",
         "unknown model type \"ctc\""},
    };
    for (const Case& c : cases) {
        auto model = SherpaOnnxRecognizer::parseModelConf(c.text, folder);
        if (!c.error) {
            ASSERT_TRUE(model.ok()) << c.text << model.error().localizedDescription;
            continue;
        }
        ASSERT_FALSE(model.ok()) << c.text;
        EXPECT_NE(model.error().localizedDescription.find(c.error), std::string::npos)
            << model.error().localizedDescription;
        EXPECT_NE(model.error().localizedDescription.find("/models/zh-CN/model.conf"), std::string::npos);
    }
    auto model = SherpaOnnxRecognizer::parseModelConf(cases[0].text, folder);
    EXPECT_EQ(model.value(), (platform::sherpa::ModelSpec{
                                platform::sherpa::ModelFamily::senseVoice,
                                {{"model", folder / "model.int8.onnx"}, {"tokens", folder / "tokens.txt"}},
                                "zh",
                                ""}));
}

// A recogniser with scripted locales and failures that records what was asked of it.
class ScriptedRecognizer final : public platform::Recognizer {
  public:
    std::set<std::string> installed;
    std::optional<Error> loadError;
    std::optional<Error> startError;
    int sessions = 0;

    std::optional<std::string> supportedLocale(std::string_view id) const override {
        return installed.count(std::string(id)) ? std::optional<std::string>(id) : std::nullopt;
    }
    std::vector<std::string> installedLocales() const override {
        return {installed.begin(), installed.end()};
    }
    bool isInstalled(const std::string& locale) const override { return installed.count(locale) > 0; }
    std::optional<Error> install(const std::string&, const std::function<void(double)>&) override {
        return Error{"scripted", -3, "no install"};
    }
    std::optional<Error> prepare(const std::string&) override { return loadError; }
    platform::Result<double> audioSampleRate(const std::string&) override { return 16000.0; }
    platform::Result<std::unique_ptr<platform::RecognitionSession>>
    startSession(const std::string&, const std::vector<std::string>&, ResultSink) override {
        if (loadError || startError) // the first session loads the models
            return loadError ? *loadError : *startError;
        sessions += 1;
        struct Session final : platform::RecognitionSession {
            std::optional<Error> accept(std::span<const float>) override { return std::nullopt; }
            std::optional<Error> finish() override { return std::nullopt; }
        };
        return std::unique_ptr<platform::RecognitionSession>(std::make_unique<Session>());
    }
};

TEST(FallbackRecognizer, RoutesEachLocaleToTheRecogniserThatCanServeIt) {
    const Error broken{"sherpa-onnx", -1, "Cannot load the speech model x"};
    const Error busy{"sherpa-onnx", -2, "The speech recogniser is already in use"};
    struct Case {
        const char* name;
        std::set<std::string> primaryLocales, fallbackLocales;
        std::optional<Error> primaryLoad, primaryStart;
        const char* locale;
        int primarySessions, fallbackSessions; // after two sessions
        std::size_t warnings;
        std::optional<int> errorCode; // of the start, when it fails
    } cases[] = {
        {"primary serves", {"en-US"}, {"en-US"}, {}, {}, "en-US", 2, 0, 0, {}},
        {"only the fallback has it", {"en-US"}, {"en-US", "de-DE"}, {}, {}, "de-DE", 0, 2, 0, {}},
        {"primary broken", {"en-US"}, {"en-US"}, broken, {}, "en-US", 0, 2, 1, {}},
        {"broken at start", {"en-US"}, {"en-US"}, {}, broken, "en-US", 0, 2, 1, {}},
        {"broken, no fallback", {"fr-FR"}, {"en-US"}, broken, {}, "fr-FR", 0, 0, 0, -1},
        {"in use is no reason to switch", {"en-US"}, {"en-US"}, {}, busy, "en-US", 0, 0, 0, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto primary = std::make_shared<ScriptedRecognizer>();
        primary->installed = c.primaryLocales;
        primary->loadError = c.primaryLoad;
        primary->startError = c.primaryStart;
        auto fallback = std::make_shared<ScriptedRecognizer>();
        fallback->installed = c.fallbackLocales;
        std::vector<std::string> warnings;
        FallbackRecognizer chosen(primary, fallback, [&](const std::string& m) { warnings.push_back(m); });
        EXPECT_EQ(chosen.supportedLocale(c.locale), c.locale);
        for (int i = 0; i < 2; ++i) {
            // The engine's order: the rate first, then the session.
            auto rate = chosen.audioSampleRate(c.locale);
            if (!rate.ok()) {
                EXPECT_EQ(rate.error().code, c.errorCode.value_or(0));
                continue;
            }
            EXPECT_EQ(rate.value(), 16000.0);
            auto session = chosen.startSession(c.locale, {}, [](const platform::RecognitionResult&) {});
            EXPECT_EQ(session.ok(), !c.errorCode.has_value());
            if (!session.ok()) {
                EXPECT_EQ(session.error().code, *c.errorCode);
            }
        }
        EXPECT_EQ(primary->sessions, c.primarySessions);
        EXPECT_EQ(fallback->sessions, c.fallbackSessions);
        ASSERT_EQ(warnings.size(), c.warnings);
        if (!warnings.empty()) {
            EXPECT_EQ(warnings[0], "Cannot load the speech model x; using PocketSphinx for en-US");
        }
    }
}

} // namespace
