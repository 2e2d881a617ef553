/*
 * Tests the speech-to-text provider against a loopback HTTP server that records every request and
 * replays a chosen status, body and content type. The fixture builds a provider from
 * AppConfiguration values, with try_emplace defaults so each test overrides only the keys it cares
 * about. It builds requests around a recording whose bytes include NUL, 0xFF, CR LF and "--", so
 * the upload must be byte-exact. Tests cover the exact multipart request, how the endpoint is
 * built from a base URL, normalisation of locales and keyterms, and failures that must send
 * nothing. They also cover how every kind of answer becomes a transcript or an error text that
 * never contains the API key.
 */
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"

#include "support/LoopbackHttpServer.h"
#include "support/NamedCase.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <regex>

namespace vantry {
namespace {

using test::LoopbackHttpServer;
using test::PrintTo;

// A distinctive key lets the EchoedKey rows and the check in JudgesTheAnswer spot any leak.
const std::string kKey = "sk-secret-key-123";

class ElevenLabsProviderTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    // The first 7 bytes include a NUL, so the length is given explicitly. "\r\n--" mimics a
    // multipart boundary line, so an upload that scanned or cut the content would not match.
    std::string audio = std::string("\x00\x01\xff\r\n--", 7) + std::string(4096, 'a');
    std::filesystem::path audioFile = directory.write("8A1C.m4a", audio);
    LoopbackHttpServer server;

    // try_emplace leaves any caller-supplied value in place, so passing only a base URL changes
    // just that.
    ElevenLabsTranscriptionProvider provider(Environment values = {}) {
        values.try_emplace("ELEVENLABS_API_KEY", kKey);
        values.try_emplace("ELEVENLABS_API_BASE_URL", server.baseUrl());
        values.try_emplace("ELEVENLABS_MODEL_ID", "scribe_v2");
        values.try_emplace("TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", "5");
        return ElevenLabsTranscriptionProvider(AppConfiguration::fromValues(values),
                                               std::make_shared<HttpSession>());
    }
    // The prompt and context are filled in, but the expected fields below show that neither is
    // sent.
    TranscriptionRequest request(std::vector<std::string> hints = {},
                                 std::optional<std::string> locale = "en-US") {
        return {audioFile, "prompt is not sent", "context is not sent", std::move(hints),
                std::move(locale)};
    }
};

TEST_F(ElevenLabsProviderTest, SendsTheExactRequest) {
    // Hints {"Vantry", " Vantry", "Vantry", " "} give two keyterms: the exact repeat goes, the
    // trimmed " Vantry" stays as a second "Vantry", and the blank vanishes.
    EXPECT_EQ(provider().transcribe(request({"Vantry", " Vantry", "Vantry", " "})).text, "ok");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/speech-to-text?enable_logging=true");
    EXPECT_EQ(r.header("xi-api-key"), kKey);
    EXPECT_EQ(r.header("Accept"), "application/json");
    // The boundary is "Boundary-" plus an uppercase UUID that differs per request, so only its
    // shape is checked.
    EXPECT_TRUE(std::regex_match(
        r.header("Content-Type"),
        std::regex(
            "multipart/form-data; "
            "boundary=Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    // The key travels only in xi-api-key, and no Expect header is sent.
    EXPECT_FALSE(r.hasHeader("Expect"));
    EXPECT_FALSE(r.hasHeader("Authorization"));

    // An exact duplicate goes; a duplicate made only by trimming stays.
    EXPECT_EQ(r.fields(),
              (std::vector<std::pair<std::string, std::string>>{{"model_id", "scribe_v2"},
                                                                {"language_code", "en"},
                                                                {"keyterms", "Vantry"},
                                                                {"keyterms", "Vantry"},
                                                                {"timestamps_granularity", "none"},
                                                                {"tag_audio_events", "false"},
                                                                {"file", "<file>"}}));
    const auto& file = r.parts.back();
    EXPECT_EQ(file.filename, "8A1C.m4a");
    EXPECT_EQ(file.contentType, "audio/mp4");
    EXPECT_EQ(file.content, audio);
}

TEST_F(ElevenLabsProviderTest, EndpointKeepsPathPrefixAndReplacesQuery) {
    // Each row pairs a base URL with the target it must produce. A trailing slash is not doubled,
    // a path prefix is kept in front of /v1/speech-to-text, and a query in the base is replaced by
    // enable_logging=true.
    const std::pair<std::string, std::string> table[] = {
        {server.baseUrl() + "/", "/v1/speech-to-text?enable_logging=true"},
        {server.baseUrl() + "/proxy/eleven", "/proxy/eleven/v1/speech-to-text?enable_logging=true"},
        {server.baseUrl() + "/proxy/eleven/?a=b",
         "/proxy/eleven/v1/speech-to-text?enable_logging=true"},
    };
    for (const auto& [base, target] : table) {
        provider({{"ELEVENLABS_API_BASE_URL", base}}).transcribe(request());
        EXPECT_EQ(server.requests().back().target, target) << base;
    }
}

TEST_F(ElevenLabsProviderTest, LanguageAndKeytermRules) {
    std::vector<std::string> hints;
    for (int i = 0; i < 150; ++i) {
        hints.push_back("term" + std::to_string(i));
    }
    // After three blank hints are dropped, the 150 real terms are capped at exactly 100 keyterms
    // fields.
    hints.insert(hints.begin(), {" ", "\n", ""});
    // A whitespace-only locale must produce no language_code field at all.
    provider().transcribe(request(hints, " \n"));
    const auto r = server.requests().back();
    std::size_t keyterms = 0;
    for (const auto& part : r.parts) {
        keyterms += part.name == "keyterms";
        EXPECT_NE(part.name, "language_code");
    }
    EXPECT_EQ(keyterms, 100U);

    // Only '-' splits ("pt-BR" gives "pt", "en_US" stays whole). Case is kept ("DE"), surrounding
    // whitespace is trimmed, a leading '-' is skipped ("-x-y" gives "x"), "--" comes back
    // unchanged, and null or blank gives nullopt.
    const std::pair<std::optional<std::string>, std::optional<std::string>> codes[] = {
        {"en-US", "en"},
        {"pt-BR", "pt"},
        {"  DE \n", "DE"},
        {"en_US", "en_US"},
        {"--", "--"},
        {"-x-y", "x"},
        {std::nullopt, std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& [locale, code] : codes) {
        EXPECT_EQ(ElevenLabsTranscriptionProvider::normalizedLanguageCode(locale), code);
    }
}

TEST_F(ElevenLabsProviderTest, MissingKeySendsNothing) {
    for (const Environment& values : {Environment{{"ELEVENLABS_API_KEY", ""}}}) {
        try {
            provider(values).transcribe(request());
            FAIL();
        } catch (const ElevenLabsProviderError& error) {
            EXPECT_EQ(error.description(),
                      "Missing ELEVENLABS_API_KEY. Add it to your environment or .env file.");
        }
    }
    // Here the key is absent altogether, since the configuration bypasses the fixture's defaults.
    auto configuration =
        AppConfiguration::fromValues({{"ELEVENLABS_API_BASE_URL", server.baseUrl()}});
    EXPECT_THROW(ElevenLabsTranscriptionProvider(configuration, std::make_shared<HttpSession>())
                     .transcribe(request()),
                 ElevenLabsProviderError);
    // The server must see no request in either case, so the key is checked before anything is
    // sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ElevenLabsProviderTest, UnreadableRecording) {
    // The file was never written, so reading it fails with failedToReadAudioFile before any
    // upload.
    auto broken = request();
    broken.audioFileURL = directory / "gone.m4a";
    try {
        provider().transcribe(broken);
        FAIL();
    } catch (const ElevenLabsProviderError& error) {
        EXPECT_EQ(error.kind(), ElevenLabsProviderError::Kind::failedToReadAudioFile);
        EXPECT_EQ(error.description(), "Unable to read recorded audio file for upload.");
    }
    EXPECT_TRUE(server.requests().empty());
}

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    std::string contentType;
    // The "error: " prefix lets one string hold either a transcript or a failure, so every row
    // compares the same way.
    std::string expected; // the transcript, or "error: " + the description
};

class ElevenLabsAnswerTest : public ElevenLabsProviderTest,
                             public testing::WithParamInterface<AnswerCase> {};

TEST_P(ElevenLabsAnswerTest, JudgesTheAnswer) {
    const auto& c = GetParam();
    server.respond(c.status, c.body, c.contentType);
    std::string outcome;
    try {
        // On success a lone "text" comes back untrimmed. "transcripts" entries are trimmed and
        // joined with '\n', and a null "text" falls back to them.
        outcome = provider().transcribe(request()).text;
    } catch (const ElevenLabsProviderError& error) {
        // For error statuses the description takes a non-empty "message" first, then a string
        // "detail" or "error". Otherwise it takes the raw body, or "Unknown upstream error" when
        // the body is empty or not valid UTF-8.
        outcome = "error: " + error.description();
    }
    EXPECT_EQ(outcome, c.expected);
    // The key must be absent from every outcome, even when the server echoes it back.
    EXPECT_EQ(outcome.find(kKey), std::string::npos);
}

// Any answer without usable text ends here: a 202, non-JSON, an array, truncated JSON, NUL or
// invalid UTF-8 inside, or channel texts that are blank or not strings.
const std::string kInvalid =
    "error: ElevenLabs response did not contain a transcription text payload.";
const std::string kHtml = "<html><body><h1>502 Bad Gateway</h1></body></html>\n";

// Descriptions are cut after 2000 characters and '…' is added. 1999 'a' plus two 'é' keeps one
// whole 'é', and redaction happens before the cut, so a key near the end appears as "[reda…".
INSTANTIATE_TEST_SUITE_P(
    Cases, ElevenLabsAnswerTest,
    testing::Values(
        AnswerCase{"Text", 200, R"({"text":"  Hello there. \n","language_code":"en"})",
                   "application/json", "  Hello there. \n"},
        AnswerCase{"EmptyText", 200, R"({"text":""})", "application/json", ""},
        AnswerCase{"MultiChannel", 200, R"({"transcripts":[{"text":"Hello"},{"text":"world"}]})",
                   "application/json", "Hello\nworld"},
        AnswerCase{"MultiChannelTrimmed", 200,
                   R"({"transcripts":[{"text":"  a"},{"text":"b \n"}]})", "application/json",
                   "a\nb"},
        AnswerCase{"MultiChannelBlank", 200, R"({"transcripts":[{"text":" "},{"text":"\n"}]})",
                   "application/json", kInvalid},
        AnswerCase{"MultiChannelWrongType", 200, R"({"transcripts":[{"text":1}]})",
                   "application/json", kInvalid},
        AnswerCase{"TextNullFallsToChannels", 200, R"({"text":null,"transcripts":[{"text":"x"}]})",
                   "application/json", "x"},
        AnswerCase{"Accepted202", 202, R"({"text":"queued"})", "application/json", kInvalid},
        AnswerCase{"NotJson200", 200, "Hello", "text/plain", kInvalid},
        AnswerCase{"Array200", 200, R"(["text"])", "application/json", kInvalid},
        AnswerCase{
            "Unauthorized", 401, R"({"detail":{"status":"invalid_api_key"}})", "application/json",
            R"(error: ElevenLabs request failed (401): {"detail":{"status":"invalid_api_key"}})"},
        AnswerCase{"Forbidden", 403, R"({"error":"forbidden"})", "application/json",
                   "error: ElevenLabs request failed (403): forbidden"},
        AnswerCase{"EmptyMessageThenDetail", 422, R"({"message":"","detail":"bad audio"})",
                   "application/json", "error: ElevenLabs request failed (422): bad audio"},
        AnswerCase{"MessageFirst", 422, R"({"error":"e","detail":"d","message":"m"})",
                   "application/json", "error: ElevenLabs request failed (422): m"},
        AnswerCase{"ArrayBody", 422, R"([{"message":"x"}])", "application/json",
                   R"(error: ElevenLabs request failed (422): [{"message":"x"}])"},
        AnswerCase{"EmptyBody", 500, "", "text/plain",
                   "error: ElevenLabs request failed (500): Unknown upstream error"},
        AnswerCase{"InvalidUtf8Body", 500, "\xff\xfe", "text/plain",
                   "error: ElevenLabs request failed (500): Unknown upstream error"},
        AnswerCase{"HtmlPage", 502, kHtml, "text/html",
                   "error: ElevenLabs request failed (502): " + kHtml},
        AnswerCase{"Redirect", 302, "", "text/plain",
                   "error: ElevenLabs request failed (302): Unknown upstream error"},
        AnswerCase{"TruncatedJson", 200, R"({"text":"hel)", "application/json", kInvalid},
        AnswerCase{"NulBytes", 200, std::string("{\"text\":\"a\0b\"}", 14), "application/json",
                   kInvalid},
        AnswerCase{"InvalidUtf8", 200, "{\"text\":\"\xff\xfe\"}", "application/json", kInvalid},
        AnswerCase{"EchoedKey", 401, R"({"detail":"invalid key )" + kKey + R"("})",
                   "application/json",
                   "error: ElevenLabs request failed (401): invalid key [redacted]"},
        AnswerCase{"EchoedKeyAtTheCut", 401, std::string(1995, 'x') + kKey, "text/plain",
                   "error: ElevenLabs request failed (401): " + std::string(1995, 'x') +
                       "[reda\u2026"},
        AnswerCase{"HugeHtmlPage", 502, std::string(3 * 1024 * 1024, '<'), "text/html",
                   "error: ElevenLabs request failed (502): " + std::string(2000, '<') + "\u2026"},
        AnswerCase{"MultiByteCharactersCutWhole", 500, std::string(1999, 'a') + "\u00e9\u00e9",
                   "text/plain",
                   "error: ElevenLabs request failed (500): " + std::string(1999, 'a') +
                       "\u00e9\u2026"},
        AnswerCase{"TranscriptOverTheCap", 200,
                   R"({"text":")" + std::string(kMaxTranscriptBytes + 1, 't') + R"("})",
                   "application/json",
                   "error: ElevenLabs returned a transcript longer than 256 kB; nothing was "
                   "pasted."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
