#pragma once

#include <cstdint>
#include <optional>

namespace vantry::x11 {

// X11 keycodes (evdev + 8) of a 105-key PC keyboard and the macOS virtual key codes that
// are a key's stored identity. Left and right modifiers keep distinct codes.
std::optional<std::uint16_t> macKeyCode(unsigned x11KeyCode);
std::optional<unsigned> x11KeyCode(std::uint16_t macKeyCode);

} // namespace vantry::x11
