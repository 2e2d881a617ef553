/*
 * Copies the process environment into a map and picks the user's configuration folder from such a
 * map.
 */
#include "infra/config/Environment.h"

#include <string_view>

extern char** environ;

namespace vantry {

Environment processEnvironment() {
    Environment environment;
    // An entry without '=' is skipped, and when a name appears twice the later entry wins because
    // insert_or_assign overwrites.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const auto equals = variable.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        environment.insert_or_assign(std::string(variable.substr(0, equals)),
                                     std::string(variable.substr(equals + 1)));
    }
    return environment;
}

std::filesystem::path configHome(const Environment& environment) {
    // An empty or relative XDG_CONFIG_HOME falls through to HOME, and with no HOME either the
    // result is "/.config".
    if (const auto found = environment.find("XDG_CONFIG_HOME");
        found != environment.end() && std::filesystem::path(found->second).is_absolute()) {
        return found->second;
    }
    const auto home = environment.find("HOME");
    return std::filesystem::path(home != environment.end() ? home->second : "/") / ".config";
}

} // namespace vantry
