#pragma once

#include "infra/KeystrokeSender.h"

#include <mutex>

typedef struct _XDisplay Display;

namespace vantry {

// Sends Control + the key at the V position through XTest on its own X connection. Keys
// the user is still holding are let go for the keystroke and pressed again after it, so
// the application sees Control+V alone.
class XTestKeystrokeSender final : public KeystrokeSender {
public:
    XTestKeystrokeSender();
    ~XTestKeystrokeSender() override;
    XTestKeystrokeSender(const XTestKeystrokeSender&) = delete;
    XTestKeystrokeSender& operator=(const XTestKeystrokeSender&) = delete;

    bool sendPaste() override;

private:
    std::mutex m_mutex;
    Display* m_display = nullptr;
};

} // namespace vantry
