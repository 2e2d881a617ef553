/*
 * Pastes by typing a keyboard shortcut through a Wayland virtual keyboard. The constructor records
 * whether the connection offers the virtual-keyboard manager and a seat. The first sendPaste
 * creates the keyboard, hands it a US keymap through a memory file and keeps the Control and Shift
 * masks. Each sendPaste then presses the modifiers, taps the key, releases in reverse and waits
 * for a roundtrip, with all Wayland calls inside runAndWait blocks.
 */
#include "infra/wayland/VirtualKeyboardSender.h"

#include "infra/wayland/WaylandConnection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <vector>
#include <wayland-client.h>

namespace vantry {
namespace {

// Linux input event codes of the keys the paste keystrokes use.
constexpr std::uint32_t kLeftControl = 29;
constexpr std::uint32_t kLeftShift = 42;
constexpr std::uint32_t kV = 47;
constexpr std::uint32_t kInsert = 110;

constexpr std::uint32_t kKeymapFormatXkbV1 = 1; // wl_keyboard's keymap format
constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kReleased = 0;

// Event times are steady-clock milliseconds cut to 32 bits, so they wrap after about 49 days.
std::uint32_t nowMs() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

struct Keymap {
    std::string text;
    std::uint32_t controlMask = 0;
    std::uint32_t shiftMask = 0;
};

// A plain US keymap, as the compositor and the applications will read it.
std::optional<Keymap> usKeymap() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) {
        return std::nullopt;
    }
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::optional<Keymap> result;
    if (keymap) {
        char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (text) {
            // Each mask is one bit at the index xkbcommon gives that modifier in this keymap;
            // these bits are later sent as the depressed modifiers.
            result = Keymap{text, 1U << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL),
                            1U << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT)};
            // The keymap string is allocated by xkbcommon and must be released with free.
            std::free(text);
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return result;
}

} // namespace

// m_available is true only when both the manager and the seat exist at construction.
VirtualKeyboardSender::VirtualKeyboardSender(WaylandConnection& connection)
    : m_connection(connection) {
    m_connection.runAndWait(
        [this] { m_available = m_connection.virtualKeyboards() && m_connection.seat(); });
}

// The keyboard is destroyed through runAndWait, like every other use of it.
VirtualKeyboardSender::~VirtualKeyboardSender() {
    m_connection.runAndWait([this] {
        if (m_keyboard) {
            zwp_virtual_keyboard_v1_destroy(m_keyboard);
        }
    });
}

// automatic resolves to Control+V; the second field stays empty.
PasteDestination VirtualKeyboardSender::destination(PasteKeys chosen) {
    return {chosen == PasteKeys::automatic ? PasteKeys::controlV : chosen, std::nullopt};
}

// Called only inside sendPaste's runAndWait. It returns at once when a keyboard exists, and on any
// failure nothing is kept, so the next paste tries again.
bool VirtualKeyboardSender::plugIn() {
    if (m_keyboard) {
        return true;
    }
    const auto keymap = usKeymap();
    if (!keymap || !m_available) {
        return false;
    }
    // The keymap goes to the compositor as a file, with its terminating zero.
    const int fd = ::memfd_create("vantry-keymap", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const std::size_t size = keymap->text.size() + 1;
    if (::write(fd, keymap->text.c_str(), size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return false;
    }
    // The keyboard is created only after the keymap file is fully written, so a failed write
    // leaves m_keyboard null.
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        m_connection.virtualKeyboards(), m_connection.seat());
    zwp_virtual_keyboard_v1_keymap(m_keyboard, kKeymapFormatXkbV1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);
    m_controlMask = keymap->controlMask;
    m_shiftMask = keymap->shiftMask;
    return true;
}

bool VirtualKeyboardSender::sendPaste(PasteKeys keys) {
    bool sent = false;
    m_connection.runAndWait([&] {
        if (!m_connection.alive() || !plugIn()) {
            return;
        }
        struct Modifier {
            std::uint32_t key;
            std::uint32_t mask;
        };
        // The chosen keys map to Control+V (for automatic and controlV), Control+Shift+V or
        // Shift+Insert.
        std::vector<Modifier> modifiers;
        std::uint32_t key = kV;
        switch (keys) {
        case PasteKeys::automatic:
        case PasteKeys::controlV:
            modifiers = {{kLeftControl, m_controlMask}};
            break;
        case PasteKeys::controlShiftV:
            modifiers = {{kLeftControl, m_controlMask}, {kLeftShift, m_shiftMask}};
            break;
        case PasteKeys::shiftInsert:
            modifiers = {{kLeftShift, m_shiftMask}};
            key = kInsert;
            break;
        }
        std::uint32_t held = 0;
        // After each modifier press, the accumulated mask is sent, so the application sees
        // Control, then Control|Shift, as the state for the key tap.
        for (const Modifier& modifier : modifiers) {
            zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), modifier.key, kPressed);
            held |= modifier.mask;
            zwp_virtual_keyboard_v1_modifiers(m_keyboard, held, 0, 0, 0);
        }
        zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), key, kPressed);
        zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), key, kReleased);
        // Releases run in reverse: for Control+Shift+V, Shift goes up with held back to the
        // Control mask, then Control goes up with held at 0.
        for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
            zwp_virtual_keyboard_v1_key(m_keyboard, nowMs(), modifier->key, kReleased);
            held &= ~modifier->mask;
            zwp_virtual_keyboard_v1_modifiers(m_keyboard, held, 0, 0, 0);
        }
        // Sent once the compositor has them: it then hands them to the focused application.
        sent = wl_display_roundtrip(m_connection.display()) >= 0;
    });
    // False when the connection is dead, the keyboard could not be set up or the roundtrip failed.
    return sent;
}

} // namespace vantry
