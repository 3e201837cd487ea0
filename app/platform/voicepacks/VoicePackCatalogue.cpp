#include "platform/voicepacks/VoicePackCatalogue.h"

#include "platform/LocaleId.h"
#include "platform/sherpa/SherpaOnnxRuntime.h"
#include "platform/voicepacks/VoicePackRules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace pellucast::platform::voicepacks {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uintmax_t kMaxCatalogueBytes = 1024 * 1024;

struct Invalid {
    std::string message;
};

std::string text(const json& object, const char* key, const std::string& where, bool required = true) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (required)
            throw Invalid{where + ": \"" + key + "\" is missing"};
        return {};
    }
    if (!it->is_string() || (required && it->get<std::string>().empty()))
        throw Invalid{where + ": \"" + key + "\" must be a non-empty string"};
    return it->get<std::string>();
}

std::uint64_t size(const json& object, const char* key, const std::string& where, bool required) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required)
            throw Invalid{where + ": \"" + key + "\" is missing"};
        return 0;
    }
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0)
        throw Invalid{where + ": \"" + key + "\" must be a positive whole number of bytes"};
    return it->get<std::uint64_t>();
}

void requireHttps(const std::string& url, const std::string& where) {
    if (!isHttpsUrl(url))
        throw Invalid{where + ": \"" + url + "\" is not an https:// address"};
}

PackDownload parseDownload(const json& j, const std::string& where) {
    if (!j.is_object())
        throw Invalid{where + " is not an object"};
    PackDownload d;
    d.id = text(j, "id", where);
    const std::string at = where + " \"" + d.id + "\"";
    d.url = text(j, "url", at);
    requireHttps(d.url, at);
    d.source = text(j, "source", at, false);
    d.size = size(j, "size", at, true);
    d.sha256 = text(j, "sha256", at, false);
    d.integrity = text(j, "integrity", at, false);
    if (d.sha256.empty() == d.integrity.empty())
        throw Invalid{at + ": give exactly one of \"sha256\" and \"integrity\""};
    if (!d.sha256.empty() && !isSha256Hex(d.sha256))
        throw Invalid{at + ": \"sha256\" must be 64 lowercase hexadecimal digits"};
    if (!d.integrity.empty() && !sha512FromIntegrity(d.integrity))
        throw Invalid{at + ": \"integrity\" must be npm's sha512-<base64> form"};
    d.cacheName = text(j, "cacheName", at, false);
    if (!d.cacheName.empty() && !isSafeRelativePath(d.cacheName))
        throw Invalid{at + ": \"cacheName\" must be a relative path inside the cache"};
    if (auto it = j.find("archive"); it != j.end()) {
        if (!it->is_boolean())
            throw Invalid{at + ": \"archive\" must be true or false"};
        d.archive = it->get<bool>();
    }
    return d;
}

PackFile parseFile(const json& j, const VoicePack& pack, const std::string& where) {
    if (!j.is_object())
        throw Invalid{where + " is not an object"};
    PackFile f;
    f.role = text(j, "role", where);
    f.name = text(j, "name", where);
    const std::string at = where + " \"" + f.name + "\"";
    if (!isPlainFileName(f.name) || f.name == "model.conf")
        throw Invalid{at + ": the name must be a plain file name"};
    f.download = text(j, "download", at, false);
    f.member = text(j, "member", at, false);
    f.speechAsset = text(j, "speechAsset", at, false);
    f.sha256 = text(j, "sha256", at, false);
    if (!f.sha256.empty() && !isSha256Hex(f.sha256))
        throw Invalid{at + ": \"sha256\" must be 64 lowercase hexadecimal digits"};
    if (f.download.empty() == f.speechAsset.empty())
        throw Invalid{at + ": give exactly one of \"download\" and \"speechAsset\""};
    if (!f.speechAsset.empty()) {
        if (!isSafeRelativePath(f.speechAsset) || f.sha256.empty())
            throw Invalid{at + ": a speech asset needs a relative path and its \"sha256\""};
        f.size = size(j, "size", at, true);
        return f;
    }
    const PackDownload* download = pack.downloadNamed(f.download);
    if (!download)
        throw Invalid{at + ": no download is called \"" + f.download + "\""};
    if (download->archive) {
        if (f.member.empty() || !isSafeRelativePath(f.member))
            throw Invalid{at + ": a file of an archive needs the relative path of its \"member\""};
        f.size = size(j, "size", at, true);
    } else {
        if (!f.member.empty())
            throw Invalid{at + ": \"" + f.download + "\" is not an archive, so it has no members"};
        f.size = download->size;
    }
    return f;
}

VoicePack parsePack(const json& j, const std::string& where) {
    if (!j.is_object())
        throw Invalid{where + " is not an object"};
    VoicePack pack;
    pack.id = text(j, "id", where);
    const std::string at = "pack \"" + pack.id + "\"";
    if (!isPlainFileName(pack.id))
        throw Invalid{at + ": the id must be a plain name"};
    pack.name = text(j, "name", at);
    pack.family = text(j, "family", at);
    const auto family = sherpa::familyNamed(pack.family);
    if (!family)
        throw Invalid{at + ": unknown model family \"" + pack.family + "\""};
    pack.modelType = text(j, "modelType", at, false);
    if (!pack.modelType.empty() && pack.modelType != "nemo_transducer")
        throw Invalid{at + ": unknown model type \"" + pack.modelType + "\""};

    const json& locales = j.value("locales", json::array());
    if (!locales.is_array() || locales.empty())
        throw Invalid{at + ": \"locales\" must list the locales it serves"};
    for (const json& entry : locales) {
        if (!entry.is_object())
            throw Invalid{at + ": a locale entry is not an object"};
        PackLocale locale{text(entry, "locale", at), text(entry, "language", at, false)};
        auto parts = parseLocale(locale.locale);
        if (!parts || parts->canonical() != locale.locale || parts->region.empty())
            throw Invalid{at + ": \"" + locale.locale + "\" is not a locale such as es-MX"};
        if (!isPlainFileName(locale.language) && !locale.language.empty())
            throw Invalid{at + ": the language of " + locale.locale + " is not a language code"};
        pack.locales.push_back(std::move(locale));
    }

    const json& license = j.value("license", json::object());
    if (!license.is_object())
        throw Invalid{at + ": \"license\" is not an object"};
    pack.license.name = text(license, "name", at + " licence");
    pack.license.url = text(license, "url", at + " licence");
    requireHttps(pack.license.url, at + " licence");
    const json& accept = license.value("mustAccept", json(false));
    if (!accept.is_boolean())
        throw Invalid{at + ": \"mustAccept\" must be true or false"};
    pack.license.mustAccept = accept.get<bool>();
    const json& attribution = license.value("attribution", json(""));
    if (!attribution.is_string())
        throw Invalid{at + ": \"attribution\" is not a string"};
    pack.license.attribution = attribution.get<std::string>();

    const json& downloads = j.value("downloads", json::array());
    if (!downloads.is_array() || downloads.empty())
        throw Invalid{at + ": \"downloads\" must list what is downloaded"};
    std::set<std::string> ids;
    for (const json& d : downloads) {
        pack.downloads.push_back(parseDownload(d, at + " download"));
        if (!ids.insert(pack.downloads.back().id).second)
            throw Invalid{at + ": two downloads are called \"" + pack.downloads.back().id + "\""};
    }

    const json& files = j.value("files", json::array());
    if (!files.is_array() || files.empty())
        throw Invalid{at + ": \"files\" must list the model's files"};
    std::set<std::string> names;
    std::set<std::string> roles;
    for (const json& f : files) {
        pack.files.push_back(parseFile(f, pack, at + " file"));
        const PackFile& file = pack.files.back();
        if (!names.insert(file.name).second || !roles.insert(file.role).second)
            throw Invalid{at + ": \"" + file.name + "\" repeats a file name or role"};
    }
    for (const std::string& role : sherpa::requiredRoles(*family))
        if (!roles.count(role))
            throw Invalid{at + ": a " + pack.family + " model needs a \"" + role + "\" file"};
    return pack;
}

} // namespace

std::uint64_t VoicePack::downloadSize() const {
    std::uint64_t total = 0;
    for (const PackDownload& d : downloads)
        total += d.size;
    return total;
}

std::uint64_t VoicePack::installedSize() const {
    std::uint64_t total = 0;
    for (const PackFile& f : files)
        total += f.size;
    return total;
}

const PackLocale* VoicePack::localeEntry(std::string_view locale) const {
    for (const PackLocale& entry : locales)
        if (entry.locale == locale)
            return &entry;
    return nullptr;
}

const PackDownload* VoicePack::downloadNamed(std::string_view id) const {
    for (const PackDownload& d : downloads)
        if (d.id == id)
            return &d;
    return nullptr;
}

std::string VoicePack::localeList() const {
    std::string out;
    for (const PackLocale& entry : locales)
        out += (out.empty() ? "" : ", ") + entry.locale;
    return out;
}

const VoicePack* VoicePackCatalogue::packFor(std::string_view locale) const {
    for (const VoicePack& pack : packs)
        if (pack.localeEntry(locale))
            return &pack;
    return nullptr;
}

const VoicePack* VoicePackCatalogue::packNamed(std::string_view id) const {
    for (const VoicePack& pack : packs)
        if (pack.id == id)
            return &pack;
    return nullptr;
}

Result<VoicePackCatalogue> VoicePackCatalogue::parse(std::string_view text) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return Error{kErrorDomain, 1, "The voice pack catalogue is not a JSON object"};
    VoicePackCatalogue catalogue;
    try {
        const json& packs = doc.value("packs", json());
        if (!packs.is_array())
            throw Invalid{"\"packs\" must be a list"};
        std::set<std::string> ids;
        std::set<std::string> locales;
        for (const json& p : packs) {
            catalogue.packs.push_back(parsePack(p, "a pack"));
            const VoicePack& pack = catalogue.packs.back();
            if (!ids.insert(pack.id).second)
                throw Invalid{"two packs are called \"" + pack.id + "\""};
            for (const PackLocale& entry : pack.locales)
                if (!locales.insert(entry.locale).second)
                    throw Invalid{"two packs serve " + entry.locale};
        }
    } catch (const Invalid& invalid) {
        return Error{kErrorDomain, 1, "The voice pack catalogue is invalid: " + invalid.message};
    }
    return catalogue;
}

Result<VoicePackCatalogue> VoicePackCatalogue::load(const fs::path& file) {
    std::error_code ec;
    const auto bytes = fs::file_size(file, ec);
    if (ec || bytes > kMaxCatalogueBytes)
        return Error{kErrorDomain, 1, "Cannot read the voice pack catalogue " + file.string()};
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    if (!in && !in.eof())
        return Error{kErrorDomain, 1, "Cannot read the voice pack catalogue " + file.string()};
    return parse(content.str());
}

fs::path VoicePackCatalogue::locate(const fs::path& resourceDir) {
    if (const char* env = std::getenv("PELLUCAST_VOICE_PACKS"); env && *env)
        return env;
    return resourceDir / "voice-packs.json";
}

VoicePackCatalogue VoicePackCatalogue::loadDefault(const fs::path& resourceDir, std::string* error) {
    auto loaded = load(locate(resourceDir));
    if (loaded)
        return loaded.value();
    if (error)
        *error = loaded.error().localizedDescription;
    return {};
}

std::string formatSize(std::uint64_t bytes) {
    char buffer[32];
    if (bytes >= 1000ULL * 1000 * 1000)
        std::snprintf(buffer, sizeof buffer, "%.1f GB", static_cast<double>(bytes) / 1e9);
    else if (bytes >= 1000ULL * 1000)
        std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else if (bytes >= 1000)
        std::snprintf(buffer, sizeof buffer, "%.1f kB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(buffer, sizeof buffer, "%llu bytes", static_cast<unsigned long long>(bytes));
    return buffer;
}

} // namespace pellucast::platform::voicepacks
