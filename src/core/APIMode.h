#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace vantry {

// The user's choice of speech-to-text backend.
enum class APIMode { bringYourOwnElevenLabsKey, proxy };

inline constexpr std::array<APIMode, 2> kAllAPIModes{APIMode::bringYourOwnElevenLabsKey,
                                                     APIMode::proxy};

std::string_view rawValue(APIMode mode);
// The identity the backend picker keys its rows on: the raw value.
inline std::string_view id(APIMode mode) {
    return rawValue(mode);
}
std::string_view label(APIMode mode);
std::optional<APIMode> apiModeFromRawValue(std::string_view raw);

// Persisted as the raw value; reading any other value throws nlohmann::json::exception.
void to_json(nlohmann::json& json, APIMode mode);
void from_json(const nlohmann::json& json, APIMode& mode);

} // namespace vantry
