#pragma once

// The `pellucast` command line: one function per subcommand, sharing a small
// argument parser. Each returns the process exit status.

#include "pellucast/rules/NegativeCorpus.h"
#include "pellucast/rules/PositiveCorpus.h"
#include "pellucast/rules/SpeechLanguageProfile.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast {
class CorpusStore;
class EventLoop;
} // namespace pellucast

namespace pellucast::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; ///< the command could not do its work
inline constexpr int kExitUsage = 2;   ///< the command line itself is wrong

struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

/// Thrown by the parser and commands for a malformed command line; main turns it
/// into a message and exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Options with values (`--name VALUE`), boolean flags (`--name`) and positionals.
class Arguments {
  public:
    /// `valued` and `flags` list the accepted option names, without dashes.
    Arguments(std::span<const std::string> args, std::vector<std::string_view> valued,
              std::vector<std::string_view> flags);

    std::optional<std::string> value(std::string_view name) const;
    bool flag(std::string_view name) const;
    const std::vector<std::string>& positionals() const { return m_positionals; }
    /// Throws UsageError unless there are between min and max positionals.
    void expectPositionals(std::size_t min, std::size_t max, std::string_view what) const;

  private:
    std::vector<std::pair<std::string, std::string>> m_values;
    std::vector<std::string> m_flags;
    std::vector<std::string> m_positionals;
};

/// The shared corpus store on the user's data folder, publishing on a loop that the
/// calling thread runs, so that what it publishes is assigned before a command returns.
struct StoreSession {
    std::shared_ptr<EventLoop> loop;
    std::shared_ptr<CorpusStore> store;
};
/// The store on the active profile (resolved as the application does). None, after
/// printing why, when there is no usable data folder.
std::optional<StoreSession> openStore(Io& io);
/// Prints what keeps the corpus folder from being used, if anything; true then.
bool reportStorageProblem(const StoreSession& session, std::string_view command, Io& io);

/// Reads a whole file; on failure returns none and a message naming the file.
std::optional<std::string> readFile(const std::string& path, std::string& error);
/// Reads standard input to the end.
std::string readAll(std::istream& in);

int runClean(std::span<const std::string> args, Io& io);
int runProfile(std::span<const std::string> args, Io& io);

// Commands on the user's corpus folder (StoreCommands.cpp).
int runStatus(std::span<const std::string> args, Io& io);
int runAppend(std::span<const std::string> args, Io& io);
int runUndo(std::span<const std::string> args, Io& io);
int runWatch(std::span<const std::string> args, Io& io);
int runCheck(std::span<const std::string> args, Io& io);

/// The rules the store cleans with: for the active profile (or when `profile` is none)
/// its published rules, for another profile that profile's files, with its defaults
/// where a file is missing or not valid. None, with a message, when the data folder
/// cannot be used. Warnings about invalid files go to `io.err`.
struct StoredRules {
    SpeechLanguageProfile profile;
    NegativeCorpus negative;
    PositiveCorpus positive;
};
std::optional<StoredRules> loadStoredRules(std::optional<SpeechLanguageProfile> profile, Io& io);
int runTranscribe(std::span<const std::string> args, Io& io);
int runPrompt(std::span<const std::string> args, Io& io);
int runSample(std::span<const std::string> args, Io& io);
/// The rule tools for an AI agent over the Model Context Protocol (mcp/McpCommand.cpp).
int runMcp(std::span<const std::string> args, Io& io);
/// The user's preferences (SettingsCommand.cpp).
int runSettings(std::span<const std::string> args, Io& io);
/// Voice packs: list, install, remove, import (ModelsCommand.cpp).
int runModels(std::span<const std::string> args, Io& io);
/// The hidden command that `models import` runs in a child process: loads the model
/// folder with the speech runtime; status 0 when it loads, else the reason on stderr.
inline constexpr const char* kModelCheckCommand = "__load-model";
int runModelCheck(std::span<const std::string> args, Io& io);
/// A dictation command for the running application (RemoteCommands.cpp).
int runRemote(std::string_view command, std::span<const std::string> args, Io& io);
/// `pellucast last [--copy]`: the running application's newest dictation.
int runLast(std::span<const std::string> args, Io& io);
int runDoctor(std::span<const std::string> args, Io& io);

} // namespace pellucast::cli
