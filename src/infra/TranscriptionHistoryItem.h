#pragma once

#include <chrono>
#include <nlohmann/json_fwd.hpp>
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

// The upper-case form of a UUID text in 8-4-4-4-12 hexadecimal form (either case), or
// nothing when the text is not one.
std::optional<std::string> canonicalUuid(std::string_view text);
// A new random UUID in canonical form.
std::string makeUuid();

// {"id":…,"text":…,"createdAt":…} in that order.
nlohmann::ordered_json historyItemToJson(const TranscriptionHistoryItem& item);
// Nothing when a member is missing or of the wrong type, or the id is not a UUID.
std::optional<TranscriptionHistoryItem> historyItemFromJson(const nlohmann::json& json);

} // namespace vantry
