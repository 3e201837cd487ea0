#include "platform/portal/PortalKeyboardHook.h"

#include "platform/portal/GlobalShortcutsFlow.h"
#include "platform/portal/PortalBus.h"
#include "platform/portal/PortalTrigger.h"
#include "platform/portal/ShortcutEvents.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QtDebug>

#include <chrono>
#include <cstdlib>

namespace pellucast::portal {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRegistry = "org.freedesktop.host.portal.Registry";

std::string fill(const char* text, const std::string& value) {
    std::string s = text;
    if (auto at = s.find("%@"); at != std::string::npos)
        s.replace(at, 2, value);
    return s;
}

std::chrono::nanoseconds now() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

int kdeSessionVersion() {
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    if (!desktop.split(':').contains("KDE"))
        return 0;
    return qEnvironmentVariableIntValue("KDE_SESSION_VERSION");
}

} // namespace

// Receives the portal's signals and replies; everything it hears goes to the flow.
class GlobalShortcutsClient : public QObject, public GlobalShortcutsEffects {
    Q_OBJECT

  public:
    explicit GlobalShortcutsClient(PortalKeyboardHook::Impl& hook) : m_hook(hook) {}

    void registerApp() override;
    void createSession(const std::vector<RequestedShortcut>* preload) override;
    void bindShortcuts(const std::string& session, const std::vector<RequestedShortcut>& shortcuts) override;
    void listShortcuts(const std::string& session) override;
    void closeSession(const std::string& session) override;
    void edge(ShortcutEdge edge) override;
    void ready(const std::vector<BoundShortcut>& bound) override;
    void warn(GlobalShortcutsProblem problem, const std::string& detail) override;
    void failed(GlobalShortcutsProblem problem, const std::string& detail) override;

    /// False when the bus would not deliver a signal: the shortcut could never arrive.
    bool connectSignals();
    void disconnectSignals();

  public slots:
    void onResponse(uint code, const QVariantMap& results);
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);
    // The shortcut list is a struct array only a QDBusArgument can carry, and QtDBus will
    // not deliver one as a slot parameter: take the whole message.
    void onShortcutsChanged(const QDBusMessage& message);
    void onSessionClosed(const QVariantMap& details);

  private:
    /// Sends `call` after listening on its Request; failures of the call go to the flow.
    void request(QDBusMessage call, const RequestHandle& handle);
    void watchSession(const QString& session, bool watch);

    PortalKeyboardHook::Impl& m_hook;
    QString m_pendingRequest;
};

struct PortalKeyboardHook::Impl {
    SettingsStore& settings;
    QDBusConnection bus{QString()};
    GlobalShortcutsClient client{*this};
    GlobalShortcutsFlow flow{client};
    EventHandler onEvent;
    FailureHandler onFailure;
    bool running = false;
    std::string lastError;
    std::vector<std::string> warnings;
    std::string voiceTrigger;
    VoiceShortcut voice;
    std::optional<VoiceShortcut> cancel;
    GlobalShortcutsFacts facts;
    // What was asked for and what the desktop bound, before the user chose another
    // shortcut: a desktop that keeps its own assignment answers with the old key again.
    struct BoundBefore {
        std::string requested;
        std::string bound;
    };
    std::optional<BoundBefore> beforeRebind;
    /// The desktop's refusal of the shortcuts as they are set: asking again would only
    /// bring the same answer (or its dialog) back, so that waits for a new choice.
    std::string refusal;

    explicit Impl(SettingsStore& s) : settings(s) {}

    std::vector<RequestedShortcut> requested() const { return requestedShortcuts(voice, cancel); }

    void setCancelProblem(const std::string& text) {
        settings.setCancelShortcutProblem(QString::fromStdString(text));
    }

    // What the desktop made of a voice shortcut it bound (no key, its own older key)
    // shows where the user chose it; only this hook's own text is taken away again.
    std::string voiceWarning;
    void setVoiceWarning(const std::string& text) {
        if (!text.empty())
            settings.setVoiceShortcutProblem(QString::fromStdString(text));
        else if (!voiceWarning.empty() && settings.voiceShortcutProblem() == QString::fromStdString(voiceWarning))
            settings.setVoiceShortcutProblem({});
        voiceWarning = text;
    }

    // Nothing the desktop said about the last session holds for the next.
    void clearProblems() {
        setCancelProblem({});
        setVoiceWarning({});
    }

    void stopWithFailure(const std::string& message) {
        client.disconnectSignals();
        running = false;
        clearProblems();
        lastError = message;
        if (onFailure)
            onFailure(message);
    }

    // A new shortcut needs a new session: portals bind what a session asked for.
    void rebind() {
        if (!running)
            return;
        beforeRebind = BoundBefore{portalTrigger(voice).value_or(""), voiceTrigger};
        voice = settings.shortcut();
        cancel = settings.cancelShortcut();
        flow.stop();
        if (!PortalKeyboardHook::canBind(voice)) {
            stopWithFailure(fill(Failure::cannotBind, voice.displayName().toStdString()));
            return;
        }
        warnings.clear();
        clearProblems();
        flow.start(facts, requested());
    }
};

bool GlobalShortcutsClient::connectSignals() {
    auto& bus = m_hook.bus;
    const QString service = QString::fromLatin1(kPortalService), path = QString::fromLatin1(kPortalPath);
    const bool activated = bus.connect(service, path, QString::fromLatin1(kInterface), QStringLiteral("Activated"),
                                       this, SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    const bool deactivated =
        bus.connect(service, path, QString::fromLatin1(kInterface), QStringLiteral("Deactivated"), this,
                    SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    const bool changed = bus.connect(service, path, QString::fromLatin1(kInterface), QStringLiteral("ShortcutsChanged"),
                                     this, SLOT(onShortcutsChanged(QDBusMessage)));
    return activated && deactivated && changed;
}

void GlobalShortcutsClient::disconnectSignals() {
    auto& bus = m_hook.bus;
    const QString service = QString::fromLatin1(kPortalService), path = QString::fromLatin1(kPortalPath);
    bus.disconnect(service, path, QString::fromLatin1(kInterface), QStringLiteral("Activated"), this,
                   SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.disconnect(service, path, QString::fromLatin1(kInterface), QStringLiteral("Deactivated"), this,
                   SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.disconnect(service, path, QString::fromLatin1(kInterface), QStringLiteral("ShortcutsChanged"), this,
                   SLOT(onShortcutsChanged(QDBusMessage)));
    if (!m_pendingRequest.isEmpty())
        bus.disconnect(QString::fromLatin1(kPortalService), m_pendingRequest, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    m_pendingRequest.clear();
}

void GlobalShortcutsClient::request(QDBusMessage call, const RequestHandle& handle) {
    auto& bus = m_hook.bus;
    if (!m_pendingRequest.isEmpty())
        bus.disconnect(QString::fromLatin1(kPortalService), m_pendingRequest, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    // Listening before the call: the Response may follow its reply at once.
    m_pendingRequest = handle.path;
    bus.connect(QString::fromLatin1(kPortalService), handle.path, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path = handle.path](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (!w->isError() || path != m_pendingRequest)
            return;
        m_hook.flow.callFailed(w->error().message().toStdString());
    });
}

void GlobalShortcutsClient::registerApp() {
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kRegistry), QStringLiteral("Register"));
    call << QString::fromLatin1(kAppId) << QVariantMap{};
    auto* watcher = new QDBusPendingCallWatcher(m_hook.bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_hook.flow.registerFinished(!w->isError(), w->error().message().toStdString());
    });
}

void GlobalShortcutsClient::createSession(const std::vector<RequestedShortcut>* preload) {
    const RequestHandle handle = nextRequestHandle(m_hook.bus);
    // Without an app id, KDE's portal names the shortcuts' owner after the session token:
    // a new token on every launch would leave the last launch's owner holding the key.
    // The session path carries our bus name, so a fixed token cannot collide.
    QVariantMap options{{QStringLiteral("handle_token"), handle.token},
                        {QStringLiteral("session_handle_token"), QStringLiteral("pellucast")}};
    if (preload)
        options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(toDBus(*preload)));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("CreateSession"));
    call << options;
    request(call, handle);
}

void GlobalShortcutsClient::bindShortcuts(const std::string& session, const std::vector<RequestedShortcut>& shortcuts) {
    const RequestHandle handle = nextRequestHandle(m_hook.bus);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session))) << QVariant::fromValue(toDBus(shortcuts))
         << QString() << QVariantMap{{QStringLiteral("handle_token"), handle.token}};
    request(call, handle);
}

void GlobalShortcutsClient::listShortcuts(const std::string& session) {
    watchSession(QString::fromStdString(session), true);
    const RequestHandle handle = nextRequestHandle(m_hook.bus);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("ListShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(QString::fromStdString(session)))
         << QVariantMap{{QStringLiteral("handle_token"), handle.token}};
    request(call, handle);
}

void GlobalShortcutsClient::watchSession(const QString& session, bool watch) {
    const QString service = QString::fromLatin1(kPortalService), iface = QStringLiteral("org.freedesktop.portal.Session");
    if (watch)
        m_hook.bus.connect(service, session, iface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
    else
        m_hook.bus.disconnect(service, session, iface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
}

void GlobalShortcutsClient::closeSession(const std::string& session) {
    const QString path = QString::fromStdString(session);
    watchSession(path, false);
    m_hook.bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService), path,
                                                        QStringLiteral("org.freedesktop.portal.Session"),
                                                        QStringLiteral("Close")));
}

void GlobalShortcutsClient::onResponse(uint code, const QVariantMap& results) {
    GlobalShortcutsFlow::Response response;
    response.code = code;
    response.sessionHandle = results.value(QStringLiteral("session_handle")).toString().toStdString();
    if (results.contains(QStringLiteral("shortcuts")))
        response.shortcuts = boundShortcutsFrom(results.value(QStringLiteral("shortcuts")));
    const bool wasCreating = m_hook.flow.phase() == GlobalShortcutsFlow::Phase::creatingSession;
    m_hook.flow.response(response);
    if (wasCreating && !m_hook.flow.session().empty())
        watchSession(QString::fromStdString(m_hook.flow.session()), true);
}

void GlobalShortcutsClient::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                        const QVariantMap&) {
    m_hook.flow.activated(session.path().toStdString(), id.toStdString());
}

void GlobalShortcutsClient::onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                          const QVariantMap&) {
    m_hook.flow.deactivated(session.path().toStdString(), id.toStdString());
}

void GlobalShortcutsClient::onShortcutsChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    m_hook.flow.shortcutsChanged(session.toStdString(), boundShortcutsFrom(arguments.at(1)));
}

void GlobalShortcutsClient::onSessionClosed(const QVariantMap&) {
    m_hook.flow.sessionClosed(m_hook.flow.session());
}

void GlobalShortcutsClient::edge(ShortcutEdge edge) {
    if (!m_hook.onEvent)
        return;
    for (const auto& event : keyEventsForEdge(m_hook.voice, edge, now()))
        m_hook.onEvent(event);
}

void GlobalShortcutsClient::ready(const std::vector<BoundShortcut>& bound) {
    for (const auto& b : bound) {
        if (b.id == kVoiceShortcutId)
            m_hook.voiceTrigger = b.triggerDescription;
        // A key the user assigned later in the desktop's settings ends the problem.
        if (b.id == kCancelShortcutId && !b.triggerDescription.empty())
            m_hook.setCancelProblem({});
    }
    // KDE keeps the key it first gave an application (the user's to change in its
    // settings) and ignores the trigger a new session asks for.
    const auto before = std::exchange(m_hook.beforeRebind, std::nullopt);
    if (before && !before->bound.empty() && before->bound == m_hook.voiceTrigger &&
        before->requested != portalTrigger(m_hook.voice).value_or("")) {
        const std::string text = PortalKeyboardHook::Failure::keptOwnKey;
        qWarning().noquote() << "GlobalShortcuts portal:" << QString::fromStdString(text);
        m_hook.warnings.push_back(text);
        m_hook.setVoiceWarning(text);
    }
}

void GlobalShortcutsClient::warn(GlobalShortcutsProblem problem, const std::string& detail) {
    using F = PortalKeyboardHook::Failure;
    std::string text;
    switch (problem) {
    case GlobalShortcutsProblem::voiceWithoutKey:
        text = F::noKeyAssigned;
        m_hook.setVoiceWarning(text);
        break;
    case GlobalShortcutsProblem::cancelNotBound:
        text = fill(F::cancelNotBound, m_hook.cancel ? m_hook.cancel->displayName().toStdString() : std::string());
        m_hook.setCancelProblem(text);
        break;
    case GlobalShortcutsProblem::registerFailed:
        text = fill(F::registerFailed, detail);
        break;
    default:
        text = detail;
        break;
    }
    qWarning().noquote() << "GlobalShortcuts portal:" << QString::fromStdString(text);
    m_hook.warnings.push_back(text);
}

void GlobalShortcutsClient::failed(GlobalShortcutsProblem problem, const std::string& detail) {
    using F = PortalKeyboardHook::Failure;
    std::string text;
    switch (problem) {
    case GlobalShortcutsProblem::noInterface:
        text = F::noInterface;
        break;
    case GlobalShortcutsProblem::requestFailed:
        text = fill(F::requestFailed, detail);
        break;
    case GlobalShortcutsProblem::declined:
        text = F::declined;
        break;
    case GlobalShortcutsProblem::voiceNotBound:
        text = fill(F::notAccepted, m_hook.voice.displayName().toStdString());
        break;
    case GlobalShortcutsProblem::sessionClosed:
        text = F::sessionClosed;
        break;
    default:
        text = F::portalError;
        break;
    }
    if (problem == GlobalShortcutsProblem::declined || problem == GlobalShortcutsProblem::voiceNotBound ||
        problem == GlobalShortcutsProblem::portalError)
        m_hook.refusal = text;
    if (m_hook.running)
        m_hook.stopWithFailure(text);
    else
        m_hook.lastError = text;
}

PortalKeyboardHook::PortalKeyboardHook(SettingsStore& settings) : d(std::make_unique<Impl>(settings)) {
    QObject::connect(&settings, &SettingsStore::shortcutChanged, &d->client, [this] {
        d->refusal.clear();
        d->rebind();
    });
    QObject::connect(&settings, &SettingsStore::cancelShortcutChanged, &d->client, [this] {
        d->refusal.clear();
        d->rebind();
    });
}

PortalKeyboardHook::~PortalKeyboardHook() {
    stop();
}

bool PortalKeyboardHook::start(EventHandler onEvent, FailureHandler onFailure) {
    if (d->running)
        return true;
    d->voice = d->settings.shortcut();
    d->cancel = d->settings.cancelShortcut();
    d->warnings.clear();
    d->voiceTrigger.clear();
    if (!QDBusConnection::sessionBus().isConnected()) {
        d->lastError = Failure::noSessionBus;
        return false;
    }
    if (!canBind(d->voice)) {
        d->lastError = fill(Failure::cannotBind, d->voice.displayName().toStdString());
        return false;
    }
    if (!d->refusal.empty()) {
        d->lastError = d->refusal;
        return false;
    }
    d->facts.interfaceVersion = portalInterfaceVersion(QString::fromLatin1(kInterface));
    if (!d->facts.interfaceVersion) {
        d->lastError = Failure::noInterface;
        return false;
    }
    d->facts.hasRegistry = portalHasInterface(QString::fromLatin1(kRegistry));
    d->facts.kdeSessionVersion = kdeSessionVersion();
    d->bus = portalConnection();
    if (!d->bus.isConnected()) {
        d->lastError = Failure::noSessionBus;
        return false;
    }
    d->onEvent = std::move(onEvent);
    d->onFailure = std::move(onFailure);
    if (!d->client.connectSignals()) {
        d->client.disconnectSignals();
        d->lastError = Failure::portalError;
        return false;
    }
    d->running = true;
    d->lastError.clear();
    d->clearProblems();
    d->flow.start(d->facts, d->requested());
    return d->running;
}

void PortalKeyboardHook::stop() {
    if (!d->running)
        return;
    d->running = false;
    d->flow.stop();
    d->client.disconnectSignals();
    d->clearProblems();
}

bool PortalKeyboardHook::isRunning() const {
    return d->running;
}

// Signals arrive through the event loop in order; nothing waits outside it.
void PortalKeyboardHook::deliverPending() {}

// The portal owns the bound keys; there is nothing to take or give back per dictation.
bool PortalKeyboardHook::setSwallowSet(const platform::SwallowSet&) {
    return true;
}

std::string PortalKeyboardHook::lastError() const {
    return d->lastError;
}

std::vector<std::string> PortalKeyboardHook::warnings() const {
    return d->warnings;
}

std::string PortalKeyboardHook::voiceTrigger() const {
    return d->voiceTrigger;
}

std::vector<RequestedShortcut>
PortalKeyboardHook::requestedShortcuts(const VoiceShortcut& voice,
                                       const std::optional<VoiceShortcut>& cancel) {
    // The desktop shows these in its shortcut dialog and settings, so they are in the
    // interface language of the moment the shortcuts are bound.
    std::vector<RequestedShortcut> list{
        {kVoiceShortcutId, Loc::lookup(kVoiceDescription).toStdString(), portalTrigger(voice).value_or("")}};
    if (cancel)
        if (auto trigger = portalTrigger(*cancel))
            list.push_back({kCancelShortcutId, Loc::lookup(kCancelDescription).toStdString(), *trigger});
    return list;
}

bool PortalKeyboardHook::canBind(const VoiceShortcut& shortcut) {
    return portalTrigger(shortcut).has_value();
}

std::span<const char* const> PortalKeyboardHook::failureTexts() {
    static constexpr const char* kTexts[] = {
        Failure::noSessionBus,  Failure::noInterface, Failure::cannotBind,     Failure::requestFailed,
        Failure::declined,      Failure::portalError, Failure::notAccepted,    Failure::noKeyAssigned,
        Failure::cancelNotBound, Failure::registerFailed, Failure::sessionClosed, Failure::keptOwnKey,
    };
    return kTexts;
}

} // namespace pellucast::portal

#include "PortalKeyboardHook.moc"
