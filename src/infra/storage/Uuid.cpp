/*
 * Makes random upper-case UUID text, and checks UUID text in the 8-4-4-4-12 form, upper-casing its
 * letters.
 */
#include "infra/storage/Uuid.h"

#include <QUuid>

namespace vantry {
namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string makeUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<std::string> canonicalUuid(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::string canonical(text);
    for (std::size_t i = 0; i < canonical.size(); ++i) {
        char& c = canonical[i];
        // Positions 8, 13, 18 and 23 are the four hyphens of the 8-4-4-4-12 layout; every other
        // position must be a hex digit, and a-f become A-F, so "0123abcd-…" comes back as
        // "0123ABCD-…".
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return std::nullopt;
            }
        } else if (!isHex(c)) {
            return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return canonical;
}

} // namespace vantry
