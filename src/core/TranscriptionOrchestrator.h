#pragma once

#include "AudioRecorder.h"
#include "PromptBuilding.h"
#include "RecordingKeeper.h"
#include "TextPaster.h"
#include "TranscriptionProvider.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

// Runs one capture: stop the recording, build the prompt, transcribe, paste (unless the
// transcript is blank), delete the audio file. Nothing that was said is lost on the way: a
// recording whose transcription fails goes to the keeper (when there is one) instead of
// being deleted, and a transcript whose paste fails reaches the caller inside an
// UnpastedTranscriptError. Every other error passes through unchanged; nothing is retried
// or logged here.
class TranscriptionOrchestrator final {
public:
    TranscriptionOrchestrator(std::shared_ptr<AudioRecorder> recorder,
                              std::shared_ptr<TranscriptionProvider> provider,
                              std::shared_ptr<TextPaster> paster,
                              std::shared_ptr<const PromptBuilding> promptBuilder,
                              std::shared_ptr<RecordingKeeper> keeper = nullptr);

    TranscriptionOrchestrator(const TranscriptionOrchestrator&) = delete;
    TranscriptionOrchestrator& operator=(const TranscriptionOrchestrator&) = delete;

    // Starts the recorder; its error passes through.
    void startCapture();

    // Blocking; meant for a worker thread. Returns the transcript, pasted unless blank.
    // providerOverride, when set, is used instead of the orchestrator's own provider for this call.
    std::string finishCapture(const std::string& defaultPrompt, const std::string& userContext,
                              const std::vector<std::string>& vocabularyHints,
                              const std::optional<std::string>& locale,
                              const std::shared_ptr<TranscriptionProvider>& providerOverride = {});

    // Sends a recording made earlier (one kept after a failure) the same way, without the
    // recorder: returns the transcript, pasted when paste is true and it is not blank. The
    // file is neither kept nor deleted here; its owner decides after the outcome.
    std::string transcribeRecording(const std::filesystem::path& recording,
                                    const std::string& defaultPrompt,
                                    const std::string& userContext,
                                    const std::vector<std::string>& vocabularyHints,
                                    const std::optional<std::string>& locale,
                                    const std::shared_ptr<TranscriptionProvider>& providerOverride,
                                    bool paste);

private:
    TranscriptionResult transcribe(const std::filesystem::path& recording,
                                   const std::string& defaultPrompt, const std::string& userContext,
                                   const std::vector<std::string>& vocabularyHints,
                                   const std::optional<std::string>& locale,
                                   const std::shared_ptr<TranscriptionProvider>& providerOverride);
    // Pastes a non-blank transcript; a failure comes back as UnpastedTranscriptError.
    void paste(const std::string& transcript);

    const std::shared_ptr<AudioRecorder> m_recorder;
    const std::shared_ptr<TranscriptionProvider> m_provider;
    const std::shared_ptr<TextPaster> m_paster;
    const std::shared_ptr<const PromptBuilding> m_promptBuilder;
    const std::shared_ptr<RecordingKeeper> m_keeper;
};

} // namespace vantry
