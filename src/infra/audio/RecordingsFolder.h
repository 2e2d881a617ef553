#pragma once

#include "infra/config/Environment.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vantry {

// The private per-user folder for recordings in progress: $XDG_RUNTIME_DIR/Vantry, else
// $XDG_CACHE_HOME/Vantry/recordings (normally ~/.cache/Vantry/recordings). Never a name in
// a shared folder such as /tmp, which another user could take first.
std::filesystem::path defaultRecordingsFolder(const Environment& environment);

// Creates the folder 0700 if missing. Returns an error text when it cannot be created, or
// when it exists but is not a directory owned by this user with mode 0700 (someone else
// could read or replace the recordings).
std::optional<std::string> preparePrivateFolder(const std::filesystem::path& folder);

} // namespace vantry
