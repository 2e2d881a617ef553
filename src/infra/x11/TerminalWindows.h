#pragma once

#include "infra/paste/KeystrokeSender.h"

#include <optional>
#include <string_view>

namespace vantry::x11 {

// How the terminal emulators of a Linux desktop paste, recognised by the two parts of their
// windows' WM_CLASS (instance and class, compared without regard to case). Terminals read
// Control+V as the byte 0x16, so they need their own keystroke. Nothing for other windows.
std::optional<PasteDestination> terminalPasteDestination(std::string_view instance,
                                                         std::string_view windowClass);

} // namespace vantry::x11
