#pragma once

// The user's persisted preferences: one JSON object file, by default
// $XDG_CONFIG_HOME/Pellucast/settings.json. Values keep their JSON type (a bool is a
// JSON boolean, a string a string, "data" is stored as its UTF-8 text inside a JSON
// string), and a value of another type than the one asked for reads as absent.
//
// Every assignment rewrites the whole file atomically. Before writing, the file is read
// again so that keys changed by another process (the `pellucast settings` command while
// the application runs) are kept. A file that cannot be read or is not a JSON object
// reads as empty and is never overwritten silently: the next write first moves it to
// "settings.json.corrupt" beside it.
//
// Thread contract: every member may be called from any thread (one internal lock).
// Failures are not exceptions: setters return false and `lastError()` says why.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pellucast {

class UserDefaults {
  public:
    /// Reads the file at `path` (a missing file is empty). An empty path keeps
    /// everything in memory and makes every write fail with a message.
    explicit UserDefaults(const QString& path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    /// The process-wide instance on `defaultPath()`, opened on first use.
    static UserDefaults& standard();
    /// $XDG_CONFIG_HOME/Pellucast/settings.json (XDG_CONFIG_HOME only when absolute,
    /// else ~/.config); empty when neither XDG_CONFIG_HOME nor HOME is usable.
    static QString defaultPath();

    /// Re-targets this instance at another file and reads it (tests, the CLI).
    void open(const QString& path);
    /// Reads the file again after another program changed it. A file that cannot be
    /// read or is not a JSON object (an editor's half-saved state) changes nothing and
    /// gives false; a missing file reads as empty.
    bool reload();
    QString path() const;
    /// True when the file existed but could not be read or was not a JSON object.
    bool loadedCorruptFile() const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    /// An array whose elements are all strings; anything else reads as absent.
    std::optional<QStringList> stringList(const QString& key) const;
    bool contains(const QString& key) const;
    /// Every stored key, sorted.
    QStringList keys() const;
    /// The stored value as compact JSON text ("true", "\"dark\""); none when absent.
    std::optional<QString> jsonText(const QString& key) const;

    bool setBool(const QString& key, bool value);
    bool setString(const QString& key, const QString& value);
    /// `value` must be UTF-8 text (the shortcut's JSON); other bytes are refused.
    bool setData(const QString& key, const QByteArray& value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);

    /// Why the last write failed; empty after a successful write.
    QString lastError() const;

  private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace pellucast
