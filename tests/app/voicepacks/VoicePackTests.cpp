// The catalogue and the pure decisions of downloading and installing voice packs.

#include "platform/sherpa/SherpaOnnxRecognizer.h"
#include "platform/sherpa/SherpaOnnxRuntime.h"
#include "platform/voicepacks/VoicePackCatalogue.h"
#include "platform/voicepacks/VoicePackRules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace pellucast::platform::voicepacks {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string bundledCatalogueText() {
    std::ifstream in(fs::path(PELLUCAST_SOURCE_DIR) / "resources" / "voice-packs.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every pack of the shipped catalogue is usable: it parses, each of the speech
// languages other than English has one, and the model.conf written for each of its
// locales is one the recogniser reads with the pack's files.
TEST(VoicePackCatalogue, BundledCatalogueServesEveryOtherSpeechLanguage) {
    auto catalogue = VoicePackCatalogue::parse(bundledCatalogueText());
    ASSERT_TRUE(catalogue.ok()) << catalogue.error().localizedDescription;
    for (const char* locale :
         {"zh-CN", "zh-TW", "zh-HK", "ja-JP", "ko-KR", "es-ES", "es-MX", "fr-FR", "fr-CA", "de-DE", "it-IT", "pt-BR"})
        EXPECT_NE(catalogue.value().packFor(locale), nullptr) << locale;
    EXPECT_EQ(catalogue.value().packFor("en-US"), nullptr);
    EXPECT_EQ(catalogue.value().packFor("es-ES"), catalogue.value().packFor("es-MX"));
    EXPECT_TRUE(catalogue.value().packFor("es-ES")->license.mustAccept);
    // The wording each licence asks every copy to carry, which About shows.
    const std::string spanish = catalogue.value().packFor("es-ES")->license.attribution;
    EXPECT_NE(spanish.find("Powered by Moonshine AI"), std::string::npos) << spanish;
    EXPECT_NE(spanish.find("Copyright © Moonshine AI Ltd. All Rights Reserved"), std::string::npos) << spanish;
    const std::string parakeet = catalogue.value().packFor("fr-FR")->license.attribution;
    EXPECT_NE(parakeet.find("NVIDIA"), std::string::npos) << parakeet;
    EXPECT_NE(parakeet.find("CC BY 4.0"), std::string::npos) << parakeet;

    for (const VoicePack& pack : catalogue.value().packs) {
        for (const PackLocale& entry : pack.locales) {
            const fs::path folder = "/models/" + entry.locale;
            auto spec = SherpaOnnxRecognizer::parseModelConf(modelConfText(pack, entry.locale), folder);
            ASSERT_TRUE(spec.ok()) << pack.id << ": " << spec.error().localizedDescription;
            for (const PackFile& file : pack.files)
                EXPECT_EQ(spec.value().files.at(file.role), folder / file.name) << pack.id;
            EXPECT_EQ(spec.value().language, entry.language) << entry.locale;
            EXPECT_EQ(spec.value().modelType, pack.modelType);
        }
    }
    const VoicePack* chinese = catalogue.value().packFor("zh-HK");
    EXPECT_EQ(chinese->localeEntry("zh-HK")->language, "yue");
}

json validPack() {
    return json::parse(R"({"id": "p", "name": "P", "family": "sense_voice",
        "locales": [{"locale": "de-DE"}],
        "license": {"name": "L", "url": "https://example.org/l", "mustAccept": false},
        "downloads": [{"id": "m", "url": "https://example.org/m", "size": 10,
                       "sha256": "c71f0ce00bec95b07744e116345e33d8cbbe08cef896382cf907bf4b51a2cd51"},
                      {"id": "t", "url": "https://example.org/t.tgz", "size": 20, "archive": true,
                       "integrity": "sha512-5/TSBHybdFdArn3NCFSBTA8IQHg+9S7zBL6erl7Tg81265O9wbvmjYkm2phWkO++FlUVaxr0N+2f+sLW+4ZcIg=="}],
        "files": [{"role": "model", "name": "model.onnx", "download": "m"},
                  {"role": "tokens", "name": "tokens.txt", "download": "t", "member": "package/tokens.txt", "size": 5}]})");
}

// A catalogue entry that could make a download or an install do something else than
// fetch a checked file over HTTPS and write a plain name is refused as a whole.
TEST(VoicePackCatalogue, RefusesEntriesThatCouldNotBeChecked) {
    ASSERT_TRUE(VoicePackCatalogue::parse(json{{"packs", {validPack()}}}.dump()).ok());
    const std::vector<std::pair<const char*, std::function<void(json&)>>> cases = {
        {"plain http", [](json& p) { p["downloads"][0]["url"] = "http://example.org/m"; }},
        {"no hash", [](json& p) { p["downloads"][0].erase("sha256"); }},
        {"two hashes", [](json& p) { p["downloads"][1]["sha256"] = p["downloads"][0]["sha256"]; }},
        {"uppercase hash", [](json& p) { p["downloads"][0]["sha256"] = std::string(64, 'A'); }},
        {"short integrity", [](json& p) { p["downloads"][1]["integrity"] = "sha512-AAAA"; }},
        {"no size", [](json& p) { p["downloads"][0].erase("size"); }},
        {"name with a folder", [](json& p) { p["files"][0]["name"] = "../model.onnx"; }},
        {"model.conf as a file", [](json& p) { p["files"][0]["name"] = "model.conf"; }},
        {"member climbing out", [](json& p) { p["files"][1]["member"] = "package/../../tokens.txt"; }},
        {"absolute member", [](json& p) { p["files"][1]["member"] = "/etc/passwd"; }},
        {"member of a plain file", [](json& p) { p["files"][0]["member"] = "x"; }},
        {"unknown download", [](json& p) { p["files"][0]["download"] = "nope"; }},
        {"cache name climbing out", [](json& p) { p["downloads"][0]["cacheName"] = "../../.bashrc"; }},
        {"missing role", [](json& p) { p["files"].erase(1); }},
        {"unknown family", [](json& p) { p["family"] = "wav2vec"; }},
        {"locale without region", [](json& p) { p["locales"][0]["locale"] = "de"; }},
        {"licence over http", [](json& p) { p["license"]["url"] = "http://example.org/l"; }},
        {"attribution not text", [](json& p) { p["license"]["attribution"] = 3; }},
    };
    for (const auto& [name, mutate] : cases) {
        json pack = validPack();
        mutate(pack);
        EXPECT_FALSE(VoicePackCatalogue::parse(json{{"packs", {pack}}}.dump()).ok()) << name;
    }
    json second = validPack();
    second["id"] = "q";
    EXPECT_FALSE(VoicePackCatalogue::parse(json{{"packs", {validPack(), second}}}.dump()).ok())
        << "two packs serving one locale";
    EXPECT_FALSE(VoicePackCatalogue::parse("[]").ok());
}

TEST(VoicePackRules, HttpsAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"https://huggingface.co/x/resolve/abc/model.onnx", true},
        {"https://127.0.0.1:8443/m", true},
        {"http://huggingface.co/x", false},
        {"HTTPS://example.org/", false},
        {"https:///path", false},
        {"https://user@evil.example/", false},
        {"https://example.org/a b", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ(isHttpsUrl(url), ok) << url;
}

TEST(VoicePackRules, ArchiveEntries) {
    const std::tuple<const char*, EntryKind, bool> cases[] = {
        {"package/dist/model/encoder.onnx", EntryKind::file, true},
        {"./sherpa-onnx-model/tokens.txt", EntryKind::file, true},
        {"sherpa-onnx-model/", EntryKind::directory, true},
        {"../escaped.txt", EntryKind::file, false},
        {"model/../../escaped.txt", EntryKind::file, false},
        {"/etc/cron.d/x", EntryKind::file, false},
        {"model/link", EntryKind::symlink, false},
        {"model/hard", EntryKind::hardlink, false},
        {"model/fifo", EntryKind::other, false},
        {"", EntryKind::file, false},
        {"model//double", EntryKind::file, false},
    };
    for (const auto& [path, kind, ok] : cases)
        EXPECT_EQ(!archiveEntryProblem(path, kind).has_value(), ok) << path;
}

TEST(VoicePackRules, AnswersToAResumedDownload) {
    const std::tuple<std::uint64_t, int, const char*, Resume> cases[] = {
        {0, 200, "", Resume::restart},
        {1000, 206, "bytes 1000-1999/2000", Resume::append},
        {1000, 200, "", Resume::restart},               // the server ignores ranges
        {1000, 206, "bytes 0-1999/2000", Resume::retryAfresh}, // not where we stopped
        {1000, 206, "", Resume::retryAfresh},
        {1000, 416, "", Resume::retryAfresh},
        {0, 206, "bytes 0-9/10", Resume::fail},
        {0, 404, "", Resume::fail},
        {1000, 500, "", Resume::fail},
    };
    for (const auto& [from, status, range, expected] : cases)
        EXPECT_EQ(resumeDecision(from, status, range), expected) << from << " " << status << " " << range;
}

TEST(VoicePackRules, NpmIntegrityRoundTrip) {
    const std::string integrity =
        "sha512-5/TSBHybdFdArn3NCFSBTA8IQHg+9S7zBL6erl7Tg81265O9wbvmjYkm2phWkO++FlUVaxr0N+2f+sLW+4ZcIg==";
    auto digest = sha512FromIntegrity(integrity);
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->size(), 64u);
    EXPECT_EQ(integrityOf(*digest), integrity);
    EXPECT_FALSE(sha512FromIntegrity("sha256-5/TSBHyb"));
    EXPECT_FALSE(sha512FromIntegrity("sha512-not base64!"));
}

// A model someone downloaded is recognised from its files, and what comes out is a
// model.conf the recogniser reads.
TEST(VoicePackRules, RecognisesModelFamiliesFromTheirFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool languageTags;
        const char* locale;
        const char* folder;
        const char* family; // "" : not recognised
        std::map<std::string, std::string> roles;
        const char* language;
        const char* modelType;
    };
    const Case cases[] = {
        {"sense voice, quantised preferred",
         {"model.onnx", "model.int8.onnx", "tokens.txt", "test_wavs/zh.wav"}, true, "zh-HK", "sense", "sense_voice",
         {{"model", "model.int8.onnx"}, {"tokens", "tokens.txt"}}, "yue", ""},
        {"sense voice for Japanese", {"model.int8.onnx", "tokens.txt"}, true, "ja-JP", "x", "sense_voice", {}, "ja", ""},
        {"paraformer", {"model.int8.onnx", "tokens.txt"}, false, "zh-CN", "x", "paraformer",
         {{"model", "model.int8.onnx"}}, "", ""},
        {"moonshine from the web export",
         {"encoder_model.onnx", "decoder_model_merged.onnx", "tokens.txt"}, false, "es-ES", "x", "moonshine",
         {{"merged_decoder", "decoder_model_merged.onnx"}}, "", ""},
        {"nemo transducer",
         {"encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx", "tokens.txt"}, false, "fr-FR",
         "sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8", "transducer", {{"joiner", "joiner.int8.onnx"}}, "",
         "nemo_transducer"},
        {"whisper", {"tiny-encoder.int8.onnx", "tiny-decoder.int8.onnx", "tiny-tokens.txt"}, false, "de-DE", "x",
         "whisper", {{"tokens", "tiny-tokens.txt"}}, "de", ""},
        {"nothing known", {"weights.bin", "vocab.json"}, false, "de-DE", "x", "", {}, "", ""},
        {"no tokens", {"model.int8.onnx"}, false, "de-DE", "x", "", {}, "", ""},
    };
    for (const Case& c : cases) {
        std::string why;
        auto model = recogniseModel(c.files, c.languageTags, c.locale, c.folder, why);
        if (std::string(c.family).empty()) {
            EXPECT_FALSE(model) << c.name;
            EXPECT_FALSE(why.empty()) << c.name;
            continue;
        }
        ASSERT_TRUE(model) << c.name << ": " << why;
        EXPECT_EQ(model->family, c.family) << c.name;
        auto spec = SherpaOnnxRecognizer::parseModelConf(modelConfText(*model), "/m");
        ASSERT_TRUE(spec.ok()) << c.name << ": " << spec.error().localizedDescription;
        for (const auto& [role, file] : c.roles)
            EXPECT_EQ(spec.value().files.at(role), fs::path("/m") / file) << c.name;
        EXPECT_EQ(spec.value().language, c.language) << c.name;
        EXPECT_EQ(spec.value().modelType, c.modelType) << c.name;
    }
}

} // namespace
} // namespace pellucast::platform::voicepacks
