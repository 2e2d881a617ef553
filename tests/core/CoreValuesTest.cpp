/*
 * Pins the string forms of AppStatus and APIMode: raw values for storage and JSON, display labels,
 * ids and the order of kAllAPIModes. Parsing is exact, so a different case, surrounding blanks or
 * an empty string give std::nullopt. JSON decoding throws nlohmann::json::exception for unknown
 * strings and non-string values. TranscriptionRequest is also checked to accept no locale and
 * empty vocabulary hints.
 */
#include "core/APIMode.h"
#include "core/AppStatus.h"
#include "core/TranscriptionRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantry {
namespace {

TEST(AppStatusTest, RawValuesAreExactAndLabelsAreDisplayTexts) {
    const std::pair<AppStatus, std::pair<const char*, const char*>> table[] = {
        {AppStatus::idle, {"idle", "Idle"}},
        {AppStatus::recording, {"recording", "Recording"}},
        {AppStatus::transcribing, {"transcribing", "Transcribing"}},
        {AppStatus::error, {"error", "Error"}},
    };
    for (const auto& [status, texts] : table) {
        EXPECT_EQ(rawValue(status), texts.first);
        EXPECT_EQ(label(status), texts.second);
        EXPECT_EQ(appStatusFromRawValue(texts.first), status);
    }
    // Each rejected text differs from a raw value only in case or blanks, or is empty.
    for (const char* bad : {"Idle", " idle", "idle ", "", "ERROR"}) {
        EXPECT_EQ(appStatusFromRawValue(bad), std::nullopt) << bad;
    }
}

TEST(APIModeTest, RawValuesIdsLabelsAndOrder) {
    EXPECT_EQ(kAllAPIModes[0], APIMode::bringYourOwnElevenLabsKey);
    EXPECT_EQ(kAllAPIModes[1], APIMode::proxy);
    EXPECT_EQ(id(APIMode::proxy), "proxy");
    EXPECT_EQ(label(APIMode::proxy), "Use Proxy API");
    EXPECT_EQ(label(APIMode::bringYourOwnElevenLabsKey), "Bring Your Own ElevenLabs Key");
    EXPECT_EQ(apiModeFromRawValue("Proxy"), std::nullopt);
    EXPECT_EQ(apiModeFromRawValue("proxy"), APIMode::proxy);
}

TEST(APIModeTest, JsonDecodingAcceptsOnlyRawValues) {
    EXPECT_EQ(nlohmann::json("bringYourOwnElevenLabsKey").get<APIMode>(),
              APIMode::bringYourOwnElevenLabsKey);
    EXPECT_EQ(nlohmann::json(APIMode::proxy).dump(), "\"proxy\"");
    for (const auto& bad : {nlohmann::json("direct"), nlohmann::json(1), nlohmann::json(nullptr),
                            nlohmann::json::array()}) {
        EXPECT_THROW(bad.get<APIMode>(), nlohmann::json::exception) << bad.dump();
    }
    // AppStatus JSON goes by the raw value too, so the display label "Idle" is rejected.
    EXPECT_THROW(nlohmann::json("Idle").get<AppStatus>(), nlohmann::json::exception);
}

TEST(TranscriptionRequestTest, LocaleAndHintsMayBeEmpty) {
    const TranscriptionRequest request{"/tmp/a.m4a", "prompt", "", {}, std::nullopt};
    EXPECT_FALSE(request.locale.has_value());
    EXPECT_TRUE(request.vocabularyHints.empty());
}

} // namespace
} // namespace vantry
