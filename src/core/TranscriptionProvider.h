#pragma once

#include "TranscriptionRecords.h"

#include <cstddef>

namespace vantry {

// The longest transcript a provider accepts; a longer answer is an error and nothing is
// pasted or kept, so a broken backend cannot flood the focused application or the history.
inline constexpr std::size_t kMaxTranscriptBytes = 256 * 1024;

// Sends one recording to a speech-to-text backend. Blocking: called from a worker thread,
// possibly from several at once, so implementations hold only immutable state.
class TranscriptionProvider {
public:
    virtual ~TranscriptionProvider() = default;

    // Uploads the recording with its prompt data and returns the transcript.
    virtual TranscriptionResult transcribe(const TranscriptionRequest& request) = 0;
};

} // namespace vantry
