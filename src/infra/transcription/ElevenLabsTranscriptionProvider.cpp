/*
 * Turns a transcription request into a multipart POST to the ElevenLabs speech-to-text endpoint,
 * and its JSON answer into a transcript. transcribe checks the key and endpoint first, then builds
 * the form (model, language, deduplicated keyterms, fixed options, audio). It sends the form
 * through the shared HttpSender and reads either a single "text" or a "transcripts" array. The
 * error factories give each Kind its user-facing description, and only upstreamFailure carries a
 * status code and message.
 */
#include "infra/transcription/ElevenLabsTranscriptionProvider.h"

#include "core/Text.h"
#include "infra/http/MultipartFormDataBuilder.h"
#include "infra/http/UpstreamErrorMessage.h"
#include "infra/storage/Uuid.h"

#include <nlohmann/json.hpp>

#include <set>

namespace vantry {
namespace {

// Cap on keyterm fields per request; terms beyond it are dropped without an error.
constexpr std::size_t kMaxKeyterms = 100;

// The "text" of a single-channel answer, or of each channel joined by line feeds.
std::optional<std::string> transcriptFrom(const std::string& body) {
    // Parsing without exceptions yields a discarded value for malformed JSON, which fails the
    // object test below, so bad bodies give nothing rather than throwing.
    const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    // A top-level string "text" wins even when "transcripts" is also present, and it is neither
    // trimmed nor checked for blankness.
    if (const auto text = json.find("text"); text != json.end() && text->is_string()) {
        return text->get<std::string>(); // exactly as received, even when empty
    }
    const auto transcripts = json.find("transcripts");
    if (transcripts == json.end() || !transcripts->is_array()) {
        return std::nullopt;
    }
    std::string joined;
    bool first = true;
    // Channels are joined in array order, and one channel that is not an object with a string
    // "text" rejects the whole answer; [{"text":"Hi "},{"text":"there"}] gives "Hi \nthere".
    for (const auto& channel : *transcripts) {
        const auto text = channel.is_object() ? channel.find("text") : channel.end();
        if (!channel.is_object() || text == channel.end() || !text->is_string()) {
            return std::nullopt;
        }
        if (!first) {
            joined += '\n';
        }
        joined += text->get_ref<const std::string&>();
        first = false;
    }
    // Only the joined multi-channel text is trimmed; an empty array or all-blank channels give
    // nothing.
    const std::string_view trimmedText = text::trimmed(joined);
    if (trimmedText.empty()) {
        return std::nullopt;
    }
    return std::string(trimmedText);
}

} // namespace

ElevenLabsProviderError::ElevenLabsProviderError(Kind kind, std::string description,
                                                 long statusCode, std::string message)
    : Error(std::move(description))
    , m_kind(kind)
    , m_statusCode(statusCode)
    , m_message(std::move(message)) {}

// The status code and upstream message are kept as fields as well as folded into the description.
ElevenLabsProviderError ElevenLabsProviderError::upstreamFailure(long statusCode,
                                                                 std::string message) {
    return {Kind::upstreamFailure,
            "ElevenLabs request failed (" + std::to_string(statusCode) + "): " + message,
            statusCode, message};
}

ElevenLabsProviderError ElevenLabsProviderError::missingAPIKey() {
    return {Kind::missingAPIKey,
            "Missing ELEVENLABS_API_KEY. Add it to your environment or .env file."};
}

ElevenLabsProviderError ElevenLabsProviderError::invalidEndpoint() {
    return {Kind::invalidEndpoint, "Invalid ElevenLabs API base URL."};
}

ElevenLabsProviderError ElevenLabsProviderError::failedToReadAudioFile() {
    return {Kind::failedToReadAudioFile, "Unable to read recorded audio file for upload."};
}

ElevenLabsProviderError ElevenLabsProviderError::invalidResponse() {
    return {Kind::invalidResponse,
            "ElevenLabs response did not contain a transcription text payload."};
}

ElevenLabsProviderError ElevenLabsProviderError::invalidAPIKey() {
    return {Kind::invalidAPIKey,
            "ELEVENLABS_API_KEY contains a line break or another control character. Correct it "
            "in your environment or .env file."};
}

ElevenLabsProviderError ElevenLabsProviderError::transcriptTooLong() {
    return {Kind::transcriptTooLong, "ElevenLabs returned a transcript longer than " +
                                         std::to_string(kMaxTranscriptBytes / 1024) +
                                         " kB; nothing was pasted."};
}

ElevenLabsTranscriptionProvider::ElevenLabsTranscriptionProvider(
    AppConfiguration configuration, std::shared_ptr<const HttpSender> session,
    std::shared_ptr<const ApiKeySource> apiKey)
    : m_configuration(std::move(configuration))
    , m_session(std::move(session))
    , m_apiKey(std::move(apiKey)) {}

// A supplied ApiKeySource is asked on every call, so a changed key is used by the next request;
// without one, the configuration's key is used.
std::optional<std::string> ElevenLabsTranscriptionProvider::currentAPIKey() const {
    return m_apiKey ? m_apiKey->apiKey() : m_configuration.elevenLabsAPIKey();
}

std::optional<std::string>
ElevenLabsTranscriptionProvider::normalizedLanguageCode(const std::optional<std::string>& locale) {
    if (!locale) {
        return std::nullopt;
    }
    const std::string_view trimmedLocale = text::trimmed(*locale);
    if (trimmedLocale.empty()) {
        return std::nullopt;
    }
    // Leading hyphens are skipped and the code runs up to the next hyphen: "--fr-CA" gives "fr",
    // and "en" (end is npos) gives "en".
    const auto start = trimmedLocale.find_first_not_of('-');
    if (start == std::string_view::npos) {
        return std::string(trimmedLocale); // only hyphens
    }
    const auto end = trimmedLocale.find('-', start);
    return std::string(trimmedLocale.substr(start, end - start));
}

std::optional<std::string> ElevenLabsTranscriptionProvider::endpoint(const Url& baseURL) {
    if (!baseURL.isHttpWithHost()) {
        return std::nullopt;
    }
    const Url url =
        baseURL.appendingPathComponent("v1/speech-to-text").withQuery("enable_logging=true");
    // Re-parse what was built, as the request will be sent to exactly this text.
    const auto checked = Url::parse(url.text());
    if (!checked) {
        return std::nullopt;
    }
    return checked->text();
}

TranscriptionResult
ElevenLabsTranscriptionProvider::transcribe(const TranscriptionRequest& request) {
    const auto apiKey = currentAPIKey();
    // An absent or empty key is reported as missing before any file is read or any request is
    // sent.
    if (!apiKey || apiKey->empty()) {
        throw ElevenLabsProviderError::missingAPIKey();
    }
    // The key goes verbatim into a header, so control characters such as line feeds are rejected
    // here.
    if (containsControlCharacter(*apiKey)) {
        throw ElevenLabsProviderError::invalidAPIKey();
    }
    const auto url = endpoint(m_configuration.elevenLabsBaseURL());
    if (!url) {
        throw ElevenLabsProviderError::invalidEndpoint();
    }

    MultipartFormDataBuilder form("Boundary-" + makeUuid());
    form.addField("model_id", m_configuration.elevenLabsModelID());
    // When the locale reduces to nothing, no language field is sent.
    if (const auto language = normalizedLanguageCode(request.locale)) {
        form.addField("language_code", *language);
    }
    // Exact duplicates go first, then blanks; what remains is sent in the order given.
    std::set<std::string_view> seen;
    std::size_t keyterms = 0;
    for (const auto& hint : request.vocabularyHints) {
        // The set holds views into request.vocabularyHints, which outlives the loop; insert
        // returns false for a hint already seen.
        if (!seen.insert(hint).second) {
            continue;
        }
        const std::string_view term = text::trimmed(hint);
        if (term.empty()) {
            continue;
        }
        // The counter rises only for terms about to be sent, so at most kMaxKeyterms go out: with
        // 150 distinct non-blank hints, the 101st finds the counter at 100 and ends the loop.
        if (keyterms++ == kMaxKeyterms) {
            break;
        }
        form.addField("keyterms", term);
    }
    form.addField("timestamps_granularity", "none");
    form.addField("tag_audio_events", "false");
    // Only a filesystem_error while adding the audio becomes failedToReadAudioFile; other
    // exceptions pass through.
    try {
        form.addFile("file", request.audioFileURL);
    } catch (const std::filesystem::filesystem_error&) {
        throw ElevenLabsProviderError::failedToReadAudioFile();
    }

    HttpRequest httpRequest;
    httpRequest.method = "POST";
    httpRequest.url = *url;
    httpRequest.timeoutSeconds = m_configuration.requestTimeoutSeconds();
    httpRequest.headers = {
        {"xi-api-key", *apiKey},
        {"Content-Type", "multipart/form-data; boundary=" + form.boundary()},
        {"Accept", "application/json"},
    };
    httpRequest.body = form.build();

    const HttpResponse response = m_session->send(httpRequest);
    // Any status outside 200–299 becomes upstreamFailure, with a message extracted from the
    // response body.
    if (response.statusCode < 200 || response.statusCode > 299) {
        throw ElevenLabsProviderError::upstreamFailure(
            response.statusCode,
            extractUpstreamErrorMessage(response.body, m_configuration.secretsAnd(apiKey)));
    }
    // A 202 inside the success range is still rejected as an invalid response, without its body
    // being read.
    if (response.statusCode == 202) {
        throw ElevenLabsProviderError::invalidResponse();
    }
    auto transcript = transcriptFrom(response.body);
    if (!transcript) {
        throw ElevenLabsProviderError::invalidResponse();
    }
    // An empty single "text" passes both checks and is returned as an empty transcript.
    if (transcript->size() > kMaxTranscriptBytes) {
        throw ElevenLabsProviderError::transcriptTooLong();
    }
    return {std::move(*transcript)};
}

} // namespace vantry
