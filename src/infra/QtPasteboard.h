#pragma once

#include "Pasteboard.h"

#include <memory>

namespace vantry {

// The X11 CLIPBOARD selection through QClipboard. Every step runs on the main thread
// (QClipboard lives there); callers on other threads wait for it. On X11 the clipboard
// lives in the owning process: after a restore this program serves the user's clipboard.
// Reads of the transient text name the X client that asked, taken from the selection
// request Qt is answering.
class QtPasteboard final : public Pasteboard {
public:
    PasteboardSnapshot capture() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    void setText(const std::string& text) override;
    void setTransientText(const std::string& text, OnRead onRead,
                          bool alsoPrimarySelection) override;
    void dropTransientPrimarySelection() override;

    struct RequestorWatch; // the source of requestorClient

private:
    std::shared_ptr<RequestorWatch> m_requestors; // made on the main thread at first use
};

} // namespace vantry
