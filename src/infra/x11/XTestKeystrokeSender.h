#pragma once

#include "infra/paste/KeystrokeSender.h"

#include <mutex>

typedef struct _XDisplay Display;
typedef struct xcb_connection_t xcb_connection_t;

namespace vantry {

// Sends the paste keystroke through XTest on its own X connection, with the keys that type
// "v" and Insert in the active keyboard layout. Keys the user is still holding are let go
// for the keystroke and pressed again after it, so the application sees the keystroke
// alone. Finds the focused window and, from its WM_CLASS, whether it is a terminal.
class XTestKeystrokeSender final : public KeystrokeSender {
public:
    XTestKeystrokeSender();
    ~XTestKeystrokeSender() override;
    XTestKeystrokeSender(const XTestKeystrokeSender&) = delete;
    XTestKeystrokeSender& operator=(const XTestKeystrokeSender&) = delete;

    // Opens the X connections now rather than at the first paste.
    void prepare();

    PasteDestination destination(PasteKeys chosen) override;
    bool sendPaste(PasteKeys keys) override;

private:
    bool connect();

    std::mutex m_mutex;
    Display* m_display = nullptr;
    xcb_connection_t* m_connection = nullptr; // window properties and the keymap
};

} // namespace vantry
