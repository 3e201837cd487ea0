#include "cli/CommandDocs.h"

#include <algorithm>
#include <cctype>
#include <ostream>

namespace pellucast::cli {

namespace {

// Splits a synopsis into tokens with the bracket depth at which each starts;
// "|" separates like a space.
struct Token {
    std::string text;
    int depth;
};

std::vector<Token> tokenize(std::string_view synopsis) {
    std::vector<Token> tokens;
    int depth = 0;
    std::string current;
    int currentDepth = 0;
    auto flush = [&] {
        if (!current.empty())
            tokens.push_back({current, currentDepth});
        current.clear();
    };
    for (char c : synopsis) {
        if (c == '[' || c == ']' || c == ' ' || c == '|') {
            flush();
            depth += c == '[' ? 1 : c == ']' ? -1 : 0;
            continue;
        }
        if (current.empty())
            currentDepth = depth;
        current += c;
    }
    flush();
    return tokens;
}

void addOnce(std::vector<std::string>& list, std::string item) {
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : " ") + item;
    return text;
}

// roff: a backslash starts an escape, "-" should be a minus in options, and a line
// starting with "." or "'" would be a request.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

// Inside single quotes in the three shells.
std::string singleQuoted(std::string_view text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void writeBash(std::ostream& out, std::span<const CommandDoc> commands) {
    std::vector<std::string> names;
    for (const CommandDoc& c : commands)
        names.emplace_back(c.name);
    out << "# bash completion for pellucast -*- shell-script -*-\n"
           "_pellucast() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
           "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           "    COMPREPLY=($(compgen -W "
        << singleQuoted(joined(names) + " --help --version")
        << " -- \"$cur\"))\n"
           "    return\n"
           "  fi\n"
           "  local options='' words=''\n"
           "  case ${COMP_WORDS[1]} in\n";
    for (const CommandDoc& c : commands) {
        const auto options = optionsOf(c.synopsis);
        const auto words = wordsOf(c.synopsis);
        if (options.empty() && words.empty())
            continue;
        out << "    " << c.name << ") options=" << singleQuoted(joined(options))
            << " words=" << singleQuoted(joined(words)) << " ;;\n";
    }
    out << "  esac\n"
           "  if [[ $cur == -* ]]; then\n"
           "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "  elif [ \"$COMP_CWORD\" -eq 2 ] && [ -n \"$words\" ]; then\n"
           "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "  fi\n"
           "}\n"
           "# Anything else is a text, a file or a locale: bash's own file names then.\n"
           "complete -o default -F _pellucast pellucast\n";
}

void writeZsh(std::ostream& out, std::span<const CommandDoc> commands) {
    out << "#compdef pellucast\n"
           "_pellucast() {\n"
           "  local -a commands\n"
           "  commands=(\n";
    for (const CommandDoc& c : commands) {
        std::string entry = std::string(c.name) + ":";
        for (char ch : c.summary)
            entry += ch == ':' ? std::string("\\:") : std::string(1, ch);
        out << "    " << singleQuoted(entry) << "\n";
    }
    out << "  )\n"
           "  if (( CURRENT == 2 )); then\n"
           "    _describe -t commands 'pellucast command' commands\n"
           "    compadd -- --help --version\n"
           "    return\n"
           "  fi\n"
           "  local -a options fixed\n"
           "  case $words[2] in\n";
    for (const CommandDoc& c : commands) {
        const auto options = optionsOf(c.synopsis);
        const auto words = wordsOf(c.synopsis);
        if (options.empty() && words.empty())
            continue;
        out << "    " << c.name << ") options=(" << joined(options) << ") fixed=(" << joined(words)
            << ") ;;\n";
    }
    out << "  esac\n"
           "  if [[ $PREFIX == -* ]]; then\n"
           "    compadd -- $options\n"
           "  elif (( CURRENT == 3 && $#fixed )); then\n"
           "    compadd -- $fixed\n"
           "  else\n"
           "    _files\n"
           "  fi\n"
           "}\n"
           "_pellucast \"$@\"\n";
}

void writeFish(std::ostream& out, std::span<const CommandDoc> commands) {
    out << "# fish completion for pellucast\n"
           "complete -c pellucast -n __fish_use_subcommand -f -l help -d 'Show the commands'\n"
           "complete -c pellucast -n __fish_use_subcommand -f -l version -d 'Show the version'\n";
    for (const CommandDoc& c : commands) {
        out << "complete -c pellucast -n __fish_use_subcommand -f -a " << c.name << " -d "
            << singleQuoted(c.summary) << "\n";
        const std::string when = singleQuoted("__fish_seen_subcommand_from " + std::string(c.name));
        for (const std::string& option : optionsOf(c.synopsis))
            out << "complete -c pellucast -n " << when << " -l " << option.substr(2) << "\n";
        if (const auto words = wordsOf(c.synopsis); !words.empty())
            out << "complete -c pellucast -n " << when << " -f -a " << singleQuoted(joined(words)) << "\n";
    }
}

} // namespace

std::vector<std::string> optionsOf(std::string_view synopsis) {
    std::vector<std::string> options;
    for (const Token& token : tokenize(synopsis))
        if (token.text.size() > 2 && token.text.starts_with("--"))
            addOnce(options, token.text);
    return options;
}

std::vector<std::string> wordsOf(std::string_view synopsis) {
    std::vector<std::string> words;
    const auto tokens = tokenize(synopsis);
    // The first token is the command's own name.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& text = tokens[i].text;
        const bool lowercaseWord =
            std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::islower(c) != 0; });
        if (tokens[i].depth == 0 && lowercaseWord)
            addOnce(words, text);
    }
    return words;
}

void writeHelp(std::ostream& out, std::span<const CommandDoc> commands) {
    out << "Pellucast — local voice input with self-improving cleaning rules.\n\n"
           "Usage:\n"
           "  pellucast                 start the tray application\n";
    for (const CommandDoc& c : commands)
        out << "  pellucast " << c.synopsis << "\n";
    out << "  pellucast --help\n"
           "  pellucast --version\n";
}

void writeManPage(std::ostream& out, std::span<const CommandDoc> commands, std::string_view version) {
    out << ".TH PELLUCAST 1 \"\" \"pellucast " << roff(version) << "\" \"User Commands\"\n"
        << ".nh\n.ad l\n"
        << ".SH NAME\n"
           "pellucast \\- local voice input with self\\-improving cleaning rules\n"
           ".SH SYNOPSIS\n"
           ".B pellucast\n"
           ".br\n";
    for (const CommandDoc& c : commands)
        out << ".B pellucast\n" << roff(c.synopsis) << "\n.br\n";
    out << ".B pellucast \\-\\-help\n"
           ".br\n"
           ".B pellucast \\-\\-version\n"
           ".SH DESCRIPTION\n"
           "Without a command, Pellucast starts the desktop application: hold the voice "
           "shortcut, speak and release, and the cleaned text lands in the application in front. "
           "Speech is recognised on your own processor; no audio is stored and nothing leaves "
           "the machine. Every dictation is logged as plain text per language, next to two JSON "
           "rule files that an AI agent can improve.\n"
           ".SH COMMANDS\n";
    for (const CommandDoc& c : commands)
        out << ".TP\n.B " << roff(c.name) << "\n" << roff(c.summary) << "\n";
    out << ".SH EXIT STATUS\n"
           "0 on success, 1 when a command could not do its work (it says why), 2 when the "
           "command line is wrong.\n"
           ".SH FILES\n"
           ".TP\n.I ~/.local/share/Pellucast/corpus/\n"
           "The raw log and the rule files of each language profile (below "
           ".BR $XDG_DATA_HOME ).\n"
           ".TP\n.I ~/.config/Pellucast/settings.json\n"
           "The preferences (below\n.BR $XDG_CONFIG_HOME ).\n"
           ".TP\n.I /usr/share/pellucast/speech/\n"
           "The English speech models and the sherpa\\-onnx runtime.\n";
}

bool writeCompletion(std::ostream& out, std::string_view shell, std::span<const CommandDoc> commands) {
    if (shell == "bash")
        writeBash(out, commands);
    else if (shell == "zsh")
        writeZsh(out, commands);
    else if (shell == "fish")
        writeFish(out, commands);
    else
        return false;
    return true;
}

} // namespace pellucast::cli
