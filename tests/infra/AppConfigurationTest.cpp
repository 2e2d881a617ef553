/*
 * Tests how AppConfiguration merges settings from an environment map, a .env in the working
 * directory and a bundled app.env, key by key, with the environment first. The fixture writes both
 * files into temporary directories and then resolves. The fromValues tests skip files and check
 * only parsing: key trimming, timeout fallbacks and URL checks. Further tests cover the endpoint
 * and source descriptions and where the bundled file is looked up.
 */
#include "infra/config/AppConfiguration.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

class AppConfigurationTest : public testing::Test {
protected:
    test::TemporaryDirectory bundle;
    test::TemporaryDirectory workingDirectory;

    // Each call writes both files before resolving, so one test can resolve several combinations
    // in turn.
    AppConfiguration resolve(const Environment& environment, const std::string& bundled,
                             const std::string& local) {
        const auto bundledFile = bundle.write("app.env", bundled);
        workingDirectory.write(".env", local);
        return AppConfiguration::resolve(environment, workingDirectory.path(), bundledFile);
    }
};

TEST_F(AppConfigurationTest, DefaultsWhenNothingIsSet) {
    // No bundled file, no variables and no .env written into the working directory, so every
    // getter must give its built-in value.
    const auto configuration = AppConfiguration::resolve({}, workingDirectory.path(), std::nullopt);
    EXPECT_EQ(configuration.elevenLabsAPIKey(), std::nullopt);
    EXPECT_EQ(configuration.elevenLabsBaseURL().text(), "https://api.elevenlabs.io");
    EXPECT_EQ(configuration.elevenLabsModelID(), "scribe_v2");
    EXPECT_EQ(configuration.proxyURL(), std::nullopt);
    EXPECT_EQ(configuration.proxyAPIKey(), std::nullopt);
    EXPECT_EQ(configuration.requestTimeoutSeconds(), 45.0);
}

TEST_F(AppConfigurationTest, EnvironmentBeatsWorkingDirectoryBeatsBundle) {
    const std::string bundled = "ELEVENLABS_MODEL_ID=bundle\nTRANSCRIPTION_PROXY_API_KEY=pk\n";
    const std::string local = "ELEVENLABS_MODEL_ID=local\n";
    // The environment's "env" beats the local "local", which beats "bundle". Without the variable,
    // the model comes from the local file while the proxy key, set only in the bundle, still comes
    // through, so sources merge per key rather than per file.
    EXPECT_EQ(resolve({{"ELEVENLABS_MODEL_ID", "env"}}, bundled, local).elevenLabsModelID(), "env");
    const auto withoutVariable = resolve({}, bundled, local);
    EXPECT_EQ(withoutVariable.elevenLabsModelID(), "local");
    EXPECT_EQ(withoutVariable.proxyAPIKey(), "pk");
}

TEST_F(AppConfigurationTest, EmptyFileLineIsIgnoredButEmptyVariableReplaces) {
    const std::string bundled = "ELEVENLABS_API_KEY=from-bundle\n";
    // An empty line in a file does not hide the bundle's value, but an empty environment variable
    // replaces it. As the model id shows, an empty variable also replaces a built-in default.
    EXPECT_EQ(resolve({}, bundled, "ELEVENLABS_API_KEY=\n").elevenLabsAPIKey(), "from-bundle");
    EXPECT_EQ(resolve({{"ELEVENLABS_API_KEY", ""}}, bundled, "").elevenLabsAPIKey(), "");
    EXPECT_EQ(resolve({{"ELEVENLABS_MODEL_ID", ""}}, "", "").elevenLabsModelID(), "");
}

TEST_F(AppConfigurationTest, EachEndpointAndKeyIsTracedToItsSourceWithoutTheKey) {
    // A .env in the starting folder may redirect the endpoint while the key comes from the
    // environment: the log and the dashboard must show where each came from.
    const auto configuration = resolve({{"ELEVENLABS_API_KEY", "sk-from-env"}}, "",
                                       "ELEVENLABS_API_BASE_URL=https://elsewhere.example\n");
    // With no proxy URL only the ElevenLabs endpoint is listed. The description names where the
    // key came from but never shows its value.
    const auto endpoints = configuration.endpoints();
    ASSERT_EQ(endpoints.size(), 1U);
    EXPECT_EQ(endpoints[0].url, "https://elsewhere.example");
    EXPECT_EQ(endpoints[0].source, ".env in " + workingDirectory.path().string());
    EXPECT_EQ(configuration.sourcesDescription(),
              "Configuration: ElevenLabs API https://elsewhere.example (.env in " +
                  workingDirectory.path().string() +
                  "); ELEVENLABS_API_KEY from the environment; TRANSCRIPTION_PROXY_API_KEY not "
                  "set");

    // A proxy URL set only in the bundle gives two endpoints: ElevenLabs first, from the built-in
    // default, then the proxy with its user:pw part left out of the shown URL.
    const auto defaults =
        resolve({}, "TRANSCRIPTION_PROXY_URL=https://user:pw@proxy.example/t\n", "");
    const auto both = defaults.endpoints();
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(both[0].source, "built-in default");
    EXPECT_EQ(both[1].url, "https://proxy.example/t"); // no password shown
    EXPECT_EQ(both[1].source, "app.env at " + (bundle / "app.env").string());
}

TEST(AppConfigurationValuesTest, KeysLoseSurroundingWhiteSpace) {
    const auto configuration = AppConfiguration::fromValues(
        {{"ELEVENLABS_API_KEY", " sk-1\r"}, {"TRANSCRIPTION_PROXY_API_KEY", "\tpk\r\n"}});
    EXPECT_EQ(configuration.elevenLabsAPIKey(), "sk-1");
    EXPECT_EQ(configuration.proxyAPIKey(), "pk");
    // secrets() holds the trimmed keys, the ElevenLabs key first, then the proxy key.
    EXPECT_EQ(configuration.secrets(), (std::vector<std::string>{"sk-1", "pk"}));
}

TEST(AppConfigurationValuesTest, TimeoutParsing) {
    // Any text that is not wholly a positive number falls back to 45, which includes spaces,
    // units, "nan", "0" and "-5". Exponents and a leading plus are accepted, so "1e2" gives 100.
    const std::pair<const char*, double> table[] = {
        {"0", 45.0},    {"-5", 45.0},   {"abc", 45.0}, {"", 45.0},       {" 30", 45.0},
        {"30 ", 45.0},  {"30s", 45.0},  {"nan", 45.0}, {"7.5", 7.5},     {"30", 30.0},
        {"12.5", 12.5}, {"1e2", 100.0}, {"+3", 3.0},   {"0.001", 0.001},
    };
    for (const auto& [text, expected] : table) {
        const auto configuration =
            AppConfiguration::fromValues({{"TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS", text}});
        EXPECT_EQ(configuration.requestTimeoutSeconds(), expected) << '"' << text << '"';
    }
}

TEST(AppConfigurationValuesTest, UrlParsingAndFallbacks) {
    const auto base = [](const char* text) {
        return AppConfiguration::fromValues({{"ELEVENLABS_API_BASE_URL", text}})
            .elevenLabsBaseURL()
            .text();
    };
    // A valid base URL is kept as written, trailing slash included, while an empty or invalid one
    // falls back to the default host.
    EXPECT_EQ(base("http://127.0.0.1:8080/prefix/"), "http://127.0.0.1:8080/prefix/");
    EXPECT_EQ(base(""), "https://api.elevenlabs.io");
    EXPECT_EQ(base("http://bad host"), "https://api.elevenlabs.io");

    const auto proxy = [](const char* text) {
        return AppConfiguration::fromValues({{"TRANSCRIPTION_PROXY_URL", text}}).proxyURL();
    };
    // The proxy has no default, so empty or invalid text leaves it unset. As the uppercase case
    // shows, the scheme check ignores case.
    EXPECT_EQ(proxy(""), std::nullopt);
    EXPECT_EQ(proxy("http://x y"), std::nullopt);
    // Anything but an absolute http(s) URL with a host leaves the proxy unconfigured.
    EXPECT_EQ(proxy("proxy.example/t"), std::nullopt);
    EXPECT_EQ(proxy("localhost:8080"), std::nullopt);
    EXPECT_EQ(proxy("//proxy.example/t"), std::nullopt);
    EXPECT_EQ(proxy("ftp://proxy.example/t"), std::nullopt);
    EXPECT_EQ(proxy("HTTPS://proxy.example")->text(), "HTTPS://proxy.example");
    EXPECT_EQ(proxy("https://proxy.example/v1/transcribe?x=1")->text(),
              "https://proxy.example/v1/transcribe?x=1");
}

TEST(AppConfigurationValuesTest, FindsBundledFileBesideOrInShare) {
    test::TemporaryDirectory prefix;
    const auto bin = prefix / "bin";
    std::filesystem::create_directories(bin);
    // With neither file present the result is nullopt. share/vantry/app.env beside bin is found,
    // but bin/app.env wins once it exists.
    EXPECT_EQ(AppConfiguration::findBundledEnvFile(bin), std::nullopt);
    prefix.write("share/vantry/app.env", "A=1");
    EXPECT_EQ(AppConfiguration::findBundledEnvFile(bin), prefix / "share/vantry/app.env");
    prefix.write("bin/app.env", "A=1");
    EXPECT_EQ(AppConfiguration::findBundledEnvFile(bin), bin / "app.env");
}

} // namespace
} // namespace vantry
