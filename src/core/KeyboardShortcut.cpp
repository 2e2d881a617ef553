/*
 * Converts shortcut modifiers and activation presets to and from raw values, builds readable
 * labels for a KeyboardShortcut, and stores a shortcut as "v1:" followed by Base64 of its JSON. A
 * label comes from the current layout's printed text, then from a fixed table of key names, then
 * from "Key N". Reading a stored value tries the v1 format, then the older preset names, then the
 * default shortcut, so loading never fails. Shortcuts built from arguments get their modifiers
 * normalized, while those read from storage keep the list as written.
 */
#include "KeyboardShortcut.h"

#include "Base64.h"
#include "EnumJson.h"
#include "Text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

namespace vantry {

// ShortcutModifier

std::string_view rawValue(ShortcutModifier modifier) {
    switch (modifier) {
    case ShortcutModifier::command:
        return "command";
    case ShortcutModifier::option:
        return "option";
    case ShortcutModifier::shift:
        return "shift";
    case ShortcutModifier::control:
        return "control";
    }
    // Reached only for a value outside the enumerators.
    return "command";
}

std::string_view displayName(ShortcutModifier modifier) {
    switch (modifier) {
    case ShortcutModifier::command:
        // Labels use PC key names: command shows as Super and option shows as Alt.
        return "Super";
    case ShortcutModifier::option:
        return "Alt";
    case ShortcutModifier::shift:
        return "Shift";
    case ShortcutModifier::control:
        return "Ctrl";
    }
    return "";
}

// Looks the text up through kAllShortcutModifiers, so a raw value parses only if its modifier is
// listed there and the match is exact.
std::optional<ShortcutModifier> shortcutModifierFromRawValue(std::string_view raw) {
    for (auto modifier : kAllShortcutModifiers) {
        if (rawValue(modifier) == raw) {
            return modifier;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, ShortcutModifier modifier) {
    json = std::string(rawValue(modifier));
}

// A non-string or unknown value throws a nlohmann::json exception, which fromStorageString
// catches.
void from_json(const nlohmann::json& json, ShortcutModifier& modifier) {
    modifier = detail::enumFromJson<ShortcutModifier>(json, shortcutModifierFromRawValue,
                                                      "ShortcutModifier");
}

// KeyboardShortcut

namespace {

// Key codes that displayLabel treats as modifier-only special cases; they match the "Right Super"
// and "Right Alt" entries of the fixed name table.
constexpr std::uint16_t kRightCommand = 54;
constexpr std::uint16_t kRightOption = 61;

// Names of keys whose label does not come from the layout, as printed on a PC keyboard,
// indexed by key code.
std::optional<std::string_view> fixedKeyName(std::uint16_t keyCode) {
    static constexpr std::string_view kFirstKeys[] = {"A",
                                                      "S",
                                                      "D",
                                                      "F",
                                                      "H",
                                                      "G",
                                                      "Z",
                                                      "X",
                                                      "C",
                                                      "V",
                                                      {},
                                                      "B",
                                                      "Q",
                                                      "W",
                                                      "E",
                                                      "R",
                                                      "Y",
                                                      "T",
                                                      "1",
                                                      "2",
                                                      "3",
                                                      "4",
                                                      "6",
                                                      "5",
                                                      "=",
                                                      "9",
                                                      "7",
                                                      "-",
                                                      "8",
                                                      "0",
                                                      "]",
                                                      "O",
                                                      "U",
                                                      "[",
                                                      "I",
                                                      "P",
                                                      "Enter",
                                                      "L",
                                                      "J",
                                                      "'",
                                                      "K",
                                                      ";",
                                                      "\\",
                                                      ",",
                                                      "/",
                                                      "N",
                                                      "M",
                                                      ".",
                                                      "Tab",
                                                      "Space",
                                                      "`",
                                                      "Backspace",
                                                      {},
                                                      "Escape",
                                                      "Right Super",
                                                      "Left Super",
                                                      "Left Shift",
                                                      "Caps Lock",
                                                      "Left Alt",
                                                      "Left Ctrl",
                                                      "Right Shift",
                                                      "Right Alt",
                                                      "Right Ctrl"};
    // Codes 0 through 62 index the table directly, so 12 gives "Q" and 61 gives "Right Alt". The
    // empty entries, 10 and 52, count as having no name.
    if (keyCode < std::size(kFirstKeys)) {
        const std::string_view name = kFirstKeys[keyCode];
        return name.empty() ? std::nullopt : std::optional(name);
    }
    // Codes past the table are looked up one by one; an unlisted code returns nothing, and
    // keyLabel then falls back to "Key N".
    switch (keyCode) {
    case 122:
        return "F1";
    case 120:
        return "F2";
    case 99:
        return "F3";
    case 118:
        return "F4";
    case 96:
        return "F5";
    case 97:
        return "F6";
    case 98:
        return "F7";
    case 100:
        return "F8";
    case 101:
        return "F9";
    case 109:
        return "F10";
    case 103:
        return "F11";
    case 111:
        return "F12";
    case 105:
        return "F13";
    case 107:
        return "F14";
    case 113:
        return "F15";
    case 106:
        return "F16";
    case 64:
        return "F17";
    case 79:
        return "F18";
    case 80:
        return "F19";
    case 90:
        return "F20";
    case 114:
        return "Insert";
    case 115:
        return "Home";
    case 116:
        return "Page Up";
    case 117:
        return "Delete";
    case 119:
        return "End";
    case 121:
        return "Page Down";
    case 123:
        return "Left";
    case 124:
        return "Right";
    case 125:
        return "Down";
    case 126:
        return "Up";
    default:
        return std::nullopt;
    }
}

// Accepts any JSON number that is a whole value from 0 to 65535, so 61 and 61.0 both give 61. A
// value of 61.5 or -1 throws out_of_range, and a non-number throws type_error.
std::uint16_t keyCodeFromJson(const nlohmann::json& value) {
    if (value.is_number_unsigned() || value.is_number_integer()) {
        const auto code = value.get<std::int64_t>();
        if (code >= 0 && code <= 0xFFFF) {
            return static_cast<std::uint16_t>(code);
        }
    } else if (value.is_number_float()) {
        const double code = value.get<double>();
        if (code >= 0 && code <= 0xFFFF && std::trunc(code) == code) {
            return static_cast<std::uint16_t>(code);
        }
    } else {
        throw nlohmann::json::type_error::create(302, "keyCode must be a number", &value);
    }
    throw nlohmann::json::out_of_range::create(406, "keyCode out of range", &value);
}

} // namespace

// Modifiers are normalized here: listing shift twice keeps one shift, and the order becomes that
// of kCanonicalModifierOrder.
KeyboardShortcut::KeyboardShortcut(std::uint16_t keyCode,
                                   const std::vector<ShortcutModifier>& modifiers,
                                   bool isModifierOnly)
    : m_keyCode(keyCode)
    , m_modifiers(normalizedModifiers(modifiers))
    , m_isModifierOnly(isModifierOnly) {}

// Tagged constructor for decoded values: the modifier list is kept exactly as stored, with no
// normalization.
KeyboardShortcut::KeyboardShortcut(Stored, std::uint16_t keyCode,
                                   std::vector<ShortcutModifier> modifiers, bool isModifierOnly)
    : m_keyCode(keyCode)
    , m_modifiers(std::move(modifiers))
    , m_isModifierOnly(isModifierOnly) {}

// Built once, on first use: the right-option key code with the option modifier, as a modifier-only
// shortcut.
const KeyboardShortcut& KeyboardShortcut::defaultShortcut() {
    static const KeyboardShortcut shortcut(kRightOption, {ShortcutModifier::option}, true);
    return shortcut;
}

// Walks the canonical order and keeps each modifier that is present in the input. Duplicates
// therefore collapse, any modifier missing from that order is dropped, and an empty input gives an
// empty list.
std::vector<ShortcutModifier>
KeyboardShortcut::normalizedModifiers(const std::vector<ShortcutModifier>& modifiers) {
    std::vector<ShortcutModifier> result;
    for (auto modifier : kCanonicalModifierOrder) {
        if (std::find(modifiers.begin(), modifiers.end(), modifier) != modifiers.end()) {
            result.push_back(modifier);
        }
    }
    return result;
}

// Modifier-only shortcuts show just the key and ignore m_modifiers. Combinations join each
// modifier's display name with "+" before the key label.
std::string KeyboardShortcut::displayLabel(const KeyboardLayout& layout) const {
    if (m_isModifierOnly) {
        if (m_keyCode == kRightOption) {
            // Most European layouts make the right Alt key AltGr; say what the key is.
            return layout.isAltGr(m_keyCode) ? "AltGr" : "Right Alt";
        }
        if (m_keyCode == kRightCommand) {
            return "Right Super";
        }
        // Other modifier-only keys use the general lookup; for example, 56 with no layout gives
        // "Left Shift".
        return keyLabel(m_keyCode, layout);
    }
    // "Ctrl+Shift+K", as desktop settings write combinations.
    std::string label;
    // With control then shift in m_modifiers and key 40 under NoKeyboardLayout, this builds
    // "Ctrl+Shift+K". The modifiers appear in their stored order.
    for (auto modifier : m_modifiers) {
        label += displayName(modifier);
        label += "+";
    }
    label += keyLabel(m_keyCode, layout);
    return label;
}

// Layout text wins over the fixed names, so key 0 is labelled by what the layout prints rather
// than as "A". Under a layout that returns nothing, 122 falls to its fixed name "F1" and 130 falls
// to "Key 130".
std::string KeyboardShortcut::keyLabel(std::uint16_t keyCode, const KeyboardLayout& layout) {
    if (auto printable = localizedPrintableKeyLabel(keyCode, layout)) {
        return std::move(*printable);
    }
    if (auto name = fixedKeyName(keyCode)) {
        return std::string(*name);
    }
    return "Key " + std::to_string(keyCode);
}

std::optional<std::string>
KeyboardShortcut::localizedPrintableKeyLabel(std::uint16_t keyCode, const KeyboardLayout& layout) {
    const std::optional<std::string> printed = layout.printableText(keyCode);
    // Both a missing answer and an empty answer mean the layout prints nothing for the key, and
    // keyLabel then uses the fixed name.
    if (!printed || printed->empty()) {
        return std::nullopt;
    }
    const std::string_view trimmedText = text::trimmed(*printed);
    if (trimmedText.empty()) {
        return std::nullopt; // Space, Return and Tab keep their names
    }
    // A single character, as text::characters counts it, goes through text::uppercasedCharacter.
    // Longer printed text is returned trimmed, with its case unchanged.
    if (text::characters(trimmedText).size() == 1) {
        return text::uppercasedCharacter(trimmedText);
    }
    return std::string(trimmedText);
}

// ordered_json keeps keyCode, modifiers and isModifierOnly in insertion order, so equal shortcuts
// give the same stored string.
std::string KeyboardShortcut::storageValue() const {
    const nlohmann::ordered_json json = *this;
    return "v1:" + base64::encode(json.dump());
}

// Returns nothing instead of throwing on any failure: a missing "v1:" prefix, invalid Base64,
// unparsable JSON, or JSON that does not fit the shortcut schema.
std::optional<KeyboardShortcut> KeyboardShortcut::fromStorageString(std::string_view text) {
    constexpr std::string_view kPrefix = "v1:";
    if (!text.starts_with(kPrefix)) {
        return std::nullopt;
    }
    const std::optional<std::string> bytes = base64::decode(text.substr(kPrefix.size()));
    if (!bytes) {
        return std::nullopt;
    }
    // With exceptions turned off, the parser marks bad input as discarded instead of throwing.
    const auto json = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    try {
        return keyboardShortcutFromJson(json);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Never fails: the v1 format is tried first, then the older preset names, and anything else
// becomes the default shortcut.
KeyboardShortcut KeyboardShortcut::fromStoredValue(std::string_view text) {
    if (auto stored = fromStorageString(text)) {
        return std::move(*stored);
    }
    if (auto legacy = fromLegacyActivationShortcut(text)) {
        return std::move(*legacy);
    }
    return defaultShortcut();
}

std::optional<KeyboardShortcut>
KeyboardShortcut::fromLegacyActivationShortcut(std::string_view text) {
    struct LegacyName {
        std::string_view text;
        std::uint16_t keyCode;
        bool isOption;
        bool isCommand;
    };
    // Both the raw values and the labels of the old presets are accepted, written in lower case.
    // The option and command entries become modifier-only shortcuts, while the function-key and
    // grave-accent entries become plain keys with no modifiers.
    static constexpr LegacyName kNames[] = {
        {"rightoption", 61, true, false},
        {"right option (hold)", 61, true, false},
        {"right option", 61, true, false},
        {"rightcommand", 54, false, true},
        {"right command (hold)", 54, false, true},
        {"right command", 54, false, true},
        {"f18", 79, false, false},
        {"f18 (hold)", 79, false, false},
        {"f19", 80, false, false},
        {"f19 (hold)", 80, false, false},
        {"f20", 90, false, false},
        {"f20 (hold)", 90, false, false},
        {"graveaccent", 50, false, false},
        {"grave accent ` (hold)", 50, false, false},
        {"grave accent `", 50, false, false},
    };
    // Only ASCII letters occur in the accepted names, so ASCII lower-casing decides alike.
    const std::string wanted = text::asciiLowercased(text::trimmed(text));
    // Exact match after trimming and lower-casing: "  F19 (hold) " becomes "f19 (hold)" and gives
    // key 80 with no modifiers, not modifier-only.
    for (const auto& name : kNames) {
        if (name.text == wanted) {
            std::vector<ShortcutModifier> modifiers;
            if (name.isOption) {
                modifiers.push_back(ShortcutModifier::option);
            }
            if (name.isCommand) {
                modifiers.push_back(ShortcutModifier::command);
            }
            const bool modifierOnly = name.isOption || name.isCommand;
            // Goes through the normalizing constructor; this function adds at most one modifier.
            return KeyboardShortcut(name.keyCode, modifiers, modifierOnly);
        }
    }
    return std::nullopt;
}

// Writes the modifiers as raw values in their stored order, which keyboardShortcutFromJson reads
// back unchanged.
void to_json(nlohmann::ordered_json& json, const KeyboardShortcut& shortcut) {
    auto modifiers = nlohmann::ordered_json::array();
    for (auto modifier : shortcut.modifiers()) {
        modifiers.push_back(std::string(rawValue(modifier)));
    }
    json = nlohmann::ordered_json::object();
    // The key code is written as a JSON number, which keyCodeFromJson accepts back.
    json["keyCode"] = shortcut.keyCode();
    json["modifiers"] = std::move(modifiers);
    json["isModifierOnly"] = shortcut.isModifierOnly();
}

// All three keys are required and each is checked for its type, while extra keys are ignored.
// Through the Stored constructor, the modifiers keep the order and any duplicates the JSON holds.
KeyboardShortcut keyboardShortcutFromJson(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw nlohmann::json::type_error::create(302, "shortcut must be an object", &json);
    }
    const std::uint16_t keyCode = keyCodeFromJson(json.at("keyCode"));
    const auto& modifiersJson = json.at("modifiers");
    if (!modifiersJson.is_array()) {
        throw nlohmann::json::type_error::create(302, "modifiers must be an array", &modifiersJson);
    }
    std::vector<ShortcutModifier> modifiers;
    modifiers.reserve(modifiersJson.size());
    for (const auto& element : modifiersJson) {
        // Uses from_json for ShortcutModifier, so an unknown name throws and rejects the whole
        // shortcut.
        modifiers.push_back(element.get<ShortcutModifier>());
    }
    const auto& modifierOnlyJson = json.at("isModifierOnly");
    if (!modifierOnlyJson.is_boolean()) {
        throw nlohmann::json::type_error::create(302, "isModifierOnly must be a boolean",
                                                 &modifierOnlyJson);
    }
    return KeyboardShortcut(KeyboardShortcut::Stored{}, keyCode, std::move(modifiers),
                            modifierOnlyJson.get<bool>());
}

// ActivationShortcut

std::string_view rawValue(ActivationShortcut preset) {
    // Raw values of the older fixed presets; each one, lowercased, is an entry in the legacy name
    // table.
    switch (preset) {
    case ActivationShortcut::rightOption:
        return "rightOption";
    case ActivationShortcut::rightCommand:
        return "rightCommand";
    case ActivationShortcut::f18:
        return "f18";
    case ActivationShortcut::f19:
        return "f19";
    case ActivationShortcut::f20:
        return "f20";
    case ActivationShortcut::graveAccent:
        return "graveAccent";
    }
    return "rightOption";
}

// These labels keep the Option and Command names, unlike displayName, and each one, lowercased, is
// an accepted legacy name.
std::string_view label(ActivationShortcut preset) {
    switch (preset) {
    case ActivationShortcut::rightOption:
        return "Right Option (hold)";
    case ActivationShortcut::rightCommand:
        return "Right Command (hold)";
    case ActivationShortcut::f18:
        return "F18 (hold)";
    case ActivationShortcut::f19:
        return "F19 (hold)";
    case ActivationShortcut::f20:
        return "F20 (hold)";
    case ActivationShortcut::graveAccent:
        return "Grave Accent ` (hold)";
    }
    return "";
}

// Exact, case-sensitive match over kAllActivationShortcuts; the lenient matching is done in
// fromLegacyActivationShortcut.
std::optional<ActivationShortcut> activationShortcutFromRawValue(std::string_view raw) {
    for (auto preset : kAllActivationShortcuts) {
        if (rawValue(preset) == raw) {
            return preset;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, ActivationShortcut preset) {
    json = std::string(rawValue(preset));
}

// Throws a JSON exception for a non-string or an unknown preset name.
void from_json(const nlohmann::json& json, ActivationShortcut& preset) {
    preset = detail::enumFromJson<ActivationShortcut>(json, activationShortcutFromRawValue,
                                                      "ActivationShortcut");
}

} // namespace vantry
