#include "cli/Cli.h"
#include "cli/CommandDocs.h"

#include "desktop/DesktopApplication.h"
#include "desktop/ApplicationWindows.h"

#include "pellucast/store/CorpusStore.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using pellucast::cli::Io;

struct Command {
    pellucast::cli::CommandDoc doc;
    int (*run)(std::span<const std::string>, Io&);
};

int remote(std::string_view name, std::span<const std::string> args, Io& io) {
    return pellucast::cli::runRemote(name, args, io);
}

// One row per subcommand; `--help`, the manual page and the shell completions are
// generated from this table.
const Command kCommands[] = {
    {{"clean", "clean [--profile RAW] [--negative FILE] [--positive FILE] [--disabled] [--json] TEXT|-",
      "Print TEXT (or standard input with -) cleaned by the active profile's rules, or by the given "
      "profile or rule files."},
     pellucast::cli::runClean},
    {{"profile", "profile LOCALE_ID", "Print the cleaning profile a locale identifier maps to."},
     pellucast::cli::runProfile},
    {{"status", "status [--json]",
      "Show the active profile, its folder, the raw log's counts, the rule version and the saved versions."},
     pellucast::cli::runStatus},
    {{"append", "append TEXT|-", "Log one utterance with the current time, as a dictation would."},
     pellucast::cli::runAppend},
    {{"undo", "undo", "Restore the newest saved version of the rules."}, pellucast::cli::runUndo},
    {{"watch", "watch [--json]",
      "Watch the corpus folder and print a line whenever a rule edit is accepted, versioned or rejected."},
     pellucast::cli::runWatch},
    {{"check", "check", "List what the readers of the two rule files drop or replace with a default."},
     pellucast::cli::runCheck},
    {{"mcp", "mcp",
      "Serve checked rule edits to an AI agent over the Model Context Protocol (JSON-RPC on standard "
      "input and output)."},
     pellucast::cli::runMcp},
    {{"transcribe", "transcribe [--locale ID] [--engine auto|moonshine|pocketsphinx] [--clean] FILE.wav",
      "Print what the speech engine hears in a sound file, recognised on this computer."},
     pellucast::cli::runTranscribe},
    {{"prompt",
      "prompt [--window sinceLastOptimize|last30Days|last180Days|allRecent] [--lang CODE] [--label TEXT] "
      "[--mark]",
      "Print the prompt that lets a file-capable AI agent improve the rules from the raw log."},
     pellucast::cli::runPrompt},
    {{"sample", "sample [--window WINDOW] [--max N]", "Show which lines of the raw log a window covers."},
     pellucast::cli::runSample},
    {{"settings", "settings [--json] [KEY [VALUE]]",
      "List the preferences, print one, or assign one as the settings window would."},
     pellucast::cli::runSettings},
    {{"models",
      "models list | install LOCALE [--accept-license] | remove LOCALE | import LOCALE ARCHIVE|FOLDER",
      "List, install, remove or import the voice packs of other speech languages."},
     pellucast::cli::runModels},
    {{"toggle", "toggle", "Start a dictation in the running application, or end the running one."},
     [](auto a, Io& io) { return remote("toggle", a, io); }},
    {{"begin", "begin", "Start a dictation in the running application."},
     [](auto a, Io& io) { return remote("begin", a, io); }},
    {{"end", "end", "End the running dictation; its text goes to the application in front."},
     [](auto a, Io& io) { return remote("end", a, io); }},
    {{"cancel", "cancel", "Drop the running dictation: nothing is pasted or logged."},
     [](auto a, Io& io) { return remote("cancel", a, io); }},
    {{"last", "last [--copy]",
      "Print the newest dictation of the running application, or with --copy put it on the clipboard."},
     pellucast::cli::runLast},
    {{"doctor", "doctor", "Report which keyboard, paste and speech backends serve this desktop, and why."},
     pellucast::cli::runDoctor},
};

std::vector<pellucast::cli::CommandDoc> commandDocs() {
    std::vector<pellucast::cli::CommandDoc> docs;
    for (const Command& c : kCommands)
        docs.push_back(c.doc);
    return docs;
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
        pellucast::cli::writeHelp(std::cout, commandDocs());
        return pellucast::cli::kExitOk;
    }
    if (args[0] == "--version") {
        std::cout << "pellucast " << PELLUCAST_VERSION_STRING << "\n";
        return pellucast::cli::kExitOk;
    }
    // For the build, which installs what these print; not offered in `--help`.
    if (args[0] == "--help-man") {
        pellucast::cli::writeManPage(std::cout, commandDocs(), PELLUCAST_VERSION_STRING);
        return pellucast::cli::kExitOk;
    }
    if (args[0] == "--completion") {
        if (args.size() == 2 && pellucast::cli::writeCompletion(std::cout, args[1], commandDocs()))
            return pellucast::cli::kExitOk;
        std::cerr << "usage: pellucast --completion bash|zsh|fish\n";
        return pellucast::cli::kExitUsage;
    }
    // Internal, not in the help: the child process of `models import`.
    if (args[0] == pellucast::cli::kModelCheckCommand)
        return pellucast::cli::runModelCheck(std::span<const std::string>(args).subspan(1), io);
    for (const Command& c : kCommands) {
        if (args[0] != c.doc.name)
            continue;
        try {
            return c.run(std::span<const std::string>(args).subspan(1), io);
        } catch (const pellucast::cli::UsageError& e) {
            std::cerr << "pellucast " << c.doc.name << ": " << e.what() << "\n"
                      << "usage: pellucast " << c.doc.synopsis << "\n";
            return pellucast::cli::kExitUsage;
        }
    }
    std::cerr << "pellucast: unknown command '" << args[0] << "'\n";
    pellucast::cli::writeHelp(std::cerr, commandDocs());
    return pellucast::cli::kExitUsage;
}
