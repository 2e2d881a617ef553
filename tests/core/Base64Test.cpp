/*
 * Checks base64::encode and base64::decode against the RFC 4648 vectors in both directions, runs a
 * binary round trip, and requires decode to give std::nullopt for anything outside the strict
 * padded form.
 */
#include "core/Base64.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(Base64Test, EncodesRfc4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64::encode(plain), encoded);
        EXPECT_EQ(base64::decode(encoded), plain);
    }
    const std::string binary("\x00\xff\xfe\x80\x7f", 5);
    EXPECT_EQ(base64::decode(base64::encode(binary)), binary);
}

TEST(Base64Test, RejectsAnythingOutsideTheStrictForm) {
    for (const char* bad : {"Zm9v\n", " Zm9v", "Zm9", "Zm=v", "Z===", "====", "Zm9v====", "Zm9-",
                            "Zm9_", "Zg=\x00"}) {
        EXPECT_EQ(base64::decode(bad), std::nullopt) << bad;
    }
    // As a const char* the earlier "Zg=\x00" stops at its NUL, so the embedded-NUL input is built
    // here with an explicit length to reach decode whole.
    EXPECT_EQ(base64::decode(std::string("Zg=\0", 4)), std::nullopt);
}

} // namespace
} // namespace vantry
