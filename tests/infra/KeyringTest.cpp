// Backend keys kept in a real Secret Service (gnome-keyring-daemon on a private bus),
// and which key reaches a loopback backend.
#include "infra/logging/AppLogger.h"
#include "infra/secrets/KeyringSecretStore.h"
#include "infra/secrets/StoredApiKey.h"
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"
#include "infra/transcription/ProxyTranscriptionProvider.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/NamedCase.h"
#include "support/Processes.h"
#include "support/SecretServiceDaemon.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantry {
namespace {

using test::LoopbackHttpServer;
using test::PrintTo;

// The two keys are kept under separate secret names in the same per-test store, so a row can give
// each backend its own stored value.
const char* const kElevenLabsSecret = "elevenlabs-api-key";
const char* const kProxySecret = "proxy-api-key";

// Runs one keyring call to its end and returns its error text ("" on success).
template <typename Call> std::string finish(Call call) {
    // An empty optional means the completion has not run yet; an empty string means it ran and
    // succeeded.
    std::optional<std::string> result;
    call([&](const std::string& error) { result = error; });
    // Keeps processing events until the completion has stored a result, giving up after 60 seconds
    // so a stalled keyring call fails the test instead of hanging it.
    if (!test::pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(60))) {
        return "the keyring call never finished";
    }
    return *result;
}

// One Secret Service for the whole program: the keyring library stays connected to the
// first session bus it meets.
class SecretServiceEnvironment final : public testing::Environment {
public:
    // Runs once, before any test, so every test talks to the same daemon and session bus.
    void SetUp() override { daemon = std::make_unique<test::SecretServiceDaemon>(); }
    void TearDown() override { daemon.reset(); }
    std::unique_ptr<test::SecretServiceDaemon> daemon;
};
// The test framework owns the environment object; this pointer only lets fixtures reach the daemon
// and its home folder.
auto* const s_secretService = static_cast<SecretServiceEnvironment*>(
    testing::AddGlobalTestEnvironment(new SecretServiceEnvironment));

class KeyringTest : public testing::Test {
protected:
    // If the daemon could not be started, every keyring test stops here instead of failing in a
    // confusing way.
    void SetUp() override { ASSERT_NE(s_secretService->daemon, nullptr); }

    // Each test its own keyring service name, so nothing carries over between tests.
    KeyringSecretStore store{
        QStringLiteral("VantryTest-") +
        QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name())
            .replace(QLatin1Char('/'), QLatin1Char('-'))};
    test::TemporaryDirectory directory;
    // 2048 bytes of filler are enough for an upload; the loopback server never decodes the audio.
    std::filesystem::path audioFile = directory.write("clip.wav", std::string(2048, 'a'));
    LoopbackHttpServer server;

    // Every request succeeds with a small transcript unless a test sets another answer.
    KeyringTest() { server.respond(200, R"({"text":"ok"})"); }

    // Both backends point at the loopback server. When a key is given, the same value is set for
    // both backends, so one table row drives both. Without it, neither key variable is set, and
    // any key must come from the keyring.
    AppConfiguration configuration(const std::optional<std::string>& configuredKey) const {
        Environment values{{"ELEVENLABS_API_BASE_URL", server.baseUrl()},
                           {"TRANSCRIPTION_PROXY_URL", server.baseUrl() + "/proxy"},
                           {"TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", "20"}};
        if (configuredKey) {
            values["ELEVENLABS_API_KEY"] = *configuredKey;
            values["TRANSCRIPTION_PROXY_API_KEY"] = *configuredKey;
        }
        return AppConfiguration::fromValues(values);
    }

    TranscriptionRequest request() const { return {audioFile, "prompt", "context", {}, "en"}; }

    // The key each backend received in the last request, or "<none>" when the request
    // did not go out for want of a key.
    std::string elevenLabsKeySent(ElevenLabsTranscriptionProvider& provider) {
        // The request count is taken first, so the missing-key path can prove that nothing was
        // sent.
        const std::size_t before = server.requests().size();
        try {
            provider.transcribe(request());
        } catch (const ElevenLabsProviderError& error) {
            // A missing key must stop the ElevenLabs call before any network traffic, with exactly
            // this error kind.
            EXPECT_EQ(error.kind(), ElevenLabsProviderError::Kind::missingAPIKey);
            EXPECT_EQ(server.requests().size(), before);
            return "<none>";
        }
        return server.requests().back().header("xi-api-key");
    }
    std::string proxyAuthorizationSent(ProxyTranscriptionProvider& provider) {
        // No catch here: the proxy is expected to send its request even without a key, and any
        // thrown error fails the test.
        provider.transcribe(request());
        return server.requests().back().header("Authorization");
    }
};

struct PrecedenceCase {
    const char* name;
    // The configured key, as it reaches the configuration through the environment values; nullopt
    // leaves both key variables unset.
    std::optional<std::string> configured; // environment or env file
    // The value saved to the keyring before the test starts; nullopt saves nothing.
    std::optional<std::string> inKeyring;
    std::string elevenLabsHeader;
    std::string proxyHeader;
};

class KeyringPrecedenceTest : public KeyringTest,
                              public testing::WithParamInterface<PrecedenceCase> {};

TEST_P(KeyringPrecedenceTest, TheWinningKeyReachesTheBackend) {
    const auto& row = GetParam();
    // The keys are saved through throwaway StoredApiKey objects, so the objects under test start
    // with nothing in memory and must read the keyring.
    if (row.inKeyring) {
        StoredApiKey elevenLabs(std::nullopt, {}, store, kElevenLabsSecret);
        StoredApiKey proxy(std::nullopt, {}, store, kProxySecret);
        ASSERT_EQ(finish([&](auto done) { elevenLabs.save(*row.inKeyring, done); }), "");
        // The proxy key is saved with a leading space and a trailing newline, yet the table
        // expects "Bearer ring-key". Somewhere between save and header, the surrounding whitespace
        // has to be dropped.
        ASSERT_EQ(finish([&](auto done) { proxy.save(" " + *row.inKeyring + "\n", done); }), "");
    }

    // A fresh start: the keys are read back from the keyring, not remembered.
    const AppConfiguration config = configuration(row.configured);
    // The configured key is passed in alongside the keyring name. The BothEnvironmentWins row
    // expects it to outrank the stored key after load.
    const auto elevenLabsKey = std::make_shared<StoredApiKey>(
        config.elevenLabsAPIKey(), "the environment", store, kElevenLabsSecret);
    const auto proxyKey = std::make_shared<StoredApiKey>(config.proxyAPIKey(), "the environment",
                                                         store, kProxySecret);
    // Both loads must finish before the providers are built, because each provider reads the key
    // through the shared StoredApiKey.
    ASSERT_EQ(finish([&](auto done) { elevenLabsKey->load(done); }), "");
    ASSERT_EQ(finish([&](auto done) { proxyKey->load(done); }), "");

    ElevenLabsTranscriptionProvider elevenLabs(config, std::make_shared<HttpSession>(),
                                               elevenLabsKey);
    ProxyTranscriptionProvider proxy(config, std::make_shared<HttpSession>(), proxyKey);
    EXPECT_EQ(elevenLabsKeySent(elevenLabs), row.elevenLabsHeader);
    EXPECT_EQ(proxyAuthorizationSent(proxy), row.proxyHeader);
}

// Each row's name becomes the test suffix. In the Neither row, ElevenLabs refuses to send, while
// the proxy sends without an Authorization header.
INSTANTIATE_TEST_SUITE_P(
    Sources, KeyringPrecedenceTest,
    testing::Values(
        PrecedenceCase{"EnvironmentOnly", "env-key", std::nullopt, "env-key", "Bearer env-key"},
        PrecedenceCase{"KeyringOnly", std::nullopt, "ring-key", "ring-key", "Bearer ring-key"},
        PrecedenceCase{"BothEnvironmentWins", "env-key", "ring-key", "env-key", "Bearer env-key"},
        PrecedenceCase{"Neither", std::nullopt, std::nullopt, "<none>", "<absent>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A single StoredApiKey and provider are reused throughout. A save or a remove must change what
// the very next request carries, without building a new provider.
TEST_F(KeyringTest, SavedKeyIsUsedByTheNextRequestAndRemovedKeyIsNot) {
    const auto key = std::make_shared<StoredApiKey>(std::nullopt, "", store, kElevenLabsSecret);
    ASSERT_EQ(finish([&](auto done) { key->load(done); }), "");
    ElevenLabsTranscriptionProvider provider(configuration(std::nullopt),
                                             std::make_shared<HttpSession>(), key);
    EXPECT_EQ(elevenLabsKeySent(provider), "<none>");

    ASSERT_EQ(finish([&](auto done) { key->save("fresh-key", done); }), "");
    EXPECT_EQ(elevenLabsKeySent(provider), "fresh-key");
    // After a save, the key's origin must report the keyring, even though it was set through this
    // object.
    EXPECT_EQ(key->origin(), StoredApiKey::Origin::keyring);

    ASSERT_EQ(finish([&](auto done) { key->remove(done); }), "");
    EXPECT_EQ(elevenLabsKeySent(provider), "<none>");
    // Gone from the keyring itself, not only from memory.
    StoredApiKey reread(std::nullopt, "", store, kElevenLabsSecret);
    ASSERT_EQ(finish([&](auto done) { reread.load(done); }), "");
    EXPECT_EQ(reread.origin(), StoredApiKey::Origin::none);
}

// A key known only to the keyring is kept out of what a backend echoes back and, once
// read or saved, out of the log, like a configured key.
TEST_F(KeyringTest, KeyringKeyIsRedactedFromEchoedErrorsAndTheLog) {
    // The secret is distinctive, so any occurrence in an error or in the log file can only have
    // come from this key.
    const std::string secret = "ring-only-key-5e1d";
    AppLogger logger(directory.path() / "log" / "vantry.log");
    const auto key = std::make_shared<StoredApiKey>(std::nullopt, "", store, kElevenLabsSecret);
    // The callback hands each key that comes from the keyring to the logger. This test relies on
    // it firing on save, before any request is made.
    key->onKeyringKey([&logger](const std::string& known) { logger.addSecret(known); });
    ASSERT_EQ(finish([&](auto done) { key->save(secret, done); }), "");

    // The backend answers 401 and echoes the key back in its error detail.
    server.respond(401, R"({"detail":"invalid key )" + secret + R"("})");
    ElevenLabsTranscriptionProvider elevenLabs(configuration(std::nullopt),
                                               std::make_shared<HttpSession>(), key);
    // The proxy shares the same StoredApiKey, so both providers send the keyring key and both must
    // redact it.
    ProxyTranscriptionProvider proxy(configuration(std::nullopt), std::make_shared<HttpSession>(),
                                     key);
    for (TranscriptionProvider* provider : {static_cast<TranscriptionProvider*>(&elevenLabs),
                                            static_cast<TranscriptionProvider*>(&proxy)}) {
        try {
            provider->transcribe(request());
            ADD_FAILURE() << "a 401 answer was taken as a transcript";
        } catch (const Error& error) {
            // The raw secret must not appear in the description, and the echoed text must keep its
            // surrounding words with the key replaced.
            EXPECT_EQ(error.description().find(secret), std::string::npos) << error.description();
            EXPECT_NE(error.description().find("invalid key [redacted]"), std::string::npos)
                << error.description();
        }
    }

    // The secret is logged directly, to check that the logger's own redaction covers keys it
    // learned from the keyring.
    logger.log("sent " + secret);
    // The log is flushed so that the file on disk holds the line before it is read back.
    logger.flush();
    const std::string written = test::readFile(logger.logFileURL());
    EXPECT_EQ(written.find(secret), std::string::npos) << written;
    EXPECT_NE(written.find("sent [redacted]"), std::string::npos) << written;
}

TEST_F(KeyringTest, KeyIsNeverWrittenInPlainTextUnderTheHome) {
    const std::string secret = "plain-text-canary-7f3a9c";
    StoredApiKey key(std::nullopt, "", store, kElevenLabsSecret);
    ASSERT_EQ(finish([&](auto done) { key.save(secret, done); }), "");
    // The keyrings folder under the daemon's home must not be empty. This shows the save reached
    // the daemon's storage, so the grep below searches where the data actually lives.
    EXPECT_FALSE(std::filesystem::is_empty(s_secretService->daemon->home() / ".local" / "share" /
                                           "keyrings"));
    // grep -rl prints the name of each file containing the secret. Empty output means neither the
    // daemon's home nor the test folder holds it in plain text.
    EXPECT_EQ(test::commandOutput("grep -rl '" + secret + "' '" +
                                  s_secretService->daemon->home().string() + "' '" +
                                  directory.path().string() + "'"),
              "");
}

} // namespace
} // namespace vantry
