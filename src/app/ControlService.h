#pragma once

#include "app/ControlCommand.h"
#include "core/Logger.h"

#include <QDBusVirtualObject>

#include <functional>
#include <optional>
#include <string>

namespace vantry {

// The control interface on the session bus: the methods Start, Finish, Toggle and Show on
// the program's own well-known name, for desktops whose shortcuts run commands (and for
// `vantry --start`). Only the bus's own user may call it: a caller of another user is
// refused even on a bus that lets it in. Main thread only.
class ControlService final : public QDBusVirtualObject {
public:
    // Carries out one command; returns why nothing happened, or nothing when it was done.
    using Handler = std::function<std::optional<std::string>(ControlCommand)>;

    enum class Claim {
        owned,         // this process serves the name from now on
        heldByAnother, // another instance runs: hand over to it
        unavailable,   // no session bus: the program runs without the control interface
    };

    // Asks the session bus for the well-known name, without queueing for it.
    static Claim claimName();

    ControlService(Handler handler, Logger& logger);
    ~ControlService() override;
    ControlService(const ControlService&) = delete;
    ControlService& operator=(const ControlService&) = delete;

    // Answers calls on the session bus from now on; false when the object cannot be put
    // there.
    bool publish();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    Handler m_handler;
    Logger& m_logger;
    bool m_published = false;
};

} // namespace vantry
