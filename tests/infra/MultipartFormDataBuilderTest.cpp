/*
 * Checks MultipartFormDataBuilder byte for byte. The builder is given a boundary, addField and
 * addFile append parts in call order, and build adds the closing delimiter. File content is copied
 * raw with a content type chosen by extension, unless a name and type are given. A failing addFile
 * throws filesystem_error and leaves earlier parts untouched.
 */
#include "infra/http/MultipartFormDataBuilder.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(MultipartFormDataBuilderTest, EmptyBodyIsTheClosingDelimiter) {
    // With no parts, the body is only the closing delimiter followed by CRLF.
    EXPECT_EQ(MultipartFormDataBuilder("B").build(), "--B--\r\n");
}

TEST(MultipartFormDataBuilderTest, FieldsAndFileInCallOrderByteForByte) {
    test::TemporaryDirectory directory;
    // The length 8 keeps the embedded NUL. The bytes also hold CRLF and the boundary text, so the
    // test shows file content is copied without escaping or scanning.
    const std::string audio("\x00\x01\r\n--B\xff", 8);
    const auto file = directory.write("rec.m4a", audio);

    MultipartFormDataBuilder builder("B");
    builder.addField("model_id", "scribe_v2");
    // An empty value still produces its blank content line, followed by the CRLF before the next
    // delimiter.
    builder.addField("say \"hi\"", "");
    builder.addFile("file", file);
    EXPECT_EQ(builder.build(),
              "--B\r\n"
              "Content-Disposition: form-data; name=\"model_id\"\r\n"
              "\r\n"
              "scribe_v2\r\n"
              "--B\r\n"
              "Content-Disposition: form-data; name=\"say \"hi\"\"\r\n"
              "\r\n"
              "\r\n"
              "--B\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"rec.m4a\"\r\n"
              "Content-Type: audio/mp4\r\n"
              "\r\n" +
                  audio +
                  "\r\n"
                  "--B--\r\n");
}

TEST(MultipartFormDataBuilderTest, ExplicitFileNameAndType) {
    test::TemporaryDirectory directory;
    MultipartFormDataBuilder builder("B");
    // The explicit file name and content type replace those taken from the file path.
    builder.addFile("f", directory.write("a.bin", "x"), "name.txt", "text/plain");
    EXPECT_NE(builder.build().find("filename=\"name.txt\"\r\nContent-Type: text/plain\r\n"),
              std::string::npos);
}

TEST(MultipartFormDataBuilderTest, UnreadableFileLeavesBodyUnchanged) {
    test::TemporaryDirectory directory;
    MultipartFormDataBuilder builder("B");
    builder.addField("a", "1");
    // Both a missing path and a directory throw, and the body keeps only the field added before
    // them.
    EXPECT_THROW(builder.addFile("file", directory / "missing.wav"),
                 std::filesystem::filesystem_error);
    EXPECT_THROW(builder.addFile("file", directory.path()), std::filesystem::filesystem_error);
    EXPECT_EQ(builder.build(),
              "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B--\r\n");
}

TEST(MultipartFormDataBuilderTest, MimeTypeByExtension) {
    // Extensions match regardless of case, as the uppercase WAV row shows. Unknown or missing
    // extensions fall back to application/octet-stream.
    const std::pair<const char*, const char*> table[] = {
        {"a.m4a", "audio/mp4"},
        {"a.WAV", "audio/wav"},
        {"a.mp3", "audio/mpeg"},
        {"a.aac", "audio/aac"},
        {"a.mp4", "video/mp4"},
        {"a.ogg", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
    };
    for (const auto& [name, type] : table) {
        EXPECT_EQ(MultipartFormDataBuilder::mimeType(name), type) << name;
    }
}

} // namespace
} // namespace vantry
