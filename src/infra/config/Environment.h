#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vantry {

// Variables of a process environment, by name.
using Environment = std::map<std::string, std::string>;

// This process's environment, read once by the caller at start-up.
Environment processEnvironment();

// The user's configuration folder: $XDG_CONFIG_HOME when it is absolute (the XDG rules
// ignore a relative one), else ~/.config.
std::filesystem::path configHome(const Environment& environment);

} // namespace vantry
