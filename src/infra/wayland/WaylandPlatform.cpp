#include "infra/wayland/WaylandPlatform.h"

namespace vantry {

std::unique_ptr<WaylandPlatform> WaylandPlatform::open() {
    auto connection = WaylandConnection::open();
    if (!connection) {
        return nullptr;
    }
    auto pasteboard = WaylandPasteboard::open(*connection);
    if (!pasteboard) {
        return nullptr;
    }
    return std::unique_ptr<WaylandPlatform>(
        new WaylandPlatform(std::move(connection), std::move(pasteboard)));
}

WaylandPlatform::WaylandPlatform(std::unique_ptr<WaylandConnection> connection,
                                 std::unique_ptr<WaylandPasteboard> pasteboard)
    : m_connection(std::move(connection))
    , m_pasteboard(std::move(pasteboard))
    , m_keystrokes(std::make_unique<VirtualKeyboardSender>(*m_connection))
    , m_permission(*m_keystrokes) {}

std::string WaylandPlatform::name() const {
    return "Wayland (clipboard through " + m_pasteboard->protocolName() + ", paste keystroke " +
           (m_keystrokes->available() ? "through zwp_virtual_keyboard_v1"
                                      : "not offered: no virtual keyboard") +
           ")";
}

} // namespace vantry
