#pragma once

// The desktop integration as the user reads it: one line per capability in the
// interface language, the lines to paste where no backend watches the keyboard, and
// the integration this process runs with (decided once at launch).
//
// Threads: the main thread (Loc lookups are thread-safe, the active integration is not
// guarded and is set before any window exists).

#include "platform/DesktopIntegration.h"
#include "settings/VoiceShortcut.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pellucast {

/// The key a desktop binds for `shortcut`: the modifiers and the key that triggers
/// (for a chord of modifiers alone, its last modifier key); none for Fn.
std::optional<platform::BindingKey> bindingKeyFor(const VoiceShortcut& shortcut);

QString localized(const platform::Message& message);
/// The message in English with its fills (what `Loc::reverse` translates later).
QString english(const platform::Message& message);

/// "Voice shortcut", "Text insertion", "Recording indicator", each with the backend's
/// id, what it is or what is missing, and the one thing to do.
QStringList capabilityLines(const platform::DesktopIntegration& integration);
/// The session line: "Session: Wayland (sway)".
QString sessionLine(const platform::DesktopIntegration& integration);
/// Everything `pellucast doctor` prints: the session, the capabilities, on KWin what came
/// of the fake-input permission, with a portal backend how the portals know this program
/// and, where no backend watches the keyboard, the lines for the desktop's own shortcut
/// settings.
QStringList doctorReport(const platform::DesktopIntegration& integration, const VoiceShortcut& shortcut);
/// "Text insertion: " and what keeps the paste backend from working now (a refused or
/// ended remote-desktop session); empty while nothing does.
QString pasteProblemLine(const platform::Message& problem);
/// The short title-area text of the tray menu ("Voice shortcut: sway key bindings …").
QString trayIntegrationSummary(const platform::DesktopIntegration& integration);

} // namespace pellucast
