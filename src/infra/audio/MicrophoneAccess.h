#pragma once

#include <functional>

namespace vantry {

// The microphone's permission state and device presence, as the recorder needs them.
class MicrophoneAccess {
public:
    enum class Status { authorized, notDetermined, denied, restricted };

    virtual ~MicrophoneAccess() = default;

    virtual Status authorizationStatus() const = 0;
    // Asks the user; completion receives the answer, possibly on another thread.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
    // Whether a default audio input device exists.
    virtual bool hasDefaultInputDevice() const = 0;
};

} // namespace vantry
