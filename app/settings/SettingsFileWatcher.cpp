#include "settings/SettingsFileWatcher.h"

#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace pellucast {

SettingsFileWatcher::SettingsFileWatcher(SettingsStore& store, QObject* parent)
    : QObject(parent), m_store(store), m_watcher(new QFileSystemWatcher(this)) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleDelay);
    connect(&m_settle, &QTimer::timeout, this, &SettingsFileWatcher::rereadNow);
    const QString path = m_store.defaults().path();
    if (path.isEmpty())
        return;
    // Every write replaces the file by a rename, which ends a watch on the file itself:
    // the folder is watched too (created now, so that a first write by another program
    // is seen), and the file is watched again whenever it reappears.
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    m_watcher->addPath(folder);
    watchFile();
    auto changed = [this] {
        watchFile();
        m_settle.start();
    };
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, changed);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, changed);
}

SettingsFileWatcher::~SettingsFileWatcher() = default;

void SettingsFileWatcher::watchFile() {
    const QString path = m_store.defaults().path();
    if (QFileInfo::exists(path) && !m_watcher->files().contains(path))
        m_watcher->addPath(path);
}

void SettingsFileWatcher::rereadNow() {
    const bool applied = m_store.defaults().reload();
    if (applied) {
        m_store.reload();
        Loc::followStoredSetting();
    }
    emit reread(applied);
}

} // namespace pellucast
