#pragma once

// The application's view of the voice packs: which speech languages are ready, which
// can be downloaded and which download runs (with its progress), and the one place that
// starts or cancels an install. Nothing is downloaded unless `startInstall` is called,
// which only the user's choice in the download offer does.
//
// Packs installed or removed from outside (`pellucast models` while the application
// runs) are noticed by watching the models folder; `changed` then fires, as it does for
// the application's own installs and their progress.
//
// Threads: main thread only. The install itself runs on a worker thread; its progress
// and result come back through the event loop.

#include "platform/voicepacks/VoicePackInstaller.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFileSystemWatcher;
class QThread;

namespace pellucast {

class VoicePackManager : public QObject {
    Q_OBJECT

  public:
    /// `unusable`: a model is installed but cannot be loaded (a file missing, the speech
    /// runtime not installed); `problem` says why.
    enum class State { ready, downloadPending, downloading, unavailable, unusable };
    struct Status {
        State state = State::unavailable;
        double progress = 0; ///< 0..1 while downloading
        /// Why the installed model cannot be used (English, "%@" filled: show it through
        /// `Loc::reverse`); empty otherwise.
        QString problem;
    };

    /// The catalogue of the resource folder and the user's folders.
    static VoicePackManager& shared();
    VoicePackManager(platform::voicepacks::VoicePackCatalogue catalogue,
                     std::optional<platform::voicepacks::InstallPaths> paths, QObject* parent = nullptr);
    ~VoicePackManager() override;

    Status status(const std::string& locale) const;
    /// The pack that serves the locale, or null.
    const platform::voicepacks::VoicePack* packFor(const std::string& locale) const;
    bool isInstalled(const std::string& locale) const;
    /// The catalogue's packs installed for at least one locale, in catalogue order
    /// (a model imported by hand is no pack).
    std::vector<const platform::voicepacks::VoicePack*> installedPacks() const;
    /// The locale whose pack is being installed, if any.
    std::optional<std::string> downloadingLocale() const { return m_downloading; }

    /// Starts installing the pack of `locale` (refused with a message through
    /// `installFinished` while another install runs or when a licence that must be
    /// accepted is not).
    void startInstall(const std::string& locale, bool licenseAccepted);
    /// Stops the running install; it finishes as cancelled, with no error.
    void cancelInstall();
    /// Why no pack can be used on this computer (the speech runtime is missing), shown
    /// instead of a download offer (English, for `Loc::reverse`); empty when none.
    QString runtimeProblem() const;

    /// The indicator's text for a dictation in a locale without a usable speech model:
    /// why the installed one cannot be used, that its pack is downloading, or which pack
    /// would serve it and the exact command that installs it; empty when no pack serves
    /// the locale and none is installed.
    QString missingPackWarning(const std::string& locale) const;

  signals:
    /// A locale's state or a download's progress changed.
    void changed();
    /// An install ended; `error` is empty on success and when the user cancelled it
    /// (`cancelled`), else English for `Loc::reverse`.
    void installFinished(const QString& locale, const QString& error, bool cancelled);

  private:
    void rescan();
    void watch();

    platform::voicepacks::VoicePackCatalogue m_catalogue;
    std::optional<platform::voicepacks::InstallPaths> m_paths;
    struct Seen {
        bool installed = false;
        QString problem;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    std::map<std::string, Seen> m_installed; // by locale, as last seen on disk
    std::set<std::string> m_installedPacks;  // ids, as last seen on disk
    std::optional<std::string> m_downloading;
    double m_progress = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QThread* m_worker = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_rescan;
};

} // namespace pellucast
