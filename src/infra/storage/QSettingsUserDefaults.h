#pragma once

#include "core/Logger.h"
#include "infra/config/Environment.h"
#include "infra/storage/UserDefaults.h"
#include "observation/Published.h"

#include <QString>
#include <QVariant>

#include <filesystem>
#include <map>

namespace vantry {

// UserDefaults in a QSettings INI file, which holds transcripts and so is kept readable by
// the user only (0600, in a 0700 folder). Every value is loaded once; each save writes the
// whole file beside the old one, reads it back, syncs it and only then renames it over the
// old file. A save that fails anywhere (a full disk, a size limit, a read-only folder)
// leaves the old file as it was, says so in the log and publishes the problem. A crash
// during a save leaves at worst a stray temporary file, removed at the next start. Main
// thread only.
class QSettingsUserDefaults final : public UserDefaults, public ObservableObject {
public:
    explicit QSettingsUserDefaults(std::filesystem::path file, Logger* logger = nullptr);

    QSettingsUserDefaults(const QSettingsUserDefaults&) = delete;
    QSettingsUserDefaults& operator=(const QSettingsUserDefaults&) = delete;

    std::optional<std::string> data(const std::string& key) const override;
    void setData(const std::string& key, const std::string& bytes) override;

    // Why the last save failed ("" once a save succeeds again), for the user to see.
    Published<std::string> storageProblem{*this, {}};

    // $XDG_CONFIG_HOME/Vantry/Vantry.conf, with XDG_CONFIG_HOME defaulting to ~/.config:
    // where QSettings keeps organisation "Vantry", application "Vantry".
    static std::filesystem::path defaultFile(const Environment& environment);

private:
    void load();
    void removeStrayTemporaryFiles() const;
    std::optional<std::string> save();
    std::optional<std::string> keepUnreadableFileAside();

    std::filesystem::path m_file;
    Logger* m_logger;
    std::map<QString, QVariant> m_values;
    // The bytes of a file QSettings could not parse, copied aside before the first save.
    std::optional<std::string> m_unreadableFile;
};

} // namespace vantry
