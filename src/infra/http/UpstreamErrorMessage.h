#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantry {

// The longest upstream message kept, in characters; a longer one is cut there and ends
// in "…", so an HTML error page cannot flood the menu, the dashboard or the log.
inline constexpr std::size_t kMaxUpstreamMessageCharacters = 2000;

// The message of a failed backend answer: the first non-empty string among "message",
// "detail" and "error" of a JSON object body, else the body as text, else
// "Unknown upstream error"; at most kMaxUpstreamMessageCharacters long. Each of secrets
// (the configured keys, which a server may echo) is replaced by a redaction mark first, so
// no part of one survives the cut.
std::string extractUpstreamErrorMessage(std::string_view body,
                                        const std::vector<std::string>& secrets = {});

// text cut after maxCharacters code points, with "…" appended when anything was cut.
std::string truncatedText(std::string_view text, std::size_t maxCharacters);

} // namespace vantry
