#pragma once

// The catalogue of voice packs (resources/voice-packs.json): for each pack its model
// family, the locales it serves, its licence, what is downloaded (HTTPS addresses with
// the size and the hash the publisher states) and which installed file comes from
// where. Parsing validates everything a download or an install will rely on, so that a
// pack that parses can only fetch HTTPS addresses and only write plain file names.
//
// Pure: no I/O but `load` (one file) and `locate` (the environment and resource folder).

#include "platform/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::platform::voicepacks {

inline constexpr const char* kErrorDomain = "Voice packs";

struct PackLicense {
    std::string name;
    std::string url;
    bool mustAccept = false;
    /// The notice the licence asks every copy to carry (credit, wording); may be empty.
    std::string attribution;
};

/// One file fetched over HTTPS. Exactly one of `sha256` (lowercase hex, as model hubs
/// publish it) and `integrity` (npm's "sha512-<base64>") is set.
struct PackDownload {
    std::string id;
    std::string url;
    std::string source; ///< where it comes from, in words ("npm name@version", a hub repository)
    std::uint64_t size = 0;
    std::string sha256;
    std::string integrity;
    std::string cacheName; ///< relative path in the download cache; empty: named by its hash
    bool archive = false;  ///< a tar archive (gzip, bzip2 or xz) whose members are installed
};

/// One file of the installed model: a whole download, a member of an archive download,
/// or a file of the installed speech assets (checked against `sha256`).
struct PackFile {
    std::string role; ///< encoder, decoder, merged_decoder, joiner, model, tokens
    std::string name; ///< the plain file name in the locale's model folder
    std::string download;
    std::string member;
    std::string speechAsset;
    std::string sha256;
    std::uint64_t size = 0; ///< for a whole download: that download's size
};

struct PackLocale {
    std::string locale;   ///< canonical, e.g. "es-MX"
    std::string language; ///< the model's language for it, if the family takes one
};

struct VoicePack {
    std::string id;
    std::string name;
    std::string family;    ///< as model.conf names it
    std::string modelType; ///< the runtime's model type, when the family needs one
    std::vector<PackLocale> locales;
    PackLicense license;
    std::vector<PackDownload> downloads;
    std::vector<PackFile> files;

    std::uint64_t downloadSize() const;
    std::uint64_t installedSize() const;
    const PackLocale* localeEntry(std::string_view locale) const;
    const PackDownload* downloadNamed(std::string_view id) const;
    /// The locales it serves, joined with ", ".
    std::string localeList() const;
};

struct VoicePackCatalogue {
    std::vector<VoicePack> packs;

    /// The pack serving `locale` (a canonical identifier), or none.
    const VoicePack* packFor(std::string_view locale) const;
    const VoicePack* packNamed(std::string_view id) const;

    /// Parses and validates a catalogue; the Error names the pack and the field at fault.
    static Result<VoicePackCatalogue> parse(std::string_view json);
    static Result<VoicePackCatalogue> load(const std::filesystem::path& file);
    /// $PELLUCAST_VOICE_PACKS if set, else voice-packs.json in `resourceDir`.
    static std::filesystem::path locate(const std::filesystem::path& resourceDir);
    /// The located catalogue, or an empty one when it cannot be read (the reason goes to `error`).
    static VoicePackCatalogue loadDefault(const std::filesystem::path& resourceDir,
                                          std::string* error = nullptr);
};

/// "68.6 MB": a size as the interface shows it (decimal units, one decimal).
std::string formatSize(std::uint64_t bytes);

} // namespace pellucast::platform::voicepacks
