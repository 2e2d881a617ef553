#pragma once

#include <cstdint>
#include <optional>

typedef struct xcb_connection_t xcb_connection_t;

namespace vantry::x11 {

// The key that types a keysym in the keyboard layout (and layout group) active now, read
// from the live keymap through xkbcommon-x11: on Dvorak the "v" is where QWERTY has the
// period. When the active group lacks the keysym (Cyrillic, Greek), the first group that
// has it, as applications also match shortcuts there. Nothing when no key types it.
std::optional<unsigned> keycodeTyping(xcb_connection_t* connection, std::uint32_t keysym);

} // namespace vantry::x11
