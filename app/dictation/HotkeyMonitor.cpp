#include "dictation/HotkeyMonitor.h"

#include "dictation/DesktopReport.h"
#include "platform/DesktopIntegration.h"
#include "platform/UnavailableKeyboardHook.h"
#include "platform/evdev/EvdevKeyboardHook.h"
#include "platform/portal/PortalKeyboardHook.h"
#include "platform/wayland/SwayKeyboardHook.h"
#include "platform/x11/X11KeyboardHook.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"

namespace pellucast {

HotkeyMonitor::HotkeyMonitor(std::unique_ptr<platform::KeyboardHook> hook, SettingsStore& settings,
                             QObject* parent)
    : QObject(parent), m_hook(std::move(hook)) {
    m_settings = {HotkeyShortcut::from(settings.shortcut()), settings.enableDoubleTapHandsFree(),
                  settings.isRecordingShortcut()};
    m_armTimer.setSingleShot(true);
    m_armTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_armTimer, &QTimer::timeout, this, [this] {
        // A release that already arrived (its time stamp decides) goes first.
        m_hook->deliverPending();
        m_machine.armTimerFired();
        syncSwallowSet();
    });
    // The store signals every assignment synchronously, so these copies are always current.
    connect(&settings, &SettingsStore::shortcutChanged, this, [this](const VoiceShortcut& shortcut) {
        m_settings.shortcut = HotkeyShortcut::from(shortcut);
        syncSwallowSet();
    });
    connect(&settings, &SettingsStore::enableDoubleTapHandsFreeChanged, this,
            [this](bool value) { m_settings.enableDoubleTapHandsFree = value; });
    // While the recorder captures, the shortcut's own key must reach it.
    connect(&settings, &SettingsStore::isRecordingShortcutChanged, this, [this](bool value) {
        m_settings.isRecordingShortcut = value;
        syncSwallowSet();
    });
    m_hook->setSwallowSet(wantedSwallowSet());
}

HotkeyMonitor::~HotkeyMonitor() {
    m_hook->stop();
}

std::unique_ptr<HotkeyMonitor> HotkeyMonitor::createForX11(SettingsStore& settings, QObject* parent) {
    return std::make_unique<HotkeyMonitor>(std::make_unique<x11::X11KeyboardHook>(), settings, parent);
}

std::unique_ptr<HotkeyMonitor> HotkeyMonitor::createForDesktop(SettingsStore& settings, QObject* parent) {
    const platform::DesktopIntegration& desktop = platform::activeIntegration();
    std::unique_ptr<platform::KeyboardHook> hook;
    switch (desktop.keyboard.backend) {
    case platform::KeyboardBackend::x11:
        hook = std::make_unique<x11::X11KeyboardHook>();
        break;
    case platform::KeyboardBackend::swayIpc:
        hook = std::make_unique<platform::sway::SwayKeyboardHook>();
        break;
    case platform::KeyboardBackend::evdev:
        hook = std::make_unique<evdev::EvdevKeyboardHook>();
        break;
    case platform::KeyboardBackend::globalShortcutsPortal:
        hook = std::make_unique<portal::PortalKeyboardHook>(settings);
        break;
    case platform::KeyboardBackend::commands:
        // The reason is shown as the shortcut's problem: already in its final English form.
        hook = std::make_unique<platform::UnavailableKeyboardHook>(
            english(desktop.keyboard.summary).toStdString());
        break;
    }
    return std::make_unique<HotkeyMonitor>(std::move(hook), settings, parent);
}

bool HotkeyMonitor::start() {
    if (m_hook->isRunning())
        return true;
    m_hook->setSwallowSet(wantedSwallowSet());
    if (!m_hook->setShortcut(watchedShortcut())) {
        m_lastError = QString::fromStdString(m_hook->lastError());
        return false;
    }
    const bool ok = m_hook->start([this](const platform::KeyEvent& e) { return onKeyEvent(e); },
                                  [this](const std::string& message) { onHookFailed(message); });
    m_lastError = ok ? QString() : QString::fromStdString(m_hook->lastError());
    return ok;
}

void HotkeyMonitor::stop() {
    m_hook->stop();
    m_machine.resetState(true);
    m_hook->setSwallowSet(wantedSwallowSet());
}

QString HotkeyMonitor::lastError() const {
    return Loc::reverse(m_lastError);
}

bool HotkeyMonitor::isRunning() const {
    return m_hook->isRunning();
}

void HotkeyMonitor::resetState(bool clearTapHistory) {
    m_machine.resetState(clearTapHistory);
    syncSwallowSet();
}

void HotkeyMonitor::setDictationRunning(bool running) {
    m_machine.setDictationRunning(running);
    syncSwallowSet();
}

bool HotkeyMonitor::onKeyEvent(const platform::KeyEvent& event) {
    const bool swallow = m_machine.handle(event, m_settings);
    syncSwallowSet();
    constexpr int kInsertKeyCode = 114; // the portable table's Help key
    if (!swallow && event.type == platform::KeyEventType::keyDown &&
        !(event.flags & platform::familyFlag(59)) && event.keyCode != kInsertKeyCode)
        emit keyTyped();
    return swallow;
}

void HotkeyMonitor::onHookFailed(const std::string& message) {
    // Without the hook nothing can end a running dictation: end it here.
    const bool wasRecording = m_machine.hasStartedRecording();
    m_machine.resetState(true);
    if (wasRecording)
        issue(HotkeyStateMachine::Callback::cancelRecording);
    m_lastError = QString::fromStdString(message);
    m_hook->setSwallowSet(wantedSwallowSet());
    emit stopped(lastError());
}

std::optional<platform::WatchedShortcut> HotkeyMonitor::watchedShortcut() const {
    if (m_settings.isRecordingShortcut)
        return std::nullopt;
    const HotkeyShortcut& s = m_settings.shortcut;
    using Shape = platform::WatchedShortcut::Shape;
    const Shape shape = s.shape == HotkeyShortcut::Shape::singleModifier ? Shape::singleModifier
                        : s.shape == HotkeyShortcut::Shape::modifierKey  ? Shape::modifierKey
                                                                         : Shape::modifierChord;
    return platform::WatchedShortcut{shape, s.targetCode, s.required};
}

platform::SwallowSet HotkeyMonitor::wantedSwallowSet() const {
    platform::SwallowSet set;
    if (m_settings.isRecordingShortcut)
        return set;
    if (m_settings.shortcut.shape == HotkeyShortcut::Shape::modifierKey) {
        set.key = m_settings.shortcut.targetCode;
        set.keyFamilies = m_settings.shortcut.required;
    }
    set.escape = m_machine.escapeCancels();
    return set;
}

void HotkeyMonitor::syncSwallowSet() {
    if (!m_hook->isRunning())
        return;
    if (!m_hook->setShortcut(watchedShortcut()) || !m_hook->setSwallowSet(wantedSwallowSet())) {
        // The new shortcut's key belongs to another program: stop, so that the
        // controller's retry starts again once it is free (or the shortcut changes).
        const std::string message = m_hook->lastError();
        m_hook->stop();
        onHookFailed(message);
    }
}

void HotkeyMonitor::scheduleArm(HotkeyStateMachine::Duration delay) {
    m_armTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
}

void HotkeyMonitor::cancelArm() {
    m_armTimer.stop();
}

void HotkeyMonitor::issue(HotkeyStateMachine::Callback callback) {
    QMetaObject::invokeMethod(
        this,
        [this, callback] {
            const std::function<void()>* f = nullptr;
            switch (callback) {
            case HotkeyStateMachine::Callback::startRecording:
                f = &onStartRecording;
                break;
            case HotkeyStateMachine::Callback::stopRecording:
                f = &onStopRecording;
                break;
            case HotkeyStateMachine::Callback::cancelRecording:
                f = &onCancelRecording;
                break;
            }
            if (f && *f)
                (*f)();
        },
        Qt::QueuedConnection);
}

} // namespace pellucast
