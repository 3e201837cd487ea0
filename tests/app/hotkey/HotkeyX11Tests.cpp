// The hotkey monitor on a real X server: a private Xvfb per test, XTest typing into
// it, and a focused window of our own that shows which keys other applications get.
// Key timing is left to the server (XTest delays), so a busy machine cannot stretch a
// tap into a hold.

#include "XvfbServer.h"
#include "dictation/HotkeyMonitor.h"
#include "platform/x11/X11KeyboardHook.h"
#include "settings/Loc.h"
#include "settings/PreferredLanguages.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace pellucast {
namespace {

using namespace std::chrono_literals;

// Positional X keycodes (pc105), the same in every layout.
constexpr unsigned kEsc = 9, kCtrlL = 37, kA = 38, kShiftL = 50, kAltL = 64, kSpace = 65, kAltR = 108;

bool isModifier(unsigned keycode) {
    return keycode == kCtrlL || keycode == kShiftL || keycode == kAltL || keycode == kAltR;
}

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "pellucast-hotkey-test";
    static char* argv[] = {name, nullptr};
    static auto* instance = new QCoreApplication(argc, argv);
    return *instance;
}

template <typename Pred> bool pumpUntil(Pred done, std::chrono::milliseconds timeout = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds d) {
    pumpUntil([] { return false; }, d);
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

/// Another application: a focused window that records the keys it receives.
class Receiver {
  public:
    explicit Receiver(const std::string& display) : m_dpy(XOpenDisplay(display.c_str())) {
        if (!m_dpy)
            return;
        Display* d = m_dpy.get();
        m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(d, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(d, m_window);
        for (XEvent e;;) {
            XNextEvent(d, &e);
            if (e.type == MapNotify)
                break;
        }
        XSetInputFocus(d, m_window, RevertToParent, CurrentTime);
        XSync(d, False);
    }
    bool ok() const { return m_dpy != nullptr; }

    /// The keycodes pressed in this window since the last call, modifiers left out.
    std::vector<unsigned> presses() {
        std::vector<unsigned> keys;
        Display* d = m_dpy.get();
        XSync(d, False);
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == KeyPress && !isModifier(e.xkey.keycode))
                keys.push_back(e.xkey.keycode);
        }
        return keys;
    }

  private:
    DisplayPtr m_dpy;
    Window m_window = 0;
};

/// The user's fingers. Each event waits `afterMs` on the server after the previous one.
class Keyboard {
  public:
    explicit Keyboard(const std::string& display) : m_dpy(XOpenDisplay(display.c_str())) {}
    bool ok() const { return m_dpy != nullptr; }
    Keyboard& down(unsigned key, unsigned long afterMs = 0) {
        XTestFakeKeyEvent(m_dpy.get(), key, True, afterMs);
        return *this;
    }
    Keyboard& up(unsigned key, unsigned long afterMs = 0) {
        XTestFakeKeyEvent(m_dpy.get(), key, False, afterMs);
        return *this;
    }
    /// Sends the keys; returns at once, the server plays them in its own time.
    void send() { XFlush(m_dpy.get()); }
    /// Waits until the server has played every key sent.
    void finish() { XSync(m_dpy.get(), False); }
    Display* display() { return m_dpy.get(); }

  private:
    DisplayPtr m_dpy;
};

class X11Hotkey : public ::testing::Test {
  protected:
    void SetUp() override {
        app();
        ASSERT_FALSE(m_server.display().empty()) << "Xvfb did not start";
        m_receiver = std::make_unique<Receiver>(m_server.display());
        m_keys = std::make_unique<Keyboard>(m_server.display());
        ASSERT_TRUE(m_receiver->ok() && m_keys->ok());
        m_settings = std::make_unique<SettingsStore>(SettingsStore::Environment{&m_defaults, {}, {}, {}});
    }

    void startMonitor(const VoiceShortcut& shortcut) {
        m_settings->setShortcut(shortcut);
        m_monitor = std::make_unique<HotkeyMonitor>(
            std::make_unique<x11::X11KeyboardHook>(m_server.display()), *m_settings);
        m_monitor->onStartRecording = [this] { m_calls.push_back("start"); };
        m_monitor->onStopRecording = [this] { m_calls.push_back("stop"); };
        m_monitor->onCancelRecording = [this] { m_calls.push_back("cancel"); };
        ASSERT_TRUE(m_monitor->start()) << m_monitor->lastError().toStdString();
    }

    bool waitForCalls(std::size_t count) {
        return pumpUntil([&] { return m_calls.size() >= count; });
    }
    // Lets the keys play out, then gives the monitor time to (wrongly) react.
    void settle() {
        m_keys->finish();
        pumpFor(400ms);
    }

    test::XvfbServer m_server;
    UserDefaults m_defaults{QString()};
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<Receiver> m_receiver;
    std::unique_ptr<Keyboard> m_keys;
    std::unique_ptr<HotkeyMonitor> m_monitor;
    std::vector<std::string> m_calls;
};

using Calls = std::vector<std::string>;
const VoiceShortcut kLeftAlt{{58}, std::nullopt};
const VoiceShortcut kCtrlAlt{{59, 58}, std::nullopt};
const VoiceShortcut kAltSpace{{58}, 49};

TEST_F(X11Hotkey, SingleModifierHoldsDoubleTapsAndEscapeCancels) {
    startMonitor(kLeftAlt);
    m_keys->down(kAltL).send();
    ASSERT_TRUE(waitForCalls(1));
    m_keys->up(kAltL, 300).send();
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_calls, (Calls{"start", "stop"}));

    // Double tap: hands-free until Escape, which the focused window never sees.
    m_keys->down(kAltL, 200).up(kAltL, 50).down(kAltL, 100).up(kAltL, 50).send();
    ASSERT_TRUE(waitForCalls(3));
    settle();
    EXPECT_EQ(m_monitor->state(), HotkeyStateMachine::State::handsFree);
    m_keys->down(kEsc).up(kEsc, 30).send();
    ASSERT_TRUE(waitForCalls(4));
    settle();
    EXPECT_EQ(m_calls, (Calls{"start", "stop", "start", "cancel"}));
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{}));

    // Idle again: Escape belongs to the focused window.
    m_keys->down(kEsc).up(kEsc, 30);
    settle();
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{kEsc}));
    EXPECT_EQ(m_calls.size(), 4u);
}

// A dictation the remote control started: Escape cancels it and is kept from the
// focused window, also while the window manager holds Alt+Escape for itself.
TEST_F(X11Hotkey, EscapeCancelsADictationStartedElsewhere) {
    Display* wm = m_keys->display();
    XGrabKey(wm, kEsc, Mod1Mask, DefaultRootWindow(wm), False, GrabModeAsync, GrabModeAsync);
    XSync(wm, False);
    startMonitor(kLeftAlt);
    m_monitor->setDictationRunning(true);
    m_keys->down(kEsc).up(kEsc, 30).send();
    ASSERT_TRUE(waitForCalls(1));
    settle();
    EXPECT_EQ(m_calls, (Calls{"cancel"}));
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{}));

    m_monitor->setDictationRunning(false);
    m_keys->down(kEsc).up(kEsc, 30);
    settle();
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{kEsc}));
    EXPECT_EQ(m_calls.size(), 1u);
}

TEST_F(X11Hotkey, LetterTurnsAHoldIntoACombination) {
    startMonitor(kLeftAlt);
    m_keys->down(kAltL).send();
    ASSERT_TRUE(waitForCalls(1));
    m_keys->down(kA, 50).up(kA, 30).up(kAltL, 100);
    settle();
    EXPECT_EQ(m_calls, (Calls{"start", "cancel"}));
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{kA}));
}

TEST_F(X11Hotkey, ChordArmsOnTheSecondModifierAndAbortsOnAThird) {
    startMonitor(kCtrlAlt);
    m_keys->down(kCtrlL).down(kAltL, 30).send();
    ASSERT_TRUE(waitForCalls(1));
    m_keys->down(kShiftL, 50).up(kShiftL, 30).up(kAltL, 30).up(kCtrlL, 30);
    settle();
    EXPECT_EQ(m_calls, (Calls{"start", "cancel"}));

    m_keys->down(kAltL).down(kCtrlL, 30).up(kCtrlL, 400).up(kAltL, 30);
    settle();
    EXPECT_EQ(m_calls, (Calls{"start", "cancel", "start", "stop"}));
}

// Typing in the focused window ends what a next dictation could continue; the keys of a
// paste (Ctrl+V, Shift+Insert), modifiers alone and the shortcut are not typing.
TEST_F(X11Hotkey, TypingIsReportedButNotThePasteKeysOrTheShortcut) {
    constexpr unsigned kV = 55, kInsert = 118;
    startMonitor(kAltSpace);
    QSignalSpy typed(m_monitor.get(), &HotkeyMonitor::keyTyped);
    m_keys->down(kCtrlL).down(kV, 30).up(kV, 30).up(kCtrlL, 30);
    m_keys->down(kShiftL, 30).down(kInsert, 30).up(kInsert, 30).up(kShiftL, 30);
    m_keys->down(kAltL, 30).down(kSpace, 30).up(kSpace, 300).up(kAltL, 30);
    settle();
    EXPECT_EQ(typed.count(), 0);
    EXPECT_EQ(m_calls, (Calls{"start", "stop"}));
    m_keys->down(kA).up(kA, 30);
    settle();
    EXPECT_EQ(typed.count(), 1);
}

TEST_F(X11Hotkey, KeyShapeKeepsSpaceOnlyWhileAltIsHeld) {
    startMonitor(kAltSpace);
    m_keys->down(kSpace).up(kSpace, 30);
    settle();
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{kSpace}));
    EXPECT_TRUE(m_calls.empty());

    m_keys->down(kAltL).down(kSpace, 30).send();
    ASSERT_TRUE(waitForCalls(1));
    m_keys->up(kSpace, 300).up(kAltL, 30);
    settle();
    EXPECT_EQ(m_calls, (Calls{"start", "stop"}));
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{}));

    // Ctrl+Alt+Space is another shortcut: it passes and starts nothing.
    m_keys->down(kCtrlL).down(kAltL).down(kSpace, 30).up(kSpace, 300).up(kAltL).up(kCtrlL);
    settle();
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{kSpace}));
    EXPECT_EQ(m_calls.size(), 2u);
}

TEST_F(X11Hotkey, KeyTakenByAnotherProgramFailsStartWithAMessage) {
    Display* other = m_keys->display(); // any other client will do
    XGrabKey(other, kSpace, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    m_settings->setShortcut(kAltSpace);
    HotkeyMonitor monitor(std::make_unique<x11::X11KeyboardHook>(m_server.display()), *m_settings);
    EXPECT_FALSE(monitor.start());
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(monitor.lastError().contains("Another program")) << monitor.lastError().toStdString();

    XUngrabKey(other, kSpace, Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
    EXPECT_TRUE(monitor.start()) << monitor.lastError().toStdString();
    EXPECT_TRUE(monitor.lastError().isEmpty());

    // Switching to a taken shortcut while running stops the monitor with the same message.
    XGrabKey(other, kA, ControlMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    QSignalSpy stopped(&monitor, &HotkeyMonitor::stopped);
    m_settings->setShortcut(VoiceShortcut{{59}, 0});
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(monitor.lastError().contains("Another program"));
}

TEST_F(X11Hotkey, KeepsWorkingAfterTheLayoutChanges) {
    startMonitor(kAltSpace);
    const std::string command = "setxkbmap -display " + m_server.display() + " de";
    ASSERT_EQ(std::system(command.c_str()), 0);
    pumpFor(300ms); // the mapping change reaches the monitor and its grabs follow

    // In the German layout Right Alt is AltGr (another X modifier); both Alt keys count.
    for (unsigned alt : {kAltL, kAltR}) {
        const std::size_t before = m_calls.size();
        m_keys->down(alt).down(kSpace, 30).send();
        ASSERT_TRUE(waitForCalls(before + 1));
        m_keys->up(kSpace, 300).up(alt, 30);
        settle();
        EXPECT_EQ(m_calls.size(), before + 2);
        EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{})) << "alt keycode " << alt;
    }
    m_keys->down(kSpace).up(kSpace, 30);
    settle();
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{kSpace}));
}

TEST_F(X11Hotkey, RecorderGetsTheShortcutKeys) {
    startMonitor(kAltSpace);
    m_settings->setIsRecordingShortcut(true);
    m_keys->down(kAltL).down(kSpace, 30).up(kSpace, 300).up(kAltL, 30);
    settle();
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(m_receiver->presses(), (std::vector<unsigned>{kSpace}));
}

TEST_F(X11Hotkey, LostServerStopsAndCancelsTheRecording) {
    startMonitor(kLeftAlt);
    QSignalSpy stopped(m_monitor.get(), &HotkeyMonitor::stopped);
    m_keys->down(kAltL).send();
    ASSERT_TRUE(waitForCalls(1));
    m_receiver.reset();
    m_keys.reset();
    m_server.kill();
    ASSERT_TRUE(pumpUntil([&] { return stopped.count() == 1; }));
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_EQ(m_calls, (Calls{"start", "cancel"}));
    EXPECT_FALSE(m_monitor->isRunning());
    EXPECT_TRUE(m_monitor->lastError().contains("lost")) << m_monitor->lastError().toStdString();
    EXPECT_FALSE(m_monitor->start());
    EXPECT_TRUE(m_monitor->lastError().contains("Cannot open the X display"));
}

TEST(X11HotkeyStart, FailsWithAMessageWithoutAUsableDisplay) {
    app();
    test::XvfbServer noXTest({"-extension", "XTEST"});
    ASSERT_FALSE(noXTest.display().empty());
    struct Row {
        std::string display;
        const char* message;
    };
    const Row rows[] = {
        {":65000", "Cannot open the X display \":65000\""},
        {noXTest.display(), "no XTEST extension"},
    };
    for (const Row& r : rows) {
        x11::X11KeyboardHook hook(r.display);
        EXPECT_FALSE(hook.start([](const platform::KeyEvent&) { return false; }, [](const std::string&) {}));
        EXPECT_FALSE(hook.isRunning());
        EXPECT_NE(hook.lastError().find(r.message), std::string::npos) << hook.lastError();
    }
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    x11::X11KeyboardHook hook;
    EXPECT_FALSE(hook.start([](const platform::KeyEvent&) { return false; }, [](const std::string&) {}));
    EXPECT_NE(hook.lastError().find("DISPLAY is not set"), std::string::npos) << hook.lastError();
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
}

// Every failure of the keyboard hook is a text the interface translates, in every
// language, and the monitor gives it in the language of the moment.
TEST(X11HotkeyStart, FailuresAreSaidInTheInterfaceLanguage) {
    app();
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1); // no stored language
    UserDefaults defaults{QString()};
    SettingsStore settings(SettingsStore::Environment{&defaults, {}, {}, {}});
    HotkeyMonitor monitor(std::make_unique<x11::X11KeyboardHook>(":65000"), settings);
    for (const Loc::Lang& lang : Loc::languages()) {
        if (lang.code == QStringLiteral("en"))
            continue;
        setPreferredLanguagesOverride(QStringList{lang.code});
        Loc::load();
        ASSERT_EQ(Loc::code(), lang.code);
        for (const char* text : x11::X11KeyboardHook::failureTexts())
            EXPECT_NE(Loc::lookup(text), QString::fromUtf8(text)) << lang.code.toStdString() << ": " << text;
        EXPECT_FALSE(monitor.start());
        EXPECT_NE(monitor.lastError(), monitor.lastErrorText()) << lang.code.toStdString();
        EXPECT_TRUE(monitor.lastError().contains(QStringLiteral(":65000")))
            << monitor.lastError().toStdString();
    }
    setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
    Loc::load();
    EXPECT_EQ(monitor.lastError().toStdString(),
              "Cannot open the X display \":65000\". The voice shortcut needs a running X11 session.");
    setPreferredLanguagesOverride(std::nullopt);
}

} // namespace
} // namespace pellucast
