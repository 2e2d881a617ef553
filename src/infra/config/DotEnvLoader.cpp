/*
 * Turns a KEY=value file into a map: load reads the file through readFileContents, capped at
 * kMaxFileBytes, and parse splits and trims it line by line. A failed read and text that is not
 * valid UTF-8 both give an empty map, so a caller cannot tell a missing file from a broken one.
 */
#include "infra/config/DotEnvLoader.h"

#include "core/Text.h"
#include "infra/config/FileReading.h"

namespace vantry {

DotEnvLoader::Values DotEnvLoader::load(const std::filesystem::path& file) {
    const std::optional<std::string> contents = readFileContents(file, kMaxFileBytes);
    return contents ? parse(*contents) : Values{};
}

DotEnvLoader::Values
DotEnvLoader::loadDefaultWorkingDirectoryEnv(const std::filesystem::path& workingDirectory) {
    return load(workingDirectory / ".env");
}

DotEnvLoader::Values DotEnvLoader::parse(std::string_view contents) {
    // A single invalid byte anywhere discards the whole file, not just its line.
    if (!text::isValidUtf8(contents)) {
        return {};
    }
    Values values;
    for (const std::string_view rawLine : text::splitLines(contents)) {
        std::string_view line = text::trimmed(rawLine);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Equals signs at the very start are passed over; the key runs up to the next one
        // and the value is everything after it.
        const auto keyStart = line.find_first_not_of('=');
        if (keyStart == std::string_view::npos) {
            continue;
        }
        line.remove_prefix(keyStart);
        const auto equals = line.find('=');
        // A line with no '=' or with nothing after it is skipped, so "A=" sets nothing while "A=
        // x" gives "x".
        if (equals == std::string_view::npos || equals + 1 == line.size()) {
            continue;
        }
        const std::string_view key = text::trimmed(line.substr(0, equals));
        std::string_view value = text::trimmed(line.substr(equals + 1));
        // Only a quote at both ends is removed: "\"x\"" gives x, while a lone leading quote stays
        // in the value.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        // A key repeated later in the file replaces the earlier value.
        values.insert_or_assign(std::string(key), std::string(value));
    }
    return values;
}

} // namespace vantry
