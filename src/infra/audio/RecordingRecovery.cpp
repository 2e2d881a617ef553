#include "infra/audio/RecordingRecovery.h"

namespace vantry {

std::vector<RecoveredRecording> recoverLeftBehindRecordings(const std::filesystem::path&, Logger&) {
    return {};
}

} // namespace vantry
