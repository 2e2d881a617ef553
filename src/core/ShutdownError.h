#pragma once

#include "Error.h"

namespace vantry {

// The program is quitting: work still in progress is abandoned (a transfer aborted, a
// paste not made) and ends with this error instead of waiting for its natural end.
class ShutdownError final : public Error {
public:
    ShutdownError()
        : Error("Vantry quit before the capture finished.") {}
};

} // namespace vantry
