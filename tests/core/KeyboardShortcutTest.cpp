/*
 * Tests KeyboardShortcut. It covers the constructor's modifier ordering, the default shortcut, and
 * the storage form: "v1:" plus base64 JSON, with its round trip. It checks the lenient reader that
 * accepts legacy preset names or falls back to the default, the strict JSON decoder's exceptions,
 * and display labels. Labels are built from a layout's printed text first, then fixed key names.
 * TableLayout answers layout questions from a map. storageOf builds storage strings by hand so
 * that malformed JSON can be fed in. Each parameterised suite names its tests from the case's name
 * field.
 */
#include "core/KeyboardShortcut.h"

#include "core/Base64.h"
#include "support/NamedCase.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace vantry {
namespace {

using test::PrintTo;

using M = ShortcutModifier;


// A layout answering from a table, as the live layout service would.
class TableLayout final : public KeyboardLayout {
public:
    // Key codes missing from the map yield std::nullopt, so the shortcut has to fall back to a
    // fixed name or "Key N".
    explicit TableLayout(std::map<std::uint16_t, std::string> table)
        : m_table(std::move(table)) {}
    std::optional<std::string> printableText(std::uint16_t keyCode) const override {
        const auto found = m_table.find(keyCode);
        return found == m_table.end() ? std::nullopt : std::optional(found->second);
    }
    // A layout marks its AltGr key with the text "AltGr" in these tables.
    bool isAltGr(std::uint16_t keyCode) const override {
        const auto found = m_table.find(keyCode);
        return found != m_table.end() && found->second == "AltGr";
    }

private:
    std::map<std::uint16_t, std::string> m_table;
};

// Builds a storage string by hand, so tests can feed JSON that storageValue would never write.
std::string storageOf(const std::string& json) {
    return "v1:" + base64::encode(json);
}

// The constructor sorts and deduplicates. For example, {shift, command, shift, option} becomes
// command, option, shift, three entries from four.
TEST(KeyboardShortcutTest, InitializerNormalisesModifiers) {
    EXPECT_EQ(KeyboardShortcut(1, {M::shift, M::command, M::shift, M::option}, false).modifiers(),
              (std::vector<M>{M::command, M::option, M::shift}));
    EXPECT_EQ(KeyboardShortcut(1, {M::control, M::command}, false).modifiers(),
              (std::vector<M>{M::command, M::control}));
    EXPECT_TRUE(KeyboardShortcut(1, {}, false).modifiers().empty());
}

TEST(KeyboardShortcutTest, DefaultIsRightOptionAlone) {
    const auto& shortcut = KeyboardShortcut::defaultShortcut();
    EXPECT_EQ(shortcut.keyCode(), 61);
    EXPECT_EQ(shortcut.modifiers(), std::vector<M>{M::option});
    EXPECT_TRUE(shortcut.isModifierOnly());
    EXPECT_EQ(shortcut.displayLabel(NoKeyboardLayout()), "Right Alt");
}

// The exact bytes are pinned: member order keyCode, modifiers, isModifierOnly, with no spaces. Any
// change in serialisation would make stored settings compare unequal.
TEST(KeyboardShortcutTest, StorageStringHasExactJsonForm) {
    EXPECT_EQ(KeyboardShortcut::defaultShortcut().storageValue(),
              storageOf(R"({"keyCode":61,"modifiers":["option"],"isModifierOnly":true})"));
}

// 65535 is the top of the uint16 key-code range. Both readers must give back an equal shortcut.
TEST(KeyboardShortcutTest, StorageRoundTrips) {
    for (const auto& shortcut :
         {KeyboardShortcut(49, {M::shift, M::command}, false), KeyboardShortcut(65535, {}, false),
          KeyboardShortcut(54, {M::command}, true), KeyboardShortcut::defaultShortcut()}) {
        EXPECT_EQ(KeyboardShortcut::fromStoredValue(shortcut.storageValue()), shortcut);
        EXPECT_EQ(KeyboardShortcut::fromStorageString(shortcut.storageValue()), shortcut);
    }
}

// Stored order survives reading, and equality depends on order. The constructed shortcut sorts
// command first, so the two differ. The label follows the stored order where the constructed one
// would read Super first.
TEST(KeyboardShortcutTest, StoredModifierOrderIsKeptAsStored) {
    const auto stored = KeyboardShortcut::fromStoredValue(
        storageOf(R"({"keyCode":49,"modifiers":["shift","command"],"isModifierOnly":false})"));
    EXPECT_EQ(stored.modifiers(), (std::vector<M>{M::shift, M::command}));
    EXPECT_EQ(stored.displayLabel(NoKeyboardLayout()), "Shift+Super+Space");
    EXPECT_NE(stored, KeyboardShortcut(49, {M::shift, M::command}, false));
}

// expected is what fromStoredValue returns, which is the default for every rejected text.
// isStorageString says whether the strict fromStorageString accepts the text.
struct StoredCase {
    const char* name;
    std::string text;
    bool isStorageString;
    KeyboardShortcut expected;
};

class StoredValueTest : public testing::TestWithParam<StoredCase> {};

// Only the strict "v1:" form passes fromStorageString. fromStoredValue also reads legacy names and
// otherwise falls back to the default.
TEST_P(StoredValueTest, ReadsStorageLegacyOrDefault) {
    const auto& c = GetParam();
    EXPECT_EQ(KeyboardShortcut::fromStoredValue(c.text), c.expected);
    EXPECT_EQ(KeyboardShortcut::fromStorageString(c.text).has_value(), c.isStorageString);
}

const KeyboardShortcut kDefault = KeyboardShortcut::defaultShortcut();
const KeyboardShortcut kRightCommand(54, {M::command}, true);
const KeyboardShortcut kF20(90, {}, false);
const KeyboardShortcut kGrave(50, {}, false);

// A wrong-case prefix, a leading blank, a capitalised modifier, a string or fractional key code,
// 65536 and a numeric flag are all rejected, while unknown members are ignored. The right-option
// legacy cases expect kDefault either way, so only the right-command, F20 and grave cases show a
// legacy match. Those matches ignore case and the "(hold)" suffix. Legacy names never pass the
// strict reader.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValueTest,
    testing::Values(
        StoredCase{"NotBase64", "v1:not base64!", false, kDefault},
        StoredCase{"LacksIsModifierOnly", storageOf(R"({"keyCode":49,"modifiers":[]})"), false,
                   kDefault},
        StoredCase{"UpperCasePrefix",
                   "V1:" +
                       base64::encode(R"({"keyCode":90,"modifiers":[],"isModifierOnly":false})"),
                   false, kDefault},
        StoredCase{"LeadingBlankBeforePrefix", " " + kF20.storageValue(), false, kDefault},
        StoredCase{"CapitalisedModifier",
                   storageOf(R"({"keyCode":1,"modifiers":["Command"],"isModifierOnly":false})"),
                   false, kDefault},
        StoredCase{"KeyCodeAsString",
                   storageOf(R"({"keyCode":"1","modifiers":[],"isModifierOnly":false})"), false,
                   kDefault},
        StoredCase{"KeyCodeOutOfRange",
                   storageOf(R"({"keyCode":65536,"modifiers":[],"isModifierOnly":false})"), false,
                   kDefault},
        StoredCase{"KeyCodeFraction",
                   storageOf(R"({"keyCode":1.5,"modifiers":[],"isModifierOnly":false})"), false,
                   kDefault},
        StoredCase{"FlagAsNumber", storageOf(R"({"keyCode":1,"modifiers":[],"isModifierOnly":1})"),
                   false, kDefault},
        StoredCase{"JsonArray", storageOf("[1,2,3]"), false, kDefault},
        StoredCase{"Base64OfNonJson", storageOf("hello"), false, kDefault},
        StoredCase{"InvalidUtf8Json", storageOf("{\"keyCode\":\xff}"), false, kDefault},
        StoredCase{"ExtraMembersIgnored",
                   storageOf(R"({"x":[{}],"keyCode":90,"modifiers":[],"isModifierOnly":false})"),
                   true, kF20},
        StoredCase{"LegacyRawValue", "rightOption", false, kDefault},
        StoredCase{"LegacyLabelShouting", "  RIGHT OPTION (HOLD)\n", false, kDefault},
        StoredCase{"LegacyRightCommand", "rightCommand", false, kRightCommand},
        StoredCase{"LegacyRightCommandLabel", "Right Command", false, kRightCommand},
        StoredCase{"LegacyF20Label", "F20 (hold)", false, kF20},
        StoredCase{"LegacyGraveLabel", "Grave Accent ` (hold)", false, kGrave},
        StoredCase{"LegacyGraveShort", "grave accent `", false, kGrave},
        StoredCase{"ShortenedName", "right opt", false, kDefault},
        StoredCase{"UnknownKey", "f21", false, kDefault}, StoredCase{"Empty", "", false, kDefault},
        StoredCase{"NulBytes", std::string("f20\0", 4), false, kDefault},
        StoredCase{"LegacyAfterPrefix", "v1:f20", false, kDefault}),
    [](const auto& info) { return std::string(info.param.name); });

// A 10 MiB payload, 200000 nested brackets and raw NUL and 0xff bytes must all end in the default
// rather than fail.
TEST(KeyboardShortcutTest, HostileInputNeverCrashes) {
    const std::string huge(10 * 1024 * 1024, 'A');
    EXPECT_EQ(KeyboardShortcut::fromStoredValue("v1:" + huge), kDefault);
    const std::string deep(200000, '[');
    EXPECT_EQ(KeyboardShortcut::fromStoredValue(storageOf(deep)), kDefault);
    EXPECT_EQ(KeyboardShortcut::fromStoredValue(std::string("\0\xff\"", 3)), kDefault);
}

// Unlike fromStoredValue, the JSON decoder throws for a missing member or an unknown modifier name
// instead of falling back.
TEST(KeyboardShortcutTest, JsonFormDecodingFailsWithDecoderError) {
    EXPECT_THROW(keyboardShortcutFromJson(nlohmann::json::parse(R"({"keyCode":1})")),
                 nlohmann::json::exception);
    EXPECT_THROW(keyboardShortcutFromJson(nlohmann::json::parse(
                     R"({"keyCode":1,"modifiers":["Command"],"isModifierOnly":true})")),
                 nlohmann::json::exception);
    EXPECT_EQ(shortcutModifierFromRawValue("Command"), std::nullopt);
}

struct LabelCase {
    const char* name;
    KeyboardShortcut shortcut;
    std::map<std::uint16_t, std::string> layout;
    std::string expected;
};

class DisplayLabelTest : public testing::TestWithParam<LabelCase> {};

// Printed text from the layout wins, upper-cased when single ("q" gives "Q") and trimmed when
// longer. Blank or control text such as " " or "\r" keeps the fixed name. Right Alt ignores
// printed text unless the layout marks it AltGr, while Left Alt takes it. Unnamed keys read "Key
// N". Modifiers read in the order Super, Ctrl, Alt, Shift.
TEST_P(DisplayLabelTest, FollowsLayoutThenFixedNames) {
    const auto& c = GetParam();
    EXPECT_EQ(c.shortcut.displayLabel(TableLayout(c.layout)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayLabelTest,
    testing::Values(
        LabelCase{"RightAltIgnoresPrintedText", kDefault, {{61, "x"}}, "Right Alt"},
        LabelCase{"RightAltIsAltGrWhereTheLayoutSaysSo", kDefault, {{61, "AltGr"}}, "AltGr"},
        LabelCase{"RightSuper", kRightCommand, {}, "Right Super"},
        LabelCase{"LeftAltFixedName", KeyboardShortcut(58, {M::option}, true), {}, "Left Alt"},
        LabelCase{"LeftCtrl", KeyboardShortcut(59, {M::control}, true), {}, "Left Ctrl"},
        LabelCase{"Backspace", KeyboardShortcut(51, {}, false), {}, "Backspace"},
        LabelCase{"ForwardDeleteIsDelete", KeyboardShortcut(117, {}, false), {}, "Delete"},
        LabelCase{"PageDown", KeyboardShortcut(121, {}, false), {}, "Page Down"},
        LabelCase{
            "LeftOptionFromLayout", KeyboardShortcut(58, {M::option}, true), {{58, "å"}}, "Å"},
        LabelCase{"SpaceKeepsNameWhenLayoutPrintsBlank",
                  KeyboardShortcut(49, {}, false),
                  {{49, " "}},
                  "Space"},
        LabelCase{"EnterKeepsName", KeyboardShortcut(36, {}, false), {{36, "\r"}}, "Enter"},
        LabelCase{"F1", KeyboardShortcut(122, {}, false), {}, "F1"},
        LabelCase{"UnnamedKey", KeyboardShortcut(10, {}, false), {}, "Key 10"},
        LabelCase{"HighKey", KeyboardShortcut(200, {}, false), {}, "Key 200"},
        LabelCase{"FrenchA", KeyboardShortcut(0, {}, false), {{0, "q"}}, "Q"},
        LabelCase{"MultiCharacterKeptAsIs", KeyboardShortcut(0, {}, false), {{0, " ab "}}, "ab"},
        LabelCase{"ModifiersCanonical",
                  KeyboardShortcut(49, {M::shift, M::command}, false),
                  {},
                  "Super+Shift+Space"},
        LabelCase{"AllModifiers",
                  KeyboardShortcut(0, {M::shift, M::option, M::control, M::command}, false),
                  {},
                  "Super+Ctrl+Alt+Shift+A"},
        LabelCase{"CtrlShiftK", KeyboardShortcut(40, {M::shift, M::control}, false), {}, "Ctrl+Shift+K"},
        LabelCase{"NoModifiersNoPlus", KeyboardShortcut(50, {}, false), {}, "`"}),
    [](const auto& info) { return std::string(info.param.name); });

// There are exactly six presets, and ids are case-sensitive. Each preset's raw value and label
// must give the same shortcut through the legacy reader.
TEST(ActivationShortcutTest, PresetsInOrderWithLabels) {
    ASSERT_EQ(kAllActivationShortcuts.size(), 6U);
    EXPECT_EQ(id(ActivationShortcut::graveAccent), "graveAccent");
    EXPECT_EQ(label(ActivationShortcut::graveAccent), "Grave Accent ` (hold)");
    EXPECT_EQ(activationShortcutFromRawValue("RightOption"), std::nullopt);
    // Every preset's raw value and label read back through the legacy parser.
    for (auto preset : kAllActivationShortcuts) {
        EXPECT_EQ(KeyboardShortcut::fromStoredValue(rawValue(preset)),
                  KeyboardShortcut::fromStoredValue(label(preset)));
    }
}

} // namespace
} // namespace vantry
