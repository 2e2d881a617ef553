#pragma once

#include <optional>
#include <string>

namespace vantry {

// A persistent key-value store of byte values, written through on every assignment.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The bytes stored under key; nothing when the key is missing or holds no byte value.
    virtual std::optional<std::string> data(const std::string& key) const = 0;
    // Stores bytes under key, replacing what was there, and writes them to disk at once.
    virtual void setData(const std::string& key, const std::string& bytes) = 0;
};

} // namespace vantry
