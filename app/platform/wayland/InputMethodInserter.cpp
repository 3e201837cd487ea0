#include "platform/wayland/InputMethodInserter.h"

#include "platform/wayland/WaylandDisplay.h"

#include "input-method-unstable-v2-client-protocol.h"

#include <wayland-client.h>

namespace pellucast::platform::wayland {

namespace {

using Clock = std::chrono::steady_clock;

struct State {
    bool pendingActive = false;
    bool active = false;
    bool unavailable = false;
    std::uint32_t doneCount = 0;
};

void onActivate(void* data, zwp_input_method_v2*) {
    static_cast<State*>(data)->pendingActive = true;
}
void onDeactivate(void* data, zwp_input_method_v2*) {
    static_cast<State*>(data)->pendingActive = false;
}
void onSurroundingText(void*, zwp_input_method_v2*, const char*, std::uint32_t, std::uint32_t) {}
void onTextChangeCause(void*, zwp_input_method_v2*, std::uint32_t) {}
void onContentType(void*, zwp_input_method_v2*, std::uint32_t, std::uint32_t) {}
void onDone(void* data, zwp_input_method_v2*) {
    auto* s = static_cast<State*>(data);
    s->active = s->pendingActive;
    ++s->doneCount;
}
void onUnavailable(void* data, zwp_input_method_v2*) {
    static_cast<State*>(data)->unavailable = true;
}

const zwp_input_method_v2_listener kListener = {onActivate,    onDeactivate, onSurroundingText, onTextChangeCause,
                                                onContentType, onDone,       onUnavailable};

} // namespace

InputMethodInserter::InputMethodInserter(WaylandDisplay& display, std::chrono::milliseconds activationWait)
    : m_display(display), m_activationWait(activationWait) {}

bool InputMethodInserter::available() const {
    return m_display.globals().count("zwp_input_method_manager_v2") != 0;
}

std::vector<std::string> InputMethodInserter::chunks(const std::string& text, std::size_t maxBytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.size(), start + maxBytes);
        // Back up to the first byte of a character (continuation bytes are 10xxxxxx).
        while (end < text.size() && end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        out.push_back(text.substr(start, end - start));
        start = end;
    }
    return out;
}

bool InputMethodInserter::commit(const QString& text, const std::string& appId) {
    if (!available() || text.isEmpty() || (!appId.empty() && m_withoutTextInput.count(appId)))
        return false;
    auto* manager = static_cast<zwp_input_method_manager_v2*>(
        m_display.bind("zwp_input_method_manager_v2", &zwp_input_method_manager_v2_interface, 1));
    if (!manager || !m_display.seat())
        return false;
    State state;
    zwp_input_method_v2* im = zwp_input_method_manager_v2_get_input_method(manager, m_display.seat());
    zwp_input_method_v2_add_listener(im, &kListener, &state);
    // The focused field learns of the input method and enables its text-input, which the
    // compositor turns into activate + done: a round through that program.
    const auto deadline = Clock::now() + m_activationWait;
    bool ok = m_display.roundtrip();
    while (ok && !state.unavailable && !state.active && Clock::now() < deadline)
        ok = m_display.waitForEvents(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) +
            std::chrono::milliseconds(1));
    const bool committed = ok && state.active && !state.unavailable;
    if (committed) {
        for (const std::string& piece : chunks(text.toStdString())) {
            zwp_input_method_v2_commit_string(im, piece.c_str());
            zwp_input_method_v2_commit(im, state.doneCount);
        }
    } else if (ok && !state.unavailable && !appId.empty()) {
        m_withoutTextInput.insert(appId);
    }
    zwp_input_method_v2_destroy(im);
    zwp_input_method_manager_v2_destroy(manager);
    m_display.flush();
    return committed;
}

} // namespace pellucast::platform::wayland
