/*
 * Parses a URL reference by peeling parts off the text: the fragment after the first "#", the
 * query after the first "?", an optional scheme, an optional "//" authority, and the remainder as
 * the path. Parts are stored exactly as they appear, without decoding, so text() reassembles the
 * parsed input unchanged. The anonymous helpers check characters, scheme and authority syntax.
 * appendingPathComponent and withQuery return modified copies, and isHttpWithHost tests whether a
 * request may target the URL.
 */
#include "infra/http/Url.h"

#include <algorithm>
#include <cctype>

namespace vantry {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters allowed anywhere in a URL, percent escapes checked separately.
bool isUrlCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) {
        return true;
    }
    constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    return kAllowed.find(c) != std::string_view::npos;
}

bool hasValidCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!isUrlCharacter(c)) {
            return false;
        }
        // A "%" needs two hex digits after it: "%2F" passes, while "%2" or "%G1" fails. Testing i
        // + 2 >= size first keeps text[i + 2] within bounds.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) {
        return false;
    }
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool isValidAuthority(std::string_view authority) {
    // The last "@" ends the userinfo, so "a@b@host:80" is checked as "host:80".
    const auto at = authority.rfind('@');
    std::string_view hostPort = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // A bracketed IPv6 literal may contain colons, so only what follows "]" is checked, and it
    // must be empty or start with ":".
    if (!hostPort.empty() && hostPort.front() == '[') {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        hostPort.remove_prefix(close + 1);
        if (hostPort.empty()) {
            return true;
        }
        if (hostPort.front() != ':') {
            return false;
        }
    } else if (hostPort.find_first_of("[]") != std::string_view::npos) {
        return false;
    }
    // The digits after the last colon may be none, so "host:" is accepted.
    const auto colon = hostPort.rfind(':');
    if (colon == std::string_view::npos) {
        return true;
    }
    for (char c : hostPort.substr(colon + 1)) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty() || !hasValidCharacters(text)) {
        return std::nullopt;
    }
    Url url;
    std::string_view rest = text;

    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.m_fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
        // The fragment starts at the first "#", so any further "#" would sit inside it and is
        // rejected.
        if (url.m_fragment->find('#') != std::string::npos) {
            return std::nullopt;
        }
    }
    // The query is searched only in the text before the fragment, so a "?" inside a fragment stays
    // part of the fragment.
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        url.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // A scheme is the text before the first ":" when no "/" comes earlier.
    if (const auto colon = rest.find(':');
        colon != std::string_view::npos &&
        rest.substr(0, colon).find('/') == std::string_view::npos) {
        const std::string_view scheme = rest.substr(0, colon);
        if (!isValidScheme(scheme)) {
            return std::nullopt;
        }
        url.m_scheme = std::string(scheme);
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        if (!isValidAuthority(authority)) {
            return std::nullopt;
        }
        url.m_authority = std::string(authority);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    // Brackets are accepted only inside an authority's host.
    if (rest.find_first_of("[]") != std::string_view::npos) {
        return std::nullopt;
    }
    url.m_path = std::string(rest);
    return url;
}

Url Url::appendingPathComponent(std::string_view component) const {
    Url result = *this;
    if (result.m_path.empty() ? result.m_authority.has_value() : result.m_path.back() != '/') {
        result.m_path += '/';
    }
    result.m_path += component;
    return result;
}

Url Url::withQuery(std::optional<std::string> query) const {
    Url result = *this;
    result.m_query = std::move(query);
    return result;
}

bool Url::isHttpWithHost() const {
    if (!m_scheme || !m_authority) {
        return false;
    }
    std::string scheme = *m_scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") {
        return false;
    }
    std::string_view host = *m_authority;
    if (const auto at = host.rfind('@'); at != std::string_view::npos) {
        host.remove_prefix(at + 1);
    }
    if (host.starts_with('[')) {
        // A bracketed host needs something between the brackets, so "[]" and "[]:80" fail.
        return host.size() > 2 && host[1] != ']';
    }
    // An authority holding only a port, such as ":80", or one that is empty after "user@", has no
    // host.
    return !host.empty() && host.front() != ':';
}

std::string Url::text() const {
    std::string out;
    if (m_scheme) {
        out += *m_scheme;
        out += ':';
    }
    if (m_authority) {
        out += "//";
        out += *m_authority;
    }
    out += m_path;
    if (m_query) {
        out += '?';
        out += *m_query;
    }
    if (m_fragment) {
        out += '#';
        out += *m_fragment;
    }
    return out;
}

} // namespace vantry
