/*
 * Picks a readable message from an error response body: a non-empty string field of a JSON object,
 * else valid UTF-8 text.
 */
#include "UpstreamErrorMessage.h"

#include "core/Text.h"

#include <nlohmann/json.hpp>

namespace vantry {

std::string extractUpstreamErrorMessage(std::string_view body) {
    // Invalid JSON gives a discarded value instead of throwing, and that value is not an object.
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_object()) {
        // The order decides the winner: {"message":"","detail":"x"} gives "x".
        for (const char* key : {"message", "detail", "error"}) {
            const auto found = json.find(key);
            if (found != json.end() && found->is_string() &&
                !found->get_ref<const std::string&>().empty()) {
                return found->get<std::string>();
            }
        }
    }
    if (!body.empty() && text::isValidUtf8(body)) {
        return std::string(body);
    }
    return "Unknown upstream error";
}

} // namespace vantry
