#pragma once

// What the settings and onboarding windows work on. The application passes the shared
// instances; tests pass their own stores and fakes for the desktop actions.

#include "windows/ShortcutRecorderSession.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace pellucast {

class CorpusStore;
class SettingsStore;
class PermissionManager;
class UpdateChecker;
class VoicePackManager;

/// The addresses and version this build was configured with. An empty address hides
/// what needs it (buttons, the update check).
struct BuildInfo {
    QString version;
    QString build;
    QUrl website;
    QUrl repository;
    QString supportEmail;
    /// The licence Pellucast is distributed under (e.g. an SPDX name); empty when the
    /// build names none.
    QString license;

    /// The values given to CMake (PELLUCAST_WEBSITE_URL, ...), with only https website
    /// and repository addresses kept.
    static BuildInfo configured();
};

struct WindowServices {
    SettingsStore* settings = nullptr; ///< required
    /// The corpus of the active profile; null when the data folder is unusable
    /// (`corpusError` says why and the corpus pane shows it).
    std::shared_ptr<CorpusStore> corpus;
    QString corpusError;
    PermissionManager* permissions = nullptr; ///< null: the permission rows show nothing granted
    UpdateChecker* updates = nullptr;         ///< null: no update check offered
    VoicePackManager* voicePacks = nullptr;   ///< null: the speech picker shows no pack states
    RecorderPlatform recorderPlatform;
    BuildInfo build;

    /// Opens a web page, a mail address or a folder; QDesktopServices by default.
    std::function<void(const QUrl&)> openUrl;
    /// Puts plain text on the clipboard; QClipboard by default.
    std::function<void(const QString&)> copyText;
    /// "Reopen Setup Guide": the first-run guide from its first step.
    std::function<void()> showOnboarding;
    /// Whether a tray host shows Pellucast's icon and its menu (with Quit);
    /// QSystemTrayIcon::isSystemTrayAvailable by default.
    std::function<bool()> trayAvailable;
    /// Ends the application; QCoreApplication::quit by default.
    std::function<void()> quit;

    /// The application's services: the shared stores, the X11 key table, the shared
    /// permission manager and update checker, the configured addresses, the first-run
    /// guide.
    static WindowServices shared();
    /// Fills the desktop actions that are still empty with their defaults.
    void fillDefaults();
};

} // namespace pellucast
