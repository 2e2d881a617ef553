/*
 * Pins down how a Published value behaves on an ObservableObject and how its streams behave. A
 * subscriber gets the current value at once, and the object's will-change callback runs before
 * each new value, even an equal one. map and removeDuplicates filter the stream. A subscription
 * ends when its handle or SubscriptionSet is released or when a handler cancels it during
 * delivery, and cancelling still works after the publisher is destroyed.
 */
#include "observation/Published.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vantry {
namespace {

struct Record {
    int key = 0;
    std::string other;
    // Both fields are compared, so Record{1, "a"} and Record{1, "b"} count as different values.
    bool operator==(const Record& rhs) const { return key == rhs.key && other == rhs.other; }
};

class Store final : public ObservableObject {
public:
    Published<Record> record{*this, Record{1, "a"}};
    Published<int> count{*this, 0};
};

TEST(PublishedTest, SubscribingDeliversCurrentValueAtOnce) {
    Store store;
    std::vector<int> seen;
    auto subscription = store.record.stream().sink([&](const Record& r) { seen.push_back(r.key); });
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(PublishedTest, WillChangeComesBeforeTheValueAndEqualValuesAreDelivered) {
    Store store;
    std::vector<std::string> events;
    auto willChange = store.onObjectWillChange(
        [&] { events.push_back("will:" + std::to_string(store.record.get().key)); });
    auto values = store.record.stream().sink(
        [&](const Record& r) { events.push_back("value:" + std::to_string(r.key)); });
    store.record = Record{2, "a"};
    store.record = Record{2, "a"};
    store.record.modify([](Record& r) { r.key = 3; });
    // The equal Record{2, "a"} still fires will-change and delivers value:2, and each will-change
    // reads the old key because it runs before the store updates.
    EXPECT_EQ(events, (std::vector<std::string>{"value:1", "will:1", "value:2", "will:2", "value:2",
                                                "will:2", "value:3"}));
}

TEST(PublishedTest, MapAndRemoveDuplicatesPassOnlyChanges) {
    Store store;
    std::vector<int> keys;
    auto subscription = store.record.stream()
                            .map([](const Record& r) { return r.key; })
                            .removeDuplicates()
                            .sink([&](const int& key) { keys.push_back(key); });
    store.record = Record{1, "b"}; // key unchanged
    store.record = Record{2, "b"};
    store.record = Record{2, "b"};
    store.record = Record{1, "b"};
    // Record{1, "b"} maps to key 1 again and the second {2, "b"} repeats 2, so removeDuplicates
    // drops both and 1, 2, 1 remains.
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 1}));
}

TEST(PublishedTest, ReleasingHandlesEndsSubscriptions) {
    Store store;
    int calls = 0;
    {
        SubscriptionSet cancellables;
        store.count.stream().sink([&](const int&) { ++calls; }).store(cancellables);
        store.count = 1;
    }
    store.count = 2;
    // There are two calls: 0 on subscribing and 1 inside the scope. Once the set is destroyed,
    // count = 2 reaches no one.
    EXPECT_EQ(calls, 2);
}

TEST(PublishedTest, HandlerMayCancelItselfAndOthersDuringDelivery) {
    Store store;
    std::vector<std::string> calls;
    Subscription second;
    Subscription first = store.count.stream().sink([&](const int& value) {
        calls.push_back("first:" + std::to_string(value));
        if (value == 1) {
            first.cancel();
            second.cancel();
        }
    });
    second = store.count.stream().sink(
        [&](const int& value) { calls.push_back("second:" + std::to_string(value)); });
    store.count = 1;
    store.count = 2;
    // At value 1, first cancels itself and second, so second, though subscribed later, never sees
    // 1, and 2 reaches neither handler.
    EXPECT_EQ(calls, (std::vector<std::string>{"first:0", "second:0", "first:1"}));
}

TEST(PublishedTest, SubscriptionMayOutliveThePublisher) {
    Subscription subscription;
    {
        auto store = std::make_unique<Store>();
        subscription = store->count.stream().sink([](const int&) {});
    }
    subscription.cancel(); // must not touch the destroyed store
    SUCCEED();
}

} // namespace
} // namespace vantry
