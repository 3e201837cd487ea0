// Keyboards read from device files: the kernel's records decoded (a table of record
// sequences), and the same reader fed real input_event records through a pipe, up to
// dictations started and stopped by the hotkey monitor.

#include "dictation/HotkeyMonitor.h"
#include "platform/evdev/EvdevKeyDecoder.h"
#include "platform/evdev/EvdevKeyboardHook.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace pellucast::evdev {
namespace {

using platform::KeyEvent;
using platform::KeyEventType;

input_event rec(std::uint16_t type, std::uint16_t code, std::int32_t value, long long ms) {
    input_event e{};
    e.input_event_sec = ms / 1000;
    e.input_event_usec = (ms % 1000) * 1000;
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}
input_event key(std::uint16_t code, std::int32_t value, long long ms) {
    return rec(EV_KEY, code, value, ms);
}
input_event syn(long long ms, std::uint16_t code = SYN_REPORT) {
    return rec(EV_SYN, code, 0, ms);
}

std::string describe(const std::vector<KeyEvent>& events) {
    std::ostringstream s;
    for (const auto& e : events) {
        static const char* types[] = {"down", "up", "flags"};
        s << types[static_cast<int>(e.type)] << ' ' << e.keyCode << (e.isAutorepeat ? "*" : "") << " 0x" << std::hex
          << e.flags << std::dec << " @" << std::chrono::duration_cast<std::chrono::milliseconds>(e.time).count()
          << "; ";
    }
    return s.str();
}

TEST(EvdevKeyDecoder, RecordsBecomeKeyEvents) {
    struct Case {
        const char* name;
        std::vector<input_event> records;
        std::string expected;
    };
    const Case cases[] = {
        {"left alt alone, with its repeats dropped",
         {key(KEY_LEFTALT, 1, 0), syn(0), key(KEY_LEFTALT, 2, 500), syn(500), key(KEY_LEFTALT, 0, 700), syn(700)},
         "flags 58 0x80020 @0; flags 58 0x0 @700; "},
        {"both alts: the family stays until the second is up",
         {key(KEY_LEFTALT, 1, 0), key(KEY_RIGHTALT, 1, 10), key(KEY_LEFTALT, 0, 20), key(KEY_RIGHTALT, 0, 30)},
         "flags 58 0x80020 @0; flags 61 0x80060 @10; flags 58 0x80040 @20; flags 61 0x0 @30; "},
        {"ctrl+space with autorepeat",
         {key(KEY_LEFTCTRL, 1, 0), key(KEY_SPACE, 1, 5), key(KEY_SPACE, 2, 505), key(KEY_SPACE, 0, 600),
          key(KEY_LEFTCTRL, 0, 610)},
         "flags 59 0x40001 @0; down 49 0x40001 @5; down 49* 0x40001 @505; up 49 0x40001 @600; flags 59 0x0 @610; "},
        {"fn and caps lock are modifiers; an unknown key still arrives",
         {key(KEY_FN, 1, 0), key(KEY_FN, 0, 1), key(KEY_CAPSLOCK, 1, 2), key(KEY_PROG1, 1, 3)},
         "flags 63 0x800000 @0; flags 63 0x0 @1; flags 57 0x0 @2; down -1 0x0 @3; "},
        {"mouse buttons, relative motion and releases never seen pressed give nothing",
         {key(BTN_LEFT, 1, 0), rec(EV_REL, REL_X, 5, 1), key(KEY_A, 0, 2), rec(EV_MSC, MSC_SCAN, 30, 3)}, ""},
        {"after SYN_DROPPED the rest of that report is lost",
         {key(KEY_A, 1, 0), syn(0, SYN_DROPPED), key(KEY_B, 1, 1), key(KEY_A, 0, 1), syn(1), key(KEY_C, 1, 2)},
         "down 0 0x0 @0; down 8 0x0 @2; "},
    };
    for (const Case& c : cases) {
        EvdevKeyDecoder decoder;
        EXPECT_EQ(describe(decoder.feed(c.records)), c.expected) << c.name;
    }
}

TEST(EvdevKeyDecoder, ResyncReleasesWhatTheLostReportsLetGo) {
    EvdevKeyDecoder decoder;
    decoder.feed(std::vector{key(KEY_RIGHTALT, 1, 0), key(KEY_A, 1, 1), syn(1, SYN_DROPPED), key(KEY_RIGHTALT, 0, 2)});
    ASSERT_TRUE(decoder.needsResync());
    const auto released = decoder.resync({KEY_A}, std::chrono::milliseconds(50));
    EXPECT_EQ(describe(released), "flags 61 0x0 @50; ");
    EXPECT_FALSE(decoder.needsResync());
    EXPECT_EQ(decoder.flags(), 0u);
}

TEST(RecordBuffer, JoinsRecordsCutAnywhere) {
    const std::vector records{key(KEY_A, 1, 1), key(KEY_A, 0, 2), syn(3)};
    const auto* bytes = reinterpret_cast<const std::byte*>(records.data());
    const std::size_t total = records.size() * sizeof(input_event);
    for (std::size_t cut : {std::size_t{1}, sizeof(input_event) - 1, sizeof(input_event) + 3}) {
        RecordBuffer buffer;
        auto first = buffer.append(std::span(bytes, cut));
        auto rest = buffer.append(std::span(bytes + cut, total - cut));
        first.insert(first.end(), rest.begin(), rest.end());
        ASSERT_EQ(first.size(), records.size()) << cut;
        EXPECT_EQ(first[1].code, KEY_A);
        EXPECT_EQ(first[1].value, 0);
        EXPECT_EQ(first[2].type, EV_SYN);
    }
}

// The hook on a FIFO: the device file's place taken by a pipe the test writes.
class EvdevPipe : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("event0")).toStdString();
        ASSERT_EQ(mkfifo(m_path.c_str(), 0600), 0);
    }
    void TearDown() override {
        if (m_writer >= 0)
            ::close(m_writer);
    }
    void openWriter() {
        m_writer = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(m_writer, 0);
    }
    void write(const std::vector<input_event>& records, std::size_t skip = 0, std::size_t count = SIZE_MAX) {
        const auto* bytes = reinterpret_cast<const char*>(records.data()) + skip;
        const std::size_t n = std::min(count, records.size() * sizeof(input_event) - skip);
        ASSERT_EQ(::write(m_writer, bytes, n), static_cast<ssize_t>(n));
    }
    // Runs the event loop until `done` or 5 s.
    template <typename F> bool pumpUntil(F done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    QTemporaryDir m_dir;
    std::string m_path;
    int m_writer = -1;
};

TEST_F(EvdevPipe, ReadsRecordsAsTheyComeAndStopsWhenTheDeviceGoes) {
    EvdevKeyboardHook hook({m_path});
    std::vector<KeyEvent> events;
    std::string failure;
    // The reader opens without blocking, then the writer appears (as a device's driver would be there).
    const int reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK); // keeps the FIFO open for the writer
    openWriter();
    ASSERT_TRUE(hook.start([&](const KeyEvent& e) { events.push_back(e); return false; },
                           [&](const std::string& m) { failure = m; }));
    EXPECT_TRUE(hook.setSwallowSet({49, 0x80000, true})); // nothing to take: never refuses
    const std::vector records{key(KEY_RIGHTALT, 1, 10), syn(10), key(KEY_RIGHTALT, 0, 900), syn(900)};
    write(records, 0, sizeof(input_event) + 5); // cut inside the second record
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 1; }));
    write(records, sizeof(input_event) + 5);
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(describe(events), "flags 61 0x80040 @10; flags 61 0x0 @900; ");
    ::close(reader);
    ::close(m_writer);
    m_writer = -1;
    ASSERT_TRUE(pumpUntil([&] { return !failure.empty(); }));
    EXPECT_EQ(failure, EvdevKeyboardHook::Failure::allGone);
    EXPECT_FALSE(hook.isRunning());
}

TEST_F(EvdevPipe, RefusesWhatCannotBeRead) {
    EvdevKeyboardHook missing({m_dir.filePath(QStringLiteral("nothing")).toStdString()});
    EXPECT_FALSE(missing.start({}, {}));
    EXPECT_EQ(missing.lastError(), "Cannot read the keyboard device " + m_dir.filePath(QStringLiteral("nothing")).toStdString() + ".");
    if (geteuid() != 0) { // root reads everything
        ASSERT_EQ(chmod(m_path.c_str(), 0), 0);
        EvdevKeyboardHook denied({m_path});
        EXPECT_FALSE(denied.start({}, {}));
        EXPECT_EQ(denied.lastError(), EvdevKeyboardHook::Failure::noPermission);
    }
}

// A right-Alt shortcut held for 0.6 s and a double tap, from recorded records through
// the monitor: dictations start and stop as from any keyboard.
TEST_F(EvdevPipe, DrivesTheVoiceShortcut) {
    UserDefaults defaults{QString()};
    SettingsStore settings(SettingsStore::Environment{&defaults, {}, {}, {}});
    settings.setShortcut({{61}, std::nullopt});
    const int reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK);
    openWriter();
    HotkeyMonitor monitor(std::make_unique<EvdevKeyboardHook>(std::vector{m_path}), settings);
    std::vector<std::string> calls;
    monitor.onStartRecording = [&] { calls.push_back("start"); };
    monitor.onStopRecording = [&] { calls.push_back("stop"); };
    monitor.onCancelRecording = [&] { calls.push_back("cancel"); };
    ASSERT_TRUE(monitor.start()) << monitor.lastErrorText().toStdString();

    // Kernel stamps on the monotonic clock, as the hook asks for: "now" plus offsets.
    const long long now = static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    write({key(KEY_RIGHTALT, 1, now), syn(now)});
    ASSERT_TRUE(pumpUntil([&] { return calls.size() == 1; })); // the arm timer fired after 0.15 s
    write({key(KEY_RIGHTALT, 0, now + 600), syn(now + 600)});
    ASSERT_TRUE(pumpUntil([&] { return calls.size() == 2; }));
    // A tap and a second press 0.3 s after its release: hands-free at once.
    const long long t = now + 2000;
    write({key(KEY_RIGHTALT, 1, t), key(KEY_RIGHTALT, 0, t + 80), key(KEY_RIGHTALT, 1, t + 380),
           key(KEY_RIGHTALT, 0, t + 420)});
    ASSERT_TRUE(pumpUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "stop", "start"}));
    EXPECT_EQ(monitor.state(), HotkeyStateMachine::State::handsFree);
    ::close(reader);
}

} // namespace
} // namespace pellucast::evdev

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
