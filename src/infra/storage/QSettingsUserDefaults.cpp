/*
 * Keeps user defaults as a map of QVariant values, loaded once from an INI file, and rewrites the
 * whole file on every setData. The constructor first removes temporary files left by an
 * interrupted save, then loads. If QSettings cannot parse the file, load holds its raw bytes so
 * that the next save copies them aside before overwriting. save writes a temporary file, renames
 * it to a second fresh name, reads it back, checks its last byte, syncs it and renames it over the
 * target. A TemporaryFiles guard unlinks the temporaries on each early return. setData turns the
 * outcome into a log line and the storageProblem value.
 */
#include "infra/storage/QSettingsUserDefaults.h"

#include "infra/config/FileReading.h"
#include "infra/logging/AppLogger.h"
#include "infra/storage/PrivateFiles.h"

#include <QByteArray>
#include <QSettings>
#include <QStringList>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vantry {
namespace {

QString qPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A value QSettings read as something other than bytes (a plain string, a list split at
// commas, an unclosed "@ByteArray(") comes back as its text, which no store takes for its
// data: the store then keeps it aside like any other damaged value.
std::string textOf(const QVariant& value) {
    // setData stores every value as a QByteArray, so an intact file gives back the exact bytes.
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(QLatin1Char(',')).toStdString();
    }
    if (value.canConvert<QString>()) {
        return value.toString().toStdString();
    }
    // Any other type becomes "@" followed by its type name, so the caller still gets text for it.
    return std::string("@") + value.typeName();
}

// A unique, empty 0600 file beside the target; its name, or nothing with errno set.
std::optional<std::string> makeTemporaryFile(const std::filesystem::path& target) {
    // mkstemp replaces the six X's with unique characters and creates the file exclusively.
    // Because the file sits beside the target, the later renames stay within one folder. The
    // ".save-" part is what removeStrayTemporaryFiles looks for.
    std::string name = target.string() + ".save-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return std::nullopt;
    }
    ::close(fd);
    // The descriptor is closed at once because QSettings reopens the file by its name.
    return name;
}

// Removes the named files when a save gives up.
class TemporaryFiles {
public:
    // Every name still listed is unlinked. save empties the list only after the final rename
    // succeeds.
    ~TemporaryFiles() {
        for (const auto& name : names) {
            ::unlink(name.c_str());
        }
    }
    std::vector<std::string> names;
};

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

QSettingsUserDefaults::QSettingsUserDefaults(std::filesystem::path file, Logger* logger)
    : m_file(std::move(file))
    , m_logger(logger) {
    removeStrayTemporaryFiles();
    load();
}

void QSettingsUserDefaults::load() {
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as present. A missing
    // file leaves the map empty and nothing to keep aside.
    if (!std::filesystem::exists(std::filesystem::symlink_status(m_file, error))) {
        return;
    }
    QSettings reader(qPath(m_file), QSettings::IniFormat);
    // Every key QSettings could read is copied into the map, so later saves carry it over.
    for (const QString& key : reader.allKeys()) {
        m_values.insert_or_assign(key, reader.value(key));
    }
    // The raw bytes are held only on a parse error, and the first save copies them aside before
    // replacing the file.
    if (reader.status() == QSettings::FormatError) {
        m_unreadableFile = readFileContents(m_file);
    }
}

void QSettingsUserDefaults::removeStrayTemporaryFiles() const {
    // Removes every entry whose name starts with this prefix. Errors are ignored; an unreadable
    // folder leaves the iterator at its end, so nothing is removed.
    const std::string prefix = m_file.filename().string() + ".save-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_file.parent_path(), error)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

std::optional<std::string> QSettingsUserDefaults::data(const std::string& key) const {
    const auto found = m_values.find(QString::fromStdString(key));
    if (found == m_values.end()) {
        return std::nullopt;
    }
    return textOf(found->second);
}

void QSettingsUserDefaults::setData(const std::string& key, const std::string& bytes) {
    // The map is updated before saving, so data() returns the new value even if the save fails,
    // and the next successful save writes it.
    m_values.insert_or_assign(QString::fromStdString(key),
                              QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (auto problem = save()) {
        if (m_logger) {
            m_logger->log("Storage: could not save " + m_file.string() + " (" + *problem +
                          "); the previous file was kept");
        }
        storageProblem.set("Settings and history could not be saved: " + *problem);
    } else if (!storageProblem.get().empty()) {
        if (m_logger) {
            m_logger->log("Storage: " + m_file.string() + " saved again");
        }
        storageProblem.set({});
    }
}

std::optional<std::string> QSettingsUserDefaults::keepUnreadableFileAside() {
    // Colons are erased from the timestamp so that the stamp can be part of a file name.
    std::string stamp = AppLogger::timestamp(std::chrono::system_clock::now());
    std::erase(stamp, ':');
    const std::filesystem::path aside = m_file.string() + ".unreadable-" + stamp;
    // O_TRUNC means a file already carrying the same stamp is overwritten rather than appended to.
    const int fd = openPrivateFile(aside, O_TRUNC);
    if (fd < 0) {
        return errnoText("cannot keep the unreadable file aside");
    }
    const std::string& bytes = *m_unreadableFile;
    std::size_t done = 0;
    // Loops over short writes and retries on EINTR. A zero return or any other error gives up,
    // removes the partial copy and stops the save, so the original file is not replaced.
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const std::string problem = errnoText("cannot keep the unreadable file aside");
            ::close(fd);
            ::unlink(aside.c_str());
            return problem;
        }
        done += static_cast<std::size_t>(written);
    }
    // The copy must reach the disk before the original is overwritten. On failure m_unreadableFile
    // stays set, so the next save tries again.
    if (::fsync(fd) != 0) {
        const std::string problem = errnoText("cannot keep the unreadable file aside");
        ::close(fd);
        ::unlink(aside.c_str());
        return problem;
    }
    ::close(fd);
    // Dropping the bytes means only the first successful save copies the file aside.
    m_unreadableFile.reset();
    if (m_logger) {
        m_logger->log("Storage: " + m_file.string() + " could not be read; it was copied to " +
                      aside.string() + " before saving new data");
    }
    return std::nullopt;
}

std::optional<std::string> QSettingsUserDefaults::save() {
    // The folder is created, or tightened to 0700, on every save.
    if (auto problem = makePrivateFolder(m_file.parent_path())) {
        return "cannot create its folder: " + *problem;
    }
    if (m_unreadableFile) {
        if (auto problem = keepUnreadableFileAside()) {
            return problem;
        }
    }
    // The guard is declared before any temporary exists, so each return below unlinks whatever was
    // created.
    TemporaryFiles cleanup;
    const auto written = makeTemporaryFile(m_file);
    if (!written) {
        return errnoText("cannot create a file beside it");
    }
    cleanup.names.push_back(*written);
    {
        // This scope ends the writer before the rename, after sync has flushed it and reported its
        // status.
        QSettings writer(QString::fromStdString(*written), QSettings::IniFormat);
        for (const auto& [key, value] : m_values) {
            writer.setValue(key, value);
        }
        writer.sync();
        if (writer.status() != QSettings::NoError) {
            return "the new file could not be written";
        }
    }

    // Read the new file back under a name QSettings has never seen, so that its cache of
    // what it meant to write cannot stand in for what reached the disk.
    const auto checked = makeTemporaryFile(m_file);
    if (!checked) {
        return errnoText("cannot create a file beside it");
    }
    cleanup.names.push_back(*checked);
    // rename atomically replaces the empty file mkstemp created under the second name.
    if (::rename(written->c_str(), checked->c_str()) != 0) {
        return errnoText("cannot rename the new file");
    }
    {
        QSettings reader(QString::fromStdString(*checked), QSettings::IniFormat);
        const QStringList keys = reader.allKeys();
        // The file must parse cleanly, with the same key count and every value equal. For example,
        // three keys in memory but two read back fails.
        const bool intact =
            reader.status() == QSettings::NoError &&
            static_cast<std::size_t>(keys.size()) == m_values.size() &&
            std::all_of(m_values.begin(), m_values.end(), [&reader](const auto& entry) {
                return reader.value(entry.first) == entry.second;
            });
        if (!intact) {
            return "the new file was cut short; is the disk full?";
        }
    }

    // O_NOFOLLOW refuses a link put in place of the checked name.
    const int fd = ::open(checked->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errnoText("cannot reopen the new file");
    }
    // Every line QSettings writes ends in a line break: a file that does not was cut short,
    // even when what remains reads back the same.
    char last = '\n';
    // For a 120-byte file, pread reads byte 119. A zero-size file leaves last as '\n' and passes.
    // A failed pread sets '\0', which counts as cut short.
    if (const off_t size = ::lseek(fd, 0, SEEK_END); size > 0) {
        if (::pread(fd, &last, 1, size - 1) != 1) {
            last = '\0';
        }
    }
    if (last != '\n') {
        ::close(fd);
        return "the new file was cut short; is the disk full?";
    }
    ::fchmod(fd, 0600);
    const bool synced = ::fsync(fd) == 0;
    // errno is captured before close, which could overwrite it, so the message names the sync
    // error.
    const int syncError = errno;
    ::close(fd);
    if (!synced) {
        errno = syncError;
        return errnoText("cannot sync the new file");
    }
    // Both names are in the same folder, so the rename is atomic: a reader sees either the old
    // file or the new one.
    if (::rename(checked->c_str(), m_file.c_str()) != 0) {
        return errnoText("cannot replace the old file");
    }
    // Both temporary names have been renamed away, so the guard is emptied and unlinks nothing.
    cleanup.names.clear();
    // Make the rename itself durable.
    if (const int folder = ::open(m_file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

std::filesystem::path QSettingsUserDefaults::defaultFile(const Environment& environment) {
    return configHome(environment) / "Vantry" / "Vantry.conf";
}

} // namespace vantry
