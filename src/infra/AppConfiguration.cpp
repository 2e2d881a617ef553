/*
 * Merges the bundled app.env, the working directory's .env and the process environment into one
 * key map, with later sources overwriting keys. fromValues then starts from the constructor's
 * defaults and replaces a field only when its value is present and usable.
 */
#include "AppConfiguration.h"

#include "DotEnvLoader.h"

#include <charconv>
#include <system_error>

#ifndef VANTRY_ELEVENLABS_DEFAULT_BASE_URL
#error "VANTRY_ELEVENLABS_DEFAULT_BASE_URL must be set by the build"
#endif

namespace vantry {
namespace {

// Returns a copy of the value; a key present with an empty value still yields an engaged optional.
std::optional<std::string> lookup(const Environment& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    return found->second;
}

void mergeInto(Environment& target, const DotEnvLoader::Values& source) {
    for (const auto& [key, value] : source) {
        target.insert_or_assign(key, value);
    }
}

} // namespace

std::optional<double> parseDecimal(std::string_view text) {
    // from_chars never looks at the process locale (Qt switches it to the user's), and
    // reads what strtod reads in the C locale except a leading "+", handled here.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Example: "+1.5" reads as 1.5, while "+-1" is refused because from_chars would accept the
        // minus after the stripped plus.
        if (text.starts_with('-') || text.starts_with('+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no blanks, so " 2" fails to parse and "2 " stops short of the end; both
    // give nothing.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

const Url& AppConfiguration::defaultElevenLabsBaseURL() {
    // Parsed once, on first use. The build-time value must parse, because the result is
    // dereferenced unchecked.
    static const Url url = *Url::parse(VANTRY_ELEVENLABS_DEFAULT_BASE_URL);
    return url;
}

AppConfiguration
AppConfiguration::resolve(const Environment& environment,
                          const std::filesystem::path& workingDirectory,
                          const std::optional<std::filesystem::path>& bundledEnvFile) {
    Environment values;
    if (bundledEnvFile) {
        mergeInto(values, DotEnvLoader::load(*bundledEnvFile));
    }
    mergeInto(values, DotEnvLoader::loadDefaultWorkingDirectoryEnv(workingDirectory));
    // The environment wins over both files, even with an empty value.
    for (const auto& [key, value] : environment) {
        values.insert_or_assign(key, value);
    }
    return fromValues(values);
}

AppConfiguration AppConfiguration::fromValues(const Environment& values) {
    AppConfiguration configuration;
    configuration.m_elevenLabsAPIKey = lookup(values, "ELEVENLABS_API_KEY");
    // An unparsable base URL leaves the default in place; an empty model ID still replaces the
    // default.
    if (const auto base = lookup(values, "ELEVENLABS_API_BASE_URL")) {
        if (auto url = Url::parse(*base)) {
            configuration.m_elevenLabsBaseURL = std::move(*url);
        }
    }
    if (auto model = lookup(values, "ELEVENLABS_MODEL_ID")) {
        configuration.m_elevenLabsModelID = std::move(*model);
    }
    // An empty proxy value means no proxy; a non-empty value that fails to parse also leaves
    // proxyURL empty.
    if (const auto proxy = lookup(values, "TRANSCRIPTION_PROXY_URL"); proxy && !proxy->empty()) {
        configuration.m_proxyURL = Url::parse(*proxy);
    }
    configuration.m_proxyAPIKey = lookup(values, "TRANSCRIPTION_PROXY_API_KEY");
    if (const auto timeout = lookup(values, "TRANSCRIPTION_REQUEST_TIMEOUT_SECONDS")) {
        // Only positive numbers count: "30" gives 30, while "0", "-5" or "abc" keep the 45-second
        // default.
        if (const auto seconds = parseDecimal(*timeout); seconds && *seconds > 0) {
            configuration.m_requestTimeoutSeconds = *seconds;
        }
    }
    return configuration;
}

std::optional<std::filesystem::path>
AppConfiguration::findBundledEnvFile(const std::filesystem::path& executableDirectory) {
    const std::filesystem::path candidates[] = {
        executableDirectory / "app.env",
        executableDirectory / ".." / "share" / "vantry" / "app.env",
    };
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) {
            // The first existing candidate wins. lexically_normal folds "..", so
            // /x/bin/../share/vantry/app.env becomes /x/share/vantry/app.env.
            return candidate.lexically_normal();
        }
    }
    return std::nullopt;
}

} // namespace vantry
