/*
 * Checks on a live X server that shortcut labels come from the keyboard layout in force when they
 * are asked for. One XkbKeyboardLayout, opened under us, must answer differently after setxkbmap
 * switches to fr and back, while keys that print nothing keep fixed names. Each test sets us
 * itself, and TearDown puts it back.
 */
#include "core/KeyboardShortcut.h"
#include "infra/x11/XkbKeyboardLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantry {
namespace {

using M = ShortcutModifier;

class LayoutX11Test : public testing::Test {
protected:
    // Runs even after a failed ASSERT, so a test stopped under fr does not leave that layout to
    // later tests; the exit status is ignored because nothing can be asserted here.
    void TearDown() override { std::system("setxkbmap us"); }
};

TEST_F(LayoutX11Test, LabelsFollowTheLiveLayout) {
    ASSERT_EQ(std::system("setxkbmap us"), 0);
    const auto layout = XkbKeyboardLayout::open();
    ASSERT_TRUE(layout);
    const KeyboardShortcut a(0, {}, false);
    EXPECT_EQ(a.displayLabel(*layout), "A");
    EXPECT_EQ(KeyboardShortcut(12, {M::command}, false).displayLabel(*layout), "Super+Q");

    ASSERT_EQ(std::system("setxkbmap fr"), 0);
    // The layout was opened before the switch, so this passes only if labels are looked up at each
    // call rather than fixed when the layout is opened.
    EXPECT_EQ(a.displayLabel(*layout), "Q"); // the same key, a French keyboard
    EXPECT_EQ(KeyboardShortcut(18, {}, false).displayLabel(*layout), "&");
    // On French and German keyboards the right Alt key is AltGr, and is called so.
    const KeyboardShortcut rightAlt(61, {ShortcutModifier::option}, true);
    EXPECT_EQ(rightAlt.displayLabel(*layout), "AltGr");
    ASSERT_EQ(std::system("setxkbmap us"), 0);
    EXPECT_EQ(a.displayLabel(*layout), "A");
    EXPECT_EQ(rightAlt.displayLabel(*layout), "Right Alt");
}

TEST_F(LayoutX11Test, KeysThatPrintNothingKeepTheirNames) {
    ASSERT_EQ(std::system("setxkbmap us"), 0);
    const auto layout = XkbKeyboardLayout::open();
    ASSERT_TRUE(layout);
    const std::pair<KeyboardShortcut, const char*> table[] = {
        {KeyboardShortcut(122, {}, false), "F1"},
        {KeyboardShortcut(79, {}, false), "F18"},
        {KeyboardShortcut(53, {}, false), "Escape"},
        {KeyboardShortcut(36, {}, false), "Enter"},
        {KeyboardShortcut(48, {}, false), "Tab"},
        {KeyboardShortcut(49, {}, false), "Space"},
        {KeyboardShortcut(51, {}, false), "Backspace"},
        {KeyboardShortcut(58, {M::option}, true), "Left Alt"},
        {KeyboardShortcut(61, {M::option}, true), "Right Alt"},
        {KeyboardShortcut(59, {M::control}, true), "Left Ctrl"},
    };
    for (const auto& [shortcut, label] : table) {
        EXPECT_EQ(shortcut.displayLabel(*layout), label);
    }
}

} // namespace
} // namespace vantry
