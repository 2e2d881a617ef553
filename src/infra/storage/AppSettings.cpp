/*
 * Converts the user's settings to and from one JSON object, supplies their defaults, and splits
 * the vocabulary hint text into single hints. Paste keystrokes are mapped to their stored and
 * shown names through one shared table. fromJson() rejects a record whose required members are
 * missing or not strings rather than filling them in.
 */
#include "infra/storage/AppSettings.h"

#include "core/Text.h"

#include <nlohmann/json.hpp>

namespace vantry {

AppSettings AppSettings::defaults() {
    return AppSettings{
        .apiMode = APIMode::bringYourOwnElevenLabsKey,
        .activationShortcut = KeyboardShortcut::defaultShortcut().storageValue(),
        .defaultSystemPrompt = "Transcribe accurately. Produce polished written language with "
                               "correct punctuation and grammar.",
        .userContext = "",
        .vocabularyHintText = "",
        .locale = "",
    };
}

KeyboardShortcut AppSettings::activationShortcutValue() const {
    return KeyboardShortcut::fromStoredValue(activationShortcut);
}

void AppSettings::setActivationShortcutValue(const KeyboardShortcut& shortcut) {
    activationShortcut = shortcut.storageValue();
}

std::vector<std::string> AppSettings::vocabularyHints() const {
    std::vector<std::string> hints;
    std::string piece;
    // Ends the current piece; it is trimmed and kept only when something is left, so "a, ,b"
    // yields "a" and "b" with nothing for the blank middle.
    auto finishPiece = [&] {
        const std::string_view hint = text::trimmed(piece);
        if (!hint.empty()) {
            hints.emplace_back(hint);
        }
        piece.clear();
    };
    // Whole characters are compared, so CR LF (one character) does not separate.
    for (const std::string_view character : text::characters(vocabularyHintText)) {
        if (character == "\n" || character == ",") {
            finishPiece();
        } else {
            piece += character;
        }
    }
    // The text after the last separator is a piece too; with no separator at all, the whole
    // trimmed text becomes the only hint.
    finishPiece();
    return hints;
}

std::string AppSettings::toJson() const {
    nlohmann::ordered_json json;
    json["apiMode"] = std::string(rawValue(apiMode));
    json["activationShortcut"] = activationShortcut;
    json["defaultSystemPrompt"] = defaultSystemPrompt;
    json["userContext"] = userContext;
    json["vocabularyHintText"] = vocabularyHintText;
    json["locale"] = locale;
    json["pasteWith"] = std::string(rawValue(pasteWith));
    // Strings that are not valid UTF-8 cannot be written as JSON: replace such bytes
    // rather than fail, so a save never silently drops the user's other fields.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<AppSettings> AppSettings::fromJson(std::string_view bytes) {
    // With exceptions off, malformed bytes parse to a discarded value, which is not an object, so
    // bad input ends here as nullopt.
    const auto json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    // A member counts only when it is present and a string. The pointer points into json, which
    // stays alive until the strings are copied into settings.
    auto member = [&json](const char* name) -> const std::string* {
        const auto found = json.find(name);
        if (found == json.end() || !found->is_string()) {
            return nullptr;
        }
        return &found->get_ref<const std::string&>();
    };
    const std::string* apiMode = member("apiMode");
    const std::string* shortcut = member("activationShortcut");
    const std::string* prompt = member("defaultSystemPrompt");
    const std::string* context = member("userContext");
    const std::string* hints = member("vocabularyHintText");
    const std::string* locale = member("locale");
    if (!apiMode || !shortcut || !prompt || !context || !hints || !locale) {
        return std::nullopt;
    }
    const auto mode = apiModeFromRawValue(*apiMode);
    if (!mode) {
        return std::nullopt;
    }
    // Positional aggregate initialisation: the six strings must stay in the struct's member order,
    // and pasteWith keeps its automatic default.
    AppSettings settings{*mode, *shortcut, *prompt, *context, *hints, *locale};
    // A pasteWith that is absent or not a string stays automatic; an unknown name also becomes
    // automatic instead of rejecting the whole record.
    if (const std::string* pasteWith = member("pasteWith")) {
        settings.pasteWith = pasteKeysFromRawValue(*pasteWith).value_or(PasteKeys::automatic);
    }
    return settings;
}

namespace {

struct PasteKeysName {
    PasteKeys keys;
    std::string_view raw;
    std::string_view display;
};

// The one table behind rawValue(), pasteKeysFromRawValue() and displayName(); a new paste
// keystroke needs one row here to get both of its names.
constexpr PasteKeysName kPasteKeysNames[] = {
    {PasteKeys::automatic, "automatic", "Automatic"},
    {PasteKeys::controlV, "controlV", "Ctrl+V"},
    {PasteKeys::controlShiftV, "controlShiftV", "Ctrl+Shift+V"},
    {PasteKeys::shiftInsert, "shiftInsert", "Shift+Insert"},
};

} // namespace

std::string_view rawValue(PasteKeys keys) {
    for (const auto& name : kPasteKeysNames) {
        if (name.keys == keys) {
            return name.raw;
        }
    }
    // A value with no row is written as "automatic", a name that pasteKeysFromRawValue() accepts
    // when it is read back.
    return "automatic";
}

std::optional<PasteKeys> pasteKeysFromRawValue(std::string_view value) {
    for (const auto& name : kPasteKeysNames) {
        if (name.raw == value) {
            return name.keys;
        }
    }
    return std::nullopt;
}

std::string_view displayName(PasteKeys keys) {
    for (const auto& name : kPasteKeysNames) {
        if (name.keys == keys) {
            return name.display;
        }
    }
    return "Automatic";
}

} // namespace vantry
