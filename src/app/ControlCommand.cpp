/*
 * Maps control commands to and from their bus method names through one table, and carries a
 * command out on the view model. The result is nullopt when the command was done, or a sentence
 * saying why it was not. start and finish judge the view model's published status themselves
 * rather than trusting the calls. startCapture returns nothing, so its effect is read from the
 * status afterwards.
 */
#include "app/ControlCommand.h"

#include "app/AppViewModel.h"

#include <array>
#include <utility>

namespace vantry {
namespace {

constexpr std::array<std::pair<ControlCommand, std::string_view>, 4> kMethods{{
    {ControlCommand::start, "Start"},
    {ControlCommand::finish, "Finish"},
    {ControlCommand::toggle, "Toggle"},
    {ControlCommand::show, "Show"},
}};

std::optional<std::string> start(AppViewModel& viewModel) {
    // The status is read before the call to refuse cases up front, such as a shown error or a
    // pending hotkey update. It is read again after the call to learn what startCapture did.
    const AppStatus before = viewModel.status.get();
    if (before == AppStatus::recording) {
        return std::nullopt; // a repeated press
    }
    if (before == AppStatus::error) {
        return "Vantry shows an error; clear it from its menu or dashboard first: " +
               viewModel.lastError.get();
    }
    if (viewModel.isCapturingHotkey.get()) {
        return std::string("Vantry is waiting for a new hotkey; nothing was recorded.");
    }
    viewModel.startCapture();
    switch (viewModel.status.get()) {
    case AppStatus::recording:
        return std::nullopt;
    case AppStatus::transcribing:
        return std::string("The previous transcription is still running; nothing was recorded.");
    case AppStatus::error:
        return "Recording did not start: " + viewModel.lastError.get();
    // Still idle after startCapture means the capture neither began nor reported an error, so the
    // caller is told to try again.
    case AppStatus::idle:
        break;
    }
    return std::string("Vantry is not ready to record yet; try again in a moment.");
}

std::optional<std::string> finish(AppViewModel& viewModel) {
    // Refused unless recording, so a stray finish never reaches finishCapture while idle,
    // transcribing or showing an error.
    if (viewModel.status.get() != AppStatus::recording) {
        return std::string("Vantry is not recording; there is nothing to finish.");
    }
    viewModel.finishCapture();
    return std::nullopt;
}

} // namespace

std::string_view methodName(ControlCommand command) {
    for (const auto& [known, name] : kMethods) {
        if (known == command) {
            return name;
        }
    }
    // A command missing from the table gets an empty name.
    return {};
}

std::optional<ControlCommand> controlCommandFromMethod(std::string_view method) {
    for (const auto& [command, name] : kMethods) {
        if (name == method) {
            return command;
        }
    }
    return std::nullopt;
}

std::optional<std::string> applyControlCommand(AppViewModel& viewModel, ControlCommand command,
                                               const std::function<void()>& showDashboard) {
    switch (command) {
    case ControlCommand::start:
        return start(viewModel);
    case ControlCommand::finish:
        return finish(viewModel);
    case ControlCommand::toggle:
        // A press-only shortcut: the second press ends what the first one started.
        return viewModel.status.get() == AppStatus::recording ? finish(viewModel)
                                                              : start(viewModel);
    case ControlCommand::show:
        // An empty callback is allowed; show then succeeds without doing anything.
        if (showDashboard) {
            showDashboard();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vantry
