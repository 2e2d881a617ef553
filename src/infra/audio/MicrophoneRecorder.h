#pragma once

#include "core/AudioRecorder.h"
#include "core/Logger.h"
#include "infra/audio/AudioRecording.h"
#include "infra/audio/MicrophoneAccess.h"
#include "infra/audio/RecorderError.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantry {

// Records the default microphone into a new file in the private recordings folder, trying
// AAC in MPEG-4 first and 16 kHz WAV second. startRecording() runs on the main thread and
// stopRecording() on the capture worker; both are safe from any thread.
class MicrophoneRecorder final : public AudioRecorder {
public:
    using UuidGenerator = std::function<std::string()>;

    MicrophoneRecorder(std::shared_ptr<AudioRecordingFactory> factory,
                       std::shared_ptr<MicrophoneAccess> microphone, Logger& logger,
                       std::filesystem::path folder, UuidGenerator makeId,
                       std::chrono::milliseconds permissionTimeout = std::chrono::seconds(10));

    MicrophoneRecorder(const MicrophoneRecorder&) = delete;
    MicrophoneRecorder& operator=(const MicrophoneRecorder&) = delete;

    void startRecording() override;
    std::filesystem::path stopRecording() override;

    // The formats tried, in order.
    static const std::vector<RecorderCandidate>& candidates();

private:
    bool ensureMicrophonePermission();

    const std::shared_ptr<AudioRecordingFactory> m_factory;
    const std::shared_ptr<MicrophoneAccess> m_microphone;
    Logger& m_logger;
    const std::filesystem::path m_folder;
    const UuidGenerator m_makeId;
    const std::chrono::milliseconds m_permissionTimeout;

    std::mutex m_mutex;
    std::unique_ptr<AudioRecording> m_recorder;
    std::optional<std::filesystem::path> m_currentRecordingURL;
};

} // namespace vantry
