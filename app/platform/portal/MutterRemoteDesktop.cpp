#include "platform/portal/RemoteDesktopChannel.h"
#include "platform/portal/PortalBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QThread>
#include <QtDebug>

#include <unistd.h>

namespace pellucast::portal {

namespace {

constexpr const char* kService = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kPath = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr int kCallTimeoutMs = 2000;

class MutterRemoteDesktop final : public RemoteDesktopChannel {
    Q_OBJECT

  public:
    MutterRemoteDesktop() {
        auto bus = QDBusConnection::sessionBus();
        const QDBusMessage reply = bus.call(
            QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                           QString::fromLatin1(kService), QStringLiteral("CreateSession")),
            QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            m_problem = {"%@",
                         {"mutter's remote desktop is not available: " + reply.errorMessage().toStdString()}};
            return;
        }
        m_session = reply.arguments().constFirst().value<QDBusObjectPath>().path();
        const QString service = QString::fromLatin1(kService), iface = QString::fromLatin1(kSession);
        bus.connect(service, m_session, iface, QStringLiteral("Closed"), this, SLOT(onClosed()));
        bus.connect(service, m_session, iface, QStringLiteral("SelectionOwnerChanged"), this,
                    SLOT(onOwnerChanged(QVariantMap)));
        bus.connect(service, m_session, iface, QStringLiteral("SelectionTransfer"), this,
                    SLOT(onTransfer(QString, uint)));
        if (!call(QStringLiteral("Start"), {})) {
            m_problem = {"%@", {"mutter refused to start the remote-desktop session."}};
            return;
        }
        m_active = true;
        m_clipboard = call(QStringLiteral("EnableClipboard"), {QVariantMap{}});
    }
    ~MutterRemoteDesktop() override {
        if (m_active)
            call(QStringLiteral("Stop"), {});
    }

    bool isActive() const override { return m_active; }
    bool isFresh() const override { return m_fresh; }
    void markUsed() override { m_fresh = false; }
    bool clipboardEnabled() const override { return m_active && m_clipboard; }
    platform::Message problem() const override { return m_problem; }

    bool notifyKeysym(std::uint32_t keysym, bool pressed) override {
        return m_active && call(QStringLiteral("NotifyKeyboardKeysym"), {static_cast<uint>(keysym), pressed});
    }
    bool notifyKeysyms(const std::vector<std::pair<std::uint32_t, bool>>& keys) override {
        if (!m_active)
            return false;
        std::vector<QDBusPendingCall> sent;
        for (const auto& [keysym, pressed] : keys) {
            QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m_session,
                                                            QString::fromLatin1(kSession),
                                                            QStringLiteral("NotifyKeyboardKeysym"));
            m.setArguments({static_cast<uint>(keysym), pressed});
            sent.push_back(QDBusConnection::sessionBus().asyncCall(m, kCallTimeoutMs));
        }
        return allAnswered(sent);
    }
    bool setSelection(const QStringList& mimeTypes) override {
        return clipboardEnabled() &&
               call(QStringLiteral("SetSelection"), {QVariantMap{{QStringLiteral("mime-types"), mimeTypes}}});
    }
    int selectionWrite(std::uint32_t serial) override {
        return takeFd(callReply(QStringLiteral("SelectionWrite"), {static_cast<uint>(serial)}));
    }
    void selectionWriteDone(std::uint32_t serial, bool success) override {
        call(QStringLiteral("SelectionWriteDone"), {static_cast<uint>(serial), success});
    }
    int selectionRead(const QString& mimeType) override {
        if (!clipboardEnabled())
            return -1;
        // mutter finishes a read in its own loop after the pipe was drained, and refuses
        // the next one until then.
        for (int attempt = 0;; ++attempt) {
            const QDBusMessage reply = callReply(QStringLiteral("SelectionRead"), {mimeType}, attempt < 9);
            if (reply.type() == QDBusMessage::ReplyMessage || attempt == 9 ||
                !reply.errorMessage().contains(QLatin1String("parallel")))
                return takeFd(reply);
            QThread::msleep(20);
        }
    }

  private slots:
    void onClosed() {
        m_active = false;
        m_problem = {"%@", {"mutter ended the remote-desktop session."}};
        emit activeChanged(false);
    }
    void onOwnerChanged(const QVariantMap& options) {
        emit selectionOwnerChanged(stringList(options.value(QStringLiteral("mime-types"))),
                                   options.value(QStringLiteral("session-is-owner")).toBool());
    }
    void onTransfer(const QString& mimeType, uint serial) { emit selectionTransfer(mimeType, serial); }

  private:
    QDBusMessage callReply(const QString& method, const QVariantList& args, bool quiet = false) const {
        QDBusMessage m = QDBusMessage::createMethodCall(QString::fromLatin1(kService), m_session,
                                                        QString::fromLatin1(kSession), method);
        m.setArguments(args);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage && !quiet)
            qWarning().noquote() << "mutter remote desktop:" << method << reply.errorMessage();
        return reply;
    }
    bool call(const QString& method, const QVariantList& args) const {
        return callReply(method, args).type() == QDBusMessage::ReplyMessage;
    }
    static int takeFd(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return -1;
        const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        return fd.isValid() ? ::dup(fd.fileDescriptor()) : -1;
    }

    QString m_session;
    bool m_active = false;
    bool m_clipboard = false;
    bool m_fresh = true;
    platform::Message m_problem;
};

} // namespace

std::unique_ptr<RemoteDesktopChannel> makeMutterRemoteDesktop() {
    return std::make_unique<MutterRemoteDesktop>();
}

} // namespace pellucast::portal

#include "MutterRemoteDesktop.moc"
