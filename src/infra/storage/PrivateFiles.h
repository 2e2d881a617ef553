#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantry {

// Creates the folder and any missing parents, and makes the folder itself 0700 when it is
// a real directory of this user. A symbolic link in its place is used as it is and never
// has its target's mode changed. Returns an error text when the folder cannot be made.
std::optional<std::string> makePrivateFolder(const std::filesystem::path& folder);

// Opens a regular file for writing with the given extra flags (O_APPEND, O_TRUNC, ...),
// creating it 0600. A symbolic link, FIFO or device in its place is refused (never opened
// for writing, never waited on), and an existing file is made 0600. -1 with errno set on
// failure.
int openPrivateFile(const std::filesystem::path& file, int flags);

} // namespace vantry
