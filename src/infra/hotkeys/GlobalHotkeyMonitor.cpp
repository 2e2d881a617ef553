/*
 * Turns raw keyboard events into press, release and cancel callbacks for one shortcut. Six
 * monitors feed handleKeyDown, handleKeyUp and handleFlagsChanged through weak-pointer wrappers. A
 * key shortcut is pressed by a non-repeat key-down with exactly its modifiers and released by that
 * key's key-up. A lone-modifier shortcut follows flags-changed events and is cancelled when
 * another key joins the hold. transition and cancelHold update m_isPressed at once and post the
 * callback to the main thread. Instances must come from create, because start and transition rely
 * on weak_from_this and shared_from_this.
 */
#include "infra/hotkeys/GlobalHotkeyMonitor.h"

#include <algorithm>

namespace vantry {

// Always yields the modifiers in the order command, control, option, shift, and ignores every
// other bit; for example, the shift and command bits give {command, shift}.
std::vector<ShortcutModifier> modifiersFromFlags(std::uint64_t flags) {
    std::vector<ShortcutModifier> modifiers;
    if (flags & ModifierFlag::command) {
        modifiers.push_back(ShortcutModifier::command);
    }
    if (flags & ModifierFlag::control) {
        modifiers.push_back(ShortcutModifier::control);
    }
    if (flags & ModifierFlag::option) {
        modifiers.push_back(ShortcutModifier::option);
    }
    if (flags & ModifierFlag::shift) {
        modifiers.push_back(ShortcutModifier::shift);
    }
    return modifiers;
}

// An empty vector gives 0, and a duplicate modifier sets its bit only once.
std::uint64_t flagsFromModifiers(const std::vector<ShortcutModifier>& modifiers) {
    std::uint64_t flags = 0;
    for (const ShortcutModifier modifier : modifiers) {
        switch (modifier) {
        case ShortcutModifier::command:
            flags |= ModifierFlag::command;
            break;
        case ShortcutModifier::control:
            flags |= ModifierFlag::control;
            break;
        case ShortcutModifier::option:
            flags |= ModifierFlag::option;
            break;
        case ShortcutModifier::shift:
            flags |= ModifierFlag::shift;
            break;
        }
    }
    return flags;
}

namespace {

// Both sides go through KeyboardShortcut::normalizedModifiers before the comparison, so the order
// in which the vectors list the modifiers is not compared directly.
bool sameModifierSet(const std::vector<ShortcutModifier>& held,
                     const std::vector<ShortcutModifier>& wanted) {
    return KeyboardShortcut::normalizedModifiers(held) ==
           KeyboardShortcut::normalizedModifiers(wanted);
}

} // namespace

// The constructor is private, so std::make_shared cannot reach it. Going through create guarantees
// that every instance is owned by a shared_ptr, which weak_from_this and shared_from_this need.
std::shared_ptr<GlobalHotkeyMonitor>
GlobalHotkeyMonitor::create(KeyEventMonitors& monitors, MainThreadExecutor& mainThread,
                            KeyboardShortcut shortcut, Callback onPress, Callback onRelease) {
    return std::shared_ptr<GlobalHotkeyMonitor>(new GlobalHotkeyMonitor(
        monitors, mainThread, std::move(shortcut), std::move(onPress), std::move(onRelease)));
}

GlobalHotkeyMonitor::GlobalHotkeyMonitor(KeyEventMonitors& monitors, MainThreadExecutor& mainThread,
                                         KeyboardShortcut shortcut, Callback onPress,
                                         Callback onRelease)
    : m_monitors(monitors)
    , m_mainThread(mainThread)
    , m_shortcut(std::move(shortcut))
    , m_onPress(std::move(onPress))
    , m_onRelease(std::move(onRelease)) {}

GlobalHotkeyMonitor::~GlobalHotkeyMonitor() {
    // Removes the monitors and ungrabs the key. Tasks that were already posted keep their own
    // shared_ptr, so they cannot be running while this destructor runs.
    stop();
}

bool GlobalHotkeyMonitor::isStarted() const {
    // Counts only monitors that were actually installed; with NoKeyEvents every add fails, so this
    // stays false even after start.
    return std::any_of(m_tokens.begin(), m_tokens.end(),
                       [](const auto& token) { return token.has_value(); });
}

void GlobalHotkeyMonitor::start() {
    // Stopping first keeps a second start from leaving the earlier monitors and grab behind, and
    // it forgets any hold.
    stop();
    const std::weak_ptr<GlobalHotkeyMonitor> weak = weak_from_this();
    // Wraps a member handler so that monitors hold only a weak pointer. An event that arrives
    // after the monitor is gone is dropped instead of keeping it alive.
    auto rule = [weak](void (GlobalHotkeyMonitor::*handle)(const KeyEvent&)) {
        return [weak, handle](const KeyEvent& event) {
            if (const auto self = weak.lock()) {
                (self.get()->*handle)(event);
            }
        };
    };
    m_tokens[0] = m_monitors.addGlobalMonitor(KeyEventMask::keyDown,
                                              rule(&GlobalHotkeyMonitor::handleKeyDown));
    m_tokens[1] =
        m_monitors.addGlobalMonitor(KeyEventMask::keyUp, rule(&GlobalHotkeyMonitor::handleKeyUp));
    m_tokens[2] = m_monitors.addGlobalMonitor(KeyEventMask::flagsChanged,
                                              rule(&GlobalHotkeyMonitor::handleFlagsChanged));
    m_tokens[3] = m_monitors.addLocalMonitor(KeyEventMask::keyDown,
                                             rule(&GlobalHotkeyMonitor::handleKeyDown));
    m_tokens[4] =
        m_monitors.addLocalMonitor(KeyEventMask::keyUp, rule(&GlobalHotkeyMonitor::handleKeyUp));
    m_tokens[5] = m_monitors.addLocalMonitor(KeyEventMask::flagsChanged,
                                             rule(&GlobalHotkeyMonitor::handleFlagsChanged));
    // Grabbing comes after the monitors are installed, so the grabbed key is never taken from the
    // applications while nothing is watching it.
    grab();
}

void GlobalHotkeyMonitor::grab() {
    // A lone modifier stays with the applications: it is a part of their shortcuts too.
    if (m_grabbed || m_shortcut.isModifierOnly()) {
        return;
    }
    // The default KeyEventMonitors::grabKey returns true, so a refusal can only come from an
    // implementation that overrides it.
    m_grabRefused =
        !m_monitors.grabKey(m_shortcut.keyCode(), flagsFromModifiers(m_shortcut.modifiers()));
    m_grabbed = !m_grabRefused;
}

void GlobalHotkeyMonitor::ungrab() {
    // A refused grab is never given back. The flags are recomputed from m_shortcut, so this must
    // run before m_shortcut changes.
    if (m_grabbed) {
        m_monitors.ungrabKey(m_shortcut.keyCode(), flagsFromModifiers(m_shortcut.modifiers()));
    }
    m_grabbed = false;
    m_grabRefused = false;
}

void GlobalHotkeyMonitor::stop() {
    ungrab();
    for (auto& token : m_tokens) {
        if (token) {
            m_monitors.removeMonitor(*token);
        }
        token.reset();
    }
    // A callback that is already posted still runs, because its task holds its own shared_ptr.
    m_isPressed = false;
}

void GlobalHotkeyMonitor::updateShortcut(KeyboardShortcut shortcut) {
    // Read before ungrab, because ungrab never touches the tokens. The monitors stay installed,
    // and only the grab follows the new shortcut.
    const bool started = isStarted();
    ungrab();
    m_shortcut = std::move(shortcut);
    m_isPressed = false;
    if (started) {
        grab();
    }
}

void GlobalHotkeyMonitor::updateCallbacks(Callback onPress, Callback onRelease, Callback onCancel) {
    // create never sets m_onCancel, so a cancel reports nothing until updateCallbacks supplies
    // one.
    m_onPress = std::move(onPress);
    m_onRelease = std::move(onRelease);
    m_onCancel = std::move(onCancel);
}

void GlobalHotkeyMonitor::handleKeyDown(const KeyEvent& event) {
    if (m_shortcut.isModifierOnly()) {
        // For a lone-modifier shortcut, a key-down of any key during the hold ends it with a
        // cancel.
        if (m_isPressed) {
            cancelHold(); // the modifier is being used in a shortcut of the user's
        }
        return;
    }
    // Repeats are skipped, so holding the key produces a single press.
    if (event.isARepeat || event.keyCode != m_shortcut.keyCode()) {
        return;
    }
    // The modifiers must match exactly: with Command+K as the shortcut, K pressed with Command and
    // Shift held is ignored.
    if (sameModifierSet(modifiersFromFlags(event.modifierFlags), m_shortcut.modifiers())) {
        transition(true);
    }
}

void GlobalHotkeyMonitor::handleKeyUp(const KeyEvent& event) {
    if (m_shortcut.isModifierOnly() || event.keyCode != m_shortcut.keyCode()) {
        return;
    }
    // The release ignores which modifiers are held, so letting go of Command before K still
    // releases Command+K.
    transition(false);
}

void GlobalHotkeyMonitor::handleFlagsChanged(const KeyEvent& event) {
    // The empty check also guards the front() call below.
    if (!m_shortcut.isModifierOnly() || m_shortcut.modifiers().empty()) {
        return;
    }
    if (event.keyCode != m_shortcut.keyCode()) {
        // Another modifier going down (Caps Lock sets no flag, so each of its events
        // counts) makes the hold part of a combination.
        const std::uint64_t flag = modifierFlagOfKey(event.keyCode);
        // Only a modifier going down cancels the hold, which is why its flag must be set in the
        // event; another modifier's release leaves the hold intact.
        if (m_isPressed && (flag == 0 || (event.modifierFlags & flag) != 0)) {
            cancelHold();
        }
        return;
    }
    const auto held = modifiersFromFlags(event.modifierFlags);
    const ShortcutModifier wanted = m_shortcut.modifiers().front();
    const bool wasPressed = m_isPressed;
    // The hold follows the wanted flag after the event: the key going down with the flag set
    // presses, and the same key coming up with the flag cleared releases.
    transition(std::find(held.begin(), held.end(), wanted) != held.end());
    // Masking happens only on the edge into a hold, and only for the option and command modifiers.
    if (m_isPressed && !wasPressed &&
        (wanted == ShortcutModifier::option || wanted == ShortcutModifier::command)) {
        m_monitors.maskModifierRelease();
    }
}

void GlobalHotkeyMonitor::transition(bool pressed) {
    // This idempotence is what makes duplicate presses and stray releases harmless for every
    // caller.
    if (pressed == m_isPressed) {
        return; // a repeated press, or a release without a hold
    }
    // Updated before the task is posted, so the next event sees the new state even before the
    // callback runs.
    m_isPressed = pressed;
    // The posted task keeps the monitor alive and reads the callback when it runs.
    m_mainThread.post([self = shared_from_this(), pressed] {
        const Callback& callback = pressed ? self->m_onPress : self->m_onRelease;
        if (callback) {
            callback();
        }
    });
}

void GlobalHotkeyMonitor::cancelHold() {
    m_isPressed = false; // the modifier's release that follows reports nothing
    // Posted like transition, so a cancel never runs the callback from inside a monitor handler.
    m_mainThread.post([self = shared_from_this()] {
        if (self->m_onCancel) {
            self->m_onCancel();
        }
    });
}

} // namespace vantry
