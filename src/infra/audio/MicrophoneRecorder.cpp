/*
 * Picks a recording format by trying each candidate in turn until one prepares and starts, and
 * hands back the finished file on stop. A mutex guards the active recording and its path.
 * startRecording holds the mutex throughout, while stopRecording only moves both out under it, so
 * finishing the file does not block a new start. Permission is settled first, with a bounded wait
 * for an undecided answer.
 */
#include "infra/audio/MicrophoneRecorder.h"

#include "infra/audio/RecordingsFolder.h"

#include <atomic>
#include <semaphore>

namespace vantry {

const std::vector<RecorderCandidate>& MicrophoneRecorder::candidates() {
    // Order matters: startRecording takes the first candidate that works, so WAV is used only when
    // AAC fails.
    static const std::vector<RecorderCandidate> list{
        {"AAC/m4a@44.1k", "m4a", RecorderCandidate::Format::aacInMpeg4, 44100, 1},
        {"PCM16/wav@16k", "wav", RecorderCandidate::Format::pcm16Wav, 16000, 1},
    };
    return list;
}

MicrophoneRecorder::MicrophoneRecorder(std::shared_ptr<AudioRecordingFactory> factory,
                                       std::shared_ptr<MicrophoneAccess> microphone, Logger& logger,
                                       std::filesystem::path folder, UuidGenerator makeId,
                                       std::chrono::milliseconds permissionTimeout)
    : m_factory(std::move(factory))
    , m_microphone(std::move(microphone))
    , m_logger(logger)
    , m_folder(std::move(folder))
    , m_makeId(std::move(makeId))
    , m_permissionTimeout(permissionTimeout) {}

void MicrophoneRecorder::startRecording() {
    const std::lock_guard lock(m_mutex);
    // A second start while already recording is a no-op, not an error.
    if (m_recorder && m_recorder->isRecording()) {
        return;
    }
    if (!ensureMicrophonePermission()) {
        throw RecorderError::microphonePermissionDenied();
    }
    if (!m_microphone->hasDefaultInputDevice()) {
        throw RecorderError::failedToPrepareRecording("No audio input device detected.");
    }
    if (const auto problem = preparePrivateFolder(m_folder)) {
        m_logger.log("Recorder: failed to create temp dir at " + m_folder.string() + ": " +
                     *problem);
        throw RecorderError::failedToCreateOutputDirectory();
    }

    std::vector<std::string> notes;
    for (const auto& candidate : candidates()) {
        // Each attempt calls m_makeId again for its own file name.
        const auto file = m_folder / (m_makeId() + "." + candidate.fileExtension);
        std::unique_ptr<AudioRecording> recording;
        try {
            recording = m_factory->create(file, candidate);
        } catch (const std::exception& error) {
            notes.push_back(candidate.label + ": " + error.what());
            m_logger.log("Recorder: " + notes.back());
            continue;
        }
        // A recording that fails here or at record() is destroyed when the loop continues.
        if (!recording->prepareToRecord()) {
            notes.push_back(candidate.label + ": prepareToRecord=false");
            m_logger.log("Recorder: " + candidate.label + " prepareToRecord failed");
            continue;
        }
        if (!recording->record()) {
            notes.push_back(candidate.label + ": record()=false");
            m_logger.log("Recorder: " + candidate.label + " record() failed");
            continue;
        }
        m_recorder = std::move(recording);
        m_currentRecordingURL = file;
        m_logger.log("Recorder: started with " + candidate.label + ", output=" + file.string());
        return;
    }

    std::string details;
    for (const auto& note : notes) {
        details += (details.empty() ? "" : " | ") + note;
    }
    throw RecorderError::failedToPrepareRecording(details);
}

std::filesystem::path MicrophoneRecorder::stopRecording() {
    std::unique_ptr<AudioRecording> recorder;
    std::filesystem::path file;
    {
        const std::lock_guard lock(m_mutex);
        // Both are set together on a successful start and cleared together here.
        if (!m_recorder || !m_currentRecordingURL) {
            throw RecorderError::notRecording();
        }
        recorder = std::move(m_recorder);
        file = *std::exchange(m_currentRecordingURL, std::nullopt);
    }
    // Finishing the file happens outside the lock: the adapter is already idle, so a new
    // press can start the next recording meanwhile.
    recorder->stop();
    // The recording is destroyed before the file check, after stop() has finished the file.
    recorder.reset();

    std::error_code error;
    // With an error_code the check does not throw; a filesystem error counts as a missing file.
    if (!std::filesystem::exists(file, error)) {
        m_logger.log("Recorder: output file missing at " + file.string());
        throw RecorderError::outputFileMissing();
    }
    m_logger.log("Recorder: stopped successfully, output=" + file.string());
    return file;
}

bool MicrophoneRecorder::ensureMicrophonePermission() {
    // Only notDetermined goes on to ask the user.
    switch (m_microphone->authorizationStatus()) {
    case MicrophoneAccess::Status::authorized:
        return true;
    case MicrophoneAccess::Status::denied:
    case MicrophoneAccess::Status::restricted:
        return false;
    case MicrophoneAccess::Status::notDetermined:
        break;
    }
    // The answer may come on another thread, or never: wait for it at most the timeout.
    struct Answer {
        std::atomic<bool> granted{false};
        std::binary_semaphore answered{0};
    };
    // Shared ownership lets a completion that arrives after the timeout still write into live
    // state once this call has returned.
    const auto answer = std::make_shared<Answer>();
    m_microphone->requestAccess([answer](bool granted) {
        answer->granted = granted;
        answer->answered.release();
    });
    // Whether the wait timed out is ignored: without an answer, granted stays false, so silence
    // counts as a denial.
    static_cast<void>(answer->answered.try_acquire_for(m_permissionTimeout));
    return answer->granted;
}

} // namespace vantry
