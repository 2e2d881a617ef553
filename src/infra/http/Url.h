#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantry {

// A URL reference split into its RFC 3986 parts. Parsing rejects what a strict URL parser
// rejects: empty text, white space, control or non-ASCII characters, stray "%" escapes,
// a malformed scheme or a non-numeric port. Relative references are accepted.
class Url {
public:
    static std::optional<Url> parse(std::string_view text);

    const std::optional<std::string>& scheme() const { return m_scheme; }
    const std::optional<std::string>& authority() const { return m_authority; }
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // The URL with component appended to its path, inserting a "/" when the path does not
    // already end in one, so a base with a path prefix keeps it.
    Url appendingPathComponent(std::string_view component) const;
    // The URL with its query replaced (or removed when absent).
    Url withQuery(std::optional<std::string> query) const;

    std::string text() const;

    // True for an absolute "http" or "https" URL (any case) with a non-empty host: the
    // only kind a request may go to.
    bool isHttpWithHost() const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    Url() = default;

    std::optional<std::string> m_scheme;
    std::optional<std::string> m_authority;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

} // namespace vantry
