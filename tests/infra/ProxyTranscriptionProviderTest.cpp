/*
 * Runs ProxyTranscriptionProvider against a loopback HTTP server. The first tests check the
 * request itself: the target with its query kept, both auth headers, and the order and trimming of
 * multipart fields. They also check what happens with no key, no usable URL or an unreadable file.
 * A table of responses then checks which JSON keys supply the text, which statuses count as
 * success, and how errors are worded, redacted and shortened. It also checks that a transcript
 * over the size cap is refused.
 */
#include "infra/transcription/ProxyTranscriptionProvider.h"

#include "support/LoopbackHttpServer.h"
#include "support/NamedCase.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using test::LoopbackHttpServer;
using test::PrintTo;

// The key is distinctive, so every answer case can check that it never shows up in an outcome.
const std::string kKey = "proxy-secret-456";

class ProxyProviderTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    // Binary filler followed by text, compared byte for byte with the uploaded part.
    std::string audio = std::string(1000, '\x7f') + "RIFF";
    std::filesystem::path audioFile = directory.write("B2.wav", audio);
    LoopbackHttpServer server;

    // try_emplace only fills keys the caller did not set. A test can therefore override any value,
    // including setting the key or URL to an empty string.
    ProxyTranscriptionProvider provider(Environment values = {}) {
        // The query string is part of the configured URL and must reach the server unchanged.
        values.try_emplace("TRANSCRIPTION_PROXY_URL", server.baseUrl() + "/api/transcribe?team=7");
        values.try_emplace("TRANSCRIPTION_PROXY_API_KEY", kKey);
        values.try_emplace("ELEVENLABS_MODEL_ID", "scribe_v2");
        values.try_emplace("TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", "5");
        return ProxyTranscriptionProvider(AppConfiguration::fromValues(values),
                                          std::make_shared<HttpSession>());
    }
};

TEST_F(ProxyProviderTest, SendsTheWholeRequestToTheUrlAsConfigured) {
    server.respond(200, R"({"text":"done"})");
    // The prompt is empty, the context and locale carry extra spaces, and the hints include blank,
    // leading-space and duplicate entries.
    const TranscriptionRequest request{
        audioFile, "", " ctx ", {"", " ", " lead", "dup", "dup"}, "en-US "};
    EXPECT_EQ(provider().transcribe(request).text, "done");
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.target, "/api/transcribe?team=7");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + kKey);
    EXPECT_EQ(r.header("x-api-key"), kKey);
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_TRUE(r.header("Content-Type").starts_with("multipart/form-data; boundary=Boundary-"));
    // No "Expect" header may be sent with the upload.
    EXPECT_FALSE(r.hasHeader("Expect"));
    // The empty system prompt is still sent. The context is passed as given, while the locale is
    // trimmed. Blank hints are dropped, while " lead" keeps its space and duplicates stay. The
    // file part comes last.
    EXPECT_EQ(r.fields(),
              (std::vector<std::pair<std::string, std::string>>{{"model_id", "scribe_v2"},
                                                                {"system_prompt", ""},
                                                                {"user_context", " ctx "},
                                                                {"locale", "en-US"},
                                                                {"vocabulary_hints", " lead"},
                                                                {"vocabulary_hints", "dup"},
                                                                {"vocabulary_hints", "dup"},
                                                                {"file", "<file>"}}));
    EXPECT_EQ(r.parts.back().filename, "B2.wav");
    EXPECT_EQ(r.parts.back().contentType, "audio/wav");
    EXPECT_EQ(r.parts.back().content, audio);
}

// An empty configured key sends neither auth header, and a locale made only of spaces is left out
// entirely.
TEST_F(ProxyProviderTest, NoKeyNoAuthHeadersAndBlankLocaleNotSent) {
    const TranscriptionRequest request{audioFile, "p", "", {}, "  "};
    provider({{"TRANSCRIPTION_PROXY_API_KEY", ""}}).transcribe(request);
    const auto r = server.requests().at(0);
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("x-api-key"));
    for (const auto& part : r.parts) {
        EXPECT_NE(part.name, "locale");
    }
}

TEST_F(ProxyProviderTest, MissingUrlSendsNothing) {
    // An empty URL and an unparsable one give the same error, and neither sends a request.
    for (const char* url : {"", "http://bad url"}) {
        try {
            provider({{"TRANSCRIPTION_PROXY_URL", url}}).transcribe({audioFile, "", "", {}, {}});
            FAIL();
        } catch (const ProxyProviderError& error) {
            EXPECT_EQ(error.description(), "TRANSCRIPTION_PROXY_URL is not configured.");
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ProxyProviderTest, UnreadableRecording) {
    try {
        // The file is missing, so reading the audio fails before any request is sent.
        provider().transcribe({directory / "gone.wav", "", "", {}, {}});
        FAIL();
    } catch (const ProxyProviderError& error) {
        EXPECT_EQ(error.description(), "Unable to read recorded audio file for proxy upload.");
    }
}

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    std::string expected;
};

class ProxyAnswerTest : public ProxyProviderTest, public testing::WithParamInterface<AnswerCase> {};

// Each row gives one server answer and the expected text or error. The last check makes sure no
// outcome ever carries the key.
TEST_P(ProxyAnswerTest, JudgesTheAnswer) {
    const auto& c = GetParam();
    server.respond(c.status, c.body);
    std::string outcome;
    try {
        outcome = provider().transcribe({audioFile, "", "", {}, {}}).text;
    } catch (const ProxyProviderError& error) {
        outcome = "error: " + error.description();
    }
    EXPECT_EQ(outcome, c.expected);
    EXPECT_EQ(outcome.find(kKey), std::string::npos);
}

const std::string kInvalid = "error: Proxy response did not contain transcription text.";

// When several keys are present, transcript is preferred over output and content, and a blank text
// falls through to result. Statuses 201 and 202 count as success. Error text comes from the
// "error" field, else from the raw body, else "Unknown upstream error". Long errors are cut to
// 2000 characters plus an ellipsis. Exactly kMaxTranscriptBytes is accepted, while one byte more
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyAnswerTest,
    testing::Values(
        AnswerCase{"Text", 200, R"({"text":"  hi  "})", "hi"},
        AnswerCase{"BlankTextThenResult", 200, R"({"text":" ","result":"  word "})", "word"},
        AnswerCase{"KeyOrder", 200, R"({"content":"c","output":"o","transcript":"t"})", "t"},
        AnswerCase{"Created201Output", 201, R"({"output":"out"})", "out"},
        AnswerCase{"Accepted202Text", 202, R"({"text":"accepted"})", "accepted"},
        AnswerCase{"TextIsObject", 200, R"({"text":{"value":"x"}})", kInvalid},
        AnswerCase{"Array", 200, R"(["x"])", kInvalid},
        AnswerCase{"NotJson", 200, "plain words", kInvalid},
        AnswerCase{"Forbidden", 403, R"({"error":"forbidden"})",
                   "error: Proxy transcription request failed (403): forbidden"},
        AnswerCase{"NoMessageUsesBody", 500, R"({"code":5})",
                   R"(error: Proxy transcription request failed (500): {"code":5})"},
        AnswerCase{"EmptyBody", 503, "",
                   "error: Proxy transcription request failed (503): Unknown upstream error"},
        AnswerCase{"TruncatedJson", 200, R"({"text":"hel)", kInvalid},
        AnswerCase{"NulBytes", 200, std::string("{\"text\":\"a\0b\"}", 14), kInvalid},
        AnswerCase{"InvalidUtf8", 200, "{\"text\":\"\xff\xfe\"}", kInvalid},
        AnswerCase{"EchoedKey", 401, R"({"detail":"bad key )" + kKey + R"("})",
                   "error: Proxy transcription request failed (401): bad key [redacted]"},
        AnswerCase{"LongErrorCut", 502, std::string(10 * 1024, 'e'),
                   "error: Proxy transcription request failed (502): " + std::string(2000, 'e') +
                       "\u2026"},
        AnswerCase{"TranscriptAtTheCap", 200,
                   R"({"text":")" + std::string(kMaxTranscriptBytes, 't') + R"("})",
                   std::string(kMaxTranscriptBytes, 't')},
        AnswerCase{"TranscriptOverTheCap", 200,
                   R"({"text":")" + std::string(kMaxTranscriptBytes + 1, 't') + R"("})",
                   "error: The proxy returned a transcript longer than 256 kB; nothing was "
                   "pasted."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
