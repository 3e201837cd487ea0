#pragma once

// Downloads, verifies, installs, imports and removes voice packs.
//
// An install fetches each download of the pack over HTTPS (certificates verified; a
// redirect may not leave HTTPS) into the download cache, resuming a partial file where
// it stopped, and checks its size and hash before anything else happens; a file that
// is already in the cache and still checks out is used again. The model's files are
// then unpacked into a temporary folder beside the models folder, and each locale the
// pack serves gets its folder (`<modelRoot>/<locale>/` with a generated model.conf) by
// a rename. So a locale folder is either the complete new pack or untouched: a failure
// or a cancel at any point leaves no half-installed pack, and the error says why.
// The free space is checked before the first byte is fetched.
//
// Threads: the calls block; install runs a Qt event loop of its own for the transfers,
// so it needs a QCoreApplication and may run on any thread (the application runs it on
// a worker thread). `cancel` may be set from any thread.

#include "platform/Error.h"
#include "platform/voicepacks/VoicePackCatalogue.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pellucast::platform::voicepacks {

enum ErrorCode : int {
    invalidCatalogue = 1,
    noPack = 2,
    licenseNotAccepted = 3,
    notEnoughSpace = 4,
    downloadFailed = 5,
    wrongSize = 6,
    wrongHash = 7,
    unsafeArchive = 8,
    writeFailed = 9,
    cancelled = 10,
    missingSpeechAsset = 11,
    notInstalled = 12,
    importFailed = 13,
};

/// What the installer's errors say, in English with "%@" where a name, a path, a size or
/// the system's own reason goes. Each text is also a key of the interface's translation
/// tables: the interface shows an error through `Loc::reverse`.
namespace text {
inline constexpr const char* cancelled = "The download was cancelled; nothing was installed";
inline constexpr const char* cannotWrite = "Cannot write %@: %@";
inline constexpr const char* cannotRead = "Cannot read %@: %@";
inline constexpr const char* wrongSha256 =
    "%@ does not match its published SHA-256 (expected %@, got %@); it was not used";
inline constexpr const char* wrongIntegrity =
    "%@ does not match its pinned integrity hash (expected %@, got %@); it was not used";
inline constexpr const char* wrongDownloadSize =
    "%@ gave %@ bytes, but the catalogue says %@; it was not used";
inline constexpr const char* resumeRefused = "%@ refused to resume the download; starting again";
inline constexpr const char* httpStatus = "%@ answered HTTP %@";
inline constexpr const char* sentTooMuch =
    "%@ sent more than the %@ bytes the catalogue gives; it was not used";
inline constexpr const char* transferFailed = "Downloading %@ failed: %@";
inline constexpr const char* leftHttps = "%@ was redirected away from HTTPS; nothing was used";
inline constexpr const char* cannotOpenArchive = "Cannot open the archive %@: %@";
inline constexpr const char* unsafeEntry = "Refused the archive %@: its entry \"%@\" %@; nothing was installed";
inline constexpr const char* damagedArchive = "The archive %@ is damaged: %@";
inline constexpr const char* memberTooLarge = "%@ in %@ is larger than the %@ bytes the catalogue gives";
inline constexpr const char* wrongMemberSize = "%@ in %@ has %@ bytes, but the catalogue gives %@";
inline constexpr const char* missingMember = "%@ has no member %@";
inline constexpr const char* cannotReplace = "Cannot replace %@: %@";
inline constexpr const char* cannotInstall = "Cannot install %@: %@";
inline constexpr const char* noPack = "No voice pack in the catalogue serves %@";
inline constexpr const char* licenseNotAccepted =
    "The voice pack “%@” is under the %@ (%@), which must be accepted "
    "before it is installed; nothing was downloaded";
inline constexpr const char* missingSpeechAsset =
    "The voice pack “%@” uses %@ of the English speech assets, which "
    "are not installed (run scripts/install-deps.sh)";
inline constexpr const char* installedElsewhere =
    "The voice pack “%@” is being installed by another Pellucast already";
inline constexpr const char* notEnoughSpace =
    "Not enough free space for the voice pack “%@”: it needs %@ in %@, "
    "where %@ are free; nothing was downloaded";
inline constexpr const char* cannotKeep = "Cannot keep the download %@: %@";
inline constexpr const char* cannotCreateFolder = "Cannot create a folder in %@: %@";
inline constexpr const char* notInstalled = "No voice pack is installed for %@";
inline constexpr const char* cannotRemove = "Cannot remove %@: %@";
inline constexpr const char* notALocale = "“%@” is not a locale such as es-MX";
inline constexpr const char* importMissing = "Cannot import %@: it does not exist";
inline constexpr const char* importUnrecognised = "Cannot import %@: %@";
inline constexpr const char* importRefused = "Cannot import %@ as a %@ model: %@; nothing was installed";
inline constexpr const char* runtimeMissing =
    "The sherpa-onnx runtime is not installed (run scripts/install-deps.sh)";
} // namespace text

/// Every text of `text`.
std::span<const char* const> installerTexts();

struct InstallPaths {
    std::filesystem::path modelRoot;    ///< $XDG_DATA_HOME/Pellucast/models
    std::filesystem::path cacheRoot;    ///< $XDG_CACHE_HOME/pellucast
    std::filesystem::path speechAssets; ///< the installed speech assets; empty: none

    /// The user's folders (XDG_DATA_HOME, XDG_CACHE_HOME, HOME); none without a home.
    static std::optional<InstallPaths> forUser();
};

struct InstallProgress {
    enum class Stage { downloading, verifying, unpacking };
    Stage stage = Stage::downloading;
    std::uint64_t done = 0;  ///< bytes of the pack's downloads at hand (cached or fetched)
    std::uint64_t total = 0; ///< bytes of all its downloads
    double fraction() const { return total ? static_cast<double>(done) / static_cast<double>(total) : 0.0; }
};

/// What a locale's model folder holds.
struct InstalledModel {
    std::string locale;
    std::string packId; ///< empty for a model imported or written by hand
    std::string family;
};

class VoicePackInstaller {
  public:
    using ProgressFn = std::function<void(const InstallProgress&)>;
    /// Loads a model folder to prove it usable; an Error says why it is not.
    using ModelCheck = std::function<std::optional<Error>(const std::filesystem::path& folder)>;

    VoicePackInstaller(VoicePackCatalogue catalogue, InstallPaths paths);

    const VoicePackCatalogue& catalogue() const { return m_catalogue; }
    const InstallPaths& paths() const { return m_paths; }

    /// Installs the pack serving `locale` for every locale it serves. A licence that
    /// must be accepted is refused unless `licenseAccepted`.
    std::optional<Error> install(const std::string& locale, bool licenseAccepted, const ProgressFn& progress = {},
                                 const std::atomic<bool>* cancel = nullptr);
    /// Removes the locale's model folder; a pack's folders for all the locales it
    /// serves go together. `removed` receives the locales removed.
    std::optional<Error> remove(const std::string& locale, std::vector<std::string>* removed = nullptr);
    /// Installs a sherpa-onnx model the user downloaded (a folder, or a tar or zip
    /// archive of one) for `locale`: its family is recognised from its files, and it is
    /// installed only once `check` loads it.
    std::optional<Error> importModel(const std::string& locale, const std::filesystem::path& source,
                                     const ModelCheck& check);

    /// The model folder of a locale, if one is installed (a readable model.conf).
    std::optional<InstalledModel> installed(const std::string& locale) const;
    /// Why the installed model of `locale` cannot be used, found without loading it: its
    /// model.conf, a file it names that is missing, or the speech runtime not installed;
    /// none when nothing is installed or nothing is wrong.
    std::optional<Error> unusable(const std::string& locale) const;
    /// Why no voice pack could be used on this computer (the sherpa-onnx runtime is not
    /// installed), checked before anything is downloaded; none when it is there.
    std::optional<Error> runtimeProblem() const;
    /// Whether every download of the pack is in the cache (not checked again here).
    bool downloadsCached(const VoicePack& pack) const;

  private:
    std::filesystem::path cachePath(const PackDownload& download) const;

    VoicePackCatalogue m_catalogue;
    InstallPaths m_paths;
};

/// Loads a model folder with the sherpa-onnx runtime of the installed speech assets.
std::optional<Error> loadModelFolder(const std::filesystem::path& speechAssets, const std::filesystem::path& folder);

} // namespace pellucast::platform::voicepacks
