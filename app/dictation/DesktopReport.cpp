#include "dictation/DesktopReport.h"

#include "platform/wayland/SwayBindings.h"
#include "platform/x11/X11KeyCodes.h"
#include "settings/Loc.h"

namespace pellucast {

namespace {

QString sessionName(const platform::DesktopIntegration& i) {
    QString desktop;
    switch (i.desktop) {
    case platform::DesktopKind::gnome:
        desktop = QStringLiteral("GNOME");
        break;
    case platform::DesktopKind::kde:
        desktop = QStringLiteral("KDE Plasma");
        break;
    case platform::DesktopKind::sway:
        desktop = QStringLiteral("sway");
        break;
    case platform::DesktopKind::hyprland:
        desktop = QStringLiteral("Hyprland");
        break;
    case platform::DesktopKind::other:
        break;
    }
    const QString kind = i.session == platform::SessionKind::x11 ? QStringLiteral("X11") : QStringLiteral("Wayland");
    return desktop.isEmpty() ? kind : kind + QStringLiteral(" (") + desktop + QStringLiteral(")");
}

template <typename Backend>
QString capability(const char* label, const platform::Choice<Backend>& choice) {
    QString line = Loc::lookup(label) + QStringLiteral(" [") + QString::fromStdString(choice.id) +
                   QStringLiteral("]: ") + localized(choice.summary);
    if (!choice.fix.empty())
        line += QStringLiteral(" → ") + localized(choice.fix);
    return line;
}

} // namespace

std::optional<platform::BindingKey> bindingKeyFor(const VoiceShortcut& shortcut) {
    const std::uint64_t required = shortcut.requiredFlags();
    int trigger = -1;
    if (shortcut.keyCode)
        trigger = *shortcut.keyCode;
    else if (!shortcut.modifierKeyCodes.empty())
        trigger = shortcut.modifierKeyCodes.back();
    const auto keycode = x11::x11KeycodeFromPortable(trigger);
    // Fn never reaches the desktop's key handling.
    if (!keycode || (required & VoiceShortcut::kFnFlag))
        return std::nullopt;
    std::uint64_t modifiers = required;
    if (!shortcut.keyCode)
        modifiers &= ~VoiceShortcut::modifierFlag(trigger).value_or(0);
    return platform::BindingKey{modifiers, *keycode, platform::sway::keysymName(trigger)};
}

namespace {
QStringList arguments(const platform::Message& message) {
    QStringList args;
    for (const std::string& a : message.args)
        args << QString::fromStdString(a);
    return args;
}
} // namespace

QString localized(const platform::Message& message) {
    return Loc::fill(Loc::lookup(QString::fromStdString(message.key)), arguments(message));
}

QString english(const platform::Message& message) {
    return Loc::fill(QString::fromStdString(message.key), arguments(message));
}

QStringList capabilityLines(const platform::DesktopIntegration& i) {
    return {capability("Voice shortcut", i.keyboard), capability("Text insertion", i.paste),
            capability("Recording indicator", i.indicator)};
}

QString sessionLine(const platform::DesktopIntegration& i) {
    if (i.session == platform::SessionKind::none)
        return Loc::fill(Loc::lookup("Session: %@"), localized(i.sessionProblem));
    return Loc::fill(Loc::lookup("Session: %@"), sessionName(i));
}

QStringList doctorReport(const platform::DesktopIntegration& i, const VoiceShortcut& shortcut) {
    QStringList lines{sessionLine(i)};
    lines << capabilityLines(i);
    if (!i.fakeInput.empty())
        lines << localized(i.fakeInput);
    if (!i.portalIdentity.empty())
        lines << localized(i.portalIdentity);
    if (i.keyboard.backend == platform::KeyboardBackend::commands && i.session != platform::SessionKind::none) {
        lines << QString();
        for (const platform::Message& m : platform::bindingLines(i.desktop, bindingKeyFor(shortcut)))
            lines << (m.key == "%@" ? QStringLiteral("    ") : QStringLiteral("  ")) + localized(m);
    }
    return lines;
}

QString pasteProblemLine(const platform::Message& problem) {
    if (problem.empty())
        return {};
    return Loc::lookup("Text insertion") + QStringLiteral(": ") + localized(problem);
}

QString trayIntegrationSummary(const platform::DesktopIntegration& i) {
    return Loc::lookup("Voice shortcut") + QStringLiteral(": ") + localized(i.keyboard.summary);
}

} // namespace pellucast
