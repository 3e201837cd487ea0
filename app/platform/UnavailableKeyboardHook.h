#pragma once

// The keyboard hook of a desktop that lets no program watch keys: it never starts, and
// says why in the words of the desktop integration (an interface text with its fills),
// so that the voice shortcut's problem line tells the user what to bind instead.

#include "platform/KeyboardHook.h"

#include <string>

namespace pellucast::platform {

class UnavailableKeyboardHook final : public KeyboardHook {
  public:
    explicit UnavailableKeyboardHook(std::string reason) : m_reason(std::move(reason)) {}
    bool start(EventHandler, FailureHandler) override { return false; }
    void stop() override {}
    bool isRunning() const override { return false; }
    void deliverPending() override {}
    bool setSwallowSet(const SwallowSet&) override { return true; }
    std::string lastError() const override { return m_reason; }
    KeyboardCapabilities capabilities() const override { return kCapabilities; }

    static constexpr KeyboardCapabilities kCapabilities{.bindsShortcuts = false, .escapeCancels = false};

  private:
    std::string m_reason;
};

} // namespace pellucast::platform
