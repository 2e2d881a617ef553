#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantry {

// Builds a multipart/form-data body (RFC 7578 framing) in memory: text fields and files in
// call order, then the closing delimiter. Names, values and types are written exactly as
// given, unescaped; the caller picks a boundary that cannot occur in the content.
class MultipartFormDataBuilder final {
public:
    explicit MultipartFormDataBuilder(std::string boundary);

    const std::string& boundary() const { return m_boundary; }

    // Appends one text part.
    void addField(std::string_view name, std::string_view value);

    // Reads the whole file and appends it as one part. fileName defaults to the file's last
    // path component and mimeType to the type its extension names. Throws
    // std::filesystem::filesystem_error when the file cannot be read; the body is then
    // unchanged.
    void addFile(std::string_view name, const std::filesystem::path& file,
                 const std::optional<std::string>& fileName = std::nullopt,
                 const std::optional<std::string>& mimeType = std::nullopt);

    // Appends the closing delimiter and hands over the body. Call once, last.
    std::string build();

    // The MIME type for a file's extension (case-insensitive), else application/octet-stream.
    static std::string mimeType(const std::filesystem::path& file);

private:
    std::string m_boundary;
    std::string m_body;
};

} // namespace vantry
