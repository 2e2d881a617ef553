#pragma once

#include <cstdint>
#include <optional>

namespace vantry {

// The keystroke that makes an application paste.
enum class PasteKeys {
    automatic,     // Control+Shift+V in terminals, Control+V elsewhere
    controlV,      // what most applications use
    controlShiftV, // terminals
    shiftInsert,   // the clipboard in most applications, the primary selection in xterm and rxvt
};

// The application in front, as the paste needs to know it.
struct PasteDestination {
    // The keystroke to send it; never automatic.
    PasteKeys keys = PasteKeys::controlV;
    // The X client that owns the focused window; nothing when no window has the focus.
    std::optional<std::uint32_t> client;
};

// Posts the paste keystroke to the application in front.
class KeystrokeSender {
public:
    virtual ~KeystrokeSender() = default;

    // The focused application and the keystroke it pastes with: the chosen one, or for
    // automatic the one its kind of window uses.
    virtual PasteDestination destination(PasteKeys chosen) = 0;
    // False when the keystroke could not be made.
    virtual bool sendPaste(PasteKeys keys) = 0;
};

} // namespace vantry
