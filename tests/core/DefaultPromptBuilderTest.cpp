/*
 * Runs table-driven checks of DefaultPromptBuilder::buildSystemPrompt. Each PromptCase holds a
 * default prompt, user context, vocabulary hints and the exact text expected, and the case's name
 * field becomes the test's name.
 */
#include "core/DefaultPromptBuilder.h"

#include "support/NamedCase.h"

#include <gtest/gtest.h>

namespace vantry {
namespace {

using test::PrintTo;

struct PromptCase {
    const char* name;
    std::string defaultPrompt;
    std::string userContext;
    std::vector<std::string> hints;
    std::string expected;
};

class DefaultPromptBuilderTest : public testing::TestWithParam<PromptCase> {};

TEST_P(DefaultPromptBuilderTest, BuildsSections) {
    const auto& c = GetParam();
    EXPECT_EQ(DefaultPromptBuilder().buildSystemPrompt(c.defaultPrompt, c.userContext, c.hints),
              c.expected);
}

// The cases show how sections are built. Context and hints are trimmed and dropped when blank,
// including the ideographic space U+3000. The default prompt is kept untouched, even its own
// blanks. Each section follows a blank line even after an empty default. Duplicate hints stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultPromptBuilderTest,
    testing::Values(
        PromptCase{"AllEmpty", "", "", {}, ""},
        PromptCase{"EmptyDefaultKeepsLeadingBlankLine", "", "x", {}, "\n\nUser context:\nx"},
        PromptCase{"BlankContextAndHintsLeaveDefaultUntouched",
                   "  P \n",
                   " \n\t\u3000",
                   {" ", "\n", ""},
                   "  P \n"},
        PromptCase{"FullExample",
                   "P",
                   "  U  ",
                   {"  H1 ", "", "H2"},
                   "P\n\nUser context:\nU\n\nPreferred vocabulary:\n- H1\n- H2"},
        PromptCase{"DuplicatesKept", "P", "", {"a", "a"}, "P\n\nPreferred vocabulary:\n- a\n- a"},
        PromptCase{"HintsWithoutContext", "P", "", {"b"}, "P\n\nPreferred vocabulary:\n- b"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
