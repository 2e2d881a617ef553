#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vantry {

// What the owner of the X11 CLIPBOARD answers, asked over a connection of our own under one
// overall deadline, without fetching any content: which targets it offers and how many
// bytes each would take. A silent owner or a silent target costs at most the deadline,
// and never the main thread's time.
class X11ClipboardProbe final {
public:
    struct Target {
        std::string name;
        // Bytes the answer holds (a lower bound for an incremental transfer); nothing when
        // the owner refused or did not answer in time.
        std::optional<std::size_t> size;
    };
    struct Result {
        bool hasOwner = false;
        bool targetsAnswered = false;
        std::vector<Target> targets;
    };

    // Asks the current owner; any thread.
    static Result probe(std::chrono::milliseconds deadline);
};

} // namespace vantry
