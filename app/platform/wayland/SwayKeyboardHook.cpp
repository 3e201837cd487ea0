#include "platform/wayland/SwayKeyboardHook.h"

#include "platform/wayland/SwayIpc.h"

#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace pellucast::platform::sway {

namespace {

std::string fillFailure(const char* text, const std::string& value) {
    std::string s = text;
    if (auto at = s.find("%@"); at != std::string::npos)
        s.replace(at, 2, value);
    return s;
}

std::chrono::nanoseconds monotonicNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

} // namespace

std::span<const char* const> SwayKeyboardHook::failureTexts() {
    static constexpr const char* kAll[] = {Failure::cannotConnect,  Failure::subscriptionRefused,
                                           Failure::cannotBind,     Failure::bindingRefused,
                                           Failure::connectionLost, Failure::shuttingDown};
    return kAll;
}

SwayKeyboardHook::SwayKeyboardHook(std::string socketPath) : m_socketPath(std::move(socketPath)) {}

SwayKeyboardHook::~SwayKeyboardHook() {
    stop();
}

bool SwayKeyboardHook::start(EventHandler onEvent, FailureHandler onFailure) {
    if (isRunning())
        return true;
    std::string error;
    auto commands = SwayIpc::connect(&error, m_socketPath);
    auto events = commands ? SwayIpc::connect(&error, m_socketPath) : nullptr;
    if (!events) {
        m_lastError = fillFailure(Failure::cannotConnect, error);
        return false;
    }
    // Binding events for the keys, workspace events for the reload that drops them,
    // shutdown for sway going away.
    const auto reply = events->request(MessageType::subscribe, R"(["binding","workspace","shutdown"])");
    if (!reply || nlohmann::json::parse(*reply, nullptr, false).value("success", false) != true) {
        m_lastError = Failure::subscriptionRefused;
        return false;
    }
    m_commands = std::move(commands);
    m_events = std::move(events);
    m_onEvent = std::move(onEvent);
    m_onFailure = std::move(onFailure);
    m_bound.clear();
    if (!apply()) {
        const std::string message = m_lastError;
        stop();
        m_lastError = message;
        return false;
    }
    m_events->watch([this](std::uint32_t type, const std::string& payload) { this->onEvent(type, payload); },
                    [this] { fail(Failure::connectionLost); });
    m_lastError.clear();
    return true;
}

void SwayKeyboardHook::stop() {
    if (m_commands) {
        std::string ignored;
        for (const Binding& b : m_bound)
            m_commands->runCommand(unbindCommand(b), &ignored);
    }
    m_bound.clear();
    m_held.reset();
    m_events.reset();
    m_commands.reset();
}

void SwayKeyboardHook::deliverPending() {
    if (m_events)
        m_events->deliverPending();
}

bool SwayKeyboardHook::setSwallowSet(const platform::SwallowSet& set) {
    m_escape = set.escape;
    return !isRunning() || apply();
}

bool SwayKeyboardHook::setShortcut(const std::optional<WatchedShortcut>& shortcut) {
    if (shortcut && shortcutBindings(*shortcut).empty()) {
        m_lastError = Failure::cannotBind;
        m_shortcut.reset();
        if (isRunning())
            apply();
        return false;
    }
    m_shortcut = shortcut;
    return !isRunning() || apply();
}

std::vector<Binding> SwayKeyboardHook::wanted() const {
    std::vector<Binding> out;
    if (m_shortcut)
        out = shortcutBindings(*m_shortcut);
    if (m_escape)
        out.push_back(escapeBinding());
    return out;
}

bool SwayKeyboardHook::apply() {
    const std::vector<Binding> want = wanted();
    // One request for all changes: a press between two of them would find half a shortcut.
    std::string command;
    for (const Binding& b : m_bound)
        if (std::find(want.begin(), want.end(), b) == want.end())
            command += (command.empty() ? "" : "; ") + unbindCommand(b);
    for (const Binding& b : want)
        if (std::find(m_bound.begin(), m_bound.end(), b) == m_bound.end())
            command += (command.empty() ? "" : "; ") + bindCommand(b);
    if (command.empty())
        return true;
    std::string error;
    if (!m_commands->runCommand(command, &error)) {
        m_lastError = fillFailure(Failure::bindingRefused, error);
        // What sway took is unknown now: ask it to forget all of ours, then record none.
        std::string ignored;
        for (const Binding& b : want)
            m_commands->runCommand(unbindCommand(b), &ignored);
        m_bound.clear();
        return false;
    }
    m_bound = want;
    return true;
}

void SwayKeyboardHook::onEvent(std::uint32_t type, const std::string& payload) {
    if (!isRunning())
        return;
    const auto json = nlohmann::json::parse(payload, nullptr, false);
    if (!json.is_object())
        return;
    if (type == kBindingEvent) {
        const auto binding = json.find("binding");
        if (binding == json.end() || !binding->is_object())
            return;
        const auto event = eventFromCommand(binding->value("command", std::string()), monotonicNow());
        if (event)
            deliver(*event);
    } else if (type == kWorkspaceEvent && json.value("change", std::string()) == "reload") {
        // The reload threw away every binding added at run time.
        m_bound.clear();
        if (!apply())
            fail(m_lastError);
    } else if (type == kShutdownEvent) {
        fail(Failure::shuttingDown);
    }
}

void SwayKeyboardHook::deliver(const KeyEvent& event) {
    const bool modifier = event.type == KeyEventType::flagsChanged;
    const bool press = (event.type == KeyEventType::keyDown && event.keyCode != 53) ||
                       (modifier && (event.flags & familyFlag(event.keyCode)));
    const bool release = event.type == KeyEventType::keyUp || (modifier && !press);
    // sway does not report a release when another key went down meanwhile (a combination
    // such as Alt+Tab) or the modifiers changed under a held key. The next press shows it:
    // the other key and the release are reported first, so the press is not taken for
    // the same held key.
    if (press && m_held) {
        const KeyEvent held = *m_held;
        m_held.reset();
        if (m_onEvent)
            m_onEvent(KeyEvent{KeyEventType::keyDown, kNoKey, false, held.flags, event.time});
        KeyEvent up = held;
        up.time = event.time;
        if (up.type == KeyEventType::flagsChanged)
            up.flags &= ~(familyFlag(up.keyCode) | sideFlag(up.keyCode));
        else
            up.type = KeyEventType::keyUp;
        if (m_onEvent && isRunning())
            m_onEvent(up);
    }
    if (press)
        m_held = event;
    else if (release)
        m_held.reset();
    if (m_onEvent && isRunning())
        m_onEvent(event);
}

void SwayKeyboardHook::fail(const std::string& message) {
    m_bound.clear(); // sway is gone or already dropped them
    // This runs inside the event connection's own dispatch: it goes once that is over.
    QTimer::singleShot(0, [dying = std::shared_ptr<SwayIpc>(std::move(m_events))] {});
    m_commands.reset();
    m_lastError = message;
    if (m_onFailure)
        m_onFailure(message);
}

} // namespace pellucast::platform::sway
