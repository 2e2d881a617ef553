#pragma once

#include "infra/hotkeys/KeyEvents.h"

namespace vantry {

// The key event source of a session where no key can be seen: every monitor is refused,
// so the program runs from its menu and dashboard alone.
class NoKeyEvents final : public KeyEventMonitors {
public:
    std::optional<Token> addGlobalMonitor(unsigned, Handler) override { return std::nullopt; }
    std::optional<Token> addLocalMonitor(unsigned, Handler) override { return std::nullopt; }
    void removeMonitor(Token) override {}
};

} // namespace vantry
