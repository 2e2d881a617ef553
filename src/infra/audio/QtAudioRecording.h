#pragma once

#include "core/Logger.h"
#include "infra/audio/AudioRecording.h"
#include "infra/audio/AudioThread.h"

#include <chrono>
#include <memory>

namespace vantry {

// Recordings of the default input through QAudioSource on the shared audio thread, encoded
// while they are captured. At stop a recording waits until the audio captured up to that
// moment has arrived, however busy the machine; only a stream that stalls for
// kDrainSafetyCap ends it early, which is logged.
class QtAudioRecordingFactory final : public AudioRecordingFactory {
public:
    static constexpr auto kDrainSafetyCap = std::chrono::seconds(5);

    explicit QtAudioRecordingFactory(Logger* logger = nullptr);

    std::unique_ptr<AudioRecording> create(const std::filesystem::path& file,
                                           const RecorderCandidate& candidate) override;

private:
    std::shared_ptr<AudioThread> m_thread;
    Logger* m_logger;
};

} // namespace vantry
