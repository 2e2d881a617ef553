#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantry {

// One transcript in the history.
struct TranscriptionHistoryItem {
    // Upper-case canonical UUID text, 36 characters.
    std::string id;
    std::string text;
    std::chrono::system_clock::time_point createdAt;

    friend bool operator==(const TranscriptionHistoryItem&,
                           const TranscriptionHistoryItem&) = default;
};

// Dates are stored as seconds since 2001-01-01T00:00:00Z.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time);
std::chrono::system_clock::time_point dateFromReferenceSeconds(double seconds);

// {"id":…,"text":…,"createdAt":…} in that order.
nlohmann::ordered_json historyItemToJson(const TranscriptionHistoryItem& item);
// Nothing when a member is missing or of the wrong type, or the id is not a UUID.
std::optional<TranscriptionHistoryItem> historyItemFromJson(const nlohmann::json& json);

} // namespace vantry
