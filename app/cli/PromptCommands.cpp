// `pellucast prompt` and `pellucast sample`: the optimisation prompt and the raw-log
// sample of the active profile, as the settings window would produce them.

#include "cli/Cli.h"

#include "pellucast/Clock.h"
#include "pellucast/CorpusStore.h"
#include "pellucast/EventLoop.h"
#include "pellucast/OptimizationPrompt.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace pellucast::cli {

namespace {

constexpr std::array<std::string_view, 10> kInterfaceLanguages = {"en", "zh-Hans", "zh-Hant", "ja", "ko",
                                                                  "es", "fr",      "de",      "it", "pt-BR"};

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The settings file, read tolerantly: missing, unreadable or not an object means
// every setting takes its default.
nlohmann::json readSettings() {
    std::filesystem::path dir;
    const std::string configHome = environment("XDG_CONFIG_HOME");
    if (!configHome.empty() && std::filesystem::path(configHome).is_absolute())
        dir = configHome;
    else if (const std::string home = environment("HOME"); !home.empty())
        dir = std::filesystem::path(home) / ".config";
    else
        return nlohmann::json::object();
    std::ifstream file(dir / "Pellucast" / "settings.json", std::ios::binary);
    if (!file)
        return nlohmann::json::object();
    std::stringstream bytes;
    bytes << file.rdbuf();
    nlohmann::json settings = nlohmann::json::parse(bytes.str(), nullptr, false);
    return settings.is_object() ? settings : nlohmann::json::object();
}

std::optional<std::string> stringSetting(const nlohmann::json& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// The desktop's preferred languages in BCP-47 form: LANGUAGE's list, then the first
// of LC_ALL, LC_MESSAGES and LANG ("de_CH.UTF-8@euro" becomes "de-CH").
std::vector<std::string> preferredLanguages() {
    std::vector<std::string> raw;
    std::stringstream list(environment("LANGUAGE"));
    for (std::string entry; std::getline(list, entry, ':');)
        raw.push_back(entry);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (std::string value = environment(name); !value.empty()) {
            raw.push_back(value);
            break;
        }
    }
    std::vector<std::string> languages;
    for (std::string entry : raw) {
        entry = entry.substr(0, entry.find_first_of(".@"));
        std::replace(entry.begin(), entry.end(), '_', '-');
        if (!entry.empty() && entry != "C" && entry != "POSIX")
            languages.push_back(entry);
    }
    return languages;
}

bool isInterfaceLanguage(std::string_view code) {
    return std::find(kInterfaceLanguages.begin(), kInterfaceLanguages.end(), code) !=
           kInterfaceLanguages.end();
}

// The interface language as the application resolves "pl.uiLanguage": a known code as
// it is, anything else ("auto", absent) from the preferred languages, else English.
std::string interfaceLanguage(const nlohmann::json& settings) {
    if (auto setting = stringSetting(settings, "pl.uiLanguage"); setting && isInterfaceLanguage(*setting))
        return *setting;
    for (const std::string& entry : preferredLanguages()) {
        if (entry.starts_with("zh")) {
            const bool traditional =
                entry.find("Hant") != std::string::npos || entry.find("-TW") != std::string::npos ||
                entry.find("-HK") != std::string::npos || entry.find("-MO") != std::string::npos;
            return traditional ? "zh-Hant" : "zh-Hans";
        }
        if (entry.starts_with("pt"))
            return "pt-BR";
        if (const std::string base = entry.substr(0, entry.find('-')); isInterfaceLanguage(base))
            return base;
    }
    return "en";
}

OptimizationWindow windowArgument(const Arguments& a, const nlohmann::json& settings) {
    if (auto raw = a.value("window")) {
        if (auto window = OptimizationWindow::fromRawValue(*raw))
            return *window;
        std::string known;
        for (OptimizationWindow w : OptimizationWindow::allCases())
            known += (known.empty() ? "" : ", ") + std::string(w.rawValue());
        throw UsageError("unknown window '" + *raw + "' (one of: " + known + ")");
    }
    if (auto stored = stringSetting(settings, "pl.optimizationWindow"))
        if (auto window = OptimizationWindow::fromRawValue(*stored))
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

// The user's store, opened like the application's, on a loop run by this thread so
// that whatever it publishes is assigned before the command returns.
struct OpenStore {
    std::shared_ptr<EventLoop> loop;
    std::shared_ptr<CorpusStore> store;
};

std::optional<OpenStore> openUserStore(Io& io) {
    auto loop = std::make_shared<EventLoop>();
    std::string error;
    auto store = CorpusStore::createForUserDataFolder(loop, Clock::system(), &error);
    if (!store) {
        io.err << "pellucast: " << (error.empty() ? "cannot open the corpus folder" : error) << "\n";
        return std::nullopt;
    }
    return OpenStore{loop, store};
}

} // namespace

int runPrompt(std::span<const std::string> args, Io& io) {
    Arguments a(args, {"window", "lang", "label"}, {"mark"});
    a.expectPositionals(0, 0, "");
    const nlohmann::json settings = readSettings();
    const OptimizationWindow window = windowArgument(a, settings);
    const std::string lang = a.value("lang").value_or(interfaceLanguage(settings));

    auto open = openUserStore(io);
    if (!open)
        return kExitFailure;
    const std::string prompt = open->store->buildOptimizationPrompt(
        window, a.flag("mark"), lang, a.value("label"), open->store->clock()->now());
    open->loop->processPending();
    io.out << prompt << "\n";
    return kExitOk;
}

int runSample(std::span<const std::string> args, Io& io) {
    Arguments a(args, {"window", "max"}, {});
    a.expectPositionals(0, 0, "");
    const OptimizationWindow window = windowArgument(a, readSettings());
    const std::size_t maxLines = countArgument(a, "max", 250);

    auto open = openUserStore(io);
    if (!open)
        return kExitFailure;
    const RawUtteranceSample sample =
        open->store->extractRawUtterances(window, maxLines, open->store->clock()->now());
    io.out << sample.description << "\n";
    for (const std::string& line : sample.lines)
        io.out << line << "\n";
    return kExitOk;
}

} // namespace pellucast::cli
