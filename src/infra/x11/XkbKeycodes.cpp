/*
 * Finds a keycode that types a keysym, building a fresh xkbcommon context, keymap and state from
 * the caller's connection on each call. The active layout group is searched first, then every
 * group from the first, each at shift level one, returning the lowest matching keycode. Any
 * failure in setting up XKB gives nothing.
 */
#include "infra/x11/XkbKeycodes.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <xkbcommon/xkbcommon-x11.h>

namespace vantry::x11 {
namespace {

// The lowest key that types keysym at the first shift level of the group.
std::optional<unsigned> keyInGroup(xkb_keymap* keymap, xkb_layout_index_t group,
                                   xkb_keysym_t keysym) {
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    // Keycodes run from the keymap's minimum to its maximum, both included.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        // A key with fewer groups than the keymap repeats its own (wrapping).
        const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap, key);
        if (groups == 0) {
            continue;
        }
        const xkb_keysym_t* syms = nullptr;
        // A key with one group in a keymap of two layouts answers for group 1 from its group 0,
        // since 1 % 1 is 0.
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, group % groups, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == keysym) {
                return key;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<unsigned> keycodeTyping(xcb_connection_t* connection, std::uint32_t keysym) {
    // Each object is held with its unref, so every early return releases what was built so far.
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    if (!context || !xkb_x11_setup_xkb_extension(
                        connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                        XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return std::nullopt;
    }
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) {
        return std::nullopt;
    }
    const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device,
                                       XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!keymap) {
        return std::nullopt;
    }
    const std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(
        xkb_x11_state_new_from_device(keymap.get(), connection, device), xkb_state_unref);
    if (!state) {
        return std::nullopt;
    }
    const xkb_layout_index_t active =
        xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
    if (const auto key = keyInGroup(keymap.get(), active, keysym)) {
        return key;
    }
    // Falls back to the other groups, so a key is still found when the active layout has no key
    // for the keysym; the active group is searched again on the way, without changing the result.
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(keymap.get());
    for (xkb_layout_index_t group = 0; group < groups; ++group) {
        if (const auto key = keyInGroup(keymap.get(), group, keysym)) {
            return key;
        }
    }
    return std::nullopt;
}

} // namespace vantry::x11
