/*
 * Connects lazily under one mutex: prepare, destination and sendPaste each call connect first,
 * which needs both an Xlib display with XTest and a separate xcb connection. destination reads the
 * input focus, derives the owning client from the window ID and, for automatic keys, climbs to a
 * window with a WM_CLASS to ask whether a terminal wants other keys. sendPaste builds a chord from
 * the current layout, lets go of held modifiers, presses and releases the chord, then presses the
 * modifiers again and syncs.
 */
#include "infra/x11/XTestKeystrokeSender.h"

#include "infra/x11/MacKeyCodes.h"
#include "infra/x11/TerminalWindows.h"
#include "infra/x11/XkbKeycodes.h"

#include <xcb/xcb.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantry {
namespace {

// X keycodes of the modifier keys that would change what the keystroke means.
constexpr unsigned kModifierKeys[] = {37, 105, 50, 62, 64, 108, 133, 134, 92};
constexpr unsigned kControlLeft = 37;
constexpr unsigned kShiftLeft = 50;
constexpr unsigned kInsert = 118;

// Reads bit keycode%8 of byte keycode/8 of the map XQueryKeymap fills; keycode 50, for example, is
// bit 2 of byte 6.
bool isDown(const char keymap[32], unsigned keycode) {
    return (keymap[keycode / 8] & (1 << (keycode % 8))) != 0;
}

// The focused window, or the nearest ancestor with a WM_CLASS; its two parts.
struct WindowClass {
    std::string instance;
    std::string windowClass;
};

// Climbs at most 32 levels toward the root and returns the first window whose WM_CLASS has any
// bytes; gives nothing when the tree query fails, the top-level window has none, or the depth runs
// out.
std::optional<WindowClass> windowClassOf(xcb_connection_t* connection, xcb_window_t window) {
    for (int depth = 0; window != XCB_WINDOW_NONE && depth < 32; ++depth) {
        // The length is in four-byte units, so up to 1024 bytes come back and a longer WM_CLASS is
        // cut short.
        const auto cookie =
            xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
            const int length = xcb_get_property_value_length(reply);
            if (length > 0) {
                const std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                                        static_cast<std::size_t>(length));
                std::free(reply);
                // "instance\0class\0"
                const std::size_t split = value.find('\0');
                WindowClass result{value.substr(0, split), {}};
                if (split != std::string::npos) {
                    result.windowClass = value.substr(split + 1);
                    result.windowClass.erase(result.windowClass.find_last_not_of('\0') + 1);
                }
                return result;
            }
            std::free(reply);
        }
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree) {
            return std::nullopt;
        }
        // A parent equal to the root ends the walk, so the root window itself is never read.
        const xcb_window_t parent =
            tree->parent == tree->root ? xcb_window_t{XCB_WINDOW_NONE} : tree->parent;
        std::free(tree);
        window = parent;
    }
    return std::nullopt;
}

} // namespace

XTestKeystrokeSender::XTestKeystrokeSender() = default;

XTestKeystrokeSender::~XTestKeystrokeSender() {
    if (m_display) {
        XCloseDisplay(m_display);
    }
    if (m_connection) {
        xcb_disconnect(m_connection);
    }
}

// Keeps whichever handle is already open and retries only the missing one; a display without XTest
// is closed and counts as missing, so a later call tries again.
bool XTestKeystrokeSender::connect() {
    if (m_display && m_connection) {
        return true;
    }
    if (!m_display) {
        m_display = XOpenDisplay(nullptr);
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        if (m_display && !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
    }
    if (!m_connection) {
        m_connection = xcb_connect(nullptr, nullptr);
        // xcb_connect hands back a connection object even when it fails, and that object must
        // still be disconnected.
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }
    return m_display && m_connection;
}

void XTestKeystrokeSender::prepare() {
    // The lock lets this run on the background thread while a paste call waits for it.
    const std::lock_guard lock(m_mutex);
    connect();
}

PasteDestination XTestKeystrokeSender::destination(PasteKeys chosen) {
    const std::lock_guard lock(m_mutex);
    // Automatic starts as Control+V with no client, and every early return hands back that
    // default.
    PasteDestination destination{chosen == PasteKeys::automatic ? PasteKeys::controlV : chosen,
                                 std::nullopt};
    if (!connect()) {
        return destination;
    }
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
    if (!focus) {
        return destination;
    }
    const xcb_window_t window = focus->focus;
    std::free(focus);
    // PointerRoot and None name no particular window, so there is no client or class to find.
    if (window == XCB_INPUT_FOCUS_POINTER_ROOT || window == XCB_WINDOW_NONE) {
        return destination;
    }
    // Every resource of a client shares the bits outside the server's resource-ID mask.
    destination.client = window & ~xcb_get_setup(m_connection)->resource_id_mask;
    // Only an automatic choice asks the terminal check; a key the caller chose is kept as given.
    if (chosen == PasteKeys::automatic) {
        if (const auto wmClass = windowClassOf(m_connection, window)) {
            if (const auto terminal =
                    x11::terminalPasteDestination(wmClass->instance, wmClass->windowClass)) {
                destination.keys = terminal->keys;
            }
        }
    }
    return destination;
}

bool XTestKeystrokeSender::sendPaste(PasteKeys keys) {
    const std::lock_guard lock(m_mutex);
    if (!connect()) {
        return false;
    }
    std::vector<unsigned> chord;
    if (keys == PasteKeys::shiftInsert) {
        // Insert comes from the layout, or the fixed kInsert keycode when no key types it.
        chord = {kShiftLeft, x11::keycodeTyping(m_connection, XK_Insert).value_or(kInsert)};
    } else {
        // The key that types "v" now; the V position of a QWERTY keyboard when none does.
        const auto v = x11::keycodeTyping(m_connection, XK_v);
        const auto qwertyV = x11::x11KeyCode(9);
        // Without either key the paste cannot be typed, so it fails before touching the keyboard.
        if (!v && !qwertyV) {
            return false;
        }
        chord = {kControlLeft};
        if (keys == PasteKeys::controlShiftV) {
            chord.push_back(kShiftLeft);
        }
        chord.push_back(v ? *v : *qwertyV);
    }
    char keymap[32] = {};
    XQueryKeymap(m_display, keymap);
    std::vector<unsigned> held;
    for (const unsigned key : kModifierKeys) {
        if (isDown(keymap, key)) {
            held.push_back(key);
            XTestFakeKeyEvent(m_display, key, False, CurrentTime);
        }
    }
    for (const unsigned key : chord) {
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
    }
    // Keys are let go in reverse: Control, Shift, V pressed gives V, Shift, Control released.
    for (auto key = chord.rbegin(); key != chord.rend(); ++key) {
        XTestFakeKeyEvent(m_display, *key, False, CurrentTime);
    }
    for (const unsigned key : held) {
        XTestFakeKeyEvent(m_display, key, True, CurrentTime);
    }
    // Flushes the fake events and waits for the server to process them before reporting success.
    XSync(m_display, False);
    return true;
}

} // namespace vantry
