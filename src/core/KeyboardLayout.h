#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantry {

// Answers what the current keyboard layout prints for a key, so hotkey labels follow the
// user's layout ("Q" for the key left of W on a French keyboard).
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    // The text the key (a macOS virtual key code) prints with no modifiers held in the
    // current layout, untrimmed; nothing when the key prints nothing or no layout is known.
    virtual std::optional<std::string> printableText(std::uint16_t keyCode) const = 0;

    // Whether the key selects the third level (AltGr) in the current layout.
    virtual bool isAltGr(std::uint16_t /*keyCode*/) const { return false; }
};

// For platforms and tests without a layout service: labels come from the fixed names.
class NoKeyboardLayout final : public KeyboardLayout {
public:
    std::optional<std::string> printableText(std::uint16_t) const override { return std::nullopt; }
};

} // namespace vantry
