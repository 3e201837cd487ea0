#pragma once

// One running application per user, and a remote control for it. The first instance
// holds a lock file and listens on a local socket, both in the user's runtime folder
// ($XDG_RUNTIME_DIR); a later `pellucast` (or `pellucast toggle`) finds the lock taken
// and sends one command line over the socket instead of starting a second copy.
//
// Protocol: the client writes one command ("activate", "toggle", "begin", "end",
// "cancel") and a newline; the server answers one line: "ok: <what happened>" (or a
// bare "ok") when the command was carried out, "error: <why>" when it was not.
// Two commands only read, for scripts: "state" answers "ok: idle", "ok: listening" or
// "ok: busy" (transcribing or pasting), and "clean <text>" answers the text cleaned with
// the rules the application holds. A command line is at most 64 bytes.
// Only a peer of the same user is heard.
//
// Threads: the main thread (the server lives on the Qt event loop; the client blocks).

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace pellucast {

class InstanceChannel : public QObject {
    Q_OBJECT

  public:
    /// What a command did (`done`), or why it did nothing; `text` may be empty.
    struct Answer {
        bool done = true;
        QString text;
        friend bool operator==(const Answer&, const Answer&) = default;
    };
    using Handler = std::function<Answer(const QString& command)>;

    /// The user's runtime folder: $XDG_RUNTIME_DIR when usable, else Qt's fallback
    /// (a private folder in the temporary directory). Empty when there is none.
    static QString runtimeDirectory();
    static QString lockPath();
    static QString socketPath();

    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    /// Takes the single-instance lock (a stale lock of a dead process is taken over).
    /// False when another instance holds it, or with `error` set when the lock file
    /// cannot be created.
    bool acquire(QString* error);
    /// Listens for commands (after `acquire`). False with `error` on failure.
    bool listen(Handler handler, QString* error);

    /// Sends `command` to the running instance and waits for its answer line. None,
    /// with `error` set, when no instance answers within `timeoutMs`.
    static std::optional<QString> send(const QString& command, int timeoutMs, QString* error);
    /// Reads an answer line; a line in neither form is a failure that says so.
    static Answer parseAnswer(const QString& line);

  private:
    void serve(QLocalSocket* socket);

    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
    Handler m_handler;
};

} // namespace pellucast
