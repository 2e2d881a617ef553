/*
 * Tests TranscriptionHistoryStore on a file-backed QSettingsUserDefaults, with a clock the tests
 * move by hand and sequential ids. A first start writes nothing, and add trims text, skips blanks
 * and puts the newest item first. The 100-item limit is applied on add, and clear stores "[]". The
 * stored JSON is checked exactly, with createdAt as seconds since 2001-01-01. Other tests cover
 * which stored arrays load, the range of dates the clock holds, and unreadable history being kept
 * aside.
 */
#include "infra/storage/TranscriptionHistoryStore.h"

#include "infra/storage/QSettingsUserDefaults.h"
#include "support/NamedCase.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantry {
namespace {

using test::PrintTo;
using namespace std::chrono;

class TranscriptionHistoryStoreTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    std::filesystem::path file = directory / "Vantry.conf";
    QSettingsUserDefaults defaults{file};
    int nextId = 0;
    // 2026-12-17 01:00 UTC; tests move it forward to control createdAt.
    system_clock::time_point now = sys_days{year{2026} / 12 / 17} + 1h;

    // Each store gets the fixture's clock and an id generator that puts nextId, zero-padded to 12
    // digits, in the last UUID group. The first add gets ...000000000000.
    TranscriptionHistoryStore makeStore() {
        return TranscriptionHistoryStore(
            defaults, nullptr, [this] { return now; },
            [this] {
                // 36 UUID characters plus the terminating NUL.
                char id[37];
                std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", nextId++);
                return std::string(id);
            });
    }
    std::string stored() {
        return defaults.data(TranscriptionHistoryStore::kKey).value_or("<none>");
    }
};

TEST_F(TranscriptionHistoryStoreTest, FirstStartIsEmptyAndWritesNothing) {
    auto store = makeStore();
    EXPECT_TRUE(store.items().empty());
    EXPECT_EQ(stored(), "<none>");
}

TEST_F(TranscriptionHistoryStoreTest, AddTrimsIgnoresBlankAndStoresNewestFirst) {
    auto store = makeStore();
    // Whitespace-only text is not stored, and the key stays absent.
    store.add(" \n\t ");
    EXPECT_EQ(stored(), "<none>");
    // "  same \n" is trimmed to "same". Identical texts are both kept, with different ids.
    store.add("  same \n");
    // 1.5 s later, so the second createdAt is 819162001.5.
    now += 1500ms;
    store.add("same");
    ASSERT_EQ(store.items().size(), 2U);
    EXPECT_EQ(store.items()[0].text, "same");
    EXPECT_EQ(store.items()[0].id, "00000000-0000-0000-0000-000000000001");
    EXPECT_NE(store.items()[0].id, store.items()[1].id);
    // 2026-12-17T01:00:00Z is 819162000 s after 2001-01-01.
    EXPECT_EQ(
        stored(),
        R"([{"id":"00000000-0000-0000-0000-000000000001","text":"same","createdAt":819162001.5},)"
        R"({"id":"00000000-0000-0000-0000-000000000000","text":"same","createdAt":819162000.0}])");

    QSettingsUserDefaults reopened(file);
    EXPECT_EQ(TranscriptionHistoryStore(reopened).items(), store.items());
}

TEST_F(TranscriptionHistoryStoreTest, HundredAndFirstEntryDropsTheOldest) {
    auto store = makeStore();
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 100; ++i) {
        store.add("entry " + std::to_string(i));
    }
    // The subscription starts after 100 items and gets 100 at once. The 101st add is seen at 101
    // and then trimmed to 100.
    auto subscription =
        store.itemsStream().sink([&](const auto& items) { sizes.push_back(items.size()); });
    store.add("entry 100");
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 101, 100})); // both changes are observed
    EXPECT_EQ(store.items().front().text, "entry 100");
    // "entry 0", the oldest, was dropped.
    EXPECT_EQ(store.items().back().text, "entry 1");
    EXPECT_EQ(TranscriptionHistoryStore::decode(stored())->size(), 100U);
}

TEST_F(TranscriptionHistoryStoreTest, LongerStoredListLoadsWholeUntilNextAdd) {
    TranscriptionHistoryStore::Items items;
    for (int i = 0; i < 150; ++i) {
        items.push_back({"00000000-0000-0000-0000-" +
                             std::string(12 - std::to_string(i).size(), '0') + std::to_string(i),
                         "old " + std::to_string(i), now});
    }
    defaults.setData(TranscriptionHistoryStore::kKey, TranscriptionHistoryStore::encode(items));
    auto store = makeStore();
    // Loading does not trim. The next add cuts to 100, with the new item first and "old 0" right
    // after it.
    EXPECT_EQ(store.items().size(), 150U);
    store.add("new");
    EXPECT_EQ(store.items().size(), 100U);
    EXPECT_EQ(store.items()[1].text, "old 0");
}

TEST_F(TranscriptionHistoryStoreTest, ClearStoresAnEmptyArray) {
    auto store = makeStore();
    store.clear();
    // clear writes "[]" even when nothing was stored before.
    EXPECT_EQ(stored(), "[]");
}

struct StoredHistoryCase {
    const char* name;
    std::string stored;
    std::size_t loaded;
};

class StoredHistoryTest : public TranscriptionHistoryStoreTest,
                          public testing::WithParamInterface<StoredHistoryCase> {};

TEST_P(StoredHistoryTest, LoadsOrEmptiesWithoutWriting) {
    defaults.setData(TranscriptionHistoryStore::kKey, GetParam().stored);
    auto store = makeStore();
    EXPECT_EQ(store.items().size(), GetParam().loaded);
    // Whether or not the array loads, the stored bytes are left unchanged.
    EXPECT_EQ(stored(), GetParam().stored);
}

const std::string kItem =
    R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","text":"t","createdAt":1})";

std::string dated(const std::string& createdAt) {
    return R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","text":"t","createdAt":)" + createdAt +
           "}]";
}

TEST(HistoryDatesTest, DatesAtTheEdgesOfTheClockRoundTrip) {
    // Dates near both ends of the range and a fractional date encode back to exactly the same
    // text, ".0" included.
    for (const char* createdAt : {"8200000000.0", "-9900000000.0", "0.5"}) {
        const auto items = TranscriptionHistoryStore::decode(dated(createdAt));
        ASSERT_TRUE(items.has_value()) << createdAt;
        EXPECT_EQ(TranscriptionHistoryStore::encode(*items), dated(createdAt));
    }
}

// Lowercase UUIDs and negative dates load. One bad item rejects the whole array, so
// FirstLacksCreatedAt loads 0 even though its second item is valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredHistoryTest,
    testing::Values(
        StoredHistoryCase{"Empty", "[]", 0},
        StoredHistoryCase{"Two", "[" + kItem + "," + kItem + "]", 2},
        StoredHistoryCase{
            "LowerCaseUuid",
            R"([{"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","text":"t","createdAt":-5.5}])", 1},
        StoredHistoryCase{
            "FirstLacksCreatedAt",
            R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","text":"t"},)" + kItem + "]", 0},
        StoredHistoryCase{
            "DateAsString",
            R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","text":"t","createdAt":"2024"}])", 0},
        StoredHistoryCase{"MalformedUuid", R"([{"id":"not-a-uuid","text":"t","createdAt":1}])", 0},
        StoredHistoryCase{
            "HugeDate",
            R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","text":"t","createdAt":1e300}])", 0},
        // The clock holds about 1677 to 2262; dates outside it are damage, not a date.
        StoredHistoryCase{"DateBeyondTheClock", dated("38245064832"), 0},
        StoredHistoryCase{"DateBeforeTheClock", dated("-11000000000"), 0},
        StoredHistoryCase{"LateDateTheClockHolds", dated("8200000000"), 1},
        StoredHistoryCase{"EarlyDateTheClockHolds", dated("-9900000000"), 1},
        StoredHistoryCase{"Object", kItem, 0},
        StoredHistoryCase{"Truncated", "[" + kItem.substr(0, 20), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscriptionHistoryStoreTest, UnreadableHistoryIsKeptAsideBeforeOverwrite) {
    // A numeric id makes the stored history unreadable.
    defaults.setData(TranscriptionHistoryStore::kKey, "[{\"id\":1}]");
    auto store = makeStore();
    store.add("fresh");
    // The aside key's timestamp is the fixture's now at the time of the add, 2026-12-17 01:00:00
    // UTC. Afterwards the main key holds only "fresh".
    EXPECT_EQ(defaults.data("vantry.transcriptionHistory.unreadable-2026-12-17T010000.000Z"),
              "[{\"id\":1}]");
    EXPECT_EQ(TranscriptionHistoryStore::decode(stored())->size(), 1U);
}

} // namespace
} // namespace vantry
