#pragma once

#include <functional>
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
    // Puts text on the clipboard for a moment only, marked so clipboard managers do not
    // keep it; onRead runs (on any thread) each time another program reads the text.
    virtual void setTransientText(const std::string& text, std::function<void()> onRead) = 0;
};

} // namespace vantry
