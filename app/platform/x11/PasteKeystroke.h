#pragma once

// Which keystroke pastes the clipboard in a window, chosen by its WM_CLASS. Terminal
// emulators keep Ctrl+V for the shell (it inserts the next character literally) and
// paste with Ctrl+Shift+V; xterm and rxvt have neither and paste with Shift+Insert.

#include <string_view>

namespace pellucast::platform::x11 {

enum class PasteKeystroke { ctrlV, ctrlShiftV, shiftInsert };

/// `instance` and `className` are the two strings of WM_CLASS (either may be empty).
PasteKeystroke pasteKeystrokeFor(std::string_view instance, std::string_view className);

} // namespace pellucast::platform::x11
