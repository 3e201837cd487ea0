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
