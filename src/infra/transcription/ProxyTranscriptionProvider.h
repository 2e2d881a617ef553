#pragma once

#include "core/Error.h"
#include "core/TranscriptionProvider.h"
#include "infra/config/AppConfiguration.h"
#include "infra/http/HttpSession.h"
#include "infra/secrets/ApiKeySource.h"

#include <memory>
#include <optional>
#include <string>

namespace vantry {

class ProxyProviderError final : public Error {
public:
    enum class Kind {
        upstreamFailure,
        missingProxyURL,
        failedToReadAudioFile,
        invalidResponse,
        invalidAPIKey,
        transcriptTooLong
    };

    static ProxyProviderError upstreamFailure(long statusCode, std::string message);
    static ProxyProviderError missingProxyURL();
    static ProxyProviderError failedToReadAudioFile();
    static ProxyProviderError invalidResponse();
    static ProxyProviderError invalidAPIKey();
    static ProxyProviderError transcriptTooLong();

    Kind kind() const { return m_kind; }
    long statusCode() const { return m_statusCode; }
    const std::string& message() const { return m_message; }

private:
    ProxyProviderError(Kind kind, std::string description, long statusCode = 0,
                       std::string message = {});

    Kind m_kind;
    long m_statusCode;
    std::string m_message;
};

// Posts the recording with the whole request (prompt and user context included) to the
// configured proxy URL, with an optional key, and accepts several answer shapes.
class ProxyTranscriptionProvider final : public TranscriptionProvider {
public:
    // apiKey, when given, is asked for the key at each request instead of the
    // configuration.
    ProxyTranscriptionProvider(AppConfiguration configuration,
                               std::shared_ptr<const HttpSender> session,
                               std::shared_ptr<const ApiKeySource> apiKey = nullptr);

    TranscriptionResult transcribe(const TranscriptionRequest& request) override;

    // The first non-blank string among "text", "transcript", "result", "output" and
    // "content" of a JSON object body, trimmed.
    static std::optional<std::string> extractTranscriptionText(const std::string& body);

private:
    const AppConfiguration m_configuration;
    const std::shared_ptr<const HttpSender> m_session;
    const std::shared_ptr<const ApiKeySource> m_apiKey;

    std::optional<std::string> currentAPIKey() const;
};

} // namespace vantry
