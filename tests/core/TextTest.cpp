/*
 * Unit tests for the text helpers: trimming, line splitting, UTF-8 validation, grouping into
 * user-perceived characters and upper-casing single characters. A parameterised suite checks that
 * each layout's key letters map to their upper case and that an upper-case letter comes back
 * unchanged.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vantry {
namespace {

TEST(TextTest, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    // The leading and trailing runs mix ASCII white space with non-ASCII spaces and line
    // separators; only the space between x and y survives.
    EXPECT_EQ(text::trimmed(" \t\n\r\u00A0\u2003x y\u3000\u2028\u0085"), "x y");
    EXPECT_EQ(text::trimmed("\u200Bx"), "\u200Bx"); // zero-width space is not white space
    EXPECT_EQ(text::trimmed("   "), "");
    // Invalid bytes are ordinary characters, never dropped.
    EXPECT_EQ(text::trimmed(" \xff \xc3"), "\xff \xc3");
}

TEST(TextTest, SplitsLinesAtEveryLineBreakCodePoint) {
    // "a\r\nb" yields "a", "", "b": the expected list shows that CR and LF each end a line, so a
    // CR LF pair leaves an empty line between them.
    const auto lines = text::splitLines("a\r\nb\u2028c\rd\u0085e");
    EXPECT_EQ(lines, (std::vector<std::string_view>{"a", "", "b", "c", "d", "e"}));
}

TEST(TextTest, ValidatesUtf8) {
    EXPECT_TRUE(text::isValidUtf8("plain é 😀"));
    // Each malformed sequence is streamed into the failure message, so a failing case can be told
    // apart.
    for (std::string bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"}) {
        EXPECT_FALSE(text::isValidUtf8(bad)) << bad;
    }
}

TEST(TextTest, CharactersKeepMarksAndCrLfTogether) {
    // Four characters: e with its combining mark, a, the CR LF pair, and b.
    EXPECT_EQ(text::characters("e\u0301a\r\nb").size(), 4U);
}

TEST(TextTest, UppercasesSingleCharacters) {
    // Upper case can be longer than the input ("ß" gives "SS"). Final and plain sigma share one
    // capital, and characters without case, digits included, come back unchanged. A combining mark
    // stays after its capital.
    const std::pair<const char*, const char*> table[] = {
        {"a", "A"}, {"é", "É"}, {"ß", "SS"}, {"ł", "Ł"}, {"ж", "Ж"}, {"ё", "Ё"},
        {"ω", "Ω"}, {"ς", "Σ"}, {"ÿ", "Ÿ"},  {"1", "1"}, {"ا", "ا"}, {"e\u0301", "E\u0301"},
    };
    for (const auto& [lower, upper] : table) {
        EXPECT_EQ(text::uppercasedCharacter(lower), upper) << lower;
    }
}

// The letters of a layout's keys, lower case with the upper case a key label shows.
struct LayoutLettersCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> letters;
};

class LayoutLettersTest : public testing::TestWithParam<LayoutLettersCase> {};

TEST_P(LayoutLettersTest, KeyLettersAreUpperCased) {
    for (const auto& [lower, upper] : GetParam().letters) {
        EXPECT_EQ(text::uppercasedCharacter(lower), upper) << lower;
        // Upper-casing must be stable: a letter already in upper case maps to itself.
        EXPECT_EQ(text::uppercasedCharacter(upper), upper) << upper;
    }
}

// The lambda names each instantiation after its layout, so a failure reads as
// Layouts/LayoutLettersTest.KeyLettersAreUpperCased/Romanian.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutLettersTest,
    testing::Values(
        LayoutLettersCase{"Romanian", {{"ș", "Ș"}, {"ț", "Ț"}, {"ă", "Ă"}, {"â", "Â"}, {"î", "Î"}}},
        LayoutLettersCase{"Vietnamese", {{"ư", "Ư"}, {"ơ", "Ơ"}, {"đ", "Đ"}, {"ê", "Ê"}}},
        LayoutLettersCase{"Azerbaijani", {{"ə", "Ə"}, {"ğ", "Ğ"}, {"ı", "I"}, {"ş", "Ş"}}},
        LayoutLettersCase{"Lithuanian", {{"ą", "Ą"}, {"ė", "Ė"}, {"ų", "Ų"}}},
        LayoutLettersCase{"Georgian", {{"\u10D0", "\u1C90"}, {"\u10D1", "\u1C91"}}},
        LayoutLettersCase{"Cherokee", {{"\uAB70", "\u13A0"}}},
        LayoutLettersCase{"Greek", {{"ά", "Ά"}, {"ς", "Σ"}, {"ω", "Ω"}}},
        LayoutLettersCase{"Armenian", {{"ա", "Ա"}, {"ֆ", "Ֆ"}}},
        LayoutLettersCase{"NoCase", {{"ا", "ا"}, {"あ", "あ"}, {"1", "1"}, {";", ";"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
