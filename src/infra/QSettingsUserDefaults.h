#pragma once

#include "Environment.h"
#include "UserDefaults.h"

#include <QSettings>

#include <filesystem>

namespace vantry {

// UserDefaults in a QSettings INI file. The file holds transcripts, so it is created
// readable and writable by the user only, and kept so. QSettings replaces the file
// through a temporary file and a rename, so a crash never leaves it half written.
class QSettingsUserDefaults final : public UserDefaults {
public:
    explicit QSettingsUserDefaults(const std::filesystem::path& file);

    QSettingsUserDefaults(const QSettingsUserDefaults&) = delete;
    QSettingsUserDefaults& operator=(const QSettingsUserDefaults&) = delete;

    std::optional<std::string> data(const std::string& key) const override;
    void setData(const std::string& key, const std::string& bytes) override;

    // $XDG_CONFIG_HOME/Vantry/Vantry.conf, with XDG_CONFIG_HOME defaulting to ~/.config:
    // where QSettings keeps organisation "Vantry", application "Vantry".
    static std::filesystem::path defaultFile(const Environment& environment);

private:
    void makePrivate() const;

    std::filesystem::path m_file;
    mutable QSettings m_settings;
};

} // namespace vantry
