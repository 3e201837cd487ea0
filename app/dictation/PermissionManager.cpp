#include "dictation/PermissionManager.h"

#include "settings/Loc.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>

namespace pellucast {

namespace {

const char* const kNoSoundServer =
    "No sound server is running. Start PulseAudio or PipeWire to use a microphone.";
const char* const kNoMicrophone =
    "No microphone found. Connect one, or choose it as the input device in the sound settings.";
const char* const kNoSoundSettings =
    "No sound settings program is installed. Install pavucontrol to choose a microphone.";

bool isGranted(platform::MicrophoneStatus status) {
    return status == platform::MicrophoneStatus::authorized;
}

} // namespace

PermissionManager::Environment PermissionManager::systemEnvironment() {
    Environment env;
    env.probe = platform::makeSystemPermissionProbe();
    env.findExecutable = [](const QString& program) { return QStandardPaths::findExecutable(program); };
    env.launch = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    env.currentDesktop =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    return env;
}

namespace {
std::optional<PermissionManager::Environment>& sharedEnvironment() {
    static std::optional<PermissionManager::Environment> environment;
    return environment;
}
} // namespace

void PermissionManager::setSharedEnvironment(Environment environment) {
    sharedEnvironment() = std::move(environment);
}

PermissionManager& PermissionManager::shared() {
    static PermissionManager* instance = // kept for the whole run
        new PermissionManager(sharedEnvironment() ? *sharedEnvironment() : systemEnvironment());
    return *instance;
}

PermissionManager::PermissionManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    const Reading first = probe();
    m_microphoneStatus = first.microphone;
    m_microphoneGranted = isGranted(first.microphone);
    m_keyAccess = first.keys;
    m_accessibilityGranted = first.keys == KeyAccess::available;
    connect(&m_timer, &QTimer::timeout, this, &PermissionManager::refresh);
    m_worker = std::thread([this] { workerLoop(); });
}

PermissionManager::~PermissionManager() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join(); // no answer is posted after this; pending ones die with the object
}

PermissionManager::Reading PermissionManager::probe() const {
    return Reading{m_env.probe->microphoneStatus(), m_env.probe->keyAccess()};
}

void PermissionManager::refresh() {
    {
        std::lock_guard lock(m_lock);
        ++m_requested;
    }
    m_wake.notify_all();
}

void PermissionManager::workerLoop() {
    std::uint64_t served = 0;
    for (;;) {
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_stopping || m_requested > served; });
            if (m_stopping)
                return;
            generation = m_requested;
        }
        const Reading reading = probe();
        served = generation;
        QMetaObject::invokeMethod(
            this, [this, reading, generation] { apply(reading, generation); }, Qt::QueuedConnection);
    }
}

void PermissionManager::apply(const Reading& reading, std::uint64_t generation) {
    // Same order as the fields: status, granted, accessibility.
    if (m_microphoneStatus != reading.microphone) {
        m_microphoneStatus = reading.microphone;
        emit microphoneStatusChanged(m_microphoneStatus);
    }
    if (m_microphoneGranted != isGranted(reading.microphone)) {
        m_microphoneGranted = isGranted(reading.microphone);
        emit microphoneGrantedChanged(m_microphoneGranted);
    }
    if (m_keyAccess != reading.keys) {
        m_keyAccess = reading.keys;
        emit keyAccessChanged(m_keyAccess);
    }
    if (m_accessibilityGranted != (reading.keys == KeyAccess::available)) {
        m_accessibilityGranted = reading.keys == KeyAccess::available;
        emit accessibilityGrantedChanged(m_accessibilityGranted);
    }
    m_applied = std::max(m_applied, generation);
    emit refreshed();

    std::vector<std::function<void(bool)>> due;
    std::erase_if(m_waiting, [&](auto& waiting) {
        if (waiting.first > m_applied)
            return false;
        due.push_back(std::move(waiting.second));
        return true;
    });
    for (auto& completion : due)
        completion(m_microphoneGranted);
}

void PermissionManager::startPolling(double intervalSeconds) {
    m_timer.stop();
    m_timer.setInterval(std::max(1, static_cast<int>(std::lround(intervalSeconds * 1000))));
    m_timer.start();
}

void PermissionManager::stopPolling() {
    m_timer.stop();
}

void PermissionManager::requestMicrophone(std::function<void(bool)> completion) {
    if (m_microphoneStatus == MicrophoneStatus::denied ||
        m_microphoneStatus == MicrophoneStatus::restricted) {
        openMicrophoneSettings();
        refresh();
        if (completion)
            completion(false);
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        generation = ++m_requested;
    }
    m_wake.notify_all();
    if (completion)
        m_waiting.emplace_back(generation, std::move(completion));
}

void PermissionManager::grantMicrophoneAccess(std::function<void(bool, const QString&)> completion) {
    auto answer = [this, completion = std::move(completion)](bool granted) {
        QString advice;
        if (!granted) {
            // Without a server there is nothing a settings program could show.
            advice = m_microphoneStatus == MicrophoneStatus::notDetermined ? microphoneAdvice()
                                                                           : openMicrophoneSettings().message;
        }
        if (completion)
            completion(granted, advice);
    };
    // Probe first even when the answer seems known: the polled state can be seconds old,
    // and the advice must name what is missing now.
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        generation = ++m_requested;
    }
    m_wake.notify_all();
    m_waiting.emplace_back(generation, std::move(answer));
}

QString PermissionManager::microphoneAdvice() const {
    switch (m_microphoneStatus) {
    case MicrophoneStatus::authorized:
        return {};
    case MicrophoneStatus::notDetermined:
        return Loc::lookup(kNoSoundServer);
    case MicrophoneStatus::denied:
    case MicrophoneStatus::restricted:
        break;
    }
    return Loc::lookup(kNoMicrophone);
}

QList<QStringList> PermissionManager::soundSettingsCommands(const QString& currentDesktop) {
    QList<QStringList> commands;
    auto add = [&](QStringList command) {
        if (!commands.contains(command))
            commands.append(std::move(command));
    };
    for (const QString& name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString desktop = name.trimmed().toUpper();
        if (desktop == QLatin1String("GNOME") || desktop == QLatin1String("UNITY") ||
            desktop == QLatin1String("BUDGIE")) {
            add({QStringLiteral("gnome-control-center"), QStringLiteral("sound")});
        } else if (desktop == QLatin1String("KDE")) {
            add({QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")});
            add({QStringLiteral("systemsettings5"), QStringLiteral("kcm_pulseaudio")});
        } else if (desktop == QLatin1String("X-CINNAMON") || desktop == QLatin1String("CINNAMON")) {
            add({QStringLiteral("cinnamon-settings"), QStringLiteral("sound")});
        } else if (desktop == QLatin1String("MATE")) {
            add({QStringLiteral("mate-volume-control")});
        } else if (desktop == QLatin1String("LXQT")) {
            add({QStringLiteral("pavucontrol-qt")});
        }
    }
    // Works on any desktop with a PulseAudio or PipeWire server.
    add({QStringLiteral("pavucontrol")});
    add({QStringLiteral("pavucontrol-qt")});
    return commands;
}

PermissionManager::SettingsResult PermissionManager::openMicrophoneSettings() {
    SettingsResult result;
    for (const QStringList& command : soundSettingsCommands(m_env.currentDesktop)) {
        const QString path = m_env.findExecutable(command.first());
        if (!path.isEmpty() && m_env.launch(path, command.mid(1))) {
            result.opened = true;
            break;
        }
    }
    QStringList sentences;
    if (const QString advice = microphoneAdvice(); !advice.isEmpty())
        sentences << advice;
    if (!result.opened)
        sentences << Loc::lookup(kNoSoundSettings);
    result.message = sentences.join(QLatin1Char(' '));
    return result;
}

QString PermissionManager::keyAccessExplanationKey(KeyAccess access) {
    switch (access) {
    case KeyAccess::available:
        return QStringLiteral("Keyboard access is ready: global shortcuts and auto-paste work.");
    case KeyAccess::noDisplay:
        return QStringLiteral("Global shortcuts and auto-paste need an X11 session. On Wayland, bind a "
                              "desktop shortcut to “pellucast toggle”.");
    case KeyAccess::noXInput2:
        return QStringLiteral("The X server lacks the XInput2 extension (2.2 or later) that global "
                              "shortcuts need.");
    case KeyAccess::noXTest:
        return QStringLiteral("The X server lacks the XTest extension that auto-paste needs.");
    }
    return {};
}

PermissionManager::SettingsResult PermissionManager::openAccessibilitySettings() {
    // Nothing to open: X11 grants every client key access. What can be missing is the
    // display or one of its extensions, which only the session itself can change.
    refresh();
    return SettingsResult{false, Loc::lookup(keyAccessExplanationKey(m_keyAccess))};
}

} // namespace pellucast
