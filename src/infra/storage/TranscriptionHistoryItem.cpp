#include "infra/storage/TranscriptionHistoryItem.h"

#include "infra/storage/Uuid.h"

#include <nlohmann/json.hpp>

namespace vantry {
namespace {

using namespace std::chrono;

// 2001-01-01T00:00:00Z, the reference date of stored history dates.
constexpr sys_seconds kReferenceDate = sys_days{year{2001} / January / 1};

// The seconds around the reference date that a system_clock time point holds (about the
// years 1677 to 2262 with nanosecond ticks), a second short of each end so that rounding
// never crosses it.
double referenceSecondsLimit(bool upper) {
    const double reference = duration<double>(kReferenceDate.time_since_epoch()).count();
    const double end =
        duration<double>(upper ? system_clock::duration::max() : system_clock::duration::min())
            .count();
    return upper ? end - reference - 1 : end - reference + 1;
}

bool isRepresentableDate(double seconds) {
    static const double lowest = referenceSecondsLimit(false);
    static const double highest = referenceSecondsLimit(true);
    return seconds >= lowest && seconds <= highest; // false for NaN too
}

} // namespace

double secondsSinceReferenceDate(system_clock::time_point time) {
    // Whole ticks subtract exactly, but below this the difference would overflow them.
    const auto lowest = system_clock::time_point::min() + kReferenceDate.time_since_epoch();
    if (time >= lowest) {
        return duration<double>(time - kReferenceDate).count();
    }
    return duration<double>(time.time_since_epoch()).count() -
           duration<double>(kReferenceDate.time_since_epoch()).count();
}

system_clock::time_point dateFromReferenceSeconds(double seconds) {
    if (!isRepresentableDate(seconds)) {
        seconds = seconds > 0 ? referenceSecondsLimit(true) : referenceSecondsLimit(false);
    }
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
    auto uuid = canonicalUuid(id->get_ref<const std::string&>());
    const double seconds = createdAt->get<double>();
    // A date the clock cannot hold is damage, not a date.
    if (!uuid || !isRepresentableDate(seconds)) {
        return std::nullopt;
    }
    return TranscriptionHistoryItem{std::move(*uuid), text->get<std::string>(),
                                    dateFromReferenceSeconds(seconds)};
}

} // namespace vantry
