/*
 * Decodes UTF-8 one code point at a time and builds trimming, line splitting, character grouping
 * and case mapping on that one decoder, so all of them judge malformed bytes alike. The other
 * functions walk text by decodeAt's length, which is at least 1, so every loop advances; invalid
 * bytes become kInvalidCodePoint, which no classifier here matches.
 */
#include "Text.h"

#include "UppercaseTable.inc"

#include <algorithm>
#include <iterator>

namespace vantry::text {
namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Code points that characters() attaches to the character before them; any value outside these
// ranges, including kInvalidCodePoint, starts a new character.
bool isCombiningMark(char32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x0483 && cp <= 0x0489) ||
           (cp >= 0x0591 && cp <= 0x05BD) || (cp >= 0x0610 && cp <= 0x061A) ||
           (cp >= 0x064B && cp <= 0x065F) ||
           (cp >= 0x0E31 && cp <= 0x0E3A && cp != 0x0E32 && cp != 0x0E33) ||
           (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
           (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
           (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0x200D;
}

// Upper-case partner of a single code point (the Unicode simple mapping), or the code
// point itself.
char32_t simpleUppercase(char32_t cp) {
    // Binary search for the first pair whose lower is not below cp; lower_bound relies on
    // kUppercasePairs being sorted ascending by lower.
    const auto found = std::lower_bound(
        std::begin(kUppercasePairs), std::end(kUppercasePairs), cp,
        [](const UppercasePair& pair, char32_t value) { return pair.lower < value; });
    return found != std::end(kUppercasePairs) && found->lower == cp ? found->upper : cp;
}

} // namespace

// Example: bytes C3 A9 have lead 0xC3, so length is 2 and cp starts at 0x03; the loop gives (0x03
// << 6) | 0x29 = 0xE9 with length 2.
DecodedCodePoint decodeAt(std::string_view text, std::size_t offset) {
    const auto lead = static_cast<unsigned char>(text[offset]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1FU;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0FU;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07U;
        minimum = 0x10000;
    } else {
        return {kInvalidCodePoint, 1};
    }
    // A sequence cut short by the end of text counts only its lead byte as invalid; the bytes
    // after it are read again on their own.
    if (offset + length > text.size()) {
        return {kInvalidCodePoint, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[offset + i]);
        if (!isContinuation(byte)) {
            return {kInvalidCodePoint, 1};
        }
        cp = (cp << 6) | (byte & 0x3FU);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below the 0x800 minimum), surrogates, and values
    // past U+10FFFF such as F4 90 80 80.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return {kInvalidCodePoint, 1};
    }
    return {cp, length};
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decodeAt(text, i);
        // Stops at the first malformed sequence; an empty text is valid.
        if (decoded.codePoint == kInvalidCodePoint) {
            return false;
        }
        i += decoded.length;
    }
    return true;
}

// Chooses 1 to 4 bytes by magnitude; 0xE9 becomes C3 A9, the reverse of decodeAt.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isNewline(char32_t cp) {
    return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool isWhitespaceOrNewline(char32_t cp) {
    return cp == 0x09 || cp == 0x20 || isNewline(cp) || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Leading white space is skipped first; the result is a view into text, so text must outlive it.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = decodeAt(text, begin);
        if (!isWhitespaceOrNewline(decoded.codePoint)) {
            break;
        }
        begin += decoded.length;
    }
    // Walk forwards to find the end of the last character that is not white space, so that
    // invalid bytes near the end are judged exactly as they are at the front.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const auto decoded = decodeAt(text, i);
        i += decoded.length;
        if (!isWhitespaceOrNewline(decoded.codePoint)) {
            end = i;
        }
    }
    // When text is all white space, begin reaches the size and end equals begin, so an empty view
    // is returned.
    return text.substr(begin, end - begin);
}

// Each line-break code point ends one piece, so CR LF yields an empty piece between its two bytes
// and a trailing break yields an empty last piece; an empty text gives one empty piece.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = decodeAt(text, i);
        if (isNewline(decoded.codePoint)) {
            lines.push_back(text.substr(start, i - start));
            start = i + decoded.length;
        }
        i += decoded.length;
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const auto first = decodeAt(text, i);
        i += first.length;
        // CR followed directly by LF is one character; no line break takes combining marks.
        if (first.codePoint == '\r' && i < text.size() && text[i] == '\n') {
            ++i;
        } else if (!isNewline(first.codePoint)) {
            // An invalid byte or a leading mark also collects the marks that follow it.
            while (i < text.size()) {
                const auto next = decodeAt(text, i);
                if (!isCombiningMark(next.codePoint)) {
                    break;
                }
                i += next.length;
            }
        }
        result.push_back(text.substr(start, i - start));
    }
    return result;
}

std::string uppercasedCharacter(std::string_view character) {
    if (character.empty()) {
        return {};
    }
    const auto base = decodeAt(character, 0);
    std::string result;
    // Example: "ß" followed by a mark becomes "SS" followed by the unchanged mark bytes.
    if (base.codePoint == 0x00DF) {
        result = "SS"; // sharp s has no single upper-case letter
    } else if (base.codePoint == kInvalidCodePoint) {
        // An invalid first byte is copied unchanged rather than replaced.
        result.append(character.substr(0, base.length));
    } else {
        appendUtf8(result, simpleUppercase(base.codePoint));
    }
    result.append(character.substr(base.length));
    return result;
}

// Bytes at 0x80 and above are left alone, so multi-byte UTF-8 sequences pass through intact.
std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return result;
}

} // namespace vantry::text
