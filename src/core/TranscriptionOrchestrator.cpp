/*
 * Drives one capture from recorder to paste: finishCapture stops the recorder, transcribe builds
 * the prompt and calls the chosen provider, and paste delivers the text. AudioFileRemoval ties
 * deletion of the audio file to scope, so the file is removed on every exit after stopRecording
 * returns unless a keeper took it. transcribeRecording shares transcribe and paste but never
 * deletes or keeps its file.
 */
#include "TranscriptionOrchestrator.h"

#include "Error.h"
#include "Text.h"
#include "UnpastedTranscriptError.h"

#include <system_error>

namespace vantry {
namespace {

// Removes the recording when the capture ends, on success and on every failure after the
// file was obtained, unless it was handed to a keeper. A failed removal is of no interest
// to the user.
class AudioFileRemoval {
public:
    explicit AudioFileRemoval(std::filesystem::path file)
        : m_file(std::move(file)) {}
    // Also runs during stack unwinding. An empty path means there is nothing to remove, and the
    // error_code overload keeps remove from throwing inside the destructor.
    ~AudioFileRemoval() {
        if (m_file.empty()) {
            return;
        }
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }
    AudioFileRemoval(const AudioFileRemoval&) = delete;
    AudioFileRemoval& operator=(const AudioFileRemoval&) = delete;

    // Clearing the path makes the destructor do nothing; it is called once the keeper owns the
    // file.
    void cancel() { m_file.clear(); }

private:
    std::filesystem::path m_file;
};

} // namespace

TranscriptionOrchestrator::TranscriptionOrchestrator(
    std::shared_ptr<AudioRecorder> recorder, std::shared_ptr<TranscriptionProvider> provider,
    std::shared_ptr<TextPaster> paster, std::shared_ptr<const PromptBuilding> promptBuilder,
    std::shared_ptr<RecordingKeeper> keeper)
    : m_recorder(std::move(recorder))
    , m_provider(std::move(provider))
    , m_paster(std::move(paster))
    , m_promptBuilder(std::move(promptBuilder))
    , m_keeper(std::move(keeper)) {}

void TranscriptionOrchestrator::startCapture() {
    m_recorder->startRecording();
}

TranscriptionResult TranscriptionOrchestrator::transcribe(
    const std::filesystem::path& recording, const std::string& defaultPrompt,
    const std::string& userContext, const std::vector<std::string>& vocabularyHints,
    const std::optional<std::string>& locale,
    const std::shared_ptr<TranscriptionProvider>& providerOverride) {
    TranscriptionRequest request{
        .audioFileURL = recording,
        .systemPrompt =
            m_promptBuilder->buildSystemPrompt(defaultPrompt, userContext, vocabularyHints),
        .userContext = userContext,
        .vocabularyHints = vocabularyHints,
        .locale = locale,
    };
    // A non-null override applies to this call only. The prompt is built before either provider is
    // asked, so a prompt failure ends the call early.
    TranscriptionProvider& provider = providerOverride ? *providerOverride : *m_provider;
    return provider.transcribe(request);
}

void TranscriptionOrchestrator::paste(const std::string& transcript) {
    // Pasting nothing would only replace the user's selection, and the clipboard would
    // change for no text at all.
    if (text::trimmed(transcript).empty()) {
        return;
    }
    // Any exception from the paster, whether an Error or not, is rewrapped so that the transcript
    // itself reaches the caller.
    try {
        m_paster->paste(transcript);
    } catch (...) {
        throw UnpastedTranscriptError(transcript, describe(std::current_exception()));
    }
}

std::string TranscriptionOrchestrator::finishCapture(
    const std::string& defaultPrompt, const std::string& userContext,
    const std::vector<std::string>& vocabularyHints, const std::optional<std::string>& locale,
    const std::shared_ptr<TranscriptionProvider>& providerOverride) {
    const std::filesystem::path audioFile = m_recorder->stopRecording();
    // Declared only after stopRecording returns, so a recorder failure leaves no file to delete.
    AudioFileRemoval removal(audioFile);

    TranscriptionResult result;
    try {
        result = transcribe(audioFile, defaultPrompt, userContext, vocabularyHints, locale,
                            providerOverride);
    } catch (...) {
        // What was said is still in the recording: keep it for another attempt.
        bool kept = false;
        if (m_keeper) {
            // A keeper that throws counts as not having kept the file. Its exception is swallowed
            // so that the transcription failure is the one that propagates.
            try {
                kept = m_keeper->keep(audioFile, describe(std::current_exception()));
            } catch (...) {
                kept = false;
            }
        }
        if (kept) {
            removal.cancel();
        }
        // Rethrows the original transcription error; the destructor then deletes the file unless
        // cancel ran.
        throw;
    }
    // A paste failure leaves removal active, so the audio is deleted while the transcript travels
    // in UnpastedTranscriptError.
    paste(result.text);
    return std::move(result.text);
}

std::string TranscriptionOrchestrator::transcribeRecording(
    const std::filesystem::path& recording, const std::string& defaultPrompt,
    const std::string& userContext, const std::vector<std::string>& vocabularyHints,
    const std::optional<std::string>& locale,
    const std::shared_ptr<TranscriptionProvider>& providerOverride, bool pasteText) {
    TranscriptionResult result = transcribe(recording, defaultPrompt, userContext, vocabularyHints,
                                            locale, providerOverride);
    // There is no AudioFileRemoval here, so the file stays where it is whatever happens.
    if (pasteText) {
        paste(result.text);
    }
    return std::move(result.text);
}

} // namespace vantry
