#pragma once

// What the command table says about each subcommand, in the forms a user meets it:
// `--help`, the manual page and the shell completions. All of them are written from
// the one table in main.cpp, so none can name a command or option the others lack.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::cli {

struct CommandDoc {
    std::string_view name;
    /// The command line as `--help` shows it, without the leading "pellucast ".
    std::string_view synopsis;
    /// One sentence for the manual page and the completion menus.
    std::string_view summary;
};

/// The options a synopsis names ("--json"), in order, each once.
std::vector<std::string> optionsOf(std::string_view synopsis);
/// The fixed words a synopsis offers as the first argument (`models list | install …`
/// gives "list", "install", …): lowercase words outside brackets.
std::vector<std::string> wordsOf(std::string_view synopsis);

void writeHelp(std::ostream& out, std::span<const CommandDoc> commands);
/// A manual page in roff (man(7) macros).
void writeManPage(std::ostream& out, std::span<const CommandDoc> commands, std::string_view version);
/// A completion script for "bash", "zsh" or "fish"; false (nothing written) for another shell.
bool writeCompletion(std::ostream& out, std::string_view shell, std::span<const CommandDoc> commands);

} // namespace pellucast::cli
