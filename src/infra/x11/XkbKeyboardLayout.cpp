/*
 * Keeps its own xcb connection subscribed to XKB keyboard, map and state notifications, with an
 * xkbcommon keymap and a live state built from the core keyboard. Each question first drains
 * pending notifications through refresh: a map or keyboard change reloads the keymap, a state
 * change updates the live modifiers and group. printableText and isAltGr then look at the asked
 * key, translated by x11KeyCode, in the live effective group at the first shift level, ignoring
 * the modifiers the user holds.
 */
#include "infra/x11/XkbKeyboardLayout.h"

#include "infra/x11/MacKeyCodes.h"

#include <xcb/xcb.h>
// <xcb/xkb.h> has a member named "explicit", which C++ does not allow.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <xkbcommon/xkbcommon-x11.h>

namespace vantry {

// Owns the connection, context, keymap and live state; the destructor releases them.
struct XkbKeyboardLayout::State {
    xcb_connection_t* connection = nullptr;
    xkb_context* context = nullptr;
    std::int32_t deviceId = -1;
    // Base event code the server gave XKB: every XKB notification arrives with this response type
    // and is told apart by xkbType.
    std::uint8_t firstXkbEvent = 0;
    xkb_keymap* keymap = nullptr;
    xkb_state* live = nullptr;

    ~State() {
        xkb_state_unref(live);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    // Builds both new objects before touching the old ones, so on failure the current keymap and
    // state stay in use; on success both are replaced together.
    bool loadKeymap() {
        xkb_keymap* newKeymap = xkb_x11_keymap_new_from_device(context, connection, deviceId,
                                                               XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!newKeymap) {
            return false;
        }
        xkb_state* newState = xkb_x11_state_new_from_device(newKeymap, connection, deviceId);
        if (!newState) {
            xkb_keymap_unref(newKeymap);
            return false;
        }
        xkb_state_unref(live);
        xkb_keymap_unref(keymap);
        keymap = newKeymap;
        live = newState;
        return true;
    }

    // Applies the keyboard notifications that arrived since the last question.
    void refresh() {
        bool reload = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The mask drops the high bit that marks events sent by another client.
            if ((event->response_type & 0x7F) == firstXkbEvent) {
                const auto* xkbEvent = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                if (xkbEvent->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY ||
                    xkbEvent->xkbType == XCB_XKB_MAP_NOTIFY) {
                    reload = true;
                } else if (xkbEvent->xkbType == XCB_XKB_STATE_NOTIFY && live) {
                    xkb_state_update_mask(live, xkbEvent->baseMods, xkbEvent->latchedMods,
                                          xkbEvent->lockedMods, xkbEvent->baseGroup,
                                          xkbEvent->latchedGroup, xkbEvent->lockedGroup);
                }
            }
            // Each event xcb_poll_for_event returns is owned here and freed after use.
            free(event);
        }
        // One reload after the queue is drained, however many map notifications came; a failed
        // reload keeps the old keymap.
        if (reload) {
            loadKeymap();
        }
    }
};

// Any failure returns nothing, and the half-built State is destroyed with it, closing the
// connection.
std::unique_ptr<XkbKeyboardLayout> XkbKeyboardLayout::open() {
    auto state = std::make_unique<State>();
    state->connection = xcb_connect(nullptr, nullptr);
    if (!state->connection || xcb_connection_has_error(state->connection)) {
        return nullptr;
    }
    std::uint8_t firstError = 0;
    if (!xkb_x11_setup_xkb_extension(state->connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                     &state->firstXkbEvent, &firstError)) {
        return nullptr;
    }
    state->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    state->deviceId = xkb_x11_get_core_keyboard_device_id(state->connection);
    if (!state->context || state->deviceId < 0 || !state->loadKeymap()) {
        return nullptr;
    }
    // The same bits go to both the affect and the select arguments, so exactly these events and
    // map parts are delivered; the flush sends the request before the first question.
    const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                 XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t mapParts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
        XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(state->connection, static_cast<xcb_xkb_device_spec_t>(state->deviceId),
                          events, 0, events, mapParts, mapParts, nullptr);
    xcb_flush(state->connection);
    return std::unique_ptr<XkbKeyboardLayout>(new XkbKeyboardLayout(std::move(state)));
}

XkbKeyboardLayout::XkbKeyboardLayout(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}

XkbKeyboardLayout::~XkbKeyboardLayout() = default;

std::optional<std::string> XkbKeyboardLayout::printableText(std::uint16_t keyCode) const {
    m_state->refresh();
    const auto x11 = x11::x11KeyCode(keyCode);
    if (!x11 || !m_state->keymap) {
        return std::nullopt;
    }
    // The key alone, in the layout group that is active now: no modifier, no lock.
    const xkb_layout_index_t group =
        xkb_state_serialize_layout(m_state->live, XKB_STATE_LAYOUT_EFFECTIVE);
    xkb_state* plain = xkb_state_new(m_state->keymap);
    xkb_state_update_mask(plain, 0, 0, 0, 0, 0, group);
    // The returned length counts the bytes needed, as snprintf does, so the copy below is capped
    // at 63 bytes.
    char text[64] = {};
    const int length = xkb_state_key_get_utf8(plain, *x11, text, sizeof text);
    xkb_state_unref(plain);
    if (length <= 0) {
        return std::nullopt;
    }
    // Escape, Delete, Return and the like "print" control characters: they print nothing
    // a label could show, so those keys keep their names.
    for (int i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return std::nullopt;
        }
    }
    return std::string(text, static_cast<std::size_t>(std::min<int>(length, sizeof text - 1)));
}

// True when level one of the key in the active group holds ISO_Level3_Shift or Mode_switch.
bool XkbKeyboardLayout::isAltGr(std::uint16_t keyCode) const {
    m_state->refresh();
    const auto x11 = x11::x11KeyCode(keyCode);
    if (!x11 || !m_state->keymap) {
        return false;
    }
    const xkb_layout_index_t group =
        xkb_state_serialize_layout(m_state->live, XKB_STATE_LAYOUT_EFFECTIVE);
    const xkb_keysym_t* symbols = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(m_state->keymap, *x11, group, 0, &symbols);
    for (int i = 0; i < count; ++i) {
        if (symbols[i] == XKB_KEY_ISO_Level3_Shift || symbols[i] == XKB_KEY_Mode_switch) {
            return true;
        }
    }
    return false;
}

} // namespace vantry
