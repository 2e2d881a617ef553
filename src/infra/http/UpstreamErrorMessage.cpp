/*
 * Turns a failed backend answer's body into a short, readable message with the given secrets
 * redacted. It prefers a JSON string field and falls back to the raw body. truncatedText performs
 * the character-count cut that both paths use.
 */
#include "infra/http/UpstreamErrorMessage.h"

#include "core/Text.h"
#include "infra/secrets/SecretRedaction.h"

#include <nlohmann/json.hpp>

namespace vantry {

std::string truncatedText(std::string_view text, std::size_t maxCharacters) {
    std::size_t offset = 0;
    // Counts code points by stepping over each decoded sequence's byte length, so the cut never
    // splits a multibyte character. For example, with maxCharacters 2, "aéb" keeps "aé" (3 bytes)
    // and gains "…".
    for (std::size_t count = 0; offset < text.size(); ++count) {
        if (count == maxCharacters) {
            return std::string(text.substr(0, offset)) + "\u2026";
        }
        offset += text::decodeAt(text, offset).length;
    }
    return std::string(text);
}

std::string extractUpstreamErrorMessage(std::string_view body,
                                        const std::vector<std::string>& secrets) {
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_object()) {
        for (const char* key : {"message", "detail", "error"}) {
            const auto found = json.find(key);
            if (found != json.end() && found->is_string() &&
                !found->get_ref<const std::string&>().empty()) {
                return truncatedText(redactSecrets(found->get<std::string>(), secrets),
                                     kMaxUpstreamMessageCharacters);
            }
        }
    }
    if (!body.empty() && text::isValidUtf8(body)) {
        return truncatedText(redactSecrets(std::string(body), secrets),
                             kMaxUpstreamMessageCharacters);
    }
    return "Unknown upstream error";
}

} // namespace vantry
