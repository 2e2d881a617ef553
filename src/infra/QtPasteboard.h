#pragma once

#include "Pasteboard.h"

namespace vantry {

// The X11 CLIPBOARD selection through QClipboard. Every step runs on the main thread
// (QClipboard lives there); callers on other threads wait for it. On X11 the clipboard
// lives in the owning process: after a restore this program serves the user's clipboard.
class QtPasteboard final : public Pasteboard {
public:
    PasteboardSnapshot capture() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    void setText(const std::string& text) override;
    void setTransientText(const std::string& text, std::function<void()> onRead) override;
};

} // namespace vantry
