#pragma once

#include "AudioThread.h"
#include "infra/AudioRecording.h"

#include <memory>

namespace vantry {

// Recordings of the default input through QAudioSource on the shared audio thread, encoded
// while they are captured.
class QtAudioRecordingFactory final : public AudioRecordingFactory {
public:
    QtAudioRecordingFactory();

    std::unique_ptr<AudioRecording> create(const std::filesystem::path& file,
                                           const RecorderCandidate& candidate) override;

private:
    std::shared_ptr<AudioThread> m_thread;
};

} // namespace vantry
