#pragma once

#include "AudioRecorder.h"
#include "PromptBuilding.h"
#include "TextPaster.h"
#include "TranscriptionProvider.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

// Runs one capture: stop the recording, build the prompt, transcribe, paste (unless the
// transcript is blank), delete the audio file. Errors of the services pass through unchanged;
// nothing is retried or logged.
class TranscriptionOrchestrator final {
public:
    TranscriptionOrchestrator(std::shared_ptr<AudioRecorder> recorder,
                              std::shared_ptr<TranscriptionProvider> provider,
                              std::shared_ptr<TextPaster> paster,
                              std::shared_ptr<const PromptBuilding> promptBuilder);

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

private:
    const std::shared_ptr<AudioRecorder> m_recorder;
    const std::shared_ptr<TranscriptionProvider> m_provider;
    const std::shared_ptr<TextPaster> m_paster;
    const std::shared_ptr<const PromptBuilding> m_promptBuilder;
};

} // namespace vantry
