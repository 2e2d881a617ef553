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

class ElevenLabsProviderError final : public Error {
public:
    enum class Kind {
        upstreamFailure,
        missingAPIKey,
        invalidEndpoint,
        failedToReadAudioFile,
        invalidResponse,
        invalidAPIKey,
        transcriptTooLong
    };

    static ElevenLabsProviderError upstreamFailure(long statusCode, std::string message);
    static ElevenLabsProviderError missingAPIKey();
    static ElevenLabsProviderError invalidEndpoint();
    static ElevenLabsProviderError failedToReadAudioFile();
    static ElevenLabsProviderError invalidResponse();
    static ElevenLabsProviderError invalidAPIKey();
    static ElevenLabsProviderError transcriptTooLong();

    Kind kind() const { return m_kind; }
    long statusCode() const { return m_statusCode; }
    const std::string& message() const { return m_message; }

private:
    ElevenLabsProviderError(Kind kind, std::string description, long statusCode = 0,
                            std::string message = {});

    Kind m_kind;
    long m_statusCode;
    std::string m_message;
};

// Sends recordings to the ElevenLabs speech-to-text endpoint with the user's own key.
// Only the audio, the language and the vocabulary go out; the prompt stays local.
class ElevenLabsTranscriptionProvider final : public TranscriptionProvider {
public:
    // apiKey, when given, is asked for the key at each request instead of the
    // configuration.
    ElevenLabsTranscriptionProvider(AppConfiguration configuration,
                                    std::shared_ptr<const HttpSender> session,
                                    std::shared_ptr<const ApiKeySource> apiKey = nullptr);

    TranscriptionResult transcribe(const TranscriptionRequest& request) override;

    // "en-US" gives "en"; blank or absent gives nothing; case is kept.
    static std::optional<std::string>
    normalizedLanguageCode(const std::optional<std::string>& locale);
    // The endpoint for a base URL: <base>/v1/speech-to-text?enable_logging=true.
    static std::optional<std::string> endpoint(const Url& baseURL);

private:
    const AppConfiguration m_configuration;
    const std::shared_ptr<const HttpSender> m_session;
    const std::shared_ptr<const ApiKeySource> m_apiKey;

    std::optional<std::string> currentAPIKey() const;
};

} // namespace vantry
