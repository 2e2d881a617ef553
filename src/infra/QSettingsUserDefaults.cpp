/*
 * Keeps byte blobs under string keys in an INI file through QSettings. The constructor restricts
 * the file to its owner. data() accepts only values stored as byte arrays, and setData() syncs
 * after each change.
 */
#include "QSettingsUserDefaults.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace vantry {

QSettingsUserDefaults::QSettingsUserDefaults(const std::filesystem::path& file)
    : m_file(file)
    , m_settings(QString::fromStdString(file.string()), QSettings::IniFormat) {
    makePrivate();
}

void QSettingsUserDefaults::makePrivate() const {
    std::error_code error;
    // A failure here is ignored; open() below then fails too, and the file is left for QSettings
    // to create.
    std::filesystem::create_directories(m_file.parent_path(), error);
    // Create the file before QSettings does, so it never exists with wider permissions;
    // QSettings keeps an existing file's permissions when it replaces it.
    const int fd = ::open(m_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // fchmod also narrows a file that already existed with wider permissions, because open's mode
    // applies only when the file is created.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

std::optional<std::string> QSettingsUserDefaults::data(const std::string& key) const {
    const QVariant value = m_settings.value(QString::fromStdString(key));
    // A value of any other type, such as a string edited into the file by hand, reads as absent.
    if (value.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void QSettingsUserDefaults::setData(const std::string& key, const std::string& bytes) {
    m_settings.setValue(QString::fromStdString(key),
                        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    m_settings.sync();
}

std::filesystem::path QSettingsUserDefaults::defaultFile(const Environment& environment) {
    std::filesystem::path configHome;
    // An empty XDG_CONFIG_HOME is not absolute, so it falls back like a relative one. With
    // HOME=/home/a this gives /home/a/.config/Vantry/Vantry.conf.
    if (const auto found = environment.find("XDG_CONFIG_HOME");
        found != environment.end() && std::filesystem::path(found->second).is_absolute()) {
        configHome = found->second;
    } else {
        const auto home = environment.find("HOME");
        configHome =
            std::filesystem::path(home != environment.end() ? home->second : "/") / ".config";
    }
    return configHome / "Vantry" / "Vantry.conf";
}

} // namespace vantry
