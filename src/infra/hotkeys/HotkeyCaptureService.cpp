/*
 * Records the next shortcut the user types. beginCapture installs four monitors, which feed
 * handleKeyDown and handleFlagsChanged. A modifier going down is held in m_pendingModifierShortcut
 * and reported if it comes up alone; a key-down drops it and reports the key together with its
 * modifiers. report clears the callback and removes the monitors before it calls the callback, so
 * each capture reports at most once. Instances come from create, because beginCapture needs
 * weak_from_this.
 */
#include "infra/hotkeys/HotkeyCaptureService.h"

#include "infra/hotkeys/GlobalHotkeyMonitor.h"

#include <algorithm>
#include <utility>

namespace vantry {
namespace {

// The modifier a key can be a hotkey of on its own; Caps Lock and Function are none.
std::optional<ShortcutModifier> modifierOfKey(std::uint16_t keyCode) {
    // modifierFlagOfKey yields one flag or 0, and 0 becomes an empty vector, hence nullopt.
    const auto modifiers = modifiersFromFlags(modifierFlagOfKey(keyCode));
    return modifiers.empty() ? std::nullopt : std::optional(modifiers.front());
}

} // namespace

std::shared_ptr<HotkeyCaptureService> HotkeyCaptureService::create(KeyEventMonitors& monitors,
                                                                   MainThreadExecutor& mainThread) {
    return std::shared_ptr<HotkeyCaptureService>(new HotkeyCaptureService(monitors, mainThread));
}

HotkeyCaptureService::HotkeyCaptureService(KeyEventMonitors& monitors,
                                           MainThreadExecutor& mainThread)
    : m_monitors(monitors)
    , m_mainThread(mainThread) {}

HotkeyCaptureService::~HotkeyCaptureService() {
    stopCapture();
}

void HotkeyCaptureService::beginCapture(OnCaptured onCaptured) {
    // stopCapture clears m_onCaptured, so the new callback must be stored only after it.
    stopCapture();
    m_onCaptured = std::move(onCaptured);
    const std::weak_ptr<HotkeyCaptureService> weak = weak_from_this();
    // Global events are handled in a task posted to the main thread; local ones at once.
    auto later = [this, weak](void (HotkeyCaptureService::*handle)(const KeyEvent&)) {
        // The posted task copies the event and the weak pointer. A task that runs after the
        // capture ended finds no callback in report and reports nothing.
        return [weak, handle, &mainThread = m_mainThread](const KeyEvent& event) {
            mainThread.post([weak, handle, event] {
                if (const auto self = weak.lock()) {
                    (self.get()->*handle)(event);
                }
            });
        };
    };
    auto now = [weak](void (HotkeyCaptureService::*handle)(const KeyEvent&)) {
        return [weak, handle](const KeyEvent& event) {
            if (const auto self = weak.lock()) {
                (self.get()->*handle)(event);
            }
        };
    };
    // No key-up monitors are needed, because a modifier's release arrives as a flags-changed
    // event.
    m_tokens[0] = m_monitors.addGlobalMonitor(KeyEventMask::keyDown,
                                              later(&HotkeyCaptureService::handleKeyDown));
    m_tokens[1] = m_monitors.addGlobalMonitor(KeyEventMask::flagsChanged,
                                              later(&HotkeyCaptureService::handleFlagsChanged));
    m_tokens[2] = m_monitors.addLocalMonitor(KeyEventMask::keyDown,
                                             now(&HotkeyCaptureService::handleKeyDown));
    m_tokens[3] = m_monitors.addLocalMonitor(KeyEventMask::flagsChanged,
                                             now(&HotkeyCaptureService::handleFlagsChanged));
}

void HotkeyCaptureService::stopCapture() {
    for (auto& token : m_tokens) {
        if (token) {
            m_monitors.removeMonitor(*token);
        }
        token.reset();
    }
    m_pendingModifierShortcut.reset();
    m_onCaptured = nullptr;
}

void HotkeyCaptureService::handleKeyDown(const KeyEvent& event) {
    if (event.isARepeat) {
        return;
    }
    // A key-down during a modifier hold makes it a combination: Shift down and then A down reports
    // A with Shift, not Shift alone.
    m_pendingModifierShortcut.reset();
    report(KeyboardShortcut(event.keyCode, modifiersFromFlags(event.modifierFlags), false));
}

void HotkeyCaptureService::handleFlagsChanged(const KeyEvent& event) {
    const auto modifier = modifierOfKey(event.keyCode);
    if (!modifier) {
        return;
    }
    const auto held = modifiersFromFlags(event.modifierFlags);
    // The key's own flag is still set, so this event is the modifier going down; Right Command
    // down, for example, stores a pending {command}.
    if (std::find(held.begin(), held.end(), *modifier) != held.end()) {
        m_pendingModifierShortcut = KeyboardShortcut(event.keyCode, {*modifier}, true);
        return;
    }
    if (m_pendingModifierShortcut) {
        // The pending shortcut is copied because report's stopCapture resets the optional that it
        // lives in. A release without a pending shortcut, such as a modifier that was held before
        // the capture began, is ignored.
        const KeyboardShortcut pending = *m_pendingModifierShortcut;
        report(pending);
    }
}

void HotkeyCaptureService::report(const KeyboardShortcut& shortcut) {
    // Stop first, so the callback may begin a new capture or restart other monitors.
    const OnCaptured callback = std::exchange(m_onCaptured, nullptr);
    stopCapture();
    // The callback is empty when the capture was already stopped.
    if (callback) {
        callback(shortcut);
    }
}

} // namespace vantry
