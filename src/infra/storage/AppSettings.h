#pragma once

#include "core/APIMode.h"
#include "core/KeyboardShortcut.h"
#include "infra/paste/KeystrokeSender.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

// The user's choices, stored whole as one JSON object.
struct AppSettings {
    APIMode apiMode;
    // A "v1:" storage string, or a legacy preset name from older settings.
    std::string activationShortcut;
    std::string defaultSystemPrompt;
    std::string userContext;
    // Words to recognise, separated by line feeds or commas.
    std::string vocabularyHintText;
    // Language hint; empty means none chosen.
    std::string locale;
    // The paste keystroke; settings stored before it existed read as automatic.
    PasteKeys pasteWith = PasteKeys::automatic;

    // The record used when nothing readable is stored.
    static AppSettings defaults();

    // Always a usable shortcut: the stored one, its legacy preset, or the default.
    KeyboardShortcut activationShortcutValue() const;
    void setActivationShortcutValue(const KeyboardShortcut& shortcut);

    // vocabularyHintText split at line feeds and commas, trimmed, blanks dropped.
    std::vector<std::string> vocabularyHints() const;

    // Compact JSON with the seven members in declaration order.
    std::string toJson() const;
    // The first six members must be present as strings and apiMode a known value;
    // pasteWith may be missing or unknown (automatic then).
    static std::optional<AppSettings> fromJson(std::string_view bytes);
};

// The stored name of a paste keystroke ("automatic", "controlV", "controlShiftV",
// "shiftInsert") and back.
std::string_view rawValue(PasteKeys keys);
std::optional<PasteKeys> pasteKeysFromRawValue(std::string_view value);
// What the settings show: "Automatic", "Ctrl+V", "Ctrl+Shift+V", "Shift+Insert".
std::string_view displayName(PasteKeys keys);
inline constexpr PasteKeys kAllPasteKeys[] = {PasteKeys::automatic, PasteKeys::controlV,
                                              PasteKeys::controlShiftV, PasteKeys::shiftInsert};

} // namespace vantry
