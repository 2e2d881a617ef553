/*
 * Converts history items to and from JSON, storing dates as seconds from 2001-01-01 UTC. Parsing
 * checks member types, normalises the id through canonicalUuid, and rejects non-finite or huge
 * dates.
 */
#include "TranscriptionHistoryItem.h"

#include "Uuid.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace vantry {
namespace {

using namespace std::chrono;

// 2001-01-01T00:00:00Z, the reference date of stored history dates.
constexpr sys_seconds kReferenceDate = sys_days{year{2001} / January / 1};

} // namespace

// For example, 2001-01-01T00:01:00.5Z gives 60.5.
double secondsSinceReferenceDate(system_clock::time_point time) {
    return duration<double>(time - kReferenceDate).count();
}

system_clock::time_point dateFromReferenceSeconds(double seconds) {
    // The cast truncates any fraction finer than a system_clock tick.
    return time_point_cast<system_clock::duration>(kReferenceDate + duration<double>(seconds));
}

nlohmann::ordered_json historyItemToJson(const TranscriptionHistoryItem& item) {
    nlohmann::ordered_json json;
    json["id"] = item.id;
    json["text"] = item.text;
    json["createdAt"] = secondsSinceReferenceDate(item.createdAt);
    return json;
}

std::optional<TranscriptionHistoryItem> historyItemFromJson(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto id = json.find("id");
    const auto text = json.find("text");
    const auto createdAt = json.find("createdAt");
    if (id == json.end() || text == json.end() || createdAt == json.end() || !id->is_string() ||
        !text->is_string() || !createdAt->is_number()) {
        return std::nullopt;
    }
    // The stored id is the upper-case form, so a lower-case id in the JSON comes back upper-case.
    auto uuid = canonicalUuid(id->get_ref<const std::string&>());
    const double seconds = createdAt->get<double>();
    // Dates beyond a few hundred thousand years cannot be represented; treat them as damage.
    if (!uuid || !std::isfinite(seconds) || std::abs(seconds) > 1e13) {
        return std::nullopt;
    }
    return TranscriptionHistoryItem{std::move(*uuid), text->get<std::string>(),
                                    dateFromReferenceSeconds(seconds)};
}

} // namespace vantry
