#pragma once

// Agents start `pellucast mcp` with few environment variables (often no LANG and no
// XDG_* folders), yet it must work on the folder the application uses. Before the
// profile is resolved, the variables that decide it are taken from the running
// application when one answers on its socket, else from the system's locale settings
// when this process has no language; the profile is then resolved by the one rule the
// application follows.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellucast::mcp {

/// The variables that decide the profile and its folder.
inline constexpr const char* kProfileVariables[] = {"LANGUAGE", "LC_ALL",          "LC_MESSAGES",
                                                    "LANG",     "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

/// A NUL-separated environment block (as /proc/PID/environ holds it) as a map.
std::map<std::string, std::string> parseEnvironBlock(std::string_view block);
/// The LANG/LANGUAGE/LC_* assignments of a locale.conf or /etc/default/locale file
/// (comments, blank lines, quotes and `export` allowed).
std::map<std::string, std::string> parseLocaleConf(std::string_view text);

/// Sets this process's profile variables as described above. Returns, in words, where
/// they came from. Call before anything reads the locale or the settings.
std::string adoptApplicationEnvironment();

} // namespace pellucast::mcp
