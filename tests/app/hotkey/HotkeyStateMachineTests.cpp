// The hotkey state machine driven by short timed scripts. One row per behaviour:
//
//   +RAlt@0      a key goes down at 0 s (modifiers arrive as flag changes)
//   -RAlt@0.1    it comes up at 0.1 s
//   +Space*@0.4  an autorepeat of a held key
//   rec+@0.2     the shortcut recorder starts capturing (rec- stops), reset@t resets
//   run+@0.2     a dictation listens from now on, however started (run- it ended)
//   @1.0         time passes (a pending arm timer fires on the way)
//
// Expected: the callbacks with the time they were issued, the events that were
// swallowed, and the state after the script.

#include "dictation/HotkeyStateMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pellucast {
namespace {

using namespace std::chrono_literals;
using Callback = HotkeyStateMachine::Callback;
using State = HotkeyStateMachine::State;
using platform::KeyEvent;
using platform::KeyEventType;

struct KeyInfo {
    int code;
    bool isModifier;
};

const std::map<std::string, KeyInfo>& keys() {
    static const std::map<std::string, KeyInfo> k = {
        {"LAlt", {58, true}},   {"RAlt", {61, true}},   {"LCtrl", {59, true}},
        {"RCtrl", {62, true}},  {"LShift", {56, true}}, {"RShift", {60, true}},
        {"LSuper", {55, true}}, {"RSuper", {54, true}}, {"Fn", {63, true}},
        {"Caps", {57, true}},   {"Space", {49, false}}, {"Esc", {53, false}},
        {"A", {0, false}},      {"F5", {96, false}},    {"Unknown", {platform::kNoKey, false}},
    };
    return k;
}

std::string seconds(HotkeyStateMachine::Duration t) {
    std::ostringstream s;
    s << std::chrono::duration_cast<std::chrono::milliseconds>(t).count() / 1000.0;
    return s.str();
}

class ScriptRunner : public HotkeyStateMachine::Effects {
  public:
    explicit ScriptRunner(HotkeySettings settings) : m_settings(settings) {}

    void scheduleArm(HotkeyStateMachine::Duration delay) override { m_armAt = m_now + delay; }
    void cancelArm() override { m_armAt.reset(); }
    void issue(Callback c) override {
        static const char* names[] = {"start", "stop", "cancel"};
        m_callbacks.push_back(std::string(names[static_cast<int>(c)]) + "@" + seconds(m_now));
    }

    void run(const std::string& script) {
        std::istringstream in(script);
        std::string token;
        while (in >> token) {
            const auto at = token.rfind('@');
            ASSERT_NE(at, std::string::npos) << token;
            advanceTo(std::chrono::milliseconds(std::lround(std::stod(token.substr(at + 1)) * 1000)));
            const std::string what = token.substr(0, at);
            if (what.empty())
                continue;
            if (what == "rec+" || what == "rec-") {
                m_settings.isRecordingShortcut = what == "rec+";
            } else if (what == "reset") {
                m_machine.resetState(true);
            } else if (what == "run+" || what == "run-") {
                m_machine.setDictationRunning(what == "run+");
            } else {
                ASSERT_TRUE(what[0] == '+' || what[0] == '-') << token;
                const bool repeat = what.back() == '*';
                const std::string name = what.substr(1, what.size() - 1 - (repeat ? 1 : 0));
                ASSERT_TRUE(keys().contains(name)) << token;
                if (feed(keys().at(name), what[0] == '+', repeat))
                    m_swallowed.push_back(token);
            }
        }
    }

    std::string callbacks() const { return join(m_callbacks); }
    std::string swallowed() const { return join(m_swallowed); }
    State state() const { return m_machine.state(); }
    HotkeyStateMachine& machine() { return m_machine; }

  private:
    static std::string join(const std::vector<std::string>& v) {
        std::string s;
        for (const auto& x : v)
            s += (s.empty() ? "" : " ") + x;
        return s;
    }

    void advanceTo(HotkeyStateMachine::Duration t) {
        if (m_armAt && *m_armAt <= t) {
            m_now = *m_armAt;
            m_armAt.reset();
            m_machine.armTimerFired();
        }
        m_now = t;
    }

    // Builds the flag word from the modifiers held, as a backend does.
    bool feed(KeyInfo key, bool down, bool repeat) {
        KeyEvent e;
        e.keyCode = key.code;
        e.isAutorepeat = repeat;
        e.time = m_now;
        if (key.isModifier) {
            e.type = KeyEventType::flagsChanged;
            if (down)
                m_held[key.code] = true;
            else
                m_held.erase(key.code);
        } else {
            e.type = down ? KeyEventType::keyDown : KeyEventType::keyUp;
        }
        for (const auto& [code, held] : m_held)
            e.flags |= platform::familyFlag(code) | platform::sideFlag(code);
        return m_machine.handle(e, m_settings);
    }

    HotkeySettings m_settings;
    HotkeyStateMachine m_machine{*this};
    HotkeyStateMachine::Duration m_now{0};
    std::optional<HotkeyStateMachine::Duration> m_armAt;
    std::map<int, bool> m_held;
    std::vector<std::string> m_callbacks;
    std::vector<std::string> m_swallowed;
};

struct Case {
    const char* name;
    VoiceShortcut shortcut;
    bool doubleTap;
    const char* script;
    const char* callbacks;
    const char* swallowed;
    State finalState;
};

const VoiceShortcut leftAlt{{58}, std::nullopt};
const VoiceShortcut rightAlt{{61}, std::nullopt};
const VoiceShortcut ctrlAlt{{59, 58}, std::nullopt};
const VoiceShortcut altSpace{{58}, 49};

// clang-format off
const Case kCases[] = {
    // Hold to talk.
    {"ReleaseBeforeArmIsATap", rightAlt, true, "+RAlt@0 -RAlt@0.1", "", "", State::idle},
    {"HoldStartsAtArmDelay", rightAlt, true, "+RAlt@0 @0.2", "start@0.15", "", State::holding},
    {"ShortHoldCancels", rightAlt, true, "+RAlt@0 -RAlt@0.18", "start@0.15 cancel@0.18", "", State::idle},
    {"LongHoldStops", rightAlt, true, "+RAlt@0 -RAlt@0.3", "start@0.15 stop@0.3", "", State::idle},
    {"LongHoldLeavesNoTap", rightAlt, true, "+RAlt@0 -RAlt@0.3 +RAlt@0.4 -RAlt@0.7",
     "start@0.15 stop@0.3 start@0.55 stop@0.7", "", State::idle},
    {"LeftAndRightDiffer", rightAlt, true, "+LAlt@0 -LAlt@0.5", "", "", State::idle},
    // Double tap.
    {"DoubleTapHandsFree", rightAlt, true, "+RAlt@0 -RAlt@0.1 +RAlt@0.4 -RAlt@0.5 @0.9 +RAlt@1 -RAlt@1.1",
     "start@0.4 stop@1.1", "", State::idle},
    {"DoubleTapGapIsInclusive", rightAlt, true, "+RAlt@0 -RAlt@0.1 +RAlt@0.46", "start@0.46", "",
     State::handsFreeDown},
    {"SlowSecondTapArmsAHold", rightAlt, true, "+RAlt@0 -RAlt@0.1 +RAlt@0.5 -RAlt@0.9",
     "start@0.65 stop@0.9", "", State::idle},
    {"DoubleTapDisabled", rightAlt, false, "+RAlt@0 -RAlt@0.1 +RAlt@0.2 -RAlt@0.3 +RAlt@0.4 -RAlt@0.5",
     "", "", State::idle},
    {"HandsFreeInterferenceDisarmsStop", rightAlt, true,
     "+RAlt@0 -RAlt@0.1 +RAlt@0.3 -RAlt@0.4 +RAlt@1 +A@1.1 -A@1.15 -RAlt@1.2", "start@0.3", "",
     State::handsFree},
    {"HandsFreeStopsAfterDisarmedPress", rightAlt, true,
     "+RAlt@0 -RAlt@0.1 +RAlt@0.3 -RAlt@0.4 +RAlt@1 +A@1.1 -RAlt@1.2 +RAlt@2 -RAlt@2.1",
     "start@0.3 stop@2.1", "", State::idle},
    // Interference with a modifier shortcut.
    {"LetterAbortsRecording", leftAlt, true, "+LAlt@0 +A@0.2 -A@0.25 -LAlt@0.5", "start@0.15 cancel@0.2", "",
     State::idle},
    {"LetterWhileArmingNeverStarts", leftAlt, true, "+LAlt@0 +A@0.05 -A@0.1 @0.3", "", "", State::combo},
    {"ComboReleaseRecordsNoTap", leftAlt, true, "+LAlt@0 +A@0.05 -LAlt@0.1 +LAlt@0.2 -LAlt@0.3", "", "",
     State::idle},
    {"OtherModifierAborts", leftAlt, true, "+LAlt@0 +LShift@0.2 -LShift@0.3 -LAlt@0.5",
     "start@0.15 cancel@0.2", "", State::idle},
    {"SameFamilyOtherSideIsNotAlone", rightAlt, true,
     "+RAlt@0 -RAlt@0.1 +LAlt@0.15 +RAlt@0.2 -RAlt@0.25 -LAlt@0.3 +RAlt@0.35 -RAlt@0.6",
     "start@0.5 stop@0.6", "", State::idle},
    {"ReleaseWhileOtherSideHeldIsARelease", rightAlt, true,
     "+RAlt@0 +LAlt@0.2 -RAlt@0.3 -LAlt@0.4 +RAlt@1 -RAlt@1.3", "start@0.15 cancel@0.2 start@1.15 stop@1.3",
     "", State::idle},
    // Escape.
    {"EscapeCancelsHold", leftAlt, true, "+LAlt@0 +Esc@0.3 -Esc@0.35 -LAlt@0.5", "start@0.15 cancel@0.3",
     "+Esc@0.3", State::idle},
    {"EscapeCancelsHandsFree", rightAlt, true, "+RAlt@0 -RAlt@0.1 +RAlt@0.3 -RAlt@0.4 +Esc@1 -Esc@1.1",
     "start@0.3 cancel@1", "+Esc@1", State::idle},
    {"EscapeIdlePasses", leftAlt, true, "+Esc@0 -Esc@0.1", "", "", State::idle},
    {"EscapeWhileArmingIsACombo", leftAlt, true, "+LAlt@0 +Esc@0.1 -Esc@0.12 @0.3", "", "", State::combo},
    {"EscapeCancelsADictationStartedElsewhere", leftAlt, true, "run+@0 +Esc@0.5 -Esc@0.6",
     "cancel@0.5", "+Esc@0.5", State::idle},
    {"EscapeWhileArmingCancelsADictationStartedElsewhere", leftAlt, true, "run+@0 +LAlt@0.5 +Esc@0.55 -LAlt@0.7",
     "cancel@0.55", "+Esc@0.55", State::idle},
    {"EscapePassesOnceThatDictationEnded", leftAlt, true, "run+@0 run-@0.3 +Esc@0.5 -Esc@0.6", "", "",
     State::idle},
    // Modifier chord.
    {"ChordArmsOnSecondKey", ctrlAlt, true, "+LCtrl@0 +LAlt@0.1 -LAlt@0.5 -LCtrl@0.6", "start@0.25 stop@0.5",
     "", State::idle},
    {"ChordSidesDoNotMatter", ctrlAlt, true, "+RCtrl@0 +RAlt@0.05 -RAlt@0.4", "start@0.2 stop@0.4", "",
     State::idle},
    {"ChordExtraModifierAborts", ctrlAlt, true,
     "+LCtrl@0 +LAlt@0.1 +LShift@0.3 -LShift@0.4 -LAlt@0.5 -LCtrl@0.6", "start@0.25 cancel@0.3", "",
     State::idle},
    {"ChordDoubleTapHandsFree", ctrlAlt, true,
     "+LCtrl@0 +LAlt@0.02 -LAlt@0.1 +LAlt@0.3 -LAlt@0.4 -LCtrl@0.45 +LCtrl@1 +LAlt@1.05 -LAlt@1.2",
     "start@0.3 stop@1.2", "", State::idle},
    {"EmptyChordNeverTriggers", VoiceShortcut{}, true, "+LAlt@0 -LAlt@0.5 +LCtrl@0.6 -LCtrl@1", "", "",
     State::idle},
    {"CapsLockNeverTriggers", VoiceShortcut{{57}, std::nullopt}, true, "+Caps@0 -Caps@0.5 +Caps@0.6 -Caps@0.7",
     "", "", State::idle},
    // Modifiers + key.
    {"KeyShapeSwallowsDownRepeatUp", altSpace, true, "+LAlt@0 +Space@0.1 +Space*@0.4 -Space@0.5 -LAlt@0.6",
     "start@0.25 stop@0.5", "+Space@0.1 +Space*@0.4 -Space@0.5", State::idle},
    {"KeyShapeOtherModifiersPass", altSpace, true, "+LCtrl@0 +LAlt@0 +Space@0.1 +Space*@0.3 -Space@0.5", "",
     "", State::idle},
    {"KeyShapePlainKeyPasses", altSpace, true, "+Space@0 -Space@0.5", "", "", State::idle},
    {"KeyShapeModifierReleaseFinishes", altSpace, true, "+LAlt@0 +Space@0.1 -LAlt@0.5 +Space*@0.6 -Space@0.7",
     "start@0.25 stop@0.5", "+Space@0.1 +Space*@0.6 -Space@0.7", State::idle},
    {"KeyShapeOtherKeysDoNotAbort", altSpace, true, "+LAlt@0 +Space@0.1 +A@0.2 -A@0.25 -Space@0.5",
     "start@0.25 stop@0.5", "+Space@0.1 -Space@0.5", State::idle},
    {"KeyShapeDoubleTap", altSpace, true,
     "+LAlt@0 +Space@0.1 -Space@0.2 +Space@0.4 -Space@0.5 +Space@1 -Space@1.1 -LAlt@1.2",
     "start@0.4 stop@1.1", "+Space@0.1 -Space@0.2 +Space@0.4 -Space@0.5 +Space@1 -Space@1.1", State::idle},
    {"KeyShapeFnOnlyWhenRequired", altSpace, true, "+Fn@0 +LAlt@0 +Space@0.1 -Space@0.5",
     "start@0.25 stop@0.5", "+Space@0.1 -Space@0.5", State::idle},
    {"KeyShapeWithoutModifiers", VoiceShortcut{{}, 96}, true, "+LShift@0 +F5@0.1 -F5@0.2 -LShift@0.3 +F5@1 -F5@1.3",
     "start@1.15 stop@1.3", "+F5@1 -F5@1.3", State::idle},
    {"UnknownKeysPass", altSpace, true, "+LAlt@0 +Space@0.1 +Unknown@0.2 -Unknown@0.3 -Space@0.5",
     "start@0.25 stop@0.5", "+Space@0.1 -Space@0.5", State::idle},
    // The shortcut recorder and resets.
    {"RecorderDropsCountedPress", leftAlt, true, "+LAlt@0 rec+@0.2 -LAlt@0.3 rec-@0.4 +LAlt@0.5 -LAlt@0.6",
     "start@0.15", "", State::idle},
    {"RecorderBlocksTriggers", altSpace, true, "rec+@0 +LAlt@0 +Space@0.1 -Space@0.5 +Esc@0.6", "", "",
     State::idle},
    {"ResetClearsTapHistory", rightAlt, true, "+RAlt@0 -RAlt@0.1 reset@0.2 +RAlt@0.3 -RAlt@0.6",
     "start@0.45 stop@0.6", "", State::idle},
    {"ResetCancelsPendingArm", rightAlt, true, "+RAlt@0 reset@0.1 @0.5 -RAlt@0.6", "", "", State::idle},
    // A hands-free dictation ended elsewhere: after the reset the next hold is a hold,
    // not the stop of the old one, and Escape is no longer taken.
    {"HandsFreeEndedElsewhereThenHoldStarts", rightAlt, true,
     "+RAlt@0 -RAlt@0.1 +RAlt@0.3 -RAlt@0.4 run+@0.4 run-@1 reset@1 +RAlt@2 -RAlt@2.4 +Esc@3",
     "start@0.3 start@2.15 stop@2.4", "", State::idle},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.script;
}

class HotkeyScript : public ::testing::TestWithParam<Case> {};

TEST_P(HotkeyScript, ProducesCallbacksAndSwallows) {
    const Case& c = GetParam();
    ScriptRunner runner({HotkeyShortcut::from(c.shortcut), c.doubleTap, false});
    runner.run(c.script);
    EXPECT_EQ(runner.callbacks(), c.callbacks) << c.script;
    EXPECT_EQ(runner.swallowed(), c.swallowed) << c.script;
    EXPECT_EQ(runner.state(), c.finalState) << c.script;
}

INSTANTIATE_TEST_SUITE_P(Table, HotkeyScript, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A busy event loop can deliver the release before the arm timer ran: the release's
// own time stamp decides, so a 0.3 s hold still starts and stops.
TEST(HotkeyStateMachine, LateTimerFiresBeforeTheEventThatPassedIt) {
    struct Recorder : HotkeyStateMachine::Effects {
        std::vector<Callback> issued;
        int cancels = 0;
        void scheduleArm(HotkeyStateMachine::Duration) override {}
        void cancelArm() override { ++cancels; }
        void issue(Callback c) override { issued.push_back(c); }
    } effects;
    HotkeyStateMachine machine(effects);
    const HotkeySettings settings{HotkeyShortcut::from(leftAlt), true, false};
    machine.handle(
        {KeyEventType::flagsChanged, 58, false, VoiceShortcut::kOptionFlag | platform::kLeftOptionSide, 0ms},
        settings);
    machine.handle({KeyEventType::flagsChanged, 58, false, 0, 300ms}, settings);
    EXPECT_EQ(effects.issued, (std::vector{Callback::startRecording, Callback::stopRecording}));
    EXPECT_FALSE(machine.isArmPending());
    machine.armTimerFired(); // the late timer itself finds nothing to do
    EXPECT_EQ(effects.issued.size(), 2u);
}

// Backends build the flag word with the hook's table; the shortcut model must agree.
TEST(HotkeyShortcut, BackendFlagsAgreeWithTheShortcutModel) {
    for (int code = 0; code < 128; ++code)
        EXPECT_EQ(platform::familyFlag(code), VoiceShortcut::modifierFlag(code).value_or(0)) << code;
}

TEST(HotkeyShortcut, ShapesFollowTheStoredCodes) {
    EXPECT_EQ(HotkeyShortcut::from(rightAlt),
              (HotkeyShortcut{HotkeyShortcut::Shape::singleModifier, 61, 0x80000}));
    EXPECT_EQ(HotkeyShortcut::from(ctrlAlt),
              (HotkeyShortcut{HotkeyShortcut::Shape::modifierChord, -1, 0xC0000}));
    EXPECT_EQ(HotkeyShortcut::from(altSpace),
              (HotkeyShortcut{HotkeyShortcut::Shape::modifierKey, 49, 0x80000}));
    EXPECT_EQ(HotkeyShortcut::from(VoiceShortcut{}).required, 0u);
}

} // namespace
} // namespace pellucast
