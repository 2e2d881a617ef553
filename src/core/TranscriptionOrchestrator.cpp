#include "TranscriptionOrchestrator.h"

#include "Text.h"

#include <system_error>

namespace vantry {
namespace {

// Removes the recording when the capture ends, on success and on every failure after the
// file was obtained. A failed removal is of no interest to the user.
class AudioFileRemoval {
public:
    explicit AudioFileRemoval(std::filesystem::path file)
        : m_file(std::move(file)) {}
    ~AudioFileRemoval() {
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }
    AudioFileRemoval(const AudioFileRemoval&) = delete;
    AudioFileRemoval& operator=(const AudioFileRemoval&) = delete;

private:
    std::filesystem::path m_file;
};

} // namespace

TranscriptionOrchestrator::TranscriptionOrchestrator(
    std::shared_ptr<AudioRecorder> recorder, std::shared_ptr<TranscriptionProvider> provider,
    std::shared_ptr<TextPaster> paster, std::shared_ptr<const PromptBuilding> promptBuilder)
    : m_recorder(std::move(recorder))
    , m_provider(std::move(provider))
    , m_paster(std::move(paster))
    , m_promptBuilder(std::move(promptBuilder)) {}

void TranscriptionOrchestrator::startCapture() {
    m_recorder->startRecording();
}

std::string TranscriptionOrchestrator::finishCapture(
    const std::string& defaultPrompt, const std::string& userContext,
    const std::vector<std::string>& vocabularyHints, const std::optional<std::string>& locale,
    const std::shared_ptr<TranscriptionProvider>& providerOverride) {
    const std::filesystem::path audioFile = m_recorder->stopRecording();
    const AudioFileRemoval removal(audioFile);

    TranscriptionRequest request{
        .audioFileURL = audioFile,
        .systemPrompt =
            m_promptBuilder->buildSystemPrompt(defaultPrompt, userContext, vocabularyHints),
        .userContext = userContext,
        .vocabularyHints = vocabularyHints,
        .locale = locale,
    };

    TranscriptionProvider& provider = providerOverride ? *providerOverride : *m_provider;
    TranscriptionResult result = provider.transcribe(request);
    // Pasting nothing would only replace the user's selection, and the clipboard would
    // change for no text at all.
    if (!text::trimmed(result.text).empty()) {
        m_paster->paste(result.text);
    }
    return std::move(result.text);
}

} // namespace vantry
