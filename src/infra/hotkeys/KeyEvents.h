#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace vantry {

// Device-independent modifier flag bits, as stored with shortcuts.
namespace ModifierFlag {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
} // namespace ModifierFlag

// One keyboard event. A modifier key going down or up is a flagsChanged event carrying
// that key's code and the flags held afterwards.
struct KeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };

    Type type;
    std::uint16_t keyCode; // macOS virtual key code
    std::uint64_t modifierFlags;
    bool isARepeat = false; // a key-down for a key already down
};

// The modifier flag a key sets while held (left and right Command, Option, Shift and
// Control), or 0 for every other key.
constexpr std::uint64_t modifierFlagOfKey(std::uint16_t keyCode) {
    switch (keyCode) {
    case 54:
    case 55:
        return ModifierFlag::command;
    case 56:
    case 60:
        return ModifierFlag::shift;
    case 58:
    case 61:
        return ModifierFlag::option;
    case 59:
    case 62:
        return ModifierFlag::control;
    default:
        return 0;
    }
}

namespace KeyEventMask {
inline constexpr unsigned keyDown = 1024;
inline constexpr unsigned keyUp = 2048;
inline constexpr unsigned flagsChanged = 4096;
} // namespace KeyEventMask

// Where keyboard monitors are installed. Global monitors see keys while no window of this
// program has the focus, local monitors while one has, so each key reaches one kind.
// Monitors only observe: every key still reaches its application, unless it was grabbed.
// Main thread only.
class KeyEventMonitors {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const KeyEvent&)>;

    virtual ~KeyEventMonitors() = default;

    // Nothing when the monitor cannot be installed.
    virtual std::optional<Token> addGlobalMonitor(unsigned mask, Handler handler) = 0;
    virtual std::optional<Token> addLocalMonitor(unsigned mask, Handler handler) = 0;
    virtual void removeMonitor(Token token) = 0;

    // Takes a key with exactly these modifiers (whatever the lock keys) away from the
    // applications: they see neither it nor its repeats, monitors still do. False when
    // another program holds it already. Where keys cannot be grabbed, nothing happens.
    virtual bool grabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) {
        (void)keyCode;
        (void)modifierFlags;
        return true;
    }
    // Gives a grabbed key back to the applications.
    virtual void ungrabKey(std::uint16_t keyCode, std::uint64_t modifierFlags) {
        (void)keyCode;
        (void)modifierFlags;
    }
    // While a modifier is held: sends the applications one key event that means nothing,
    // so that releasing the modifier is no longer a tap of it alone (which opens the menu
    // bar for Alt, or the launcher for Super). Monitors never see that event.
    virtual void maskModifierRelease() {}
};

} // namespace vantry
