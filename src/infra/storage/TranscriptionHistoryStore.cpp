/*
 * Keeps the transcript history as a published list, newest first, stored under one key as a JSON
 * array. load decodes it once. Decoding is all or nothing: one bad element hands the whole stored
 * text to the keeper, and the list starts empty. Each add or clear saves the whole list, after the
 * keeper sets aside any damaged value.
 */
#include "infra/storage/TranscriptionHistoryStore.h"

#include "core/Text.h"

#include <nlohmann/json.hpp>

namespace vantry {
namespace {

TranscriptionHistoryStore::Items load(UserDefaults& defaults, UnreadableValueKeeper& unreadable) {
    const std::optional<std::string> stored = defaults.data(TranscriptionHistoryStore::kKey);
    if (!stored) {
        return {};
    }
    if (auto items = TranscriptionHistoryStore::decode(*stored)) {
        return std::move(*items); // a longer stored list stays whole until the next add
    }
    unreadable.keep(*stored);
    return {};
}

} // namespace

TranscriptionHistoryStore::TranscriptionHistoryStore(UserDefaults& defaults, Logger* logger,
                                                     Clock clock, UuidGenerator makeId)
    : m_defaults(defaults)
    , m_clock(std::move(clock))
    , m_makeId(std::move(makeId))
    , m_unreadable(defaults, kKey, logger, m_clock)
    , m_items(*this, load(defaults, m_unreadable)) {}

void TranscriptionHistoryStore::add(const std::string& text) {
    // Empty or whitespace-only text is ignored, and only the trimmed text is stored.
    const std::string_view trimmedText = text::trimmed(text);
    if (trimmedText.empty()) {
        return;
    }
    // Inserting at the front keeps the list newest first.
    m_items.modify([&](Items& items) {
        items.insert(items.begin(),
                     TranscriptionHistoryItem{m_makeId(), std::string(trimmedText), m_clock()});
    });
    // When an add makes the list kMaxItems + 1 long, resize drops the last element, which is the
    // oldest.
    if (m_items.get().size() > kMaxItems) {
        m_items.modify([](Items& items) { items.resize(kMaxItems); });
    }
    save();
}

void TranscriptionHistoryStore::clear() {
    m_items.set({});
    save();
}

void TranscriptionHistoryStore::save() {
    m_unreadable.setAsideBeforeOverwrite();
    m_defaults.setData(kKey, encode(m_items.get()));
}

std::string TranscriptionHistoryStore::encode(const Items& items) {
    auto json = nlohmann::ordered_json::array();
    for (const auto& item : items) {
        json.push_back(historyItemToJson(item));
    }
    // Produces compact output. The replace handler turns invalid UTF-8 into U+FFFD instead of
    // throwing, so a save never fails on odd transcript bytes.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<TranscriptionHistoryStore::Items>
TranscriptionHistoryStore::decode(std::string_view bytes) {
    // With exceptions off, bad input yields a discarded value, which is not an array and so
    // returns nothing.
    const auto json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_array()) {
        return std::nullopt;
    }
    Items items;
    items.reserve(json.size());
    for (const auto& element : json) {
        auto item = historyItemFromJson(element);
        // A single bad element rejects the whole list.
        if (!item) {
            return std::nullopt;
        }
        items.push_back(std::move(*item));
    }
    return items;
}

} // namespace vantry
