#pragma once

#include "infra/config/Environment.h"
#include "infra/http/Url.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

// Where an endpoint in use came from, for the log and the dashboard.
struct ConfiguredEndpoint {
    std::string name;   // "ElevenLabs API" or "Transcription proxy"
    std::string url;    // as it will be used, without any user name or password
    std::string source; // e.g. "the environment", "built-in default"
};

// Deployment settings of the speech-to-text backends, read once at start-up from the
// bundled app.env, the working directory's .env and the process environment (each later
// source wins). Never fails: bad values fall back to defaults. Keys lose white space at
// both ends (a CRLF file leaves a "\r"); a key with a control character inside is kept
// as it is, and the provider refuses to send it.
class AppConfiguration {
public:
    static constexpr double kDefaultRequestTimeoutSeconds = 45.0;
    static constexpr const char* kDefaultElevenLabsModelID = "scribe_v2";

    // Builds the configuration. bundledEnvFile is the app.env shipped with the program.
    static AppConfiguration resolve(const Environment& environment,
                                    const std::filesystem::path& workingDirectory,
                                    const std::optional<std::filesystem::path>& bundledEnvFile);

    // Builds it from already merged values (no file is read).
    static AppConfiguration fromValues(const Environment& values);

    // The app.env shipped with the program: beside the executable, or in the installed
    // share folder relative to it.
    static std::optional<std::filesystem::path>
    findBundledEnvFile(const std::filesystem::path& executableDirectory);

    // The origin used when ELEVENLABS_API_BASE_URL is absent or unparsable.
    static const Url& defaultElevenLabsBaseURL();

    const std::optional<std::string>& elevenLabsAPIKey() const { return m_elevenLabsAPIKey; }
    const Url& elevenLabsBaseURL() const { return m_elevenLabsBaseURL; }
    const std::string& elevenLabsModelID() const { return m_elevenLabsModelID; }
    const std::optional<Url>& proxyURL() const { return m_proxyURL; }
    const std::optional<std::string>& proxyAPIKey() const { return m_proxyAPIKey; }
    double requestTimeoutSeconds() const { return m_requestTimeoutSeconds; }

    // The configured keys, for redaction from any text shown or logged.
    std::vector<std::string> secrets() const;
    // secrets() and the key a request was sent with, which may come from the keyring.
    std::vector<std::string> secretsAnd(const std::optional<std::string>& sentKey) const;

    // Where a variable's value came from: "the environment", ".env in <folder>",
    // "app.env at <file>", or "not set" (fromValues reports "configured values").
    std::string sourceOf(const std::string& variable) const;
    // Both endpoints, each with its source; the proxy only when configured.
    std::vector<ConfiguredEndpoint> endpoints() const;
    // One line for the log at start: each endpoint and key with its source, never a key.
    std::string sourcesDescription() const;

private:
    AppConfiguration()
        : m_elevenLabsBaseURL(defaultElevenLabsBaseURL()) {}

    std::optional<std::string> m_elevenLabsAPIKey;
    Url m_elevenLabsBaseURL;
    std::string m_elevenLabsModelID = kDefaultElevenLabsModelID;
    std::optional<Url> m_proxyURL;
    std::optional<std::string> m_proxyAPIKey;
    double m_requestTimeoutSeconds = kDefaultRequestTimeoutSeconds;
    bool m_elevenLabsBaseURLFromVariable = false;
    std::map<std::string, std::string> m_sources;
    std::string m_unknownSource = "configured values";
};

// True when key contains a control character (CR, LF, NUL, ...), which must never reach
// an HTTP header.
bool containsControlCharacter(std::string_view key);

// Parses a timeout as the C locale writes decimals, consuming the whole text with no blank
// around it; nothing when that fails.
std::optional<double> parseDecimal(std::string_view text);

} // namespace vantry
