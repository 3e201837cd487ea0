#include "platform/portal/PortalBus.h"
#include "platform/portal/RemoteDesktopChannel.h"
#include "platform/portal/RemoteDesktopFlow.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QtDebug>

#include <unistd.h>

namespace pellucast::portal {

namespace {

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kClipboard = "org.freedesktop.portal.Clipboard";
constexpr int kCallTimeoutMs = 2000;

std::optional<unsigned> deviceTypes() {
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kRemoteDesktop) << QStringLiteral("AvailableDeviceTypes");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

class PortalRemoteDesktop final : public RemoteDesktopChannel, private RemoteDesktopEffects {
    Q_OBJECT

  public:
    explicit PortalRemoteDesktop(RestoreTokenStore tokens) : m_tokens(std::move(tokens)) {
        m_bus = portalConnection();
        RemoteDesktopFacts facts;
        facts.version = portalInterfaceVersion(QString::fromLatin1(kRemoteDesktop));
        facts.deviceTypes = deviceTypes().value_or(0);
        facts.clipboardVersion = portalInterfaceVersion(QString::fromLatin1(kClipboard));
        const QString service = QString::fromLatin1(kPortalService), path = QString::fromLatin1(kPortalPath);
        m_bus.connect(service, path, QString::fromLatin1(kClipboard), QStringLiteral("SelectionOwnerChanged"), this,
                      SLOT(onOwnerChanged(QDBusObjectPath, QVariantMap)));
        m_bus.connect(service, path, QString::fromLatin1(kClipboard), QStringLiteral("SelectionTransfer"), this,
                      SLOT(onTransfer(QDBusObjectPath, QString, uint)));
        m_flow.start(facts, m_tokens.load ? m_tokens.load() : std::string());
    }
    ~PortalRemoteDesktop() override { m_flow.stop(); }

    bool isActive() const override { return m_flow.phase() == RemoteDesktopFlow::Phase::active; }
    bool isFresh() const override { return m_flow.isFresh(); }
    void markUsed() override { m_flow.markUsed(); }
    bool clipboardEnabled() const override { return isActive() && m_clipboard; }
    platform::Message problem() const override { return m_problem; }
    void askAgain() override {
        if (!m_flow.askAgain(m_tokens.load ? m_tokens.load() : std::string()))
            return;
        m_problem = {"Waiting for your approval in the desktop's dialog to type into other windows.", {}};
        emit activeChanged(false);
    }

    bool notifyKeysym(std::uint32_t keysym, bool pressed) override {
        if (!isActive())
            return false;
        auto call = method(kRemoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
        call << session() << QVariantMap{} << static_cast<int>(keysym) << static_cast<uint>(pressed ? 1 : 0);
        return m_bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
    }
    bool notifyKeysyms(const std::vector<std::pair<std::uint32_t, bool>>& keys) override {
        if (!isActive())
            return false;
        std::vector<QDBusPendingCall> sent;
        for (const auto& [keysym, pressed] : keys) {
            auto call = method(kRemoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
            call << session() << QVariantMap{} << static_cast<int>(keysym)
                 << static_cast<uint>(pressed ? 1 : 0);
            sent.push_back(m_bus.asyncCall(call, kCallTimeoutMs));
        }
        return allAnswered(sent);
    }

    bool setSelection(const QStringList& mimeTypes) override {
        if (!clipboardEnabled())
            return false;
        auto call = method(kClipboard, QStringLiteral("SetSelection"));
        call << session() << QVariantMap{{QStringLiteral("mime_types"), mimeTypes}};
        return m_bus.call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
    }

    int selectionWrite(std::uint32_t serial) override {
        auto call = method(kClipboard, QStringLiteral("SelectionWrite"));
        call << session() << static_cast<uint>(serial);
        return takeFd(m_bus.call(call, QDBus::Block, kCallTimeoutMs));
    }

    void selectionWriteDone(std::uint32_t serial, bool success) override {
        auto call = method(kClipboard, QStringLiteral("SelectionWriteDone"));
        call << session() << static_cast<uint>(serial) << success;
        m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    }

    int selectionRead(const QString& mimeType) override {
        if (!clipboardEnabled())
            return -1;
        auto call = method(kClipboard, QStringLiteral("SelectionRead"));
        call << session() << mimeType;
        return takeFd(m_bus.call(call, QDBus::Block, kCallTimeoutMs));
    }

  private slots:
    void onResponse(uint code, const QVariantMap& results) {
        RemoteDesktopFlow::Response r;
        r.code = code;
        r.sessionHandle = results.value(QStringLiteral("session_handle")).toString().toStdString();
        if (results.contains(QStringLiteral("devices")))
            r.devices = results.value(QStringLiteral("devices")).toUInt();
        if (results.contains(QStringLiteral("restore_token")))
            r.restoreToken = results.value(QStringLiteral("restore_token")).toString().toStdString();
        r.clipboardEnabled = results.value(QStringLiteral("clipboard_enabled")).toBool();
        const bool wasCreating = m_flow.phase() == RemoteDesktopFlow::Phase::creating;
        m_flow.response(r);
        if (wasCreating && !m_flow.session().empty())
            m_bus.connect(QString::fromLatin1(kPortalService), QString::fromStdString(m_flow.session()),
                          QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"), this,
                          SLOT(onClosed(QVariantMap)));
    }
    void onClosed(const QVariantMap&) { m_flow.sessionClosed(m_flow.session()); }
    void onOwnerChanged(const QDBusObjectPath& s, const QVariantMap& options) {
        if (s.path().toStdString() != m_flow.session())
            return;
        emit selectionOwnerChanged(stringList(options.value(QStringLiteral("mime_types"))),
                                   options.value(QStringLiteral("session_is_owner")).toBool());
    }
    void onTransfer(const QDBusObjectPath& s, const QString& mimeType, uint serial) {
        if (s.path().toStdString() == m_flow.session())
            emit selectionTransfer(mimeType, serial);
    }

  private:
    QDBusMessage method(const char* interface, const QString& name) const {
        return QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                              QString::fromLatin1(interface), name);
    }
    QVariant session() const { return QVariant::fromValue(QDBusObjectPath(QString::fromStdString(m_flow.session()))); }
    static int takeFd(const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return -1;
        const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        return fd.isValid() ? ::dup(fd.fileDescriptor()) : -1;
    }

    void request(QDBusMessage call, const RequestHandle& handle) {
        if (!m_pending.isEmpty())
            m_bus.disconnect(QString::fromLatin1(kPortalService), m_pending, QStringLiteral("org.freedesktop.portal.Request"),
                             QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        m_pending = handle.path;
        m_bus.connect(QString::fromLatin1(kPortalService), handle.path, QStringLiteral("org.freedesktop.portal.Request"),
                      QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path = handle.path](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (w->isError() && path == m_pending)
                m_flow.callFailed(w->error().message().toStdString());
        });
    }

    void createSession() override {
        const auto handle = nextRequestHandle(m_bus);
        auto call = method(kRemoteDesktop, QStringLiteral("CreateSession"));
        call << QVariantMap{{QStringLiteral("handle_token"), handle.token},
                            {QStringLiteral("session_handle_token"), handle.token}};
        request(call, handle);
    }
    void selectDevices(const std::string& s, const std::string& token, bool persist) override {
        const auto handle = nextRequestHandle(m_bus);
        QVariantMap options{{QStringLiteral("handle_token"), handle.token}, {QStringLiteral("types"), 1u}};
        if (persist)
            options.insert(QStringLiteral("persist_mode"), 2u);
        if (!token.empty())
            options.insert(QStringLiteral("restore_token"), QString::fromStdString(token));
        auto call = method(kRemoteDesktop, QStringLiteral("SelectDevices"));
        call << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(s))) << options;
        request(call, handle);
    }
    void requestClipboard(const std::string& s) override {
        auto call = method(kClipboard, QStringLiteral("RequestClipboard"));
        call << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(s))) << QVariantMap{};
        m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    }
    void startSession(const std::string& s) override {
        const auto handle = nextRequestHandle(m_bus);
        auto call = method(kRemoteDesktop, QStringLiteral("Start"));
        call << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(s))) << QString()
             << QVariantMap{{QStringLiteral("handle_token"), handle.token}};
        request(call, handle);
    }
    void closeSession(const std::string& s) override {
        m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromStdString(s),
                                                       QStringLiteral("org.freedesktop.portal.Session"),
                                                       QStringLiteral("Close")));
    }
    void storeRestoreToken(const std::string& token) override {
        if (m_tokens.save)
            m_tokens.save(token); // never logged: it stands for the user's approval
    }
    void ready(bool clipboard) override {
        m_clipboard = clipboard;
        m_problem = {};
        emit activeChanged(true);
    }
    void failed(RemoteDesktopProblem problem, const std::string& detail) override;

    RestoreTokenStore m_tokens;
    QDBusConnection m_bus{QString()};
    RemoteDesktopFlow m_flow{*this};
    QString m_pending;
    bool m_clipboard = false;
    platform::Message m_problem;
};

void PortalRemoteDesktop::failed(RemoteDesktopProblem problem, const std::string& detail) {
    // The next dictation asks again (askAgain()); the text says so where it can help.
    switch (problem) {
    case RemoteDesktopProblem::noInterface:
        m_problem = {"The desktop's portal offers no remote-desktop keyboard to type with.", {}};
        break;
    case RemoteDesktopProblem::declined:
        m_problem = {
            "Typing into other windows was not allowed in the desktop's dialog; the next dictation asks "
            "again.",
            {}};
        break;
    case RemoteDesktopProblem::noKeyboard:
        m_problem = {
            "The desktop allowed the remote-desktop session without its keyboard; the next dictation asks "
            "again.",
            {}};
        break;
    case RemoteDesktopProblem::sessionClosed:
        m_problem = {"The desktop ended the remote-desktop session; the next dictation asks again.", {}};
        break;
    case RemoteDesktopProblem::requestFailed:
    case RemoteDesktopProblem::portalError:
        m_problem = {"The desktop's remote-desktop portal failed: %@",
                     {detail.empty() ? std::string("no details") : detail}};
        break;
    }
    qWarning().noquote() << "RemoteDesktop portal:" << QString::fromStdString(m_problem.key)
                         << QString::fromStdString(m_problem.args.empty() ? std::string()
                                                                          : m_problem.args.front());
    m_clipboard = false;
    emit activeChanged(false);
}

} // namespace

std::unique_ptr<RemoteDesktopChannel> makePortalRemoteDesktop(RestoreTokenStore tokens) {
    return std::make_unique<PortalRemoteDesktop>(std::move(tokens));
}

} // namespace pellucast::portal

#include "PortalRemoteDesktop.moc"
