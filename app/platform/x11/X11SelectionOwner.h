#pragma once

// Whether the program that owns the CLIPBOARD selection answers at all. Qt's own
// clipboard reads wait up to five seconds per format for an owner that never answers;
// one quick question first keeps a hung owner from stalling the paste.
//
// Threads: any thread; each call uses its own connection.

#include <chrono>

namespace pellucast::platform::x11 {

enum class SelectionOwner { none, answers, silent };

SelectionOwner probeClipboardOwner(std::chrono::milliseconds timeout);

/// The window that owns the CLIPBOARD selection now (0 for none or no display).
unsigned long clipboardOwnerWindow();

} // namespace pellucast::platform::x11
