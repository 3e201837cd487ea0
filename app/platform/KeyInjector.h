#pragma once

// Synthetic key input into the focused application.
//
// Threads: one thread at a time (the main thread in the application).

namespace pellucast::platform {

class KeyInjector {
  public:
    virtual ~KeyInjector() = default;

    /// Whether keys can be injected at all (a display that accepts synthetic input).
    virtual bool available() = 0;

    /// Posts the paste keystroke the focused window expects, with only the paste
    /// keystroke's own modifiers held. False when nothing could be sent.
    virtual bool postPaste() = 0;
};

} // namespace pellucast::platform
