/*
 * Builds the program's settings from two optional env files and the process environment, and
 * reports where each came from without showing keys. resolve merges the bundled app.env, then the
 * working directory's .env, then the environment, each overriding the last and recording a source
 * per variable; fromValues turns the merged map into checked fields. endpoints and
 * sourcesDescription read those sources back, and secrets gathers the API keys held.
 */
#include "infra/config/AppConfiguration.h"

#include "core/Text.h"
#include "infra/config/DotEnvLoader.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#ifndef VANTRY_ELEVENLABS_DEFAULT_BASE_URL
#error "VANTRY_ELEVENLABS_DEFAULT_BASE_URL must be set by the build"
#endif

namespace vantry {
namespace {

std::optional<std::string> lookup(const Environment& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Later calls override earlier ones key by key, and the source label follows the value that won.
void mergeInto(Environment& target, std::map<std::string, std::string>& sources,
               const DotEnvLoader::Values& values, const std::string& source) {
    for (const auto& [key, value] : values) {
        target.insert_or_assign(key, value);
        sources.insert_or_assign(key, source);
    }
}

std::optional<std::string> trimmedKey(std::optional<std::string> key) {
    if (key) {
        *key = std::string(text::trimmed(*key));
    }
    return key;
}

// A URL as shown to the user: any "user:password@" is left out.
std::string withoutUserInfo(const Url& url) {
    if (!url.authority() || url.authority()->find('@') == std::string::npos) {
        return url.text();
    }
    std::string text = url.text();
    const auto start = text.find("//") + 2;
    const auto at = text.find('@', start);
    return text.erase(start, at + 1 - start);
}

} // namespace

std::optional<double> parseDecimal(std::string_view text) {
    // from_chars never looks at the process locale (Qt switches it to the user's), and
    // reads what strtod reads in the C locale except a leading "+", handled here.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    // "+2.5" gives 2.5, while "+-1", "" and "3s" give nullopt because the whole text must be
    // consumed.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

const Url& AppConfiguration::defaultElevenLabsBaseURL() {
    static const Url url = *Url::parse(VANTRY_ELEVENLABS_DEFAULT_BASE_URL);
    return url;
}

AppConfiguration
AppConfiguration::resolve(const Environment& environment,
                          const std::filesystem::path& workingDirectory,
                          const std::optional<std::filesystem::path>& bundledEnvFile) {
    Environment values;
    std::map<std::string, std::string> sources;
    if (bundledEnvFile) {
        mergeInto(values, sources, DotEnvLoader::load(*bundledEnvFile),
                  "app.env at " + bundledEnvFile->string());
    }
    mergeInto(values, sources, DotEnvLoader::loadDefaultWorkingDirectoryEnv(workingDirectory),
              ".env in " + workingDirectory.string());
    // The environment wins over both files, even with an empty value.
    for (const auto& [key, value] : environment) {
        values.insert_or_assign(key, value);
        sources.insert_or_assign(key, "the environment");
    }
    AppConfiguration configuration = fromValues(values);
    configuration.m_sources = std::move(sources);
    // Keys found in no source report "not set" from sourceOf.
    configuration.m_unknownSource = "not set";
    return configuration;
}

AppConfiguration AppConfiguration::fromValues(const Environment& values) {
    AppConfiguration configuration;
    configuration.m_elevenLabsAPIKey = trimmedKey(lookup(values, "ELEVENLABS_API_KEY"));
    // An unparsable base URL is ignored and the flag stays false, so endpoints() labels the URL
    // the built-in default.
    if (const auto base = lookup(values, "ELEVENLABS_API_BASE_URL")) {
        if (auto url = Url::parse(*base)) {
            configuration.m_elevenLabsBaseURL = std::move(*url);
            configuration.m_elevenLabsBaseURLFromVariable = true;
        }
    }
    if (auto model = lookup(values, "ELEVENLABS_MODEL_ID")) {
        configuration.m_elevenLabsModelID = std::move(*model);
    }
    // Only an absolute http(s) URL with a host counts: a bare "host:port" would otherwise
    // be sent over whatever protocol the transport guesses, key included.
    if (const auto proxy = lookup(values, "TRANSCRIPTION_PROXY_URL"); proxy && !proxy->empty()) {
        if (auto url = Url::parse(*proxy); url && url->isHttpWithHost()) {
            configuration.m_proxyURL = std::move(url);
        }
    }
    configuration.m_proxyAPIKey = trimmedKey(lookup(values, "TRANSCRIPTION_PROXY_API_KEY"));
    // An unparsable, zero or negative timeout is ignored, leaving the field unchanged; "+30" gives
    // 30 seconds.
    if (const auto timeout = lookup(values, "TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS")) {
        if (const auto seconds = parseDecimal(*timeout); seconds && *seconds > 0) {
            configuration.m_requestTimeoutSeconds = *seconds;
        }
    }
    return configuration;
}

std::vector<std::string> AppConfiguration::secrets() const {
    std::vector<std::string> result;
    // Keys that are unset or empty are left out.
    for (const auto* key : {&m_elevenLabsAPIKey, &m_proxyAPIKey}) {
        if (*key && !(*key)->empty()) {
            result.push_back(**key);
        }
    }
    return result;
}

std::vector<std::string>
AppConfiguration::secretsAnd(const std::optional<std::string>& sentKey) const {
    std::vector<std::string> result = secrets();
    // The sent key is added even when it equals one already present.
    if (sentKey && !sentKey->empty()) {
        result.push_back(*sentKey);
    }
    return result;
}

std::string AppConfiguration::sourceOf(const std::string& variable) const {
    const auto found = m_sources.find(variable);
    return found != m_sources.end() ? found->second : m_unknownSource;
}

std::vector<ConfiguredEndpoint> AppConfiguration::endpoints() const {
    // The ElevenLabs entry is always first; the proxy entry appears only when a valid proxy URL
    // was set.
    std::vector<ConfiguredEndpoint> result{{
        "ElevenLabs API",
        withoutUserInfo(m_elevenLabsBaseURL),
        m_elevenLabsBaseURLFromVariable ? sourceOf("ELEVENLABS_API_BASE_URL") : "built-in default",
    }};
    if (m_proxyURL) {
        result.push_back({"Transcription proxy", withoutUserInfo(*m_proxyURL),
                          sourceOf("TRANSCRIPTION_PROXY_URL")});
    }
    return result;
}

std::string AppConfiguration::sourcesDescription() const {
    // Only where a key came from is reported, never its value.
    auto keySource = [this](const std::optional<std::string>& key, const char* variable) {
        return key && !key->empty() ? "from " + sourceOf(variable) : std::string("not set");
    };
    std::string line = "Configuration:";
    for (const auto& endpoint : endpoints()) {
        // Gives a line such as: Configuration: ElevenLabs API URL (built-in default);
        // ELEVENLABS_API_KEY from the environment; TRANSCRIPTION_PROXY_API_KEY not set.
        line += " " + endpoint.name + " " + endpoint.url + " (" + endpoint.source + ");";
    }
    line += " ELEVENLABS_API_KEY " + keySource(m_elevenLabsAPIKey, "ELEVENLABS_API_KEY") + ";";
    line +=
        " TRANSCRIPTION_PROXY_API_KEY " + keySource(m_proxyAPIKey, "TRANSCRIPTION_PROXY_API_KEY");
    return line;
}

// True when any byte is an ASCII control character, below 0x20, or DEL, 0x7F; bytes of 0x80 and
// above pass.
bool containsControlCharacter(std::string_view key) {
    return std::any_of(key.begin(), key.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::optional<std::filesystem::path>
AppConfiguration::findBundledEnvFile(const std::filesystem::path& executableDirectory) {
    const std::filesystem::path candidates[] = {
        executableDirectory / "app.env",
        executableDirectory / ".." / "share" / "vantry" / "app.env",
    };
    // The first candidate that is a regular file wins, following links; a file system error counts
    // as absent, and lexically_normal folds the ".." away.
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate.lexically_normal();
        }
    }
    return std::nullopt;
}

} // namespace vantry
