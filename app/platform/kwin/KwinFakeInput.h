#pragma once

// KWin's fake-input protocol (org_kde_kwin_fake_input), on a Wayland connection of our
// own: keys by evdev code as if typed on a keyboard. KWin offers it to programs whose
// desktop file lists it in X-KDE-Wayland-Interfaces (and to any program when its
// permission checks are off, as in tests).
//
// Thread contract: the thread that created it. Every wait for the compositor is
// bounded; a compositor that went away makes the calls fail.

#include "platform/DisplayClient.h"
#include "platform/KeyInjector.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellucast::kwin {

class KwinFakeInput {
  public:
    /// Connects to WAYLAND_DISPLAY (or `display`) and binds the protocol; null when there
    /// is no compositor or it does not offer fake input to us (`why` says which).
    static std::unique_ptr<KwinFakeInput> connect(std::string* why = nullptr, const char* display = nullptr);
    ~KwinFakeInput();
    KwinFakeInput(const KwinFakeInput&) = delete;
    KwinFakeInput& operator=(const KwinFakeInput&) = delete;

    /// Sends a key press or release (`evdevCode` as in linux/input-event-codes.h) and
    /// waits until KWin has handled it. False when the connection broke.
    bool key(unsigned evdevCode, bool pressed);
    /// Sends a press and its release in one request, so that KWin handles both at once
    /// (a tap as short as it gets, whatever this process's scheduling), and waits.
    bool tap(unsigned evdevCode);

    /// The compositor's keymap as last sent to our keyboard (empty until one came, or when
    /// the seat has no keyboard), after handling what the compositor has sent so far.
    std::string_view keymap();
    /// The active layout, when the compositor said (it tells only a focused client).
    std::optional<unsigned> group() const;

  private:
    KwinFakeInput() = default;
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// Posts the paste keystroke through KWin's fake input. Keys go by their place on the
/// keyboard and KWin reads them through the user's layout, so each is looked up in the
/// compositor's keymap first.
class KwinFakeInputInjector final : public platform::KeyInjector {
  public:
    KwinFakeInputInjector();
    ~KwinFakeInputInjector() override;
    bool available() override;
    std::optional<platform::PasteKeystroke> keystrokeForFocus() override;
    std::optional<platform::DisplayClient> focusedClient() override;
    bool postPaste(platform::PasteKeystroke keystroke) override;

  private:
    std::unique_ptr<KwinFakeInput> m_input;
};

} // namespace pellucast::kwin
