// The running desktop application, measured from outside as a user meets it: from the
// release of the voice shortcut to the text arriving in the receiver window (as a share
// of the utterance's length), the processor share while listening, and at rest the
// resident memory and processor time over 30 s. The recogniser's model is measured on
// its own, and the application's memory beside it is what is left. Run through
// bench/app_bench.sh, which starts the desktop, the application and the receiver and
// passes PELLUCAST_APP_PID and PELLUCAST_RECEIVED.

#include "dictation/RecognizerChoice.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const fs::path kLibrivox = "/usr/share/pocketsphinx/test/data/librivox";
// The recordings the dictations speak, in turn.
const char* const kSpoken[] = {"sense_and_sensibility_01_austen_64kb-0890.wav",
                               "sense_and_sensibility_01_austen_64kb-0920.wav",
                               "sense_and_sensibility_01_austen_64kb-0870.wav"};

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// utime + stime of a process, in seconds.
double cpuSeconds(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string f;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15)
            ticks += std::stol(f);
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

double statusMB(const std::string& pid, const std::string& key) {
    std::ifstream in("/proc/" + pid + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

bool capturing() {
    FILE* p = popen("pactl list source-outputs short 2>/dev/null", "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    return out.find("protocol-native") != std::string::npos;
}

template <typename Pred> bool waitFor(Pred done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

double seconds(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f)
        return 0;
    sf_close(f);
    return double(info.frames) / info.samplerate;
}

void BM_ReleaseToText(benchmark::State& state) {
    const std::string pid = env("PELLUCAST_APP_PID");
    const fs::path received = env("PELLUCAST_RECEIVED");
    Display* display = XOpenDisplay(nullptr);
    if (pid.empty() || received.empty() || !display) {
        state.SkipWithError("run through bench/app_bench.sh");
        return;
    }
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    double ratioSum = 0, listenShareSum = 0;
    int n = 0;
    for (auto _ : state) {
        const fs::path wav = kLibrivox / kSpoken[n % 3];
        const auto sizeBefore = fs::exists(received) ? fs::file_size(received) : 0;
        XTestFakeKeyEvent(display, alt, True, 0);
        XFlush(display);
        if (!waitFor(capturing, std::chrono::seconds(60))) {
            state.SkipWithError("the capture did not start");
            break;
        }
        const double cpu0 = cpuSeconds(pid);
        const auto play0 = Clock::now();
        const std::string play = "paplay -d nullsink '" + wav.string() + "'";
        if (std::system(play.c_str()) != 0) {
            state.SkipWithError("paplay failed");
            break;
        }
        const double listenShare =
            (cpuSeconds(pid) - cpu0) / std::chrono::duration<double>(Clock::now() - play0).count();
        const auto released = Clock::now();
        XTestFakeKeyEvent(display, alt, False, 0);
        XFlush(display);
        const bool arrived =
            waitFor([&] { return fs::exists(received) && fs::file_size(received) > sizeBefore; },
                    std::chrono::seconds(30));
        const double elapsed = std::chrono::duration<double>(Clock::now() - released).count();
        if (!arrived) {
            state.SkipWithError("no text arrived");
            break;
        }
        state.SetIterationTime(elapsed);
        ratioSum += elapsed / seconds(wav);
        listenShareSum += listenShare;
        ++n;
        waitFor([] { return !capturing(); }, std::chrono::seconds(30));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    XCloseDisplay(display);
    if (n) {
        state.counters["release_to_text_per_utterance_s"] = ratioSum / n;
        state.counters["listening_cpu_share"] = listenShareSum / n;
    }
}
BENCHMARK(BM_ReleaseToText)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Idle(benchmark::State& state) {
    const std::string pid = env("PELLUCAST_APP_PID");
    if (pid.empty()) {
        state.SkipWithError("run through bench/app_bench.sh");
        return;
    }
    for (auto _ : state) {
        state.counters["resident_after_dictation_MB"] = statusMB(pid, "VmRSS");
        // A minute after its last dictation the recogniser loads its models afresh,
        // which gives back what its decodes kept; at rest means after that.
        std::this_thread::sleep_for(std::chrono::seconds(90));
        const double cpu0 = cpuSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        state.counters["idle_cpu_share_30s"] = (cpuSeconds(pid) - cpu0) / 30.0;
        state.counters["resident_MB"] = statusMB(pid, "VmRSS");
    }
}
BENCHMARK(BM_Idle)->Iterations(1)->Unit(benchmark::kSecond);

std::vector<float> samplesOf(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    if (!f || info.channels != 1 || info.samplerate != 16000) {
        if (f)
            sf_close(f);
        return {};
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    samples.resize(static_cast<std::size_t>(sf_readf_float(f, samples.data(), info.frames)));
    sf_close(f);
    return samples;
}

// What the default recogniser's en-US model adds to a process's resident memory, loaded
// and after it has recognised the recordings the dictations above spoke (the runtime
// keeps what its largest decode needed until the models are loaded afresh). With the
// application running (and at rest), what it holds beside the loaded model.
void BM_RecognizerModelMemory(benchmark::State& state) {
    const std::string self = std::to_string(getpid());
    const std::string app = env("PELLUCAST_APP_PID");
    for (auto _ : state) {
        const double before = statusMB(self, "VmRSS");
        // The recogniser the application picks by default.
        auto recognizer = pellucast::makeRecognizer(pellucast::SpeechBackend::automatic, {});
        if (!recognizer || recognizer->prepare("en-US")) {
            state.SkipWithError("the en-US model cannot be loaded");
            return;
        }
        state.counters["model_MB"] = statusMB(self, "VmRSS") - before;
        for (const char* file : kSpoken) {
            const std::vector<float> samples = samplesOf(kLibrivox / file);
            auto session =
                recognizer->startSession("en-US", {}, [](const pellucast::platform::RecognitionResult&) {});
            if (samples.empty() || !session) {
                state.SkipWithError("the recordings cannot be recognised");
                return;
            }
            // In chunks of 0.1 s at the pace of speech, as the engine hands over captured
            // audio: how often the open segment is previewed, and so how much the runtime
            // keeps, depends on it.
            auto due = Clock::now();
            for (std::size_t at = 0; at < samples.size(); at += 1600, due += std::chrono::milliseconds(100)) {
                std::this_thread::sleep_until(due);
                (void)session.value()->accept(std::span<const float>(samples).subspan(
                    at, std::min<std::size_t>(1600, samples.size() - at)));
            }
            (void)session.value()->finish();
        }
        state.counters["model_after_dictation_MB"] = statusMB(self, "VmRSS") - before;
        if (!app.empty())
            state.counters["app_beside_model_MB"] = statusMB(app, "VmRSS") - state.counters["model_MB"];
    }
}
BENCHMARK(BM_RecognizerModelMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
