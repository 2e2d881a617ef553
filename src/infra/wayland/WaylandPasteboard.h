#pragma once

#include "infra/paste/Pasteboard.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace vantry {

class WaylandConnection;

// The Wayland clipboard through the data-control protocol (ext_data_control_v1 where the
// compositor offers it, else zwlr_data_control_manager_v1), so that no window of this
// program needs the focus. Requests run on the connection's thread; this program serves
// the clipboard it owns from there for as long as it runs, as on X11.
//
// capture() reads every format of the current clipboard under one deadline of
// kSnapshotDeadline and leaves out each format that did not come in time or is larger than
// kMaxFormatBytes (listed in notSaved). A read of the transient text cannot be told apart by
// who asked: the compositor does not say.
class WaylandPasteboard final : public Pasteboard {
public:
    static constexpr auto kSnapshotDeadline = std::chrono::milliseconds(300);
    static constexpr std::size_t kMaxFormatBytes = 16 * 1024 * 1024;

    // Nothing when the compositor offers no data-control protocol.
    static std::unique_ptr<WaylandPasteboard> open(WaylandConnection& connection);
    ~WaylandPasteboard() override;
    WaylandPasteboard(const WaylandPasteboard&) = delete;
    WaylandPasteboard& operator=(const WaylandPasteboard&) = delete;

    PasteboardSnapshot capture() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    void setText(const std::string& text) override;
    void setTransientText(const std::string& text, OnRead onRead,
                          bool alsoPrimarySelection) override;
    void dropTransientPrimarySelection() override;

    // The protocol in use, for the log.
    std::string protocolName() const;

    class Device; // one seat's selections through one of the two protocols

private:
    WaylandPasteboard(WaylandConnection& connection, std::unique_ptr<Device> device);

    WaylandConnection& m_connection;
    std::unique_ptr<Device> m_device;
};

} // namespace vantry
