/*
 * Loads the settings record once from the user defaults into a published value and writes it back
 * as JSON after each change. A stored value that does not parse goes to the keeper, which sets it
 * aside before the first overwrite.
 */
#include "infra/storage/SettingsStore.h"

namespace vantry {
namespace {

AppSettings load(UserDefaults& defaults, UnreadableValueKeeper& unreadable) {
    const std::optional<std::string> stored = defaults.data(SettingsStore::kKey);
    if (!stored) {
        return AppSettings::defaults();
    }
    if (auto settings = AppSettings::fromJson(*stored)) {
        return std::move(*settings);
    }
    // Damaged text falls back to defaults, and the keeper holds the text.
    unreadable.keep(*stored);
    return AppSettings::defaults();
}

} // namespace

SettingsStore::SettingsStore(UserDefaults& defaults, Logger* logger,
                             UnreadableValueKeeper::Clock clock)
    : m_defaults(defaults)
    , m_unreadable(defaults, kKey, logger, std::move(clock))
    , m_settings(*this, load(defaults, m_unreadable)) {}

void SettingsStore::setSettings(AppSettings settings) {
    m_settings.set(std::move(settings));
    save();
}

void SettingsStore::save() {
    // Runs before every write, so a kept damaged value is set aside first.
    m_unreadable.setAsideBeforeOverwrite();
    m_defaults.setData(kKey, m_settings.get().toJson());
}

} // namespace vantry
