#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace vantry {

// The state of the capture flow: what the tray icon, menu and dashboard show.
enum class AppStatus { idle, recording, transcribing, error };

std::string_view rawValue(AppStatus status);
std::string_view label(AppStatus status);
// Exact, case-sensitive reading of a raw value.
std::optional<AppStatus> appStatusFromRawValue(std::string_view raw);

void to_json(nlohmann::json& json, AppStatus status);
void from_json(const nlohmann::json& json, AppStatus& status);

} // namespace vantry
