/*
 * Sends a transcription request to a configured proxy as a multipart POST carrying the prompt,
 * context, locale, hints and audio. The transcript is read from one of several JSON fields.
 * transcribe requires the proxy URL, checks the optional key and sends through the shared
 * HttpSender. Failures are mapped to ProxyProviderError kinds, whose factories set the user-facing
 * descriptions.
 */
#include "infra/transcription/ProxyTranscriptionProvider.h"

#include "core/Text.h"
#include "infra/http/MultipartFormDataBuilder.h"
#include "infra/http/UpstreamErrorMessage.h"
#include "infra/storage/Uuid.h"

#include <nlohmann/json.hpp>

namespace vantry {

ProxyProviderError::ProxyProviderError(Kind kind, std::string description, long statusCode,
                                       std::string message)
    : Error(std::move(description))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_message(std::move(message)) {}

// Keeps the status code and upstream message as fields beside the combined description.
ProxyProviderError ProxyProviderError::upstreamFailure(long statusCode, std::string message) {
    return {Kind::upstreamFailure,
            "Proxy transcription request failed (" + std::to_string(statusCode) + "): " + message,
            statusCode, message};
}

ProxyProviderError ProxyProviderError::missingProxyURL() {
    return {Kind::missingProxyURL, "TRANSCRIPTION_PROXY_URL is not configured."};
}

ProxyProviderError ProxyProviderError::failedToReadAudioFile() {
    return {Kind::failedToReadAudioFile, "Unable to read recorded audio file for proxy upload."};
}

ProxyProviderError ProxyProviderError::invalidResponse() {
    return {Kind::invalidResponse, "Proxy response did not contain transcription text."};
}

ProxyProviderError ProxyProviderError::invalidAPIKey() {
    return {Kind::invalidAPIKey,
            "TRANSCRIPTION_PROXY_API_KEY contains a line break or another control character. "
            "Correct it in your environment or .env file."};
}

ProxyProviderError ProxyProviderError::transcriptTooLong() {
    return {Kind::transcriptTooLong, "The proxy returned a transcript longer than " +
                                         std::to_string(kMaxTranscriptBytes / 1024) +
                                         " kB; nothing was pasted."};
}

ProxyTranscriptionProvider::ProxyTranscriptionProvider(AppConfiguration configuration,
                                                       std::shared_ptr<const HttpSender> session,
                                                       std::shared_ptr<const ApiKeySource> apiKey)
    : m_configuration(std::move(configuration))
    , m_session(std::move(session))
    , m_apiKey(std::move(apiKey)) {}

// A supplied ApiKeySource takes precedence and is asked on each call; otherwise the
// configuration's proxy key is used.
std::optional<std::string> ProxyTranscriptionProvider::currentAPIKey() const {
    return m_apiKey ? m_apiKey->apiKey() : m_configuration.proxyAPIKey();
}

std::optional<std::string>
ProxyTranscriptionProvider::extractTranscriptionText(const std::string& body) {
    // Malformed JSON yields a discarded value instead of an exception, and that value fails the
    // object check.
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    // Keys are tried in this fixed order, and a missing, non-string or blank value moves on, so
    // {"text":" ","result":"hi"} gives "hi".
    for (const char* key : {"text", "transcript", "result", "output", "content"}) {
        const auto found = json.find(key);
        if (found == json.end() || !found->is_string()) {
            continue;
        }
        const std::string_view trimmedText = text::trimmed(found->get_ref<const std::string&>());
        if (!trimmedText.empty()) {
            return std::string(trimmedText);
        }
    }
    return std::nullopt;
}

TranscriptionResult ProxyTranscriptionProvider::transcribe(const TranscriptionRequest& request) {
    // Without a proxy URL, nothing else is checked or read.
    const auto& proxyURL = m_configuration.proxyURL();
    if (!proxyURL) {
        throw ProxyProviderError::missingProxyURL();
    }
    // The key in force now: the configuration's, else the one saved in the keyring.
    const auto key = currentAPIKey();
    // The key is optional here: an absent key passes, and only a present key with a control
    // character is rejected.
    if (key && containsControlCharacter(*key)) {
        throw ProxyProviderError::invalidAPIKey();
    }

    MultipartFormDataBuilder form("Boundary-" + makeUuid());
    // The model id comes from the configuration's ElevenLabs setting, as for the direct provider.
    form.addField("model_id", m_configuration.elevenLabsModelID());
    // systemPrompt and userContext are added even when empty.
    form.addField("system_prompt", request.systemPrompt);
    form.addField("user_context", request.userContext);
    if (request.locale) {
        // The locale is sent trimmed but otherwise whole, unlike the direct provider, which keeps
        // only its first part.
        if (const std::string_view locale = text::trimmed(*request.locale); !locale.empty()) {
            form.addField("locale", locale);
        }
    }
    // Hints are neither deduplicated nor capped; only blank ones are skipped.
    for (const auto& hint : request.vocabularyHints) {
        if (!text::trimmed(hint).empty()) {
            form.addField("vocabulary_hints", hint); // sent untrimmed
        }
    }
    try {
        form.addFile("file", request.audioFileURL);
    } catch (const std::filesystem::filesystem_error&) {
        throw ProxyProviderError::failedToReadAudioFile();
    }

    HttpRequest httpRequest;
    httpRequest.method = "POST";
    httpRequest.url = proxyURL->text();
    httpRequest.timeoutSeconds = m_configuration.requestTimeoutSeconds();
    httpRequest.headers = {
        {"Content-Type", "multipart/form-data; boundary=" + form.boundary()},
        {"Accept", "application/json"},
    };
    // An empty key sends no auth headers; a non-empty one goes out twice, as a Bearer token and as
    // x-api-key.
    if (key && !key->empty()) {
        httpRequest.headers.emplace_back("Authorization", "Bearer " + *key);
        httpRequest.headers.emplace_back("x-api-key", *key);
    }
    httpRequest.body = form.build();

    const HttpResponse response = m_session->send(httpRequest);
    // Non-2xx answers become upstreamFailure, with a message drawn from the body.
    if (response.statusCode < 200 || response.statusCode > 299) {
        throw ProxyProviderError::upstreamFailure(
            response.statusCode,
            extractUpstreamErrorMessage(response.body, m_configuration.secretsAnd(key)));
    }
    // Unlike the direct provider, every 2xx status, 202 included, has its body read.
    auto transcript = extractTranscriptionText(response.body);
    if (!transcript) {
        throw ProxyProviderError::invalidResponse();
    }
    // The size check applies to the trimmed text.
    if (transcript->size() > kMaxTranscriptBytes) {
        throw ProxyProviderError::transcriptTooLong();
    }
    return {std::move(*transcript)};
}

} // namespace vantry
