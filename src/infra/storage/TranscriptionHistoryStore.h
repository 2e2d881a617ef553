#pragma once

#include "core/Logger.h"
#include "infra/storage/TranscriptionHistoryItem.h"
#include "infra/storage/UnreadableValueKeeper.h"
#include "infra/storage/UserDefaults.h"
#include "infra/storage/Uuid.h"
#include "observation/Published.h"

#include <functional>
#include <vector>

namespace vantry {

// The last transcripts, newest first, at most 100 after any addition; saved whole as a
// JSON array after every change. Main thread only.
class TranscriptionHistoryStore final : public ObservableObject {
public:
    static constexpr const char* kKey = "vantry.transcriptionHistory";
    static constexpr std::size_t kMaxItems = 100;

    using Items = std::vector<TranscriptionHistoryItem>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using UuidGenerator = std::function<std::string()>;

    explicit TranscriptionHistoryStore(UserDefaults& defaults, Logger* logger = nullptr,
                                       Clock clock = std::chrono::system_clock::now,
                                       UuidGenerator makeId = makeUuid);

    const Items& items() const { return m_items.get(); }
    // The current list at once, then every new list.
    ValueStream<Items> itemsStream() { return m_items.stream(); }

    // Adds the trimmed text as the newest entry; blank text is ignored.
    void add(const std::string& text);
    // Empties the history and saves, even when it was empty.
    void clear();

    // The JSON array the history is stored as.
    static std::string encode(const Items& items);
    // Nothing when any element is unreadable.
    static std::optional<Items> decode(std::string_view bytes);

private:
    void save();

    UserDefaults& m_defaults;
    Clock m_clock;
    UuidGenerator m_makeId;
    UnreadableValueKeeper m_unreadable;
    Published<Items> m_items;
};

} // namespace vantry
