/*
 * Checks Url::parse against fixed tables: accepted strings must come back unchanged from text(),
 * rejected strings must give an empty optional, and appendingPathComponent and withQuery must
 * build the expected strings.
 */
#include "infra/http/Url.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(UrlTest, AcceptsAndRoundTrips) {
    for (const char* text :
         {"https://api.elevenlabs.io", "http://127.0.0.1:8080/a/b?q=1#f", "http://[::1]:9/x",
          "http://user:pw@host/", "relative/path", "http://h/%20encoded"}) {
        const auto url = Url::parse(text);
        ASSERT_TRUE(url.has_value()) << text;
        // text() must return exactly the input, so parsing keeps escapes, userinfo, brackets and
        // the relative form as written.
        EXPECT_EQ(url->text(), text);
    }
}

TEST(UrlTest, RejectsWhatAStrictParserRejects) {
    for (const char* text : {"", "http://a b", "http://h/\x01", "http://h/é", "http://h/%zz",
                             "http://h:port/", "1http://h", "http://h/[x]", "http://h/a#b#c"}) {
        EXPECT_FALSE(Url::parse(text).has_value()) << text;
    }
}

TEST(UrlTest, AppendsPathComponentWithOneSlash) {
    const std::pair<const char*, const char*> table[] = {
        {"https://api.elevenlabs.io", "https://api.elevenlabs.io/v1/speech-to-text"},
        {"https://api.elevenlabs.io/", "https://api.elevenlabs.io/v1/speech-to-text"},
        {"http://h:1/prefix", "http://h:1/prefix/v1/speech-to-text"},
        {"http://h:1/prefix/", "http://h:1/prefix/v1/speech-to-text"},
    };
    for (const auto& [base, expected] : table) {
        // The base may or may not end in a slash, and one slash joins it to the component either
        // way.
        EXPECT_EQ(Url::parse(base)->appendingPathComponent("v1/speech-to-text").text(), expected);
    }
    // withQuery replaces the existing query instead of adding to it, so ?old=1 becomes
    // ?enable_logging=true.
    EXPECT_EQ(Url::parse("http://h/p?old=1")->withQuery("enable_logging=true").text(),
              "http://h/p?enable_logging=true");
}

} // namespace
} // namespace vantry
