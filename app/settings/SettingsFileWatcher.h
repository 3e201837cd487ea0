#pragma once

// Keeps a running application in step with its settings file when another program
// changes it (`pellucast settings …`, an editor): the store reads the file again and
// announces what changed, and the interface language follows its stored setting. A
// burst of writes is read once, `settleDelay` after the last; a file that is not a
// JSON object (an editor's half-saved state) changes nothing until it is valid again.
// The application's own writes come back here too and change nothing.
//
// Threads: the main thread only (the watcher lives on the Qt event loop).
// Failures: a folder that cannot be watched leaves the settings as they are, silently.

#include <QObject>
#include <QTimer>

#include <chrono>

class QFileSystemWatcher;

namespace pellucast {

class SettingsStore;

class SettingsFileWatcher : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds settleDelay{150};

    /// Watches the file of `store.defaults()`; `store` must outlive the watcher.
    explicit SettingsFileWatcher(SettingsStore& store, QObject* parent = nullptr);
    ~SettingsFileWatcher() override;

  signals:
    /// The file was read again; `applied` is false when it was not a JSON object.
    void reread(bool applied);

  private:
    void watchFile();
    void rereadNow();

    SettingsStore& m_store;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle;
};

} // namespace pellucast
