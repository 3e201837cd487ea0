#pragma once

// Text committed straight into the focused text field as an input method would
// (zwp_input_method_v2): no clipboard, no keystroke. The input method is taken only for
// the moment of an insertion and given back at once, so a real input method (fcitx5,
// IBus) started later still gets the seat; when one already holds it the compositor
// says so and nothing is committed. A field only takes the text while its text-input is
// active: a program without text-input support never activates it, so after one wait
// its app id is remembered and not tried again.
//
// Thread contract: the main thread only. `commit` blocks for at most the activation wait.

#include <QString>

#include <chrono>
#include <set>
#include <string>

namespace pellucast::platform::wayland {

class WaylandDisplay;

class InputMethodInserter {
  public:
    /// `display` must outlive the inserter.
    explicit InputMethodInserter(WaylandDisplay& display,
                                 std::chrono::milliseconds activationWait = std::chrono::milliseconds(80));

    bool available() const;
    /// Commits `text` into the focused field of `appId` (empty: unknown). False when no
    /// field took it: nothing was inserted, the caller pastes instead.
    bool commit(const QString& text, const std::string& appId);

    /// `text` in pieces of at most `maxBytes` UTF-8 bytes, never inside a character.
    static std::vector<std::string> chunks(const std::string& text, std::size_t maxBytes = 4000);

  private:
    WaylandDisplay& m_display;
    std::chrono::milliseconds m_activationWait;
    std::set<std::string> m_withoutTextInput;
};

} // namespace pellucast::platform::wayland
