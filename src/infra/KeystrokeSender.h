#pragma once

namespace vantry {

// Posts the paste keystroke to the application in front.
class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;

    // False when the keystroke could not be made.
    virtual bool sendPaste() = 0;
};

} // namespace vantry
