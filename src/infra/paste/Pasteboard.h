#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantry {

// Every format of the clipboard with its bytes. The X11 clipboard holds one item with
// many formats; an empty snapshot is an empty clipboard.
struct PasteboardSnapshot {
    std::vector<std::pair<std::string, std::string>> formats;
    // Formats that could not be kept (the owner did not answer in time, or too large),
    // each with the reason, for the log. They are missing after a restore.
    std::vector<std::string> notSaved;
};

// The system clipboard, as the paster needs it. Callable from any thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual PasteboardSnapshot capture() = 0;
    // Puts exactly the snapshot back; an empty snapshot clears the clipboard.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;
    // Puts text on the clipboard as the user's own clipboard content.
    virtual void setText(const std::string& text) = 0;
    // Runs (on any thread) each time another program reads the transient text, with the X
    // client of the window that asked for it (nothing when unknown).
    using OnRead = std::function<void(std::optional<std::uint32_t> requestorClient)>;

    // Puts text on the clipboard for a moment only, marked so clipboard managers do not
    // keep it. With alsoPrimarySelection it is the primary selection too, until
    // dropTransientPrimarySelection().
    virtual void setTransientText(const std::string& text, OnRead onRead,
                                  bool alsoPrimarySelection) = 0;
    // Gives up the primary selection if it still holds the transient text.
    virtual void dropTransientPrimarySelection() = 0;
};

} // namespace vantry
