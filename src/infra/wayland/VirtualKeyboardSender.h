#pragma once

#include "infra/paste/KeystrokeSender.h"

#include <memory>

struct zwp_virtual_keyboard_v1;

namespace vantry {

class WaylandConnection;

// The paste keystroke through the compositor's virtual keyboard protocol
// (zwp_virtual_keyboard_v1: wlroots-based compositors, Hyprland). One virtual keyboard with
// a US keymap of its own is made at the first paste and kept: the keystroke means Control+V
// whatever the user's layout, and a keyboard that stays plugged in is one the focused
// application already knows. The keys the user still holds on a real keyboard do not mix
// in: each keyboard has its own modifiers. Wayland does not say which application has the
// focus, so "automatic" is Control+V.
class VirtualKeyboardSender final : public KeystrokeSender {
public:
    explicit VirtualKeyboardSender(WaylandConnection& connection);
    ~VirtualKeyboardSender() override;
    VirtualKeyboardSender(const VirtualKeyboardSender&) = delete;
    VirtualKeyboardSender& operator=(const VirtualKeyboardSender&) = delete;

    // Whether the compositor offers virtual keyboards.
    bool available() const { return m_available; }

    PasteDestination destination(PasteKeys chosen) override;
    bool sendPaste(PasteKeys keys) override;

private:
    bool plugIn(); // on the connection's thread

    WaylandConnection& m_connection;
    bool m_available = false;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    std::uint32_t m_controlMask = 0;
    std::uint32_t m_shiftMask = 0;
};

} // namespace vantry
