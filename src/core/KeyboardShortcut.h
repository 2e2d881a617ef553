#pragma once

#include "KeyboardLayout.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

enum class ShortcutModifier { command, option, shift, control };

// Declaration order. The order modifiers are stored and shown in is kCanonicalModifierOrder.
inline constexpr std::array<ShortcutModifier, 4> kAllShortcutModifiers{
    ShortcutModifier::command, ShortcutModifier::option, ShortcutModifier::shift,
    ShortcutModifier::control};
inline constexpr std::array<ShortcutModifier, 4> kCanonicalModifierOrder{
    ShortcutModifier::command, ShortcutModifier::control, ShortcutModifier::option,
    ShortcutModifier::shift};

std::string_view rawValue(ShortcutModifier modifier);
std::string_view displayName(ShortcutModifier modifier);
std::optional<ShortcutModifier> shortcutModifierFromRawValue(std::string_view raw);

void to_json(nlohmann::json& json, ShortcutModifier modifier);
void from_json(const nlohmann::json& json, ShortcutModifier& modifier);

// The activation hotkey: a key held with exactly a set of modifiers, or one modifier key
// held on its own. Key codes are macOS virtual key codes, the stored identity of a key.
class KeyboardShortcut {
public:
    // Modifiers may come in any order with duplicates; they are stored canonically.
    KeyboardShortcut(std::uint16_t keyCode, const std::vector<ShortcutModifier>& modifiers,
                     bool isModifierOnly);

    // Right Option held alone.
    static const KeyboardShortcut& defaultShortcut();

    std::uint16_t keyCode() const { return m_keyCode; }
    const std::vector<ShortcutModifier>& modifiers() const { return m_modifiers; }
    bool isModifierOnly() const { return m_isModifierOnly; }

    // Human-readable label, asking the layout afresh on every call.
    std::string displayLabel(const KeyboardLayout& layout) const;

    // "v1:" followed by the Base64 of the JSON form.
    std::string storageValue() const;

    // The stored shortcut, else the legacy preset the text names, else the default.
    static KeyboardShortcut fromStoredValue(std::string_view text);
    // Only a valid "v1:" storage string gives a value; its modifiers are kept as stored.
    static std::optional<KeyboardShortcut> fromStorageString(std::string_view text);

    // Label of a single key: the layout's text, else the fixed key name, else "Key N".
    static std::string keyLabel(std::uint16_t keyCode, const KeyboardLayout& layout);
    static std::vector<ShortcutModifier>
    normalizedModifiers(const std::vector<ShortcutModifier>& modifiers);

    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;

private:
    struct Stored {};
    // Keeps the modifiers exactly as given (values read back from storage).
    KeyboardShortcut(Stored, std::uint16_t keyCode, std::vector<ShortcutModifier> modifiers,
                     bool isModifierOnly);

    static std::optional<KeyboardShortcut> fromLegacyActivationShortcut(std::string_view text);
    static std::optional<std::string> localizedPrintableKeyLabel(std::uint16_t keyCode,
                                                                 const KeyboardLayout& layout);

    friend KeyboardShortcut keyboardShortcutFromJson(const nlohmann::json& json);

    std::uint16_t m_keyCode;
    std::vector<ShortcutModifier> m_modifiers;
    bool m_isModifierOnly;
};

// JSON form {"keyCode":…,"modifiers":[…],"isModifierOnly":…}, members in that order.
// Reading throws the decoder's error for a missing member or a wrong type.
void to_json(nlohmann::ordered_json& json, const KeyboardShortcut& shortcut);
KeyboardShortcut keyboardShortcutFromJson(const nlohmann::json& json);

// The six presets that older settings stored by name.
enum class ActivationShortcut { rightOption, rightCommand, f18, f19, f20, graveAccent };

inline constexpr std::array<ActivationShortcut, 6> kAllActivationShortcuts{
    ActivationShortcut::rightOption, ActivationShortcut::rightCommand,
    ActivationShortcut::f18,         ActivationShortcut::f19,
    ActivationShortcut::f20,         ActivationShortcut::graveAccent};

std::string_view rawValue(ActivationShortcut preset);
inline std::string_view id(ActivationShortcut preset) {
    return rawValue(preset);
}
std::string_view label(ActivationShortcut preset);
std::optional<ActivationShortcut> activationShortcutFromRawValue(std::string_view raw);

void to_json(nlohmann::json& json, ActivationShortcut preset);
void from_json(const nlohmann::json& json, ActivationShortcut& preset);

} // namespace vantry
