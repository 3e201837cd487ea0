#pragma once

// Turns the kernel's input_event records of keyboards into the keyboard hook's key
// events: modifiers become flag changes with their family and side bits, autorepeats
// are marked, key codes are the portable ones (the evdev code + 8 is the X keycode, so
// the X11 table serves both). The modifier state is shared by all keyboards fed in, as
// the desktop's is. Records may arrive cut anywhere (a read returns what is there):
// `RecordBuffer` joins them.
//
// Pure and single-threaded.

#include "platform/KeyboardHook.h"

#include <linux/input.h>

#include <cstddef>
#include <set>
#include <span>
#include <vector>

namespace pellucast::evdev {

class EvdevKeyDecoder {
  public:
    /// The key events of `records`, in order. Records that are not key presses,
    /// releases or repeats, and mouse or joystick buttons, give nothing. After a
    /// SYN_DROPPED everything up to the next SYN_REPORT is lost, so it is skipped and
    /// `needsResync()` says that the owner must call `resync` with the keys down now.
    std::vector<platform::KeyEvent> feed(std::span<const input_event> records);
    bool needsResync() const { return m_needsResync; }
    /// Releases what was held but is no longer down, by the device's key state
    /// (EVIOCGKEY); `time` stamps the releases.
    std::vector<platform::KeyEvent> resync(const std::set<unsigned>& keysDown, std::chrono::nanoseconds time);
    /// The modifier flag word right now.
    std::uint64_t flags() const { return m_flags; }

  private:
    void press(unsigned code, bool down, bool repeat, std::chrono::nanoseconds time,
               std::vector<platform::KeyEvent>& out);

    std::uint64_t m_flags = 0;
    std::set<unsigned> m_down;
    bool m_dropping = false;
    bool m_needsResync = false;
};

/// Joins the bytes of reads into whole records.
class RecordBuffer {
  public:
    std::vector<input_event> append(std::span<const std::byte> bytes);

  private:
    std::vector<std::byte> m_pending;
};

} // namespace pellucast::evdev
