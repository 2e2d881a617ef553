#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace vantry {

// Reads a whole regular file onto the end of out, straight into out's storage. Throws
// std::filesystem::filesystem_error when the file cannot be opened or read, is not a
// regular file (a directory, a FIFO or a device is refused without waiting on it), or is
// larger than maxBytes (EFBIG); out is then left as it was.
void appendFileContents(std::string& out, const std::filesystem::path& file,
                        std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

// The whole file, or nothing when it cannot be read or is larger than maxBytes.
std::optional<std::string>
readFileContents(const std::filesystem::path& file,
                 std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

} // namespace vantry
