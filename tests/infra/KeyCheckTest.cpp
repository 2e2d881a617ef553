// The key check against a loopback backend: what it sends and what it reports.
#include "infra/transcription/KeyCheck.h"

#include "infra/transcription/ElevenLabsTranscriptionProvider.h"
#include "infra/transcription/ProxyTranscriptionProvider.h"
#include "support/LoopbackHttpServer.h"
#include "support/NamedCase.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantry {
namespace {

using test::LoopbackHttpServer;
using test::PrintTo;

// status and body are what the server answers; outcome is the string KeyCheck::run must return.
struct CheckCase {
    const char* name;
    bool proxy;
    int status;
    std::string body;
    std::string outcome;
};

// scratch is the folder handed to KeyCheck, which must be empty again after a run.
class KeyCheckTest : public testing::TestWithParam<CheckCase> {
protected:
    test::TemporaryDirectory scratch;
    LoopbackHttpServer server;

    // Both providers' settings point at the one server, so either can be built; each call gets a
    // fresh session.
    std::shared_ptr<TranscriptionProvider> provider(bool proxy) const {
        const auto config =
            AppConfiguration::fromValues({{"ELEVENLABS_API_KEY", "sk-check"},
                                          {"ELEVENLABS_API_BASE_URL", server.baseUrl()},
                                          {"TRANSCRIPTION_PROXY_URL", server.baseUrl() + "/proxy"},
                                          {"TRANSCRIPTION_PROXY_API_KEY", "sk-check"},
                                          {"TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", "20"}});
        if (proxy) {
            return std::make_shared<ProxyTranscriptionProvider>(config,
                                                                std::make_shared<HttpSession>());
        }
        return std::make_shared<ElevenLabsTranscriptionProvider>(config,
                                                                 std::make_shared<HttpSession>());
    }
};

// One check must send exactly one request whose "file" part is KeyCheck::silentClip, then report
// the server's answer.
TEST_P(KeyCheckTest, UploadsTheSilentClipAndReportsTheAnswer) {
    const auto& row = GetParam();
    // The server answers every request with this case's status and body.
    server.respond(row.status, row.body);
    const KeyCheck check(scratch.path());
    EXPECT_EQ(check.run(*provider(row.proxy)), row.outcome);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    // Looks up the multipart part named "file" among all parts sent.
    const auto file = std::find_if(requests[0].parts.begin(), requests[0].parts.end(),
                                   [](const auto& part) { return part.name == "file"; });
    ASSERT_NE(file, requests[0].parts.end());
    EXPECT_EQ(file->content, KeyCheck::silentClip());
    // The clip's size is fixed at 44 + 16000 bytes.
    EXPECT_EQ(file->content.size(), 44U + 16000U);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path())); // the clip is not left behind
}

// A 200 counts as accepted with or without text; on rejection the ElevenLabs provider reports the
// raw body, the proxy only its error field.
INSTANTIATE_TEST_SUITE_P(
    Answers, KeyCheckTest,
    testing::Values(
        CheckCase{"ElevenLabsAcceptsSilence", false, 200, R"({"text":""})", "Key accepted"},
        CheckCase{"ElevenLabsAnswersWithoutText", false, 200, R"({})", "Key accepted"},
        CheckCase{"ElevenLabsRejectsTheKey", false, 401,
                  R"({"detail":{"status":"invalid_api_key"}})",
                  R"(ElevenLabs request failed (401): {"detail":{"status":"invalid_api_key"}})"},
        CheckCase{"ProxyAcceptsSilence", true, 200, R"({"text":""})", "Key accepted"},
        CheckCase{"ProxyRejectsTheKey", true, 403, R"({"error":"bad key"})",
                  "Proxy transcription request failed (403): bad key"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
