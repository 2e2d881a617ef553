#pragma once

#include "infra/audio/MicrophoneAccess.h"

namespace vantry {

// Linux desktops have no per-application microphone permission: access is always granted,
// and whether a microphone exists is asked of the audio server.
class SystemMicrophoneAccess final : public MicrophoneAccess {
public:
    Status authorizationStatus() const override { return Status::authorized; }
    void requestAccess(std::function<void(bool)> completion) override { completion(true); }
    bool hasDefaultInputDevice() const override;
};

} // namespace vantry
