#pragma once

#include <optional>
#include <string>

namespace vantry {

// Where a provider takes its key from at the moment it sends a request, so that a key
// changed while the program runs is used by the next request.
class ApiKeySource {
public:
    virtual ~ApiKeySource() = default;
    // The key to send now; nothing when none is set.
    virtual std::optional<std::string> apiKey() const = 0;
};

} // namespace vantry
