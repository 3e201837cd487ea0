#include "cli/mcp/ProfileDiscovery.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pellucast::mcp {

namespace {

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return std::move(s).str();
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The process listening on the application's single-instance socket, when it runs as
// this user: the kernel names the peer, so nothing is sent to the application.
std::optional<pid_t> runningApplication() {
    // A runtime folder given is the one to use; the session's default stands in only
    // when none is (an agent that passes few variables).
    const std::string runtime = env("XDG_RUNTIME_DIR");
    const std::string folder = runtime.empty() ? "/run/user/" + std::to_string(getuid()) : runtime;
    for (const std::string& path : {folder + "/pellucast.socket"}) {
        sockaddr_un address{};
        if (path.size() >= sizeof address.sun_path)
            continue;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        std::optional<pid_t> pid;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ucred peer{};
            socklen_t length = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid() &&
                peer.pid > 0)
                pid = peer.pid;
        }
        ::close(fd);
        if (pid)
            return pid;
    }
    return std::nullopt;
}

void assign(const char* name, const std::map<std::string, std::string>& values) {
    if (auto it = values.find(name); it != values.end())
        ::setenv(name, it->second.c_str(), 1);
    else
        ::unsetenv(name);
}

std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::map<std::string, std::string> parseEnvironBlock(std::string_view block) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\0', start);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view entry = block.substr(start, end - start);
        if (auto eq = entry.find('='); eq != std::string_view::npos && eq > 0)
            values.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        start = end + 1;
    }
    return values;
}

std::map<std::string, std::string> parseLocaleConf(std::string_view text) {
    std::map<std::string, std::string> values;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line = line.substr(first);
        if (line.starts_with("export "))
            line = line.substr(7);
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_"))
            values[name] = unquote(value);
    }
    return values;
}

std::string adoptApplicationEnvironment() {
    if (auto pid = runningApplication()) {
        if (auto block = readWholeFile("/proc/" + std::to_string(*pid) + "/environ")) {
            const auto values = parseEnvironBlock(*block);
            for (const char* name : kProfileVariables)
                assign(name, values);
            return "the language and folders of the running application (process " + std::to_string(*pid) +
                   ")";
        }
    }
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        if (!env(name).empty())
            return std::string("this server's environment (") + name + "=" + env(name) +
                   "); the application is not running";
    // Without any language the desktop session's own setting stands in, where a login
    // would have read it from.
    std::vector<std::string> files;
    if (const std::string config = env("XDG_CONFIG_HOME"); !config.empty())
        files.push_back(config + "/locale.conf");
    if (const std::string home = env("HOME"); !home.empty())
        files.push_back(home + "/.config/locale.conf");
    files.insert(files.end(), {"/etc/locale.conf", "/etc/default/locale"});
    for (const auto& file : files) {
        auto text = readWholeFile(file);
        if (!text)
            continue;
        const auto values = parseLocaleConf(*text);
        if (values.empty())
            continue;
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            if (auto it = values.find(name); it != values.end())
                ::setenv(name, it->second.c_str(), 1);
        return "the system language in " + file +
               "; the application is not running and the server was "
               "started without a language";
    }
    return "no language anywhere (the application is not running); the default applies";
}

} // namespace pellucast::mcp
