/*
 * Tests DotEnvLoader at two levels: parse turns text into a key-to-value map, and the load
 * functions decide whether a path is read at all. The parse rows fix the format: blanks around
 * keys are trimmed, one matching pair of double quotes is stripped, '#' starts a comment only at
 * the start of a line, a later key wins, and invalid UTF-8 anywhere yields nothing. The load cases
 * require that only regular files within kMaxFileBytes are read, and that FIFOs, directories and
 * devices give nothing without blocking.
 */
#include "infra/config/DotEnvLoader.h"

#include "support/NamedCase.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>

namespace vantry {
namespace {

using test::PrintTo;

using Values = DotEnvLoader::Values;

struct ParseCase {
    const char* name;
    std::string text;
    Values expected;
};

class DotEnvParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(DotEnvParseTest, Parses) {
    EXPECT_EQ(DotEnvLoader::parse(GetParam().text), GetParam().expected);
}

// Some rows are less obvious. A blank value drops its key. Leading '=' signs before a key are
// skipped, while a bare "=value" gives nothing. A lone '"' stays as the value because it has no
// partner. "export " becomes part of the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, DotEnvParseTest,
    testing::Values(
        ParseCase{"Simple", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
        ParseCase{"BlanksAroundKeyAndQuotedValueKeepsInnerBlank",
                  "  ELEVENLABS_MODEL_ID  =  \"scribe_v1 \"  ",
                  {{"ELEVENLABS_MODEL_ID", "scribe_v1 "}}},
        ParseCase{"LineEndingAfterEqualsIgnored", "KEY=\nKEY2=   \n", {}},
        ParseCase{"LeadingEqualsPassedOver", "==NAME=x\n=value\n", {{"NAME", "x"}}},
        ParseCase{"ValueKeepsLaterEquals", "NAME==x", {{"NAME", "=x"}}},
        ParseCase{"SingleQuoteStays", "A=\"", {{"A", "\""}}},
        ParseCase{"TwoQuotesGiveEmptyValue", "A=\"\"", {{"A", ""}}},
        ParseCase{"HashInsideValue", "NAME=a#b", {{"NAME", "a#b"}}},
        ParseCase{"CommentsAndBlankLines", "# A=1\n\n   # B=2\nC=3", {{"C", "3"}}},
        ParseCase{"ExportPrefixIsPartOfKey", "export A=1", {{"export A", "1"}}},
        ParseCase{"SingleQuotesKept", "A='x'", {{"A", "'x'"}}},
        ParseCase{"LaterLineWins", "A=1\nA=2", {{"A", "2"}}},
        ParseCase{"WindowsLineEnds", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        ParseCase{
            "UnicodeLineSeparators", "A=1\u2028B=2\u0085C=3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        ParseCase{"NoEquals", "JUSTTEXT\n\"\n", {}},
        ParseCase{"InvalidUtf8GivesNothing", "A=1\nB=\xff", {}},
        ParseCase{"NulByteIsKept", std::string("A=x\0y", 5), {{"A", std::string("x\0y", 3)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DotEnvLoaderTest, MissingOrUnreadableFilesGiveNothing) {
    test::TemporaryDirectory directory;
    EXPECT_TRUE(DotEnvLoader::load(directory / "absent.env").empty());
    // The directory itself passed as the file must also give an empty map rather than an error.
    EXPECT_TRUE(DotEnvLoader::load(directory.path()).empty()); // a directory
    directory.write(".env", "A=1");
    // loadDefaultWorkingDirectoryEnv reads the ".env" inside the folder it is given.
    EXPECT_EQ(DotEnvLoader::loadDefaultWorkingDirectoryEnv(directory.path()), (Values{{"A", "1"}}));
}

// A file in the starting folder may be anything; only a regular file up to the cap is
// read, and nothing is ever waited on.
struct SpecialFileCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::size_t valueBytes; // 0: nothing is read
};

class EnvFileKindTest : public testing::TestWithParam<SpecialFileCase> {};

TEST_P(EnvFileKindTest, ReadsOnlyRegularFilesUpToTheCap) {
    test::TemporaryDirectory directory;
    const auto file = directory / ".env";
    GetParam().make(file);
    // Running on another thread with a 30 s deadline turns a blocking open, such as a FIFO with no
    // writer, into a failure instead of a hang.
    auto loaded = std::async(std::launch::async, [&] {
        return DotEnvLoader::loadDefaultWorkingDirectoryEnv(directory.path());
    });
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto values = loaded.get();
    if (GetParam().valueBytes == 0) {
        EXPECT_TRUE(values.empty());
    } else {
        ASSERT_EQ(values.size(), 1U);
        // The value's length shows how much was read: a file of exactly kMaxFileBytes yields a
        // value two bytes shorter, the "K=" prefix.
        EXPECT_EQ(values.at("K").size(), GetParam().valueBytes);
    }
}

// Writes exactly `bytes` bytes, "K=" followed by bytes - 2 'v's, so bytes must be at least 2.
void writeSized(const std::filesystem::path& file, std::size_t bytes) {
    std::ofstream(file, std::ios::binary) << "K=" << std::string(bytes - 2, 'v');
}

// One byte over the cap gives no value at all rather than a truncated one, and a symlink to
// /dev/zero, whose reads never end, must also give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnvFileKindTest,
    testing::Values(
        SpecialFileCase{"AtTheCap",
                        [](const auto& file) { writeSized(file, DotEnvLoader::kMaxFileBytes); },
                        DotEnvLoader::kMaxFileBytes - 2},
        SpecialFileCase{"OverTheCap",
                        [](const auto& file) { writeSized(file, DotEnvLoader::kMaxFileBytes + 1); },
                        0},
        SpecialFileCase{"FifoWithoutWriter",
                        [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, 0},
        SpecialFileCase{"Directory",
                        [](const auto& file) { std::filesystem::create_directory(file); }, 0},
        SpecialFileCase{
            "DeviceWithEndlessData",
            [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
