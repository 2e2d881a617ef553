#pragma once

#include "TranscriptionRecords.h"

namespace vantry {

// Sends one recording to a speech-to-text backend. Blocking: called from a worker thread,
// possibly from several at once, so implementations hold only immutable state.
class TranscriptionProvider {
public:
    virtual ~TranscriptionProvider() = default;

    // Uploads the recording with its prompt data and returns the transcript.
    virtual TranscriptionResult transcribe(const TranscriptionRequest& request) = 0;
};

} // namespace vantry
