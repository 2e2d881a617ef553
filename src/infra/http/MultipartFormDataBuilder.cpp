/*
 * Accumulates a multipart/form-data body in one string: each addField or addFile call appends a
 * delimiter line, the part's header lines, a blank line and the content, and build appends the
 * closing delimiter and moves the string out. Parts appear in call order. addFile rolls the body
 * back to its prior length when reading the file throws, so a failed file leaves no partial part
 * behind.
 */
#include "infra/http/MultipartFormDataBuilder.h"

#include "core/Text.h"
#include "infra/config/FileReading.h"

namespace vantry {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

} // namespace

MultipartFormDataBuilder::MultipartFormDataBuilder(std::string boundary)
    : m_boundary(std::move(boundary)) {}

void MultipartFormDataBuilder::addField(std::string_view name, std::string_view value) {
    m_body.append("--").append(m_boundary).append(kLineEnd);
    m_body.append("Content-Disposition: form-data; name=\"").append(name).append("\"");
    m_body.append(kLineEnd).append(kLineEnd);
    m_body.append(value).append(kLineEnd);
}

void MultipartFormDataBuilder::addFile(std::string_view name, const std::filesystem::path& file,
                                       const std::optional<std::string>& fileName,
                                       const std::optional<std::string>& mimeTypeOverride) {
    const std::size_t originalSize = m_body.size();
    // Room for the whole file and the closing delimiter: the body then grows once, and
    // an upload never holds two copies of the recording.
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(file, sizeError);
    if (!sizeError) {
        // The 512 bytes are fixed slack for the header text, file name and type. For example, a 1
        // MB file with a 16-byte boundary and field name "file" reserves originalSize + 1048576 +
        // 512 + 32 + 4 bytes. When file_size fails, nothing is reserved, and the read below still
        // decides success.
        m_body.reserve(originalSize + fileSize + 512 + 2 * m_boundary.size() + name.size());
    }
    m_body.append("--").append(m_boundary).append(kLineEnd);
    m_body.append("Content-Disposition: form-data; name=\"").append(name);
    m_body.append("\"; filename=\"").append(fileName.value_or(file.filename().string()));
    m_body.append("\"").append(kLineEnd);
    m_body.append("Content-Type: ").append(mimeTypeOverride.value_or(mimeType(file)));
    m_body.append(kLineEnd).append(kLineEnd);
    try {
        // Any bytes appended before a throw are cut off by the same resize that removes the header
        // lines.
        appendFileContents(m_body, file);
    } catch (...) {
        m_body.resize(originalSize); // drop the part's header lines too
        throw;
    }
    m_body.append(kLineEnd);
}

std::string MultipartFormDataBuilder::build() {
    m_body.append("--").append(m_boundary).append("--").append(kLineEnd);
    // The moved-from m_body is left in a valid but unspecified state, so the builder is not meant
    // to be used after this.
    return std::move(m_body);
}

std::string MultipartFormDataBuilder::mimeType(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        // Drops the leading "." that extension() keeps, so "Talk.M4A" becomes "m4a" after
        // lowercasing. A file without an extension stays empty and falls through to
        // application/octet-stream.
        extension.erase(0, 1);
    }
    extension = text::asciiLowercased(extension);
    if (extension == "m4a") {
        return "audio/mp4";
    }
    if (extension == "wav") {
        return "audio/wav";
    }
    if (extension == "mp3") {
        return "audio/mpeg";
    }
    if (extension == "aac") {
        return "audio/aac";
    }
    if (extension == "mp4") {
        return "video/mp4";
    }
    return "application/octet-stream";
}

} // namespace vantry
