#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode-aware helpers over UTF-8 text. Every function accepts arbitrary bytes: a byte
// that is not part of valid UTF-8 counts as a character of its own that is neither white
// space nor a line break, so damaged input is never lost or misread as a separator.
namespace vantry::text {

// One decoded code point and the number of bytes it took. Invalid bytes decode to
// kInvalidCodePoint with a length of 1.
struct DecodedCodePoint {
    char32_t codePoint;
    std::size_t length;
};
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// Decodes the code point starting at offset (which must be inside text).
DecodedCodePoint decodeAt(std::string_view text, std::size_t offset);

// True when text is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

// Unicode line-break characters: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t codePoint);

// White space and line breaks: the Unicode space separators, the line breaks above and tab.
bool isWhitespaceOrNewline(char32_t codePoint);

// Removes white space and line breaks at both ends.
std::string_view trimmed(std::string_view text);

// Splits at every line-break code point; pieces may be empty.
std::vector<std::string_view> splitLines(std::string_view text);

// Splits into user-perceived characters. A base character keeps the combining marks that
// follow it, and CR LF stays together as one character.
std::vector<std::string_view> characters(std::string_view text);

// Upper-cases one character (base plus marks) by the Unicode simple upper-case mapping of
// its base, with "ß" as "SS"; characters without case come back unchanged.
std::string uppercasedCharacter(std::string_view character);

// Lower-cases the ASCII letters only.
std::string asciiLowercased(std::string_view text);

} // namespace vantry::text
