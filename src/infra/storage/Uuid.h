#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantry {

// A new random UUID as 36 upper-case characters with hyphens.
std::string makeUuid();

// The upper-case form of a UUID text in 8-4-4-4-12 hexadecimal form (either case), or
// nothing when the text is not one.
std::optional<std::string> canonicalUuid(std::string_view text);

} // namespace vantry
