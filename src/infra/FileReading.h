#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantry {

// Reads a whole regular file onto the end of out, straight into out's storage. Throws
// std::filesystem::filesystem_error when the file cannot be opened or read (directories
// included); out is then left as it was.
void appendFileContents(std::string& out, const std::filesystem::path& file);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFileContents(const std::filesystem::path& file);

} // namespace vantry
