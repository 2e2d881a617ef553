#pragma once

#include <string>
#include <vector>

namespace vantry {

// What stands in for a configured key in any text shown or logged.
inline constexpr const char* kRedactionMark = "[redacted]";

// text with every occurrence of each secret replaced by kRedactionMark. Empty secrets are
// ignored; longer secrets are replaced first, so one that contains another goes whole.
std::string redactSecrets(std::string text, std::vector<std::string> secrets);

} // namespace vantry
