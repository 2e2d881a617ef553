/*
 * Turns environ into a name-to-value map. Entries without '=' are skipped, and a repeated name
 * keeps its last value.
 */
#include "Environment.h"

#include <string_view>

extern char** environ;

namespace vantry {

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        // Only the first '=' splits the entry, so "A=b=c" maps A to "b=c".
        const auto equals = variable.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        environment.insert_or_assign(std::string(variable.substr(0, equals)),
                                     std::string(variable.substr(equals + 1)));
    }
    return environment;
}

} // namespace vantry
