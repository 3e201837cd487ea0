#include "cli/Cli.h"

#include "platform/LocaleId.h"
#include "platform/sherpa/SherpaOnnxRecognizer.h"
#include "platform/voicepacks/VoicePackInstaller.h"
#include "settings/ResourcePaths.h"
#include "settings/SpeechLocaleOption.h"

#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <set>

namespace pellucast::cli {

namespace fs = std::filesystem;
using platform::voicepacks::InstallPaths;
using platform::voicepacks::InstallProgress;
using platform::voicepacks::VoicePack;
using platform::voicepacks::VoicePackCatalogue;
using platform::voicepacks::VoicePackInstaller;

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int) {
    g_interrupted = true;
}

// One of the picker's locales ("es", "es_mx", "es-MX"), else any locale identifier.
std::optional<std::string> localeArgument(const std::string& text) {
    if (auto option = SpeechLocaleOption::parse(text))
        return std::string(option->id());
    auto parts = platform::parseLocale(text);
    if (!parts || parts->region.empty())
        return std::nullopt;
    return parts->canonical();
}

std::string describeAvailable(const VoicePack& pack) {
    const auto& download = pack.downloads.front();
    std::string out = "available: " + pack.name + ", " + platform::voicepacks::formatSize(pack.downloadSize()) +
                      " from " + (download.source.empty() ? download.url : download.source) + ", licence " +
                      pack.license.name + " <" + pack.license.url + ">";
    if (pack.license.mustAccept)
        out += " (must be accepted)";
    return out;
}

int listModels(const VoicePackInstaller& installer, Io& io) {
    std::vector<std::string> locales;
    for (SpeechLocaleOption option : SpeechLocaleOption::allCases())
        locales.emplace_back(option.id());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(installer.paths().modelRoot, ec))
        if (auto parts = platform::parseLocale(entry.path().filename().string());
            parts && parts->canonical() == entry.path().filename().string() &&
            std::find(locales.begin(), locales.end(), parts->canonical()) == locales.end())
            locales.push_back(parts->canonical());
    const bool englishAssets = !installer.paths().speechAssets.empty();
    for (const std::string& locale : locales) {
        std::string state;
        if (auto model = installer.installed(locale)) {
            const VoicePack* pack = installer.catalogue().packNamed(model->packId);
            state = pack ? "installed: " + pack->name
                         : "installed: a " + (model->family.empty() ? std::string("model") : model->family) +
                               " model of your own";
            // The same verdict as the settings and the indicator: installed is not usable.
            if (auto bad = installer.unusable(locale))
                state += ", but not usable: " + bad->localizedDescription;
        } else if (englishAssets && (locale == "en-US" || locale == "en-GB")) {
            state = "installed: Moonshine (the English speech assets)";
        } else if (const VoicePack* pack = installer.catalogue().packFor(locale)) {
            state = describeAvailable(*pack);
        } else {
            state = "none";
        }
        io.out << locale << "  " << state << "\n";
    }
    return kExitOk;
}

int installModels(VoicePackInstaller& installer, const std::string& locale, bool accept, Io& io) {
    const VoicePack* pack = installer.catalogue().packFor(locale);
    if (!pack) {
        io.err << "pellucast models: no voice pack in the catalogue serves " << locale
               << " (pellucast models import " << locale << " FOLDER installs a model of your own)\n";
        return kExitFailure;
    }
    if (pack->license.mustAccept && !accept) {
        io.err << "pellucast models: \"" << pack->name << "\" (" << platform::voicepacks::formatSize(pack->downloadSize())
               << ") is under the " << pack->license.name << ":\n  " << pack->license.url
               << "\nRead it, then run again with --accept-license to accept it. Nothing was downloaded.\n";
        return kExitFailure;
    }
    io.err << "Installing \"" << pack->name << "\" for " << pack->localeList() << " ("
           << platform::voicepacks::formatSize(pack->downloadSize()) << ", licence " << pack->license.name << ")\n";

    // Ctrl+C cancels cleanly: the installer removes what it started.
    g_interrupted = false;
    auto previousInt = std::signal(SIGINT, onInterrupt);
    auto previousTerm = std::signal(SIGTERM, onInterrupt);
    int lastTenth = -1;
    auto error = installer.install(
        locale, accept,
        [&](const InstallProgress& p) {
            const int tenth = static_cast<int>(p.fraction() * 10);
            if (p.stage == InstallProgress::Stage::downloading && tenth != lastTenth) {
                lastTenth = tenth;
                io.err << "Downloading " << static_cast<int>(p.fraction() * 100) << " %\n";
            }
        },
        &g_interrupted);
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    if (error) {
        io.err << "pellucast models: " << error->localizedDescription << "\n";
        return kExitFailure;
    }
    io.out << "Installed \"" << pack->name << "\" for " << pack->localeList() << "\n";
    return kExitOk;
}

// sherpa-onnx ends the whole process (_Exit) on some malformed models instead of
// returning an error. A candidate model is therefore loaded by a child: this same program
// (never a path from the environment or a shell), started with the hidden check command
// and the folder as its only argument. Whatever the child does, only its verdict comes
// back; its last line on stderr is the reason.
constexpr int kModelCheckTimeoutMs = 180'000;

std::optional<platform::Error> loadInChild(const fs::path& folder) {
    using platform::voicepacks::kErrorDomain;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return platform::Error{kErrorDomain, 1,
                               "cannot find this program to load the model: " + ec.message()};
    QProcess child;
    child.setProgram(QString::fromStdString(self.string()));
    child.setArguments({QString::fromUtf8(kModelCheckCommand), QString::fromStdString(folder.string())});
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start();
    if (!child.waitForStarted(10'000))
        return platform::Error{kErrorDomain, 1,
                               "cannot start the model check: " + child.errorString().toStdString()};
    if (!child.waitForFinished(kModelCheckTimeoutMs)) {
        child.kill();
        child.waitForFinished(5'000);
        return platform::Error{kErrorDomain, 1,
                               "loading it took longer than " + std::to_string(kModelCheckTimeoutMs / 1000) +
                                   " s"};
    }
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
        return std::nullopt;
    const QStringList lines =
        QString::fromLocal8Bit(child.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const std::string last = lines.isEmpty() ? std::string() : lines.back().trimmed().toStdString();
    if (child.exitStatus() == QProcess::CrashExit)
        return platform::Error{kErrorDomain, 1,
                               "the speech runtime crashed while loading it" +
                                   (last.empty() ? "" : ": " + last)};
    if (last.empty())
        return platform::Error{kErrorDomain, 1,
                               "the speech runtime gave up while loading it (exit status " +
                                   std::to_string(child.exitCode()) + ")"};
    return platform::Error{kErrorDomain, 1, last};
}

} // namespace

int runModelCheck(std::span<const std::string> args, Io& io) {
    if (args.size() != 1) {
        io.err << "pellucast: the model check takes one FOLDER\n";
        return kExitUsage;
    }
    auto paths = InstallPaths::forUser();
    if (auto error =
            platform::voicepacks::loadModelFolder(paths ? paths->speechAssets : fs::path(), args[0])) {
        io.err << error->localizedDescription << "\n";
        return kExitFailure;
    }
    return kExitOk;
}

int runModels(std::span<const std::string> args, Io& io) {
    Arguments a(args, {}, {"accept-license"});
    const auto& positionals = a.positionals();
    if (positionals.empty())
        throw UsageError("name what to do: list, install, remove or import");
    const std::string& verb = positionals.front();
    auto expect = [&](std::size_t count, const char* what) {
        if (positionals.size() != count + 1)
            throw UsageError(std::string("models ") + verb + " takes " + what);
    };
    if (a.flag("accept-license") && verb != "install")
        throw UsageError("--accept-license goes with install");

    auto paths = InstallPaths::forUser();
    if (!paths) {
        io.err << "pellucast models: neither XDG_DATA_HOME nor HOME names a folder for the models\n";
        return kExitFailure;
    }
    std::string catalogueError;
    auto catalogue = VoicePackCatalogue::loadDefault(resourceDirectory().toStdString(), &catalogueError);
    if (!catalogueError.empty())
        io.err << "pellucast models: " << catalogueError << "\n";

    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "pellucast";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    VoicePackInstaller installer(std::move(catalogue), *paths);

    if (verb == "list") {
        expect(0, "no more arguments");
        return listModels(installer, io);
    }
    if (verb != "install" && verb != "remove" && verb != "import")
        throw UsageError("unknown action '" + verb + "' (choose list, install, remove or import)");
    if (positionals.size() < 2)
        throw UsageError("models " + verb + " needs a LOCALE");
    const auto locale = localeArgument(positionals[1]);
    if (!locale) {
        io.err << "pellucast models: '" << positionals[1] << "' is not a locale such as es-ES\n";
        return kExitUsage;
    }
    if (verb == "install") {
        expect(1, "a LOCALE");
        return installModels(installer, *locale, a.flag("accept-license"), io);
    }
    if (verb == "remove") {
        expect(1, "a LOCALE");
        std::vector<std::string> removed;
        if (auto error = installer.remove(*locale, &removed)) {
            io.err << "pellucast models: " << error->localizedDescription << "\n";
            return kExitFailure;
        }
        std::string list;
        for (const std::string& l : removed)
            list += (list.empty() ? "" : ", ") + l;
        io.out << "Removed the speech model of " << list << "\n";
        return kExitOk;
    }
    expect(2, "a LOCALE and an ARCHIVE or FOLDER");
    const fs::path source = fs::absolute(positionals[2]);
    auto error = installer.importModel(*locale, source, loadInChild);
    if (error) {
        io.err << "pellucast models: " << error->localizedDescription << "\n";
        return kExitFailure;
    }
    io.out << "Imported " << source.string() << " for " << *locale << "\n";
    return kExitOk;
}

} // namespace pellucast::cli
