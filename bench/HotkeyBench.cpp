// The hotkey monitor's cost: the state machine per key event, and the processor time
// the X11 backend takes while nobody types (it must not poll).

#include "../tests/app/hotkey/XvfbServer.h"
#include "dictation/HotkeyMonitor.h"
#include "dictation/HotkeyStateMachine.h"
#include "platform/x11/X11KeyboardHook.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <vector>

namespace pellucast {
namespace {

using namespace std::chrono_literals;
using platform::KeyEvent;
using platform::KeyEventType;

struct NullEffects : HotkeyStateMachine::Effects {
    int calls = 0;
    void scheduleArm(HotkeyStateMachine::Duration) override {}
    void cancelArm() override {}
    void issue(HotkeyStateMachine::Callback) override { ++calls; }
};

// Typing with the shortcut in between: holds, taps, double taps, letters, Escape.
std::vector<KeyEvent> script(std::size_t count) {
    const std::uint64_t alt = 0x80000 | platform::kLeftOptionSide;
    const KeyEvent cycle[] = {
        {KeyEventType::keyDown, 0, false, 0, 0ms},
        {KeyEventType::keyUp, 0, false, 0, 40ms},
        {KeyEventType::flagsChanged, 58, false, alt, 100ms},
        {KeyEventType::flagsChanged, 58, false, 0, 500ms},
        {KeyEventType::flagsChanged, 58, false, alt, 600ms},
        {KeyEventType::flagsChanged, 58, false, 0, 650ms},
        {KeyEventType::flagsChanged, 58, false, alt, 800ms},
        {KeyEventType::flagsChanged, 58, false, 0, 850ms},
        {KeyEventType::keyDown, 53, false, 0, 1200ms},
        {KeyEventType::keyUp, 53, false, 0, 1250ms},
        {KeyEventType::flagsChanged, 58, false, alt, 1400ms},
        {KeyEventType::keyDown, 0, false, alt, 1500ms},
        {KeyEventType::keyDown, 0, true, alt, 1530ms},
        {KeyEventType::keyUp, 0, false, alt, 1560ms},
        {KeyEventType::flagsChanged, 58, false, 0, 1600ms},
        {KeyEventType::keyDown, 49, false, 0, 1700ms},
    };
    std::vector<KeyEvent> events;
    events.reserve(count);
    for (std::size_t i = 0; events.size() < count; ++i) {
        for (const KeyEvent& e : cycle) {
            KeyEvent shifted = e;
            shifted.time += std::chrono::seconds(2) * static_cast<std::int64_t>(i);
            events.push_back(shifted);
        }
    }
    events.resize(count);
    return events;
}

void BM_StateMachinePerEvent(benchmark::State& state) {
    const auto events = script(1'000'000);
    NullEffects effects;
    const HotkeySettings settings{HotkeyShortcut::from(VoiceShortcut::defaultShortcut()), true, false};
    for (auto _ : state) {
        HotkeyStateMachine machine(effects);
        int swallowed = 0;
        for (const KeyEvent& e : events)
            swallowed += machine.handle(e, settings) ? 1 : 0;
        benchmark::DoNotOptimize(swallowed);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
    state.counters["ns_per_event"] =
        benchmark::Counter(static_cast<double>(state.iterations() * events.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["callbacks"] = effects.calls;
}
BENCHMARK(BM_StateMachinePerEvent)->Unit(benchmark::kMillisecond);

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ten seconds of a running monitor on an idle keyboard: processor time spent.
void BM_X11IdleProcessorTime(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "pellucast-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    (void)app;
    test::XvfbServer server;
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    UserDefaults defaults{QString()};
    SettingsStore settings({&defaults, {}, {}, {}});
    HotkeyMonitor monitor(std::make_unique<x11::X11KeyboardHook>(server.display()), settings);
    if (!monitor.start()) {
        state.SkipWithError(monitor.lastError().toStdString().c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = processSeconds();
        QEventLoop loop;
        QTimer::singleShot(10s, &loop, &QEventLoop::quit);
        loop.exec();
        cpu = processSeconds() - before;
    }
    state.counters["cpu_ms_per_10s"] = cpu * 1000;
    state.counters["cpu_percent"] = cpu / 10.0 * 100;
}
BENCHMARK(BM_X11IdleProcessorTime)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace pellucast
