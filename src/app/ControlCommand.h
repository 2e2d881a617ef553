#pragma once

#include "core/AppStatus.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantry {

class AppViewModel;

// What another program (a desktop's shortcut, `vantry --start`) may ask the running program.
enum class ControlCommand { start, finish, toggle, show };

// The well-known name, object and interface of the control interface on the session bus.
namespace ControlBus {
inline constexpr const char* kService = "app.vantry.Vantry";
inline constexpr const char* kPath = "/app/vantry/Vantry";
inline constexpr const char* kInterface = "app.vantry.Vantry";
// The error a call answers with when the program did not do what was asked.
inline constexpr const char* kNotDoneError = "app.vantry.Vantry.Error.NotDone";
} // namespace ControlBus

// The method name of a command on the bus ("Start", "Finish", "Toggle", "Show").
std::string_view methodName(ControlCommand command);
std::optional<ControlCommand> controlCommandFromMethod(std::string_view method);

// Carries out a command as the hotkey would: start and finish are its press and release,
// toggle finishes a recording and otherwise starts one, show brings the dashboard forward.
// Returns why nothing happened, as a sentence for the caller, or nothing when it was done
// (a start while already recording, a repeated press, counts as done). Main thread only.
std::optional<std::string> applyControlCommand(AppViewModel& viewModel, ControlCommand command,
                                               const std::function<void()>& showDashboard);

} // namespace vantry
