#pragma once

#include "core/Logger.h"
#include "infra/storage/AppSettings.h"
#include "infra/storage/UnreadableValueKeeper.h"
#include "infra/storage/UserDefaults.h"
#include "observation/Published.h"

namespace vantry {

// Owns the user's settings record: loaded once from the user defaults, published, and
// saved whole after every assignment. Main thread only.
class SettingsStore final : public ObservableObject {
public:
    static constexpr const char* kKey = "vantry.settings";

    explicit SettingsStore(UserDefaults& defaults, Logger* logger = nullptr,
                           UnreadableValueKeeper::Clock clock = std::chrono::system_clock::now);

    const AppSettings& settings() const { return m_settings.get(); }
    // Publishes the record, then saves it.
    void setSettings(AppSettings settings);
    // Changes fields in place; published and saved like an assignment.
    template <typename Change> void modifySettings(Change change) {
        m_settings.modify(change);
        save();
    }

    // The current record at once, then every assigned record.
    ValueStream<AppSettings> settingsStream() { return m_settings.stream(); }

private:
    void save();

    UserDefaults& m_defaults;
    UnreadableValueKeeper m_unreadable;
    Published<AppSettings> m_settings;
};

} // namespace vantry
