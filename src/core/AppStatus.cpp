/*
 * Maps each AppStatus to its raw value, which JSON uses, and to its display label. Parsing
 * compares against the four raw values in enumerator order and accepts only an exact match, so
 * "Idle" fails where "idle" succeeds.
 */
#include "AppStatus.h"

#include "EnumJson.h"

namespace vantry {

std::string_view rawValue(AppStatus status) {
    switch (status) {
    case AppStatus::idle:
        return "idle";
    case AppStatus::recording:
        return "recording";
    case AppStatus::transcribing:
        return "transcribing";
    case AppStatus::error:
        return "error";
    }
    // An out-of-range value is written as idle rather than as an empty string, so to_json always
    // emits text that from_json accepts.
    return "idle";
}

std::string_view label(AppStatus status) {
    switch (status) {
    case AppStatus::idle:
        return "Idle";
    case AppStatus::recording:
        return "Recording";
    case AppStatus::transcribing:
        return "Transcribing";
    case AppStatus::error:
        return "Error";
    }
    return "Idle";
}

std::optional<AppStatus> appStatusFromRawValue(std::string_view raw) {
    for (auto status :
         {AppStatus::idle, AppStatus::recording, AppStatus::transcribing, AppStatus::error}) {
        if (rawValue(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, AppStatus status) {
    json = std::string(rawValue(status));
}

void from_json(const nlohmann::json& json, AppStatus& status) {
    status = detail::enumFromJson<AppStatus>(json, appStatusFromRawValue, "AppStatus");
}

} // namespace vantry
