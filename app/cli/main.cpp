#include "cli/Cli.h"

#include "dictation/DesktopApplication.h"
#include "windows/ApplicationWindows.h"

#include "pellucast/store/CorpusStore.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using pellucast::cli::Io;

struct Command {
    std::string_view name;
    std::string_view synopsis;
    int (*run)(std::span<const std::string>, Io&);
};

// One row per subcommand; the help text is generated from this table.
const Command kCommands[] = {
    {"clean", "clean [--profile RAW] [--negative FILE] [--positive FILE] [--disabled] [--json] TEXT|-",
     pellucast::cli::runClean},
    {"profile", "profile LOCALE_ID", pellucast::cli::runProfile},
    {"status", "status [--json]", pellucast::cli::runStatus},
    {"append", "append TEXT|-", pellucast::cli::runAppend},
    {"undo", "undo", pellucast::cli::runUndo},
    {"watch", "watch [--json]", pellucast::cli::runWatch},
    {"check", "check", pellucast::cli::runCheck},
    {"mcp", "mcp", pellucast::cli::runMcp},
    {"transcribe", "transcribe [--locale ID] [--engine auto|moonshine|pocketsphinx] [--clean] FILE.wav",
     pellucast::cli::runTranscribe},
    {"prompt",
     "prompt [--window sinceLastOptimize|last30Days|last180Days|allRecent] [--lang CODE] [--label TEXT] "
     "[--mark]",
     pellucast::cli::runPrompt},
    {"sample", "sample [--window WINDOW] [--max N]", pellucast::cli::runSample},
    {"settings", "settings [--json] [KEY [VALUE]]", pellucast::cli::runSettings},
    {"models", "models list | install LOCALE [--accept-license] | remove LOCALE | import LOCALE ARCHIVE|FOLDER",
     pellucast::cli::runModels},
    {"toggle", "toggle", [](auto a, Io& io) { return pellucast::cli::runRemote("toggle", a, io); }},
    {"begin", "begin", [](auto a, Io& io) { return pellucast::cli::runRemote("begin", a, io); }},
    {"end", "end", [](auto a, Io& io) { return pellucast::cli::runRemote("end", a, io); }},
    {"cancel", "cancel", [](auto a, Io& io) { return pellucast::cli::runRemote("cancel", a, io); }},
    {"doctor", "doctor", pellucast::cli::runDoctor},
};

void printHelp(std::ostream& out) {
    out << "Pellucast — local voice input with self-improving cleaning rules.\n\n"
           "Usage:\n"
           "  pellucast                 start the tray application\n";
    for (const Command& c : kCommands)
        out << "  pellucast " << c.synopsis << "\n";
    out << "  pellucast --help\n";
}

} // namespace

int main(int argc, char** argv) {
    // The shared corpus store goes before static destruction begins, whichever way main returns.
    struct ReleaseSharedStore {
        ~ReleaseSharedStore() { pellucast::CorpusStore::releaseShared(); }
    } releaseSharedStore;
    std::vector<std::string> args(argv + 1, argv + argc);
    Io io{std::cin, std::cout, std::cerr};
    if (args.empty())
        return pellucast::runDesktopApplication(argc, argv, pellucast::connectApplicationWindows);
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        return pellucast::cli::kExitOk;
    }
    // Internal, not in the help: the child process of `models import`.
    if (args[0] == pellucast::cli::kModelCheckCommand)
        return pellucast::cli::runModelCheck(std::span<const std::string>(args).subspan(1), io);
    for (const Command& c : kCommands) {
        if (args[0] != c.name)
            continue;
        try {
            return c.run(std::span<const std::string>(args).subspan(1), io);
        } catch (const pellucast::cli::UsageError& e) {
            std::cerr << "pellucast " << c.name << ": " << e.what() << "\n"
                      << "usage: pellucast " << c.synopsis << "\n";
            return pellucast::cli::kExitUsage;
        }
    }
    std::cerr << "pellucast: unknown command '" << args[0] << "'\n";
    printHelp(std::cerr);
    return pellucast::cli::kExitUsage;
}
