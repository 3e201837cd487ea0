// `pellucast prompt` and `pellucast sample`: the optimisation prompt and the raw-log
// sample of the active profile, as the settings window would produce them.

#include "cli/Cli.h"

#include "pellucast/prompt/OptimizationPrompt.h"
#include "pellucast/store/CorpusStore.h"
#include "pellucast/support/Clock.h"
#include "pellucast/support/EventLoop.h"
#include "settings/Loc.h"
#include "settings/SettingsStore.h"
#include "settings/UserDefaults.h"

#include <charconv>
#include <ostream>

namespace pellucast::cli {

namespace {

// The interface language exactly as the application resolves "pl.uiLanguage": a known
// code as it is, anything else from the desktop's preferred languages, else English.
std::string interfaceLanguage(const UserDefaults& settings) {
    return Loc::resolve(settings.string(Loc::kSettingKey).value_or(QStringLiteral("auto"))).toStdString();
}

// The window named on the command line, else the stored one, else the default.
OptimizationWindow windowArgument(const Arguments& a, const UserDefaults& settings) {
    if (auto raw = a.value("window")) {
        if (auto window = OptimizationWindow::fromRawValue(*raw))
            return *window;
        std::string known;
        for (OptimizationWindow w : OptimizationWindow::allCases())
            known += (known.empty() ? "" : ", ") + std::string(w.rawValue());
        throw UsageError("unknown window '" + *raw + "' (one of: " + known + ")");
    }
    if (auto stored = settings.string(SettingsStore::kOptimizationWindowKey))
        if (auto window = OptimizationWindow::fromRawValue(stored->toStdString()))
            return *window;
    return OptimizationWindow::sinceLastOptimize;
}

std::size_t countArgument(const Arguments& a, const char* name, std::size_t otherwise) {
    auto raw = a.value(name);
    if (!raw)
        return otherwise;
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), n);
    if (ec != std::errc() || end != raw->data() + raw->size() || raw->empty())
        throw UsageError("--" + std::string(name) + " needs a whole number of 0 or more, not '" + *raw + "'");
    return n;
}

} // namespace

int runPrompt(std::span<const std::string> args, Io& io) {
    Arguments a(args, {"window", "lang", "label"}, {"mark"});
    a.expectPositionals(0, 0, "");
    // Read only: a settings file that is not valid JSON reads as defaults and stays as it is.
    const UserDefaults settings(UserDefaults::defaultPath());
    const OptimizationWindow window = windowArgument(a, settings);
    const std::string lang = a.value("lang").value_or(interfaceLanguage(settings));

    auto open = openStore(io);
    if (!open)
        return kExitFailure;
    if (reportStorageProblem(*open, "prompt", io))
        return kExitFailure;
    std::string cursorError;
    const std::string prompt = open->store->buildOptimizationPrompt(
        window, a.flag("mark"), lang, a.value("label"), open->store->clock()->now(), &cursorError);
    open->loop->processPending();
    io.out << prompt << "\n";
    if (!cursorError.empty()) {
        io.err << "pellucast prompt: the cursor was not moved: " << cursorError << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

int runSample(std::span<const std::string> args, Io& io) {
    Arguments a(args, {"window", "max"}, {});
    a.expectPositionals(0, 0, "");
    const OptimizationWindow window = windowArgument(a, UserDefaults(UserDefaults::defaultPath()));
    const std::size_t maxLines = countArgument(a, "max", 250);

    auto open = openStore(io);
    if (!open)
        return kExitFailure;
    if (reportStorageProblem(*open, "sample", io))
        return kExitFailure;
    const RawUtteranceSample sample =
        open->store->extractRawUtterances(window, maxLines, open->store->clock()->now());
    io.out << sample.description << "\n";
    for (const std::string& line : sample.lines)
        io.out << line << "\n";
    return kExitOk;
}

} // namespace pellucast::cli
