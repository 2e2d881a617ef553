/*
 * Asks Qt whether the system currently has a default audio input device.
 */
#include "infra/audio/SystemMicrophoneAccess.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace vantry {

bool SystemMicrophoneAccess::hasDefaultInputDevice() const {
    return !QMediaDevices::defaultAudioInput().isNull();
}

} // namespace vantry
