#pragma once

#include <string>
#include <string_view>

namespace vantry {

// The message of a failed backend answer: the first non-empty string among "message",
// "detail" and "error" of a JSON object body, else the body as text, else
// "Unknown upstream error". Nothing is trimmed or shortened.
std::string extractUpstreamErrorMessage(std::string_view body);

} // namespace vantry
