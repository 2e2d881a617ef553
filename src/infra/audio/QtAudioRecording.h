#pragma once

#include "core/Logger.h"
#include "infra/audio/AudioRecording.h"
#include "infra/audio/AudioThread.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vantry {

class FFmpegLibrary;

// Recordings of the default input through QAudioSource on the shared audio thread, encoded
// while they are captured. At stop a recording waits until the audio captured up to that
// moment has arrived, however busy the machine; only a stream that stalls for
// kDrainSafetyCap ends it early, which is logged.
class QtAudioRecordingFactory final : public AudioRecordingFactory {
public:
    static constexpr auto kDrainSafetyCap = std::chrono::seconds(5);

    // Gives the FFmpeg libraries for an AAC recording, or throws vantry::Error when they
    // cannot be loaded (the recorder then falls back to WAV).
    using FFmpegSource = std::function<const FFmpegLibrary&()>;

    explicit QtAudioRecordingFactory(Logger* logger = nullptr, FFmpegSource ffmpeg = {});

    // Connects to the audio server and loads the AAC encoder's libraries on a thread of its
    // own, so that the first recording starts as quickly as the later ones. No input is
    // opened: nothing shows the microphone as in use. The returned thread joins when
    // destroyed.
    [[nodiscard]] std::jthread prepareInBackground() const;

    std::unique_ptr<AudioRecording> create(const std::filesystem::path& file,
                                           const RecorderCandidate& candidate) override;

private:
    std::shared_ptr<AudioThread> m_thread;
    Logger* m_logger;
    FFmpegSource m_ffmpeg;
};

} // namespace vantry
