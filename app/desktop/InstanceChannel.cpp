#include "desktop/InstanceChannel.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace pellucast {

namespace {

constexpr qint64 maxCommandLength = 64;

bool samePeerUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
        return false;
    return peer.uid == getuid();
}

} // namespace

QString InstanceChannel::runtimeDirectory() {
    // Qt checks that $XDG_RUNTIME_DIR belongs to the user and is private, and otherwise
    // makes a private folder of its own.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return QString();
    return dir;
}

QString InstanceChannel::lockPath() {
    const QString dir = runtimeDirectory();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/pellucast.lock");
}

QString InstanceChannel::socketPath() {
    const QString dir = runtimeDirectory();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/pellucast.socket");
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), m_lock(lockPath()) {
    m_lock.setStaleLockTime(0); // only a dead owner makes a lock stale, never its age
}

InstanceChannel::~InstanceChannel() {
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lock.isLocked())
        QFile::remove(socketPath());
}

bool InstanceChannel::acquire(QString* error) {
    if (lockPath().isEmpty()) {
        if (error)
            *error = QStringLiteral("no private runtime folder (set XDG_RUNTIME_DIR)");
        return false;
    }
    if (m_lock.tryLock(0))
        return true;
    if (m_lock.error() != QLockFile::LockFailedError && error)
        *error = QStringLiteral("cannot create the lock file %1").arg(lockPath());
    return false;
}

bool InstanceChannel::listen(Handler handler, QString* error) {
    m_handler = std::move(handler);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock: a socket file still there was left by a process that died.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(socketPath(), m_server->errorString());
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void InstanceChannel::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!samePeerUser(*socket)) {
        socket->abort();
        return;
    }
    auto answer = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > maxCommandLength)
                socket->abort();
            return;
        }
        const QString command = QString::fromUtf8(socket->readLine(maxCommandLength + 1)).trimmed();
        const Answer reply = m_handler ? m_handler(command) : Answer{false, QStringLiteral("not ready")};
        // One line: a newline inside the text would end the answer early.
        const QByteArray text = reply.text.simplified().toUtf8();
        QByteArray line = reply.done ? QByteArray("ok") : QByteArray("error");
        if (!text.isEmpty() || !reply.done)
            line += ": " + text;
        socket->write(line + "\n");
        socket->disconnectFromServer();
    };
    connect(socket, &QLocalSocket::readyRead, socket, answer);
    if (socket->bytesAvailable() > 0)
        answer();
}

InstanceChannel::Answer InstanceChannel::parseAnswer(const QString& line) {
    if (line == QStringLiteral("ok"))
        return {true, {}};
    if (line.startsWith(QStringLiteral("ok: ")))
        return {true, line.mid(4)};
    if (line.startsWith(QStringLiteral("error: ")))
        return {false, line.mid(7)};
    return {false, QStringLiteral("unexpected answer '%1'").arg(line.left(64))};
}

std::optional<QString> InstanceChannel::send(const QString& command, int timeoutMs, QString* error) {
    const QString path = socketPath();
    QLocalSocket socket;
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private runtime folder (set XDG_RUNTIME_DIR)");
        return std::nullopt;
    }
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) {
        if (error)
            *error = socket.errorString();
        return std::nullopt;
    }
    socket.write(command.toUtf8() + "\n");
    socket.flush();
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            reply += socket.readAll();
            break;
        }
        reply += socket.readAll();
    }
    if (!reply.contains('\n')) {
        if (error)
            *error = QStringLiteral("the running instance did not answer");
        return std::nullopt;
    }
    return QString::fromUtf8(reply.left(reply.indexOf('\n')));
}

} // namespace pellucast
