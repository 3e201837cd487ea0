#pragma once

// Which keystroke pastes in a window, chosen by its WM_CLASS.

#include "platform/KeyInjector.h"

#include <string_view>

namespace pellucast::platform::x11 {

using platform::PasteKeystroke;

/// `instance` and `className` are the two strings of WM_CLASS (either may be empty).
PasteKeystroke pasteKeystrokeFor(std::string_view instance, std::string_view className);

} // namespace pellucast::platform::x11
