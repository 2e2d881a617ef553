/*
 * Replaces each non-empty secret in the text with the redaction mark, taking the longest secrets
 * first.
 */
#include "infra/secrets/SecretRedaction.h"

#include <algorithm>

namespace vantry {

std::string redactSecrets(std::string text, std::vector<std::string> secrets) {
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets) {
        if (secret.empty()) {
            continue;
        }
        for (auto found = text.find(secret); found != std::string::npos;
             found = text.find(secret, found + std::char_traits<char>::length(kRedactionMark))) {
            text.replace(found, secret.size(), kRedactionMark);
        }
    }
    return text;
}

} // namespace vantry
