#include "core/Text.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(TextTest, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    EXPECT_EQ(text::trimmed(" \t\n\r\u00A0\u2003x y\u3000\u2028\u0085"), "x y");
    EXPECT_EQ(text::trimmed("\u200Bx"), "\u200Bx"); // zero-width space is not white space
    EXPECT_EQ(text::trimmed("   "), "");
    // Invalid bytes are ordinary characters, never dropped.
    EXPECT_EQ(text::trimmed(" \xff \xc3"), "\xff \xc3");
}

TEST(TextTest, SplitsLinesAtEveryLineBreakCodePoint) {
    const auto lines = text::splitLines("a\r\nb\u2028c\rd\u0085e");
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "", "b", "c", "d", "e"}));
}

TEST(TextTest, ValidatesUtf8) {
    EXPECT_TRUE(text::isValidUtf8("plain é 😀"));
    for (std::string bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"}) {
        EXPECT_FALSE(text::isValidUtf8(bad)) << bad;
    }
}

TEST(TextTest, CharactersKeepMarksAndCrLfTogether) {
    EXPECT_EQ(text::characters("e\u0301a\r\nb").size(), 4U);
}

TEST(TextTest, UppercasesSingleCharacters) {
    const std::pair<const char*, const char*> table[] = {
        {"a", "A"}, {"é", "É"}, {"ß", "SS"}, {"ł", "Ł"}, {"ж", "Ж"}, {"ё", "Ё"},
        {"ω", "Ω"}, {"ς", "Σ"}, {"ÿ", "Ÿ"},  {"1", "1"}, {"ا", "ا"}, {"e\u0301", "E\u0301"},
    };
    for (const auto& [lower, upper] : table) {
        EXPECT_EQ(text::uppercasedCharacter(lower), upper) << lower;
    }
}

} // namespace
} // namespace vantry
