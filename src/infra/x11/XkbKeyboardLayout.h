#pragma once

#include "core/KeyboardLayout.h"

#include <memory>

namespace vantry {

// What keys print in the X server's current keyboard layout, through xkbcommon-x11 on the
// live keymap of the core keyboard. Layout switches and new keymaps (setxkbmap) are picked
// up at the next question. Main thread only.
class XkbKeyboardLayout final : public KeyboardLayout {
public:
    // Nothing when the display cannot be reached or has no XKB.
    static std::unique_ptr<XkbKeyboardLayout> open();
    ~XkbKeyboardLayout() override;

    std::optional<std::string> printableText(std::uint16_t keyCode) const override;
    bool isAltGr(std::uint16_t keyCode) const override;

private:
    struct State;
    explicit XkbKeyboardLayout(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

} // namespace vantry
