#include "platform/evdev/EvdevKeyDecoder.h"

#include "platform/x11/X11KeyCodes.h"

#include <cstring>

namespace pellucast::evdev {

using platform::KeyEvent;
using platform::KeyEventType;

namespace {

std::chrono::nanoseconds timeOf(const input_event& e) {
    return std::chrono::seconds(e.input_event_sec) + std::chrono::microseconds(e.input_event_usec);
}

// Keyboard keys only: mouse, joystick and tablet buttons share EV_KEY.
bool isKeyboardKey(unsigned code) {
    return code < BTN_MISC || (code >= KEY_OK && code < BTN_DPAD_UP) || (code >= KEY_ALS_TOGGLE && code < BTN_TRIGGER_HAPPY);
}

int portable(unsigned code) {
    return x11::portableKeyCodeFromX11(code + 8).value_or(platform::kNoKey);
}

// The modifier bits a held key contributes: its family and, for sided keys, its side.
std::uint64_t modifierBits(int portableCode) {
    return platform::familyFlag(portableCode) | platform::sideFlag(portableCode);
}

} // namespace

std::vector<KeyEvent> EvdevKeyDecoder::feed(std::span<const input_event> records) {
    std::vector<KeyEvent> out;
    for (const input_event& e : records) {
        if (e.type == EV_SYN) {
            if (e.code == SYN_DROPPED) {
                m_dropping = true;
                m_needsResync = true;
            } else if (e.code == SYN_REPORT) {
                m_dropping = false;
            }
            continue;
        }
        if (m_dropping || e.type != EV_KEY || !isKeyboardKey(e.code) || e.value < 0 || e.value > 2)
            continue;
        press(e.code, e.value != 0, e.value == 2, timeOf(e), out);
    }
    return out;
}

void EvdevKeyDecoder::press(unsigned code, bool down, bool repeat, std::chrono::nanoseconds time,
                            std::vector<KeyEvent>& out) {
    const int key = portable(code);
    const std::uint64_t bits = modifierBits(key);
    if (!down && !m_down.count(code))
        return; // its press was before we started watching: nobody saw it go down
    if (down)
        m_down.insert(code);
    else
        m_down.erase(code);
    if (bits != 0 || key == 63 || key == 57) {
        if (repeat)
            return; // a held modifier repeats; the desktop does not report that
        if (down) {
            m_flags |= bits;
        } else {
            m_flags &= ~platform::sideFlag(key);
            // The family stays while the other side's key of it is still held.
            bool sibling = false;
            for (unsigned held : m_down)
                sibling |= platform::familyFlag(portable(held)) == platform::familyFlag(key);
            if (!sibling)
                m_flags &= ~platform::familyFlag(key);
        }
        out.push_back({KeyEventType::flagsChanged, key, false, m_flags, time});
        return;
    }
    out.push_back({down ? KeyEventType::keyDown : KeyEventType::keyUp, key, repeat, m_flags, time});
}

std::vector<KeyEvent> EvdevKeyDecoder::resync(const std::set<unsigned>& keysDown, std::chrono::nanoseconds time) {
    std::vector<KeyEvent> out;
    const std::set<unsigned> held = m_down;
    for (unsigned code : held)
        if (!keysDown.count(code))
            press(code, false, false, time, out);
    m_needsResync = false;
    return out;
}

std::vector<input_event> RecordBuffer::append(std::span<const std::byte> bytes) {
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    const std::size_t whole = m_pending.size() / sizeof(input_event);
    std::vector<input_event> records(whole);
    if (whole)
        std::memcpy(records.data(), m_pending.data(), whole * sizeof(input_event));
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(input_event)));
    return records;
}

} // namespace pellucast::evdev
