#include "platform/x11/PasteKeystroke.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace pellucast::platform::x11 {

namespace {

// WM_CLASS names (either string, compared without case) of terminal emulators.
constexpr std::string_view kCtrlShiftV[] = {
    "gnome-terminal",
    "gnome-terminal-server",
    "lxterminal",
    "xfce4-terminal",
    "mate-terminal",
    "tilix",
    "terminator",
    "sakura",
    "guake",
    "tilda",
    "terminology",
    "qterminal",
    "deepin-terminal",
    "kgx",
    "konsole",
    "yakuake",
    "kitty",
    "alacritty",
    "org.wezfurlong.wezterm",
    "wezterm",
    "foot",
    "footclient",
    "st",
    "st-256color",
    "cool-retro-term",
    "io.elementary.terminal",
    "blackbox",
    "ghostty",
};
constexpr std::string_view kShiftInsert[] = {"xterm", "uxterm",       "urxvt",
                                             "rxvt",  "rxvt-unicode", "urxvt-unicode"};

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

template <std::size_t N> bool listed(const std::string_view (&names)[N], const std::string& name) {
    return !name.empty() && std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

PasteKeystroke pasteKeystrokeFor(std::string_view instance, std::string_view className) {
    const std::string a = lower(instance), b = lower(className);
    if (listed(kShiftInsert, a) || listed(kShiftInsert, b))
        return PasteKeystroke::shiftInsert;
    if (listed(kCtrlShiftV, a) || listed(kCtrlShiftV, b))
        return PasteKeystroke::ctrlShiftV;
    return PasteKeystroke::ctrlV;
}

} // namespace pellucast::platform::x11
