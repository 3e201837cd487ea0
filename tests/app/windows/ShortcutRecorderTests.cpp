// The shortcut recorder from synthetic key events: the three shapes, the rejections,
// the ways a recording ends, the Qt key-event translation and the settings row.
#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"
#include "windows/QtRecorderPlatform.h"
#include "windows/ShortcutRecorderRow.h"
#include "windows/ShortcutRecorderSession.h"

#include "TestSupport.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace pellucast {
namespace {

using Codes = std::vector<int>;

// A key monitor and resign observer driven by the test.
struct FakePlatform {
    std::shared_ptr<RecorderPlatform::Handler> handler = std::make_shared<RecorderPlatform::Handler>();
    std::shared_ptr<std::function<void()>> resign = std::make_shared<std::function<void()>>();
    std::set<int> held;

    RecorderPlatform platform() {
        RecorderPlatform p;
        p.installKeyMonitor = [h = handler](RecorderPlatform::Handler fn) {
            *h = std::move(fn);
            return Subscription([h] { *h = nullptr; });
        };
        p.observeWindowResign = [r = resign](std::function<void()> fn) {
            *r = std::move(fn);
            return Subscription([r] { *r = nullptr; });
        };
        return p;
    }

    bool send(RecorderKeyEvent e) {
        // A copy: the session may drop the monitor while handling the event.
        RecorderPlatform::Handler fn = *handler;
        return fn ? fn(e) : false;
    }
    std::uint64_t flags() const {
        std::uint64_t f = 0;
        for (int k : held)
            f |= VoiceShortcut::modifierFlag(k).value_or(0);
        return f;
    }
    void down(int k) {
        held.insert(k);
        send({RecorderKeyEvent::Type::flagsChanged, k, flags()});
    }
    void up(int k) {
        held.erase(k);
        send({RecorderKeyEvent::Type::flagsChanged, k, flags()});
    }
    void key(int k, std::uint64_t eventFlags) { send({RecorderKeyEvent::Type::keyDown, k, eventFlags}); }
};

class RecorderTest : public test::IsolatedSettings {
  protected:
    void SetUp() override {
        IsolatedSettings::SetUp();
        SettingsStore::Environment env;
        env.defaults = &UserDefaults::standard();
        store = std::make_unique<SettingsStore>(env);
    }
    std::unique_ptr<SettingsStore> store;
    FakePlatform fake;
};

// One step: 'D' modifier down, 'U' modifier up, 'K' key down with the given flags.
struct Step {
    char what;
    int code;
    std::uint64_t flags = 0;
};

TEST_F(RecorderTest, GesturesGiveShortcutsHintsOrNothing) {
    constexpr std::uint64_t shift = VoiceShortcut::kShiftFlag;
    const char* const twoModifiers = "Use at most 2 modifier keys, or combine with a regular key";
    const char* const noModifier = "Include at least one modifier key (Alt / Super / Ctrl / Shift / Fn)";
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<VoiceShortcut> captured;
        bool stillRecording;
        const char* hint = nullptr;
    } cases[] = {
        {"left alt alone", {{'D', 58}, {'U', 58}}, VoiceShortcut{{58}, std::nullopt}, false},
        {"ctrl+alt, released in order",
         {{'D', 59}, {'D', 58}, {'U', 59}, {'U', 58}},
         VoiceShortcut{{59, 58}, {}},
         false},
        {"ctrl+alt, released reversed",
         {{'D', 59}, {'D', 58}, {'U', 58}, {'U', 59}},
         VoiceShortcut{{59, 58}, {}},
         false},
        {"alt then ctrl, alt released first",
         {{'D', 58}, {'D', 59}, {'U', 58}, {'U', 59}},
         VoiceShortcut{{59, 58}, {}},
         false},
        {"three modifiers released",
         {{'D', 59}, {'D', 58}, {'D', 56}, {'U', 56}, {'U', 58}, {'U', 59}},
         {},
         true,
         twoModifiers},
        {"three modifiers and K",
         {{'D', 59}, {'D', 58}, {'D', 56}, {'K', 40}},
         VoiceShortcut{{59, 58, 56}, 40},
         false},
        {"A without modifier", {{'K', 0}}, {}, true, noModifier},
        {"an arrow alone (no Fn flag here)", {{'K', 123}}, {}, true, noModifier},
        {"right super + space keeps the side", {{'D', 54}, {'K', 49}}, VoiceShortcut{{54}, 49}, false},
        {"shift held before recording, then K", {{'K', 40, shift}}, VoiceShortcut{{56}, 40}, false},
        {"alt then return takes the peak", {{'D', 58}, {'K', 36}}, VoiceShortcut{{58}, std::nullopt}, false},
        {"keypad enter works like return", {{'D', 62}, {'K', 76}}, VoiceShortcut{{62}, std::nullopt}, false},
        {"return alone ends without change", {{'K', 36}}, {}, false},
        {"three modifiers then return",
         {{'D', 59}, {'D', 58}, {'D', 56}, {'K', 36}},
         VoiceShortcut{{59, 58, 56}, {}},
         false},
        {"escape cancels", {{'D', 58}, {'K', 53}}, {}, false},
        {"left and right of one family stay apart",
         {{'D', 61}, {'D', 59}, {'U', 61}, {'U', 59}},
         VoiceShortcut{{59, 61}, {}},
         false},
        {"caps lock is no modifier", {{'D', 57}, {'U', 57}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.held.clear();
        ShortcutRecorderSession session(*store, fake.platform());
        std::optional<VoiceShortcut> captured;
        session.startRecording([&](const VoiceShortcut& s) { captured = s; });
        EXPECT_TRUE(store->isRecordingShortcut());
        for (const Step& s : c.steps) {
            if (s.what == 'D')
                fake.down(s.code);
            else if (s.what == 'U')
                fake.up(s.code);
            else
                fake.key(s.code, s.flags);
        }
        EXPECT_EQ(captured, c.captured);
        EXPECT_EQ(session.isRecording(), c.stillRecording);
        EXPECT_EQ(store->isRecordingShortcut(), c.stillRecording);
        EXPECT_EQ(session.errorHint(),
                  c.hint ? std::optional<QString>(QString::fromUtf8(c.hint)) : std::nullopt);
        if (c.hint) {
            EXPECT_EQ(session.livePreview(), std::nullopt);
        }
    }
}

TEST_F(RecorderTest, PreviewNamesTheKeysWithTheirSides) {
    ShortcutRecorderSession session(*store, fake.platform());
    session.startRecording({});
    fake.down(61);
    EXPECT_EQ(session.livePreview(), "Right Alt");
    fake.down(62);
    EXPECT_EQ(session.livePreview(), "Ctrl + Alt");
    fake.up(62);
    EXPECT_EQ(session.livePreview(), "Ctrl + Alt") << "the peak stays until the last key goes up";
}

TEST_F(RecorderTest, SwallowsKeysWhileRecordingAndPassesOtherEvents) {
    ShortcutRecorderSession session(*store, fake.platform());
    session.startRecording({});
    EXPECT_TRUE(fake.send({RecorderKeyEvent::Type::keyDown, 0, 0}));
    EXPECT_FALSE(fake.send({RecorderKeyEvent::Type::other, 0, 0}));
    session.stopRecording();
    EXPECT_FALSE(fake.send({RecorderKeyEvent::Type::keyDown, 0, 0})) << "the monitor is gone";
}

TEST_F(RecorderTest, HintClearsAfterItsTime) {
    ShortcutRecorderSession session(*store, fake.platform());
    session.setHintDuration(std::chrono::milliseconds(150));
    session.startRecording({});
    fake.key(0, 0);
    ASSERT_TRUE(session.errorHint());
    QTRY_VERIFY_WITH_TIMEOUT(!session.errorHint(), 10000);
    EXPECT_TRUE(session.isRecording());
}

TEST_F(RecorderTest, EndsWhenAWindowResignsOrTheSessionGoes) {
    {
        ShortcutRecorderSession session(*store, fake.platform());
        session.startRecording({});
        ASSERT_TRUE(*fake.resign);
        (*fake.resign)();
        EXPECT_FALSE(session.isRecording());
        EXPECT_FALSE(store->isRecordingShortcut());
        session.startRecording({});
        EXPECT_TRUE(store->isRecordingShortcut());
    }
    EXPECT_FALSE(store->isRecordingShortcut()) << "destroying the recorder stops it";
    EXPECT_FALSE(*fake.handler);
}

TEST(RecorderEventTranslator, QtKeyEventsBecomePortableEvents) {
    // A stand-in for the X11 table: X keycode = portable code + 100.
    RecorderEventTranslator t([](quint32 native) -> std::optional<int> {
        if (native < 100)
            return std::nullopt;
        return static_cast<int>(native) - 100;
    });
    auto ev = [](QEvent::Type type, quint32 native, Qt::KeyboardModifiers mods = Qt::NoModifier,
                 bool repeat = false) {
        return QKeyEvent(type, Qt::Key_unknown, mods, native, 0, 0, QString(), repeat);
    };
    using T = RecorderKeyEvent::Type;
    auto check = [](std::optional<RecorderKeyEvent> e, T type, int code, std::uint64_t flags) {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->type, type);
        EXPECT_EQ(e->keyCode, code);
        EXPECT_EQ(e->flags, flags);
    };
    check(t.translate(ev(QEvent::KeyPress, 156)), T::flagsChanged, 56, VoiceShortcut::kShiftFlag);
    check(t.translate(ev(QEvent::KeyPress, 160)), T::flagsChanged, 60, VoiceShortcut::kShiftFlag);
    // Left Shift goes up while Right Shift stays down: the family is still held.
    check(t.translate(ev(QEvent::KeyRelease, 156)), T::flagsChanged, 56, VoiceShortcut::kShiftFlag);
    check(t.translate(ev(QEvent::KeyRelease, 160)), T::flagsChanged, 60, 0);
    EXPECT_FALSE(t.translate(ev(QEvent::KeyPress, 158, Qt::AltModifier, true))) << "auto-repeat";
    check(t.translate(ev(QEvent::KeyPress, 140, Qt::ControlModifier | Qt::MetaModifier)), T::keyDown, 40,
          VoiceShortcut::kControlFlag | VoiceShortcut::kCommandFlag);
    check(t.translate(ev(QEvent::KeyRelease, 140)), T::other, 40, 0);
    EXPECT_FALSE(t.translate(ev(QEvent::KeyPress, 7))) << "unmapped key";
}

class RecorderRowTest : public RecorderTest {};

TEST_F(RecorderRowTest, PickerPresetsRecordButtonAndReset) {
    ShortcutRecorderRow row(*store, fake.platform());
    QComboBox* picker = row.presetPicker();
    EXPECT_EQ(picker->currentData().toString(), "leftOption");
    EXPECT_FALSE(row.resetButton()->isVisibleTo(&row)) << "default shortcut: no reset";
    EXPECT_EQ(picker->itemText(picker->count() - 1), "Custom…");

    picker->activated(picker->findData("controlOption"));
    EXPECT_EQ(store->shortcut(), (VoiceShortcut{{59, 58}, std::nullopt}));
    EXPECT_TRUE(row.resetButton()->isVisibleTo(&row));

    // Custom: records, shows help, and the capture lands in the store.
    picker->activated(picker->findData("custom"));
    EXPECT_TRUE(row.recorder().isRecording());
    EXPECT_FALSE(row.resetButton()->isVisibleTo(&row)) << "no reset while recording";
    EXPECT_TRUE(row.descriptionText().startsWith("Press a single modifier"));
    EXPECT_EQ(row.recordButton()->text(), "● Press Shortcut…");
    fake.down(54);
    EXPECT_EQ(row.recordButton()->text(), "● Right Super");
    fake.key(49, VoiceShortcut::kCommandFlag);
    EXPECT_EQ(store->shortcut(), (VoiceShortcut{{54}, 49}));
    EXPECT_EQ(picker->currentData().toString(), "custom");
    EXPECT_EQ(picker->currentText(), "Custom (Super+Space)");
    EXPECT_EQ(row.recordButton()->text(), "Record Custom");

    row.resetButton()->click();
    EXPECT_EQ(store->shortcut(), VoiceShortcut::defaultShortcut());

    // The record button toggles; a preset stops a recording.
    row.recordButton()->click();
    EXPECT_TRUE(store->isRecordingShortcut());
    row.recordButton()->click();
    EXPECT_FALSE(store->isRecordingShortcut());
    row.recordButton()->click();
    picker->activated(picker->findData("rightOption"));
    EXPECT_FALSE(row.recorder().isRecording());
    EXPECT_EQ(store->shortcut(), (VoiceShortcut{{61}, std::nullopt}));

    // A hint replaces the description.
    row.recordButton()->click();
    fake.key(0, 0);
    EXPECT_EQ(row.descriptionText(), "Include at least one modifier key (Alt / Super / Ctrl / Shift / Fn)");
}

// The user picks "Custom…" (the combo box selects it), then ends the recording without
// a capture: the picker goes back to the shortcut still in force.
TEST_F(RecorderRowTest, ARecordingEndedWithoutCaptureShowsTheUnchangedShortcut) {
    ShortcutRecorderRow row(*store, fake.platform());
    QComboBox* picker = row.presetPicker();
    auto pickCustom = [&] {
        const int custom = picker->findData("custom");
        picker->setCurrentIndex(custom);
        picker->activated(custom);
        ASSERT_TRUE(row.recorder().isRecording());
    };
    pickCustom();
    fake.key(53, 0); // Esc
    EXPECT_FALSE(row.recorder().isRecording());
    EXPECT_EQ(picker->currentData().toString(), "leftOption");
    EXPECT_EQ(picker->itemText(picker->count() - 1), "Custom…");

    pickCustom();
    fake.key(36, 0); // Return with nothing held
    EXPECT_EQ(picker->currentData().toString(), "leftOption");

    pickCustom();
    std::function<void()> resign = *fake.resign; // the session drops its observer while it runs
    resign();
    EXPECT_EQ(picker->currentData().toString(), "leftOption");
    EXPECT_EQ(store->shortcut(), VoiceShortcut::defaultShortcut());
}

// Only what the keyboard backend delivers is offered; a stored shortcut it never
// delivers stays, shown as custom with the reason.
TEST_F(RecorderRowTest, OffersOnlyShortcutsTheKeyboardBackendDelivers) {
    RecorderPlatform withoutFn = fake.platform();
    withoutFn.keyboard = {.fnKey = false, .fnKeyMissing = "Left Alt"}; // any catalogued text
    ShortcutRecorderRow row(*store, withoutFn);
    QComboBox* picker = row.presetPicker();
    EXPECT_EQ(picker->findData("fnKey"), -1);
    EXPECT_NE(picker->findData("rightCommand"), -1);

    store->setShortcut(VoiceShortcutPreset(VoiceShortcutPreset::fnKey).shortcut());
    EXPECT_EQ(picker->currentData().toString(), "custom");
    EXPECT_EQ(picker->currentText(), "Custom (Fn)");
    EXPECT_EQ(row.descriptionText(), "Left Alt");
    EXPECT_EQ(store->shortcut(), (VoiceShortcut{{63}, std::nullopt})) << "kept as stored";

    RecorderPlatform withFn = fake.platform();
    withFn.keyboard.fnKey = true;
    ShortcutRecorderRow fnRow(*store, withFn);
    EXPECT_EQ(fnRow.presetPicker()->currentData().toString(), "fnKey");
    EXPECT_TRUE(fnRow.descriptionText().startsWith("Pick a common preset"));
}

TEST_F(RecorderRowTest, APendingCustomRequestStartsRecordingOnceTheRowShows) {
    store->setPendingCustomShortcutFocus(true);
    ShortcutRecorderRow row(*store, fake.platform());
    row.show();
    EXPECT_FALSE(store->pendingCustomShortcutFocus());
    QTRY_VERIFY_WITH_TIMEOUT(row.recorder().isRecording(), 10000);
    row.hide();
    EXPECT_FALSE(row.recorder().isRecording()) << "leaving the screen stops the recording";
    EXPECT_FALSE(store->isRecordingShortcut());
}

} // namespace
} // namespace pellucast
