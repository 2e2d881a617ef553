#pragma once

#include <map>
#include <string>

namespace vantry {

// Variables of a process environment, by name.
using Environment = std::map<std::string, std::string>;

// This process's environment, read once by the caller at start-up.
Environment processEnvironment();

} // namespace vantry
