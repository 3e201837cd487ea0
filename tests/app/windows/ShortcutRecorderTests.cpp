// The shortcut recorder from synthetic key events: the three shapes, the rejections,
// the ways a recording ends, the Qt key-event translation and the settings row.
#include "platform/KeyboardSession.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"
#include "windows/CancelShortcutRow.h"
#include "windows/GeneralSettingsPane.h"
#include "windows/QtRecorderPlatform.h"
#include "windows/QuickGuidePane.h"
#include "windows/ShortcutRecorderRow.h"
#include "windows/ShortcutRecorderSession.h"

#include "Eventually.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLabel>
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
    // No Fn: the test platform's backend does not deliver it.
    const char* const noModifier = "Include at least one modifier key (Alt / Super / Ctrl / Shift), or press "
                                   "a function key (F1–F12) alone";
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
        {"F9 alone", {{'K', 101}}, VoiceShortcut{{}, 101}, false},
        {"F12 alone", {{'K', 111}}, VoiceShortcut{{}, 111}, false},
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
    EXPECT_EVENTUALLY(!session.errorHint(), 10000);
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
    EXPECT_EQ(row.descriptionText(), "Include at least one modifier key (Alt / Super / Ctrl / Shift), or "
                                     "press a function key (F1–F12) alone");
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
    EXPECT_EVENTUALLY(row.recorder().isRecording(), 10000);
    row.hide();
    EXPECT_FALSE(row.recorder().isRecording()) << "leaving the screen stops the recording";
    EXPECT_FALSE(store->isRecordingShortcut());
}

// The rows as a desktop's keyboard backend serves them.
class BackendRowTest : public RecorderRowTest {
  protected:
    RecorderPlatform on(platform::KeyboardBackend backend) {
        RecorderPlatform p = fake.platform();
        p.keyboard = platform::keyboardCapabilities(backend);
        return p;
    }
    void play(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            if (s.what == 'D')
                fake.down(s.code);
            else if (s.what == 'U')
                fake.up(s.code);
            else
                fake.key(s.code, s.flags);
        }
    }
    std::optional<VoiceShortcut> storedCancel() {
        // What the settings file holds, read as a new start of the application would.
        SettingsStore::Environment env;
        env.defaults = &UserDefaults::standard();
        return SettingsStore(env).cancelShortcut();
    }
};

using Backend = platform::KeyboardBackend;
const char* const kChordRefused = platform::KeyboardCapabilities::kModifierChordMissing;
const char* const kIsCancel = "This is the cancel shortcut. Choose another voice shortcut.";
const char* const kIsVoice = "This is the voice shortcut. Choose another cancel shortcut.";

// A shape the backend cannot bind is refused while recording, with the backend's own
// reason, and the recording goes on so that the user can press another.
TEST_F(BackendRowTest, RecordsOnlyWhatTheKeyboardBackendBinds) {
    const std::string fnOnX11 = platform::keyboardCapabilities(Backend::x11).fnKeyMissing;
    struct Case {
        const char* name;
        Backend backend;
        std::vector<Step> steps;
        VoiceShortcut stored;
        std::string hint; // empty: none
    } cases[] = {
        {"portal: two modifiers alone",
         Backend::globalShortcutsPortal,
         {{'D', 59}, {'D', 58}, {'U', 58}, {'U', 59}},
         VoiceShortcut::defaultShortcut(),
         kChordRefused},
        {"portal: two modifiers ended with return",
         Backend::globalShortcutsPortal,
         {{'D', 59}, {'D', 58}, {'K', 36}},
         VoiceShortcut::defaultShortcut(),
         kChordRefused},
        {"portal: a chord refused, then one modifier",
         Backend::globalShortcutsPortal,
         {{'D', 59}, {'D', 58}, {'U', 58}, {'U', 59}, {'D', 62}, {'U', 62}},
         VoiceShortcut{{62}, std::nullopt},
         ""},
        {"portal: modifiers with a key",
         Backend::globalShortcutsPortal,
         {{'D', 59}, {'D', 58}, {'K', 2}},
         VoiceShortcut{{59, 58}, 2},
         ""},
        {"x11: Fn",
         Backend::x11,
         {{'D', 63}, {'K', 40, VoiceShortcut::kFnFlag}},
         VoiceShortcut::defaultShortcut(),
         fnOnX11},
        {"sway: two modifiers alone",
         Backend::swayIpc,
         {{'D', 59}, {'D', 58}, {'U', 58}, {'U', 59}},
         VoiceShortcut{{59, 58}, std::nullopt},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.held.clear();
        store->setShortcut(VoiceShortcut::defaultShortcut());
        ShortcutRecorderRow row(*store, on(c.backend));
        row.recordButton()->click();
        play(c.steps);
        EXPECT_EQ(store->shortcut(), c.stored);
        EXPECT_EQ(row.recorder().errorHint().value_or(QString()).toStdString(), c.hint);
        // A refusal that the user has not yet answered keeps the recording on.
        if (!c.hint.empty() && c.stored == VoiceShortcut::defaultShortcut()) {
            EXPECT_TRUE(row.recorder().isRecording());
            EXPECT_TRUE(store->isRecordingShortcut());
        }
    }
}

// Under the row: what nothing binds, a limit of the backend, or the help that fits it.
TEST_F(BackendRowTest, DescriptionSaysWhatTheBackendMakesOfTheShortcut) {
    ShortcutRecorderRow commands(*store, on(Backend::commands));
    EXPECT_EQ(commands.descriptionText(), platform::KeyboardCapabilities::kNothingBound);
    const QString why = Loc::fill("Not available: %@ lets no program watch the keyboard.", "GNOME");
    store->setVoiceShortcutProblem(why);
    EXPECT_EQ(commands.descriptionText(), why + "\n" + platform::KeyboardCapabilities::kNothingBound)
        << "what is missing, then what to do";
    EXPECT_NE(commands.presetPicker()->findData("controlOption"), -1)
        << "still recorded: the doctor's lines use it";
    store->setVoiceShortcutProblem({});

    ShortcutRecorderRow sway(*store, on(Backend::swayIpc));
    EXPECT_TRUE(sway.descriptionText().startsWith("sway does not report the release of a modifier key"));
    store->setShortcut(VoiceShortcutPreset(VoiceShortcutPreset::optionSpace).shortcut());
    EXPECT_TRUE(sway.descriptionText().startsWith("Pick a common preset")) << "a key's release always comes";

    ShortcutRecorderRow portal(*store, on(Backend::globalShortcutsPortal));
    EXPECT_EQ(portal.presetPicker()->findData("controlOption"), -1) << "two modifiers alone are not offered";
    EXPECT_EQ(portal.descriptionText(),
              "Pick a common preset or click Record Custom to bind a single modifier or a modifier + key.");
    portal.recordButton()->click();
    EXPECT_EQ(portal.descriptionText(),
              "Press a single modifier (e.g. Right Ctrl) or a combo (Alt + Space). Press Esc to cancel.");
}

// Where the cancel shortcut stands in for Escape, the voice shortcut cannot be the same
// keys, picked, recorded or reset to; elsewhere the stored cancel shortcut is unused.
TEST_F(BackendRowTest, TheVoiceShortcutCannotBeTheCancelShortcut) {
    store->setCancelShortcut(VoiceShortcutPreset(VoiceShortcutPreset::rightOption).shortcut());
    ShortcutRecorderRow row(*store, on(Backend::globalShortcutsPortal));
    QComboBox* picker = row.presetPicker();
    picker->setCurrentIndex(picker->findData("rightOption"));
    picker->activated(picker->findData("rightOption"));
    EXPECT_EQ(store->shortcut(), VoiceShortcut::defaultShortcut());
    EXPECT_EQ(row.recorder().errorHint(), kIsCancel);
    EXPECT_EQ(picker->currentData().toString(), "leftOption") << "the picker shows the shortcut in force";

    row.recordButton()->click();
    play({{'D', 61}, {'U', 61}});
    EXPECT_EQ(store->shortcut(), VoiceShortcut::defaultShortcut());
    EXPECT_TRUE(row.recorder().isRecording());

    store->setShortcut(VoiceShortcutPreset(VoiceShortcutPreset::optionSpace).shortcut());
    store->setCancelShortcut(VoiceShortcut::defaultShortcut());
    row.resetButton()->click();
    EXPECT_EQ(store->shortcut(), VoiceShortcutPreset(VoiceShortcutPreset::optionSpace).shortcut());

    ShortcutRecorderRow x11(*store, on(Backend::x11));
    x11.resetButton()->click();
    EXPECT_EQ(store->shortcut(), VoiceShortcut::defaultShortcut()) << "Escape cancels on X11";
}

TEST_F(BackendRowTest, CancelRowRecordsClearsAndRefusesTheVoiceShortcut) {
    CancelShortcutRow row(*store, on(Backend::globalShortcutsPortal));
    EXPECT_EQ(row.valueLabel()->text(), "None") << "Escape does not cancel here";
    EXPECT_FALSE(row.resetButton()->isVisibleTo(&row)) << "nothing to clear";
    EXPECT_TRUE(row.descriptionText().startsWith("This desktop keeps Escape"));

    row.recordButton()->click();
    EXPECT_TRUE(store->isRecordingShortcut());
    play({{'D', 58}, {'U', 58}}); // Left Alt: the voice shortcut
    EXPECT_EQ(row.descriptionText(), kIsVoice);
    play({{'D', 59}, {'D', 58}, {'U', 58}, {'U', 59}});
    EXPECT_EQ(row.descriptionText(), kChordRefused);
    EXPECT_EQ(store->cancelShortcut(), std::nullopt);
    EXPECT_TRUE(row.recorder().isRecording());

    play({{'D', 62}, {'K', 47, VoiceShortcut::kControlFlag}});
    const VoiceShortcut recorded{{62}, 47};
    EXPECT_EQ(store->cancelShortcut(), recorded);
    EXPECT_EQ(storedCancel(), recorded) << "saved as pl.cancelShortcut";
    EXPECT_FALSE(store->isRecordingShortcut());
    EXPECT_EQ(row.valueLabel()->text(), recorded.displayName());
    EXPECT_TRUE(row.resetButton()->isVisibleTo(&row));
    EXPECT_TRUE(row.descriptionText().startsWith("Cancels a running dictation"));

    // The desktop's answer, once the running application asked it.
    const QString refused = Loc::fill("The desktop did not bind the cancel shortcut %@; cancel a dictation "
                                      "from the tray menu or choose another "
                                      "cancel shortcut.",
                                      recorded.displayName());
    store->setCancelShortcutProblem(refused);
    EXPECT_EQ(row.descriptionText(), refused);

    row.resetButton()->click();
    EXPECT_EQ(store->cancelShortcut(), std::nullopt);
    EXPECT_EQ(storedCancel(), std::nullopt);
    EXPECT_EQ(row.valueLabel()->text(), "None");

    // The suggested shortcut, which pressing cannot record (Escape ends a recording), is
    // one click away while none is set.
    ASSERT_TRUE(row.suggestionButton()->isVisibleTo(&row));
    EXPECT_EQ(row.suggestionButton()->text(), "Use Ctrl+Alt+Esc");
    row.suggestionButton()->click();
    EXPECT_EQ(storedCancel(), (VoiceShortcut{{59, 58}, 53}));
    EXPECT_EQ(row.valueLabel()->text(), "Ctrl+Alt+Esc");
    EXPECT_FALSE(row.suggestionButton()->isVisibleTo(&row));
}

// The texts that explain the shortcut promise Escape only where it cancels: through the
// portal they name the cancel shortcut (or say how to set one), and where the desktop's
// own shortcut settings run Pellucast they explain the toggle and `pellucast cancel`.
TEST_F(BackendRowTest, HandsFreeAndGuideTextsSayWhatCancelsOnEachDesktop) {
    struct Case {
        Backend backend;
        std::optional<VoiceShortcut> cancel;
        const char* handsFree; // a part of the Hands-Free description
        const char* guide;     // a part of the guide's first step
    } cases[] = {
        {Backend::x11, std::nullopt, "or press Esc to cancel", "or press Esc to cancel"},
        {Backend::swayIpc, std::nullopt, "or press Esc to cancel", "or press Esc to cancel"},
        {Backend::globalShortcutsPortal, std::nullopt, "record a Cancel Shortcut above",
         "record a Cancel Shortcut in Settings › General"},
        {Backend::globalShortcutsPortal, VoiceShortcut{{59, 58}, 53}, "or press Ctrl+Alt+Esc to cancel",
         "or press Ctrl+Alt+Esc to cancel"},
        {Backend::commands, std::nullopt, "bind “pellucast cancel” to a key",
         "bind “pellucast cancel” to a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.backend) << (c.cancel ? " with cancel" : ""));
        store->setCancelShortcut(c.cancel);
        WindowServices services;
        services.settings = store.get();
        services.recorderPlatform = on(c.backend);
        GeneralSettingsPane pane(services);
        auto* handsFree = pane.findChild<QLabel*>("handsFreeDescription");
        ASSERT_NE(handsFree, nullptr);
        EXPECT_TRUE(handsFree->text().contains(QString::fromUtf8(c.handsFree)))
            << handsFree->text().toStdString();
        const bool escapeWorks = platform::keyboardCapabilities(c.backend).escapeCancels;
        EXPECT_EQ(handsFree->text().contains("press Esc to cancel"), escapeWorks)
            << handsFree->text().toStdString();
        QuickGuidePane guide(services);
        const QStringList texts = [&] {
            QStringList all;
            for (QLabel* l : guide.findChildren<QLabel*>())
                all << l->text();
            return all;
        }();
        EXPECT_TRUE(texts.join('\n').contains(QString::fromUtf8(c.guide))) << texts.join('\n').toStdString();
        EXPECT_EQ(texts.join(QLatin1Char(10)).contains("press Esc to cancel"), escapeWorks);
    }
    // A cancel shortcut recorded later shows at once.
    store->setCancelShortcut(std::nullopt);
    WindowServices services;
    services.settings = store.get();
    services.recorderPlatform = on(Backend::globalShortcutsPortal);
    GeneralSettingsPane pane(services);
    store->setCancelShortcut(VoiceShortcut{{62}, 47});
    EXPECT_TRUE(pane.findChild<QLabel*>("handsFreeDescription")
                    ->text()
                    .contains(VoiceShortcut{{62}, 47}.displayName() + " to cancel"));
}

// The cancel row is there only where Escape cannot be taken from other windows, and
// the two rows never record at once.
TEST_F(BackendRowTest, CancelRowOnlyWhereEscapeCannotCancel) {
    for (Backend backend : {Backend::x11, Backend::swayIpc, Backend::evdev, Backend::commands}) {
        WindowServices services;
        services.settings = store.get();
        services.recorderPlatform = on(backend);
        GeneralSettingsPane pane(services);
        EXPECT_EQ(pane.cancelRow(), nullptr) << static_cast<int>(backend);
    }
    WindowServices services;
    services.settings = store.get();
    services.recorderPlatform = on(Backend::globalShortcutsPortal);
    GeneralSettingsPane pane(services);
    ASSERT_NE(pane.cancelRow(), nullptr);
    pane.shortcutRow()->recordButton()->click();
    pane.cancelRow()->recordButton()->click();
    EXPECT_FALSE(pane.shortcutRow()->recorder().isRecording());
    EXPECT_TRUE(pane.cancelRow()->recorder().isRecording());
    QComboBox* voicePicker = pane.shortcutRow()->presetPicker();
    voicePicker->activated(voicePicker->findData("rightCommand"));
    EXPECT_TRUE(pane.cancelRow()->recorder().isRecording());
    EXPECT_TRUE(store->isRecordingShortcut()) << "the idle voice row must not unmute the hotkeys";
    pane.shortcutRow()->recordButton()->click();
    EXPECT_FALSE(pane.cancelRow()->recorder().isRecording());
    pane.shortcutRow()->recordButton()->click();
    EXPECT_FALSE(store->isRecordingShortcut());
}

} // namespace
} // namespace pellucast
