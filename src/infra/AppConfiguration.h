#pragma once

#include "Environment.h"
#include "Url.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vantry {

// Deployment settings of the speech-to-text backends, read once at start-up from the
// bundled app.env, the working directory's .env and the process environment (each later
// source wins). Never fails: bad values fall back to defaults.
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

private:
    AppConfiguration()
        : m_elevenLabsBaseURL(defaultElevenLabsBaseURL()) {}

    std::optional<std::string> m_elevenLabsAPIKey;
    Url m_elevenLabsBaseURL;
    std::string m_elevenLabsModelID = kDefaultElevenLabsModelID;
    std::optional<Url> m_proxyURL;
    std::optional<std::string> m_proxyAPIKey;
    double m_requestTimeoutSeconds = kDefaultRequestTimeoutSeconds;
};

// Parses a timeout as the C locale writes decimals, consuming the whole text with no blank
// around it; nothing when that fails.
std::optional<double> parseDecimal(std::string_view text);

} // namespace vantry
