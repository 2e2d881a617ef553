#pragma once

#include "infra/desktop/QtMainThreadExecutor.h"
#include "infra/paste/Pasteboard.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace vantry {

// The X11 CLIPBOARD selection through QClipboard. Every step runs on the main thread
// (QClipboard lives there); callers on other threads wait for it. On X11 the clipboard
// lives in the owning process: after a restore this program serves the user's clipboard.
//
// capture() asks another program's clipboard first over a connection of its own, under one
// deadline of kSnapshotDeadline, and leaves out each format that did not answer in time or
// is larger than kMaxFormatBytes (listed in the snapshot's notSaved), so a silent or huge
// clipboard never stalls the main thread. Reads of the transient text name the X client
// that asked, taken from the selection request Qt is answering.
class X11Pasteboard final : public Pasteboard {
public:
    static constexpr auto kSnapshotDeadline = std::chrono::milliseconds(300);
    static constexpr std::size_t kMaxFormatBytes = 16 * 1024 * 1024;

    // Steps asked for from other threads run through mainThread: they fail with
    // ShutdownError once the program quits instead of waiting for a main loop that is gone.
    explicit X11Pasteboard(QtMainThreadExecutor& mainThread)
        : m_mainThread(mainThread) {}

    PasteboardSnapshot capture() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    void setText(const std::string& text) override;
    void setTransientText(const std::string& text, OnRead onRead,
                          bool alsoPrimarySelection) override;
    void dropTransientPrimarySelection() override;

    struct RequestorWatch; // the source of requestorClient

private:
    QtMainThreadExecutor& m_mainThread;
    std::shared_ptr<RequestorWatch> m_requestors; // made on the main thread at first use
};

} // namespace vantry
