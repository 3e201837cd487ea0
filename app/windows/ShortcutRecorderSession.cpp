#include "windows/ShortcutRecorderSession.h"

#include "settings/Loc.h"
#include "settings/SettingsStore.h"

#include <QPointer>

#include <algorithm>

namespace pellucast {

const char* noModifierHint(const platform::KeyboardCapabilities& keyboard) {
    return keyboard.fnKey
               ? "Include at least one modifier key (Alt / Super / Ctrl / Shift / Fn), or press a "
                 "function key (F1–F12) alone"
               : "Include at least one modifier key (Alt / Super / Ctrl / Shift), or press a function "
                 "key (F1–F12) alone";
}

ShortcutRecorderSession::ShortcutRecorderSession(SettingsStore& store, RecorderPlatform platform,
                                                 QObject* parent)
    : QObject(parent), m_store(store), m_platform(std::move(platform)) {
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setInterval(kHintDuration);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] {
        m_errorHint.reset();
        emit changed();
    });
}

ShortcutRecorderSession::~ShortcutRecorderSession() {
    // Only a session that records owns the store's flag; an idle one leaves it alone.
    if (m_isRecording)
        stopRecording();
}

void ShortcutRecorderSession::startRecording(CaptureHandler onCapture) {
    stopRecording();
    m_isRecording = true;
    m_livePreview.reset();
    m_errorHint.reset();
    m_hintTimer.stop();
    m_pressedModifiers.clear();
    m_peakModifiers.clear();
    m_store.setIsRecordingShortcut(true);

    QPointer<ShortcutRecorderSession> self(this);
    if (m_platform.observeWindowResign)
        m_resignObserver = m_platform.observeWindowResign([self] {
            if (self)
                self->stopRecording();
        });
    // A refused monitor still counts as recording (the hotkey monitor stays muted)
    // until one of the other ends stops it.
    if (m_platform.installKeyMonitor)
        m_eventMonitor = m_platform.installKeyMonitor([self, onCapture](const RecorderKeyEvent& event) {
            if (!self || !self->m_isRecording)
                return false;
            return self->handle(event, onCapture);
        });
    emit changed();
}

void ShortcutRecorderSession::stopRecording() {
    m_eventMonitor.reset();
    m_resignObserver.reset();
    m_pressedModifiers.clear();
    m_peakModifiers.clear();
    m_livePreview.reset();
    // The settings have two recorders (voice and cancel): an idle one must not unmute
    // the hotkeys under the other's recording.
    if (m_isRecording)
        m_store.setIsRecordingShortcut(false);
    m_isRecording = false;
    emit changed();
}

void ShortcutRecorderSession::capture(const VoiceShortcut& shortcut, const CaptureHandler& onCapture) {
    if (m_captureCheck) {
        if (const char* why = m_captureCheck(shortcut)) {
            // The gesture starts again from the keys still held.
            m_peakModifiers = m_pressedModifiers;
            m_livePreview.reset();
            if (!m_peakModifiers.empty())
                m_livePreview = VoiceShortcut::normalized(m_peakModifiers, std::nullopt).displayName();
            showHint(why);
            return;
        }
    }
    // Copied first: stopping drops the monitor that holds the callback.
    const CaptureHandler callback = onCapture;
    stopRecording();
    if (callback)
        callback(shortcut);
}

void ShortcutRecorderSession::showHint(const char* key) {
    m_errorHint = Loc::lookup(key);
    m_hintTimer.start();
    emit changed();
}

void ShortcutRecorderSession::setLivePreview(std::optional<QString> preview) {
    m_livePreview = std::move(preview);
    emit changed();
}

bool ShortcutRecorderSession::handle(const RecorderKeyEvent& event, const CaptureHandler& onCapture) {
    const int k = event.keyCode;
    switch (event.type) {
    case RecorderKeyEvent::Type::other:
        return false;

    case RecorderKeyEvent::Type::keyDown:
        if (k == kReturn || k == kKeypadEnter) {
            if (!m_peakModifiers.empty())
                capture(VoiceShortcut::normalized(m_peakModifiers, std::nullopt), onCapture);
            else
                stopRecording();
        } else if (k == kEscape) {
            stopRecording();
        } else if (VoiceShortcut::isModifierKeyCode(k)) {
            // Its flags-changed event does the work.
        } else if (!m_pressedModifiers.empty()) {
            capture(VoiceShortcut::normalized(m_pressedModifiers, k), onCapture);
        } else {
            // Modifiers held before the recording started never produced a
            // flags-changed event; the event's own flags still name their families.
            const std::vector<int> fromFlags =
                VoiceShortcut::modifierKeyCodesFromFlags(event.flags & VoiceShortcut::kFamilyMask);
            if (!fromFlags.empty())
                capture(VoiceShortcut::normalized(fromFlags, k), onCapture);
            else if (VoiceShortcut::isFunctionKeyCode(k) && m_platform.keyboard.bindsShortcuts)
                capture(VoiceShortcut{{}, k}, onCapture);
            else
                showHint(noModifierHint(m_platform.keyboard));
        }
        return true;

    case RecorderKeyEvent::Type::flagsChanged: {
        const std::optional<std::uint64_t> familyBit = VoiceShortcut::modifierFlag(k);
        if (!familyBit)
            return true;
        const bool down = (event.flags & *familyBit) != 0;
        if (down) {
            if (std::find(m_pressedModifiers.begin(), m_pressedModifiers.end(), k) ==
                m_pressedModifiers.end())
                m_pressedModifiers.push_back(k);
            if (m_pressedModifiers.size() >= m_peakModifiers.size()) {
                m_peakModifiers = m_pressedModifiers;
            } else {
                for (int code : m_pressedModifiers)
                    if (std::find(m_peakModifiers.begin(), m_peakModifiers.end(), code) ==
                        m_peakModifiers.end())
                        m_peakModifiers.push_back(code);
            }
            m_errorHint.reset();
            setLivePreview(VoiceShortcut::normalized(m_peakModifiers, std::nullopt).displayName());
            return true;
        }
        std::erase(m_pressedModifiers, k);
        if (!m_pressedModifiers.empty() || m_peakModifiers.empty())
            return true;
        const VoiceShortcut chord = VoiceShortcut::normalized(m_peakModifiers, std::nullopt);
        if (chord.modifierKeyCodes.size() > 2) {
            m_peakModifiers.clear();
            m_livePreview.reset();
            showHint("Use at most 2 modifier keys, or combine with a regular key");
            return true;
        }
        capture(chord, onCapture);
        return true;
    }
    }
    return true;
}

} // namespace pellucast
