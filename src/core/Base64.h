#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantry::base64 {

// Standard RFC 4648 alphabet with "=" padding and no line breaks.
std::string encode(std::string_view bytes);

// Strict decoding: the length must be a multiple of four, padding may only close the
// text, and any character outside the alphabet (white space included) makes it invalid.
std::optional<std::string> decode(std::string_view text);

} // namespace vantry::base64
