#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vantry::detail {

// Reads a string-backed enumeration from JSON through its raw-value parser, throwing the
// decoder's own error for anything but one of its raw values.
template <typename Enum, typename Parser>
Enum enumFromJson(const nlohmann::json& json, Parser parse, std::string_view typeName) {
    if (!json.is_string()) {
        throw nlohmann::json::type_error::create(302, std::string(typeName) + " must be a string",
                                                 &json);
    }
    const std::optional<Enum> value = parse(json.template get_ref<const std::string&>());
    if (!value) {
        throw nlohmann::json::other_error::create(
            501, "unknown " + std::string(typeName) + " value", &json);
    }
    return *value;
}

} // namespace vantry::detail
