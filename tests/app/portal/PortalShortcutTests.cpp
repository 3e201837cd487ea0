// The voice shortcut as a portal trigger, and the portal's presses and releases
// replayed into the hotkey state machine: the same decisions as from a keyboard.

#include "dictation/HotkeyStateMachine.h"
#include "platform/evdev/EvdevKeyboardHook.h"
#include "platform/portal/GlobalShortcutsFlow.h"
#include "platform/portal/PortalKeyboardHook.h"
#include "platform/portal/PortalTrigger.h"
#include "platform/portal/ShortcutEvents.h"
#include "platform/wayland/SwayKeyboardHook.h"
#include "settings/Loc.h"
#include "settings/LocCatalogue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellucast::portal {
namespace {

using namespace std::chrono_literals;

TEST(PortalTrigger, WritesWhatPortalsParseAndRefusesTheRest) {
    struct Case {
        VoiceShortcut shortcut;
        std::optional<std::string> trigger;
    };
    const Case cases[] = {
        {{{58}, std::nullopt}, "Alt_L"},
        {{{61}, std::nullopt}, "Alt_R"},
        {{{62}, std::nullopt}, "Control_R"},
        {{{54}, std::nullopt}, "Super_R"},
        {{{58}, 49}, "ALT+space"},
        {{{59, 58}, 2}, "CTRL+ALT+d"},
        {{{55, 56}, 101}, "SHIFT+LOGO+F9"},
        {{{}, 96}, "F5"},
        {{{59, 58}, std::nullopt}, std::nullopt}, // a chord of modifiers has no key
        {{{63}, std::nullopt}, std::nullopt},     // Fn never reaches the desktop
        {{{63}, 0}, std::nullopt},
        {{{58}, 10}, std::nullopt}, // the ISO key has no name on a US layout
        {{{58}, 56}, std::nullopt}, // a modifier as the "key"
    };
    for (const Case& c : cases)
        EXPECT_EQ(portalTrigger(c.shortcut), c.trigger) << c.shortcut.toJson();
}

// Edges at given times through keyEventsForEdge into the real state machine.
struct Runner : HotkeyStateMachine::Effects {
    HotkeyStateMachine machine{*this};
    std::optional<HotkeyStateMachine::Duration> armAt;
    HotkeyStateMachine::Duration now{0};
    std::vector<std::string> log;

    void scheduleArm(HotkeyStateMachine::Duration d) override { armAt = now + d; }
    void cancelArm() override { armAt.reset(); }
    void issue(HotkeyStateMachine::Callback c) override {
        static const char* names[] = {"start", "stop", "cancel"};
        log.push_back(names[static_cast<int>(c)]);
    }
    void at(std::chrono::milliseconds t) {
        if (armAt && *armAt <= t) {
            now = *armAt;
            armAt.reset();
            machine.armTimerFired();
        }
        now = t;
    }
    void edge(const VoiceShortcut& voice, ShortcutEdge e, std::chrono::milliseconds t, bool doubleTap = true) {
        at(t);
        const HotkeySettings settings{HotkeyShortcut::from(voice), doubleTap, false};
        for (const auto& event : keyEventsForEdge(voice, e, t))
            machine.handle(event, settings);
    }
};

TEST(PortalShortcutEdges, DriveTheHotkeyLogicForEveryShape) {
    const VoiceShortcut shapes[] = {{{58}, std::nullopt}, {{59, 58}, 2}, {{}, 96}};
    constexpr auto P = ShortcutEdge::voicePressed, R = ShortcutEdge::voiceReleased, C = ShortcutEdge::cancelPressed;
    for (const VoiceShortcut& voice : shapes) {
        SCOPED_TRACE(voice.toJson());
        {
            Runner r; // a hold of 0.5 s
            r.edge(voice, P, 0ms);
            r.edge(voice, R, 500ms);
            EXPECT_EQ(r.log, (std::vector<std::string>{"start", "stop"}));
        }
        {
            Runner r; // tap, then a second press 0.3 s later: hands-free; the next tap ends it
            r.edge(voice, P, 0ms);
            r.edge(voice, R, 100ms);
            r.edge(voice, P, 400ms);
            r.edge(voice, R, 450ms);
            EXPECT_EQ(r.log, (std::vector<std::string>{"start"}));
            r.edge(voice, P, 2000ms);
            r.edge(voice, R, 2100ms);
            EXPECT_EQ(r.log, (std::vector<std::string>{"start", "stop"}));
        }
        {
            Runner r; // the same taps with double-tap off: nothing
            r.edge(voice, P, 0ms, false);
            r.edge(voice, R, 100ms, false);
            r.edge(voice, P, 400ms, false);
            r.edge(voice, R, 450ms, false);
            EXPECT_TRUE(r.log.empty());
        }
        {
            Runner r; // the cancel shortcut while holding, and while idle
            r.edge(voice, C, 0ms);
            r.edge(voice, P, 100ms);
            r.edge(voice, C, 400ms);
            r.edge(voice, R, 600ms);
            EXPECT_EQ(r.log, (std::vector<std::string>{"start", "cancel"}));
            EXPECT_EQ(r.machine.state(), HotkeyStateMachine::State::idle);
        }
    }
}

} // namespace
} // namespace pellucast::portal

namespace pellucast::portal {
namespace {

// What the hooks say reaches the user translated: every text is an interface key.
TEST(KeyboardHookTexts, AreInterfaceKeys) {
    std::vector<const char*> texts{PortalKeyboardHook::kVoiceDescription,
                                   PortalKeyboardHook::kCancelDescription};
    for (auto list : {PortalKeyboardHook::failureTexts(), evdev::EvdevKeyboardHook::failureTexts(),
                      platform::sway::SwayKeyboardHook::failureTexts()})
        texts.insert(texts.end(), list.begin(), list.end());
    for (const char* text : texts)
        EXPECT_TRUE(locCatalogue().contains(QString::fromUtf8(text))) << text;
}

// The desktop shows the descriptions in its own shortcut dialog: they go out in the
// interface language, not in English.
TEST(KeyboardHookTexts, PortalDescriptionsGoOutInTheInterfaceLanguage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    setenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit().constData(), 1);
    setenv("PELLUCAST_RESOURCE_DIR", dir.path().toLocal8Bit().constData(), 1);
    QDir(dir.path()).mkpath(QStringLiteral("lang"));
    QFile file(dir.filePath(QStringLiteral("lang/de.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"json({"Dictate (hold to talk, double-tap for hands-free)": "Diktieren",
                  "Cancel the dictation": "Diktat abbrechen"})json");
    file.close();
    Loc::choose(QStringLiteral("de"));
    const auto list =
        PortalKeyboardHook::requestedShortcuts(VoiceShortcut{{59, 58}, 53}, VoiceShortcut{{59}, 40});
    Loc::choose(QStringLiteral("en"));
    unsetenv("PELLUCAST_RESOURCE_DIR");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].description, "Diktieren");
    EXPECT_EQ(list[1].description, "Diktat abbrechen");
}

} // namespace
} // namespace pellucast::portal
