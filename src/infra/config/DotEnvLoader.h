#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vantry {

// Reads KEY=value files. Lines are trimmed; empty lines, lines starting with "#" and lines
// without a value are skipped; a value wrapped in double quotes loses the quotes. Nothing
// else is interpreted: no export prefix, no escapes, no expansion, no inline comments.
class DotEnvLoader final {
public:
    using Values = std::map<std::string, std::string>;

    // Larger files are not read at all: no real configuration comes near it.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    // The file's values; empty when it cannot be read, is not a regular file (a FIFO is
    // never waited on), is larger than kMaxFileBytes or is not valid UTF-8.
    static Values load(const std::filesystem::path& file);
    // The values of ".env" in the given working directory.
    static Values loadDefaultWorkingDirectoryEnv(const std::filesystem::path& workingDirectory);
    // The parsing step alone, for text already in memory.
    static Values parse(std::string_view text);
};

} // namespace vantry
