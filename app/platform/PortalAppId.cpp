#include "platform/PortalAppId.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

namespace pellucast::platform {

namespace {

// The cgroup path of systemd's hierarchy: the unified one ("0::"), unless that is only
// the root of a hybrid setup, where the named v1 hierarchy holds the units.
std::string systemdPath(std::string_view cgroup) {
    std::string unified, named;
    std::istringstream lines{std::string(cgroup)};
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("0::"))
            unified = line.substr(3);
        else if (const auto at = line.find(":name=systemd:"); at != std::string::npos)
            named = line.substr(at + 14);
    }
    return !unified.empty() && unified != "/" ? unified : named;
}

bool isUserManager(const std::string& unit) {
    return unit.starts_with("user@") && unit.ends_with(".service");
}

} // namespace

std::string portalAppIdFromCgroup(std::string_view cgroup) {
    std::vector<std::string> units;
    std::istringstream parts(systemdPath(cgroup));
    for (std::string part; std::getline(parts, part, '/');)
        if (!part.empty())
            units.push_back(part);
    std::string unit;
    for (std::size_t i = 0; i < units.size() && unit.empty(); ++i)
        if (isUserManager(units[i]))
            for (std::size_t j = i + 1; j < units.size() && unit.empty(); ++j)
                if (!units[j].ends_with(".slice"))
                    unit = units[j];
    // xdg-desktop-portal 1.16's pattern (its "\-" written as a plain "-").
    static const std::regex pattern(R"(^app-(?:[[:alnum:]]+-)?(.+?\..+?\..+?)(?:[@-][[:alnum:]]*)?)"
                                    R"((?:-autostart)?(?:\.scope|\.service|\.slice)$)");
    std::smatch match;
    if (unit.empty() || !std::regex_match(unit, match, pattern))
        return {};
    return match[1].str();
}

std::string currentPortalAppId() {
    std::ifstream file("/proc/self/cgroup");
    std::stringstream text;
    text << file.rdbuf();
    return portalAppIdFromCgroup(text.str());
}

} // namespace pellucast::platform
