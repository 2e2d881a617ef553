/*
 * Converts an APIMode to and from its persisted raw value and gives its display label.
 * apiModeFromRawValue searches kAllAPIModes, so a mode missing from that array never parses, and
 * from_json turns a failed parse into a JSON exception.
 */
#include "APIMode.h"

#include "EnumJson.h"

namespace vantry {

std::string_view rawValue(APIMode mode) {
    switch (mode) {
    case APIMode::bringYourOwnElevenLabsKey:
        return "bringYourOwnElevenLabsKey";
    case APIMode::proxy:
        return "proxy";
    }
    // Reached only for a value outside the enumerators; the text it returns still parses back as
    // the first mode.
    return "bringYourOwnElevenLabsKey";
}

std::string_view label(APIMode mode) {
    switch (mode) {
    case APIMode::bringYourOwnElevenLabsKey:
        return "Bring Your Own ElevenLabs Key";
    case APIMode::proxy:
        return "Use Proxy API";
    }
    return "";
}

std::optional<APIMode> apiModeFromRawValue(std::string_view raw) {
    for (auto mode : kAllAPIModes) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, APIMode mode) {
    json = std::string(rawValue(mode));
}

void from_json(const nlohmann::json& json, APIMode& mode) {
    mode = detail::enumFromJson<APIMode>(json, apiModeFromRawValue, "APIMode");
}

} // namespace vantry
