#include "platform/voicepacks/VoicePackRules.h"

#include "platform/LocaleId.h"
#include "platform/voicepacks/VoicePackCatalogue.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pellucast::platform::voicepacks {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

bool isHttpsUrl(std::string_view url) {
    if (!startsWith(url, "https://"))
        return false;
    const std::string_view rest = url.substr(8);
    const std::size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view host = rest.substr(0, hostEnd);
    if (host.empty() || host.find('@') != std::string_view::npos)
        return false;
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

bool isSha256Hex(std::string_view text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> sha512FromIntegrity(std::string_view integrity) {
    if (!startsWith(integrity, "sha512-"))
        return std::nullopt;
    const QByteArray encoded(integrity.data() + 7, static_cast<qsizetype>(integrity.size() - 7));
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return std::nullopt;
    return decoded.decoded.toStdString();
}

std::string integrityOf(std::string_view sha512Digest) {
    const QByteArray raw(sha512Digest.data(), static_cast<qsizetype>(sha512Digest.size()));
    return "sha512-" + raw.toBase64().toStdString();
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return c == '/' || c == '\\' || c < 0x20 || c == 0x7f; });
}

bool isSafeRelativePath(std::string_view path) {
    const auto parts = split(path);
    return std::all_of(parts.begin(), parts.end(), [](std::string_view part) { return isPlainFileName(part); });
}

std::optional<std::string> archiveEntryProblem(std::string_view path, EntryKind kind) {
    while (startsWith(path, "./"))
        path.remove_prefix(2);
    if (endsWith(path, "/") && kind == EntryKind::directory)
        path.remove_suffix(1);
    if (startsWith(path, "/"))
        return "it names an absolute path";
    for (std::string_view part : split(path))
        if (part == "..")
            return "it climbs out of the folder with \"..\"";
    if (path.empty() || !isSafeRelativePath(path))
        return "its name is not a plain relative path";
    switch (kind) {
    case EntryKind::file:
    case EntryKind::directory:
        return std::nullopt;
    case EntryKind::symlink:
    case EntryKind::hardlink:
        return "it is a link, which a speech model has no need of";
    case EntryKind::other:
        return "it is a device or a special file";
    }
    return "it is of an unknown kind";
}

Resume resumeDecision(std::uint64_t requestedFrom, int httpStatus, std::string_view contentRange) {
    if (httpStatus == 200)
        return Resume::restart;
    if (httpStatus == 416 && requestedFrom > 0)
        return Resume::retryAfresh;
    if (httpStatus != 206 || requestedFrom == 0)
        return Resume::fail;
    // "bytes START-END/TOTAL": the answer must start where the partial file ends.
    if (!startsWith(contentRange, "bytes "))
        return Resume::retryAfresh;
    contentRange.remove_prefix(6);
    std::uint64_t start = 0;
    auto [end, ec] = std::from_chars(contentRange.data(), contentRange.data() + contentRange.size(), start);
    if (ec != std::errc() || end == contentRange.data() || *end != '-' || start != requestedFrom)
        return Resume::retryAfresh;
    return Resume::append;
}

std::string modelConfText(const VoicePack& pack, std::string_view locale) {
    std::string out = "# Written by Pellucast: the voice pack \"" + pack.name + "\" for " + std::string(locale) +
                      ".\n# Licence: " + pack.license.name + ", " + pack.license.url + "\n";
    out += "pack = " + pack.id + "\n";
    out += "family = " + pack.family + "\n";
    for (const PackFile& file : pack.files)
        out += file.role + " = " + file.name + "\n";
    if (const PackLocale* entry = pack.localeEntry(locale); entry && !entry->language.empty())
        out += "language = " + entry->language + "\n";
    if (!pack.modelType.empty())
        out += "model_type = " + pack.modelType + "\n";
    return out;
}

std::optional<RecognisedModel> recogniseModel(const std::vector<std::string>& files, bool tokensHaveLanguageTags,
                                              std::string_view locale, std::string_view folderName,
                                              std::string& why) {
    // Of several exports of one part, the quantised one is the one meant for a processor.
    auto find = [&](auto matches) -> std::string {
        std::vector<std::string> found;
        for (const std::string& f : files)
            if (endsWith(f, ".onnx") && matches(lower(baseName(f))))
                found.push_back(f);
        if (found.empty())
            return {};
        std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
            const bool qa = a.find("int8") != std::string::npos;
            const bool qb = b.find("int8") != std::string::npos;
            return qa != qb ? qa : a < b;
        });
        return found.front();
    };
    auto named = [&](std::string_view wanted) -> std::string {
        for (const std::string& f : files)
            if (baseName(f) == wanted)
                return f;
        return {};
    };
    auto tokensEndingWith = [&](std::string_view suffix) -> std::string {
        for (const std::string& f : files)
            if (endsWith(baseName(f), suffix))
                return f;
        return {};
    };
    auto contains = [](std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; };

    const auto parts = parseLocale(locale);
    const std::string language = parts ? parts->language : std::string();
    const std::string folder = lower(folderName);
    RecognisedModel model;

    const std::string tokens = named("tokens.txt");
    const std::string moonEncoder = find([&](const std::string& n) { return startsWith(n, "encoder_model"); });
    const std::string moonDecoder = find([&](const std::string& n) { return startsWith(n, "decoder_model_merged"); });
    const std::string joiner = find([&](const std::string& n) { return contains(n, "joiner"); });
    const std::string encoder = find([&](const std::string& n) { return contains(n, "encoder"); });
    const std::string decoder = find([&](const std::string& n) { return contains(n, "decoder"); });
    const std::string single = find([&](const std::string& n) { return startsWith(n, "model"); });

    if (!moonEncoder.empty() && !moonDecoder.empty() && !tokens.empty()) {
        model.family = "moonshine";
        model.files = {{"encoder", moonEncoder}, {"merged_decoder", moonDecoder}, {"tokens", tokens}};
    } else if (!joiner.empty() && !encoder.empty() && !decoder.empty() && !tokens.empty()) {
        model.family = "transducer";
        model.files = {{"encoder", encoder}, {"decoder", decoder}, {"joiner", joiner}, {"tokens", tokens}};
        if (contains(folder, "nemo") || contains(folder, "parakeet"))
            model.modelType = "nemo_transducer";
    } else if (const std::string whisperTokens = tokensEndingWith("-tokens.txt");
               !whisperTokens.empty() && !encoder.empty() && !decoder.empty()) {
        model.family = "whisper";
        model.files = {{"encoder", encoder}, {"decoder", decoder}, {"tokens", whisperTokens}};
        model.language = language;
    } else if (!single.empty() && !tokens.empty()) {
        // SenseVoice and Paraformer ship the same two names; SenseVoice's tokens carry
        // language tags such as "<|ja|>".
        model.family = tokensHaveLanguageTags ? "sense_voice" : "paraformer";
        model.files = {{"model", single}, {"tokens", tokens}};
        if (tokensHaveLanguageTags) {
            const bool cantonese = locale == "zh-HK";
            model.language = cantonese ? "yue" : language;
            if (model.language != "zh" && model.language != "yue" && model.language != "ja" &&
                model.language != "ko" && model.language != "en")
                model.language = "auto";
        }
    } else {
        why = "its files are not a sherpa-onnx model Pellucast knows (Moonshine, SenseVoice, Paraformer, "
              "Whisper or a transducer with encoder, decoder, joiner and tokens.txt); write a model.conf "
              "for it by hand";
        return std::nullopt;
    }
    return model;
}

std::string modelConfText(const RecognisedModel& model) {
    std::string out = "# Written by Pellucast when the model was imported.\n";
    out += "family = " + model.family + "\n";
    for (const auto& [role, name] : model.files)
        out += role + " = " + name + "\n";
    if (!model.language.empty())
        out += "language = " + model.language + "\n";
    if (!model.modelType.empty())
        out += "model_type = " + model.modelType + "\n";
    return out;
}

} // namespace pellucast::platform::voicepacks
