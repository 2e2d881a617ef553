/*
 * Tests KeptRecordings, which moves a failed recording into a private folder next to a JSON record
 * of the error, time, duration and API mode. It lists recordings newest first and updates or
 * removes them by id. The fixture drives the store with a hand-moved clock, numbered fake
 * recordings and a logger that records lines. Other cases cover moving across file systems and
 * clearing a leftover partial copy. They also cover refusing a missing file and ids that climb out
 * of the folder, and count and size limits that drop the oldest first.
 */
#include "infra/storage/KeptRecordings.h"

#include "support/NamedCase.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace vantry {
namespace {

using test::PrintTo;
using namespace std::chrono;
namespace fs = std::filesystem;

// lstat, so a link is examined itself and not followed; the mask keeps only the permission bits.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 0777;
}

class KeptRecordingsTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    test::RecordingLogger logger;
    // A fixed instant returned by the store's clock; tests move it by hand.
    system_clock::time_point now = sys_days{year{2026} / 12 / 17} + 8h + 42min;
    fs::path folder = directory / "data/Vantry/unsent";
    int recordings = 0;

    // The clock lambda captures this, so the store sees every later change to now.
    KeptRecordings makeStore(KeptRecordings::Limits limits = KeptRecordings::Limits{}) {
        return KeptRecordings(folder, logger, limits, [this] { return now; });
    }
    // A finished recording in the recordings folder, as the recorder leaves it.
    fs::path recording(std::size_t bytes = 5) {
        return directory.write("runtime/capture-" + std::to_string(++recordings) + ".m4a",
                               std::string(bytes, 'a'));
    }
    // Sorted so comparisons do not depend on the order the directory yields.
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(KeptRecordingsTest, KeepsPrivatelyWithWhatARetryNeedsNewestFirst) {
    auto store = makeStore();
    const fs::path first = recording();
    const auto kept =
        store.keep(first, "Failed to connect to 127.0.0.1 port 9: refused", 4200ms, APIMode::proxy);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(fs::exists(first)) << "moved, not copied";
    // The first 20 characters are the clock's date, time and milliseconds plus a dash; the rest is
    // taken as it comes.
    EXPECT_EQ(kept->id, "20261217-084200-000-" + kept->id.substr(20));
    EXPECT_EQ(kept->file, folder / (kept->id + ".m4a"));
    EXPECT_EQ(test::readFile(kept->file), "aaaaa");
    EXPECT_EQ(modeOf(folder), 0700U);
    EXPECT_EQ(modeOf(kept->file), 0600U);
    EXPECT_EQ(modeOf(folder / (kept->id + ".json")), 0600U);
    // Compared as parsed JSON, so key order and spacing do not matter; 4200ms is stored as 4.2
    // seconds.
    EXPECT_EQ(nlohmann::json::parse(test::readFile(folder / (kept->id + ".json"))),
              nlohmann::json::parse(R"({"error":"Failed to connect to 127.0.0.1 port 9: refused",)"
                                    R"("recordedAt":"2026-12-17T08:42:00.000Z",)"
                                    R"("durationSeconds":4.2,"apiMode":"proxy"})"));

    // Ninety seconds later, so the second id sorts after the first.
    now += 90s;
    const auto second = store.keep(recording(), "ElevenLabs request failed (401): no", 1s,
                                   APIMode::bringYourOwnElevenLabsKey);
    ASSERT_TRUE(second);

    // A new store (the next start) reads the same, newest first.
    const auto listed = makeStore().list();
    ASSERT_EQ(listed.size(), 2U);
    EXPECT_EQ(listed[0].id, second->id);
    EXPECT_EQ(listed[1].id, kept->id);
    EXPECT_EQ(listed[1].error, "Failed to connect to 127.0.0.1 port 9: refused");
    EXPECT_EQ(listed[1].recordedAt, now - 90s);
    EXPECT_EQ(listed[1].duration, 4200ms);
    EXPECT_EQ(listed[1].apiMode, APIMode::proxy);
    EXPECT_EQ(listed[0].apiMode, APIMode::bringYourOwnElevenLabsKey);

    store.setError(kept->id, "Proxy transcription request failed (503): busy");
    // A fresh store reads the changed error from disk.
    EXPECT_EQ(makeStore().find(kept->id)->error, "Proxy transcription request failed (503): busy");
    store.remove(kept->id);
    EXPECT_FALSE(store.find(kept->id));
    // Removal takes both files of that id and leaves the other recording's pair.
    EXPECT_EQ(files(), (std::vector<std::string>{second->id + ".json", second->id + ".m4a"}));
    EXPECT_TRUE(logger.lines().empty());
}

TEST_F(KeptRecordingsTest, MovesAcrossFileSystemsAndRefusesWhatItCannotKeep) {
    // The recordings folder is usually on a tmpfs ($XDG_RUNTIME_DIR), the data folder on disk.
    char pattern[] = "/dev/shm/vantry-test-XXXXXX";
    if (!fs::exists("/dev/shm") || ::mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "no second file system to move from";
    }
    const fs::path runtime = pattern;
    // A copy cut off by a power loss, from an earlier run: gone when the store opens.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(folder / "20261216-101010-000-ABCDEF.m4a.part") << "half a copy";
    const fs::path audio = runtime / "capture.m4a";
    std::ofstream(audio) << "audio from tmpfs";
    auto store = makeStore();
    const auto kept = store.keep(audio, "failed", 1s, APIMode::proxy);
    // The source folder is deleted right after keep, so the check below reads only what was copied
    // across.
    fs::remove_all(runtime);
    ASSERT_TRUE(kept);
    EXPECT_EQ(test::readFile(kept->file), "audio from tmpfs");
    EXPECT_EQ(modeOf(kept->file), 0600U);
    // Only the .m4a and its .json remain: the .part is gone and no new one is left.
    EXPECT_EQ(files().size(), 2U) << "no partial copy left behind";

    // A missing file is refused with an empty result and one log line.
    EXPECT_FALSE(store.keep(directory / "runtime/missing.m4a", "failed", 1s, APIMode::proxy));
    EXPECT_EQ(logger.lines(),
              (std::vector<std::string>{"Capture: the recording could not be kept: there is no "
                                        "recording file"}));
    // Ids come from the views: nothing outside the folder is ever touched through one.
    const auto outside = directory.write("data/Vantry/precious.json", "{}");
    // Neither call may reach the file one level up.
    store.remove("../precious");
    store.setError("../precious", "x");
    EXPECT_EQ(test::readFile(outside), "{}");
}

// keeps recordings of bytesEach bytes each under limits; left is how many must remain, and
// removalReason ends each log line.
struct LimitCase {
    const char* name;
    int keeps;
    std::size_t bytesEach;
    KeptRecordings::Limits limits;
    std::size_t left;
    std::string removalReason;
};

class KeptRecordingsLimitTest : public KeptRecordingsTest,
                                public testing::WithParamInterface<LimitCase> {};

// Each keep comes one second after the last, so ids order by time.
TEST_P(KeptRecordingsLimitTest, OldestGoFirstWithALogLineEach) {
    const LimitCase& c = GetParam();
    auto store = makeStore(c.limits);
    std::vector<std::string> ids;
    for (int i = 0; i < c.keeps; ++i) {
        now += 1s;
        ids.push_back(store.keep(recording(c.bytesEach), "failed", 1s, APIMode::proxy)->id);
    }
    const auto listed = store.list();
    ASSERT_EQ(listed.size(), c.left);
    EXPECT_EQ(listed.front().id, ids.back());
    // The survivors are the last left ids kept.
    EXPECT_EQ(listed.back().id, ids[ids.size() - c.left]) << "the oldest went first";
    std::vector<std::string> expected;
    // One log line per removed recording, in the order they were kept.
    for (std::size_t i = 0; i < ids.size() - c.left; ++i) {
        expected.push_back("Capture: kept recording " + ids[i] + " removed: " + c.removalReason);
    }
    EXPECT_EQ(logger.lines(), expected);
    // Two files, audio and JSON, per survivor.
    EXPECT_EQ(files().size(), 2 * c.left);
}

// Limits are a count then a byte size; the default keeps at most 20.
INSTANTIATE_TEST_SUITE_P(
    Limits, KeptRecordingsLimitTest,
    testing::Values(
        LimitCase{
            "TwentyFiveFailuresKeepTwenty", 25, 10, {}, 20, "no more than 20 recordings are kept"},
        // 3 MB each (with their details) against 10 MB: three fit.
        LimitCase{"SizeLimit",
                  5,
                  3 * 1024 * 1024,
                  {20, 10 * 1024 * 1024},
                  3,
                  "no more than 10 MB of recordings are kept"},
        // One recording larger than the whole limit is still kept: it is all there is.
        LimitCase{"NewestStaysWhateverItsSize",
                  2,
                  2 * 1024 * 1024,
                  {20, 1024 * 1024},
                  1,
                  "no more than 1 MB of recordings are kept"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
