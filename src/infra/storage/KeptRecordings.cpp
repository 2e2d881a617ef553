/*
 * Keeps recordings that could not be sent in one folder. Each is an audio file named by a
 * time-sortable id, with an optional details JSON file of the same stem. keep() moves or copies
 * the audio in, writes its details, then trims the folder to the count and byte limits. list(),
 * find() and setError() rebuild every entry from a fresh directory scan, so the folder itself is
 * the only record. keep(), list(), find(), setError() and remove() hold m_mutex, and the Locked
 * helpers expect it to be held already. Writes go through a fsynced .part file that is then
 * renamed.
 */
#include "infra/storage/KeptRecordings.h"

#include "infra/storage/PrivateFiles.h"
#include "infra/storage/Uuid.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vantry {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Details sit beside the audio as <id>.json; listing skips this extension, so a details file is
// never taken for a recording.
constexpr const char* kDetailsExtension = ".json";
constexpr const char* kPartialExtension = ".part";

// Ids come back from the views: only names this store could have made are accepted, so
// that none of them can reach outside the folder.
bool isValidId(const std::string& id) {
    // An id of letters, digits and dashes up to 64 characters passes; one holding '/' or '.'
    // fails, so neither a path separator nor ".." can get through.
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-';
    });
}

std::tm utc(system_clock::time_point time) {
    const std::time_t seconds = system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    return parts;
}

int millisecondsOf(system_clock::time_point time) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // The double modulo keeps the result in 0..999 for times before the epoch too: -1 ms gives
    // ((-1) + 1000) % 1000 = 999.
    return static_cast<int>(((ms % 1000) + 1000) % 1000);
}

// Sorts by time in the name: 20261217-084212-123-1A2B3C4D.
std::string newId(system_clock::time_point time) {
    const std::tm parts = utc(time);
    char text[64];
    // Year, month and day, then hour, minute, second and milliseconds, all zero-padded and most
    // significant first, so ids compare as text in time order; eight characters of a new UUID
    // follow to tell apart recordings made in the same millisecond.
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%03d-", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  millisecondsOf(time));
    return text + makeUuid().substr(0, 8);
}

std::string isoText(system_clock::time_point time) {
    const std::tm parts = utc(time);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  millisecondsOf(time));
    return text;
}

std::optional<system_clock::time_point> fromIsoText(const std::string& text) {
    std::tm parts{};
    int milliseconds = 0;
    char zone = 0;
    // All eight fields must be read and the last must be 'Z'; a text without the Z, or with fewer
    // fields, gives nothing, so the listing keeps the file's own time.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &milliseconds,
                    &zone) != 8 ||
        zone != 'Z') {
        return std::nullopt;
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    const std::time_t seconds = timegm(&parts);
    if (seconds == -1) {
        return std::nullopt;
    }
    return system_clock::from_time_t(seconds) + std::chrono::milliseconds(milliseconds);
}

bool isRegularFile(const fs::path& file) {
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link never counts as a regular file; on
    // error the type is not regular and the answer is false.
    return fs::symlink_status(file, error).type() == fs::file_type::regular;
}

// Makes the names in a folder durable: a file renamed into it survives a power loss.
void syncFolder(const fs::path& folder) {
    // A folder that cannot be opened or synced is passed over without any report.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Makes a file's contents durable.
void syncFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes bytes to a new private file and makes them durable before it takes its name.
bool writePrivately(const fs::path& file, const std::string& bytes) {
    const fs::path partial = file.string() + kPartialExtension;
    const int fd = openPrivateFile(partial, O_TRUNC);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write interrupted by a signal is retried; any other error, or a zero-byte write, stops
        // the loop, and the short count then marks the write incomplete.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // fsync comes before the rename, or a power loss could leave the new name on data that never
    // reached the disk.
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    std::error_code error;
    if (complete) {
        fs::rename(partial, file, error);
    }
    // On any failure the partial file is removed, and a file already under the final name is left
    // as it was.
    if (!complete || error) {
        fs::remove(partial, error);
        return false;
    }
    syncFolder(file.parent_path());
    return true;
}

// Copies a file into a new private one (the recordings folder is often on another file
// system, where a rename cannot take it).
std::optional<std::string> copyPrivately(const fs::path& from, const fs::path& to) {
    // O_NOFOLLOW makes a symbolic link at the source fail to open, rather than copying what it
    // points to.
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        return std::strerror(errno);
    }
    const fs::path partial = to.string() + kPartialExtension;
    const int out = openPrivateFile(partial, O_TRUNC);
    if (out < 0) {
        const std::string reason = std::strerror(errno);
        ::close(in);
        return reason;
    }
    std::optional<std::string> failure;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            failure = std::strerror(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                failure = std::strerror(errno);
                break;
            }
            done += w;
        }
        if (failure) {
            break;
        }
    }
    if (!failure && ::fsync(out) != 0) {
        failure = std::strerror(errno);
    }
    ::close(out);
    ::close(in);
    std::error_code error;
    if (!failure) {
        fs::rename(partial, to, error);
        if (error) {
            failure = error.message();
        }
    }
    if (failure) {
        fs::remove(partial, error);
    }
    return failure;
}

std::string megabytes(std::uintmax_t bytes) {
    // Whole mebibytes, rounded down: a limit of 1.5 MiB is shown as "1 MB".
    return std::to_string(bytes / (1024 * 1024)) + " MB";
}

} // namespace

KeptRecordings::KeptRecordings(fs::path folder, Logger& logger)
    : KeptRecordings(std::move(folder), logger, Limits{}, [] { return system_clock::now(); }) {}

KeptRecordings::KeptRecordings(fs::path folder, Logger& logger, Limits limits, Clock clock)
    : m_folder(std::move(folder))
    , m_logger(logger)
    , m_limits(limits)
    , m_clock(std::move(clock)) {
    // A copy or details file cut off by a crash or power loss is never listed: remove it.
    std::error_code error;
    for (fs::directory_iterator entry(m_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() == kPartialExtension && isRegularFile(entry->path())) {
            std::error_code ignored;
            fs::remove(entry->path(), ignored);
        }
    }
}

fs::path KeptRecordings::defaultFolder(const Environment& environment) {
    fs::path dataHome;
    // The XDG rules ignore a relative XDG_DATA_HOME.
    if (const auto found = environment.find("XDG_DATA_HOME");
        found != environment.end() && fs::path(found->second).is_absolute()) {
        dataHome = found->second;
    } else {
        const auto home = environment.find("HOME");
        // Without HOME, the folder becomes /.local/share/Vantry/unsent.
        dataHome = fs::path(home != environment.end() ? home->second : "/") / ".local" / "share";
    }
    return dataHome / "Vantry" / "unsent";
}

std::optional<KeptRecording>
KeptRecordings::keep(const fs::path& recording, const std::string& error,
                     std::chrono::milliseconds duration, APIMode apiMode,
                     std::optional<system_clock::time_point> recordedAt) {
    // The lock covers the whole keep, so the new id, the move and the pass over the limits cannot
    // interleave with another call.
    const std::lock_guard lock(m_mutex);
    auto refuse = [&](const std::string& reason) -> std::optional<KeptRecording> {
        m_logger.log("Capture: the recording could not be kept: " + reason);
        return std::nullopt;
    };
    if (!isRegularFile(recording)) {
        return refuse("there is no recording file");
    }
    if (const auto problem = makePrivateFolder(m_folder)) {
        return refuse(m_folder.string() + ": " + *problem);
    }
    KeptRecording kept;
    kept.recordedAt = recordedAt.value_or(m_clock());
    kept.id = newId(kept.recordedAt);
    // The audio keeps its extension, so its stem is the id that pairs it with <id>.json.
    kept.file = m_folder / (kept.id + recording.extension().string());
    kept.error = error;
    kept.duration = duration;
    kept.apiMode = apiMode;

    std::error_code renameError;
    fs::rename(recording, kept.file, renameError);
    // Across file systems the rename fails with EXDEV, so the audio is copied instead. The
    // original is removed only after the copy's name is durable, and a failed copy leaves the
    // original where it was.
    if (renameError == std::errc::cross_device_link) {
        if (const auto failure = copyPrivately(recording, kept.file)) {
            return refuse(*failure);
        }
        syncFolder(m_folder); // the copy's name is durable before the original goes
        fs::remove(recording, renameError);
    } else if (renameError) {
        return refuse(renameError.message());
    } else {
        ::chmod(kept.file.c_str(), 0600);
        syncFile(kept.file);
        syncFolder(m_folder);
    }
    if (!writeDetails(kept)) {
        // The audio is what matters: it stays listed, with its details made up anew.
        m_logger.log("Capture: the details of kept recording " + kept.id + " could not be saved");
    }
    std::error_code sizeError;
    // Only the audio's size is counted here; list() also adds the details file's size when that
    // file parses.
    kept.bytes = fs::file_size(kept.file, sizeError);
    enforceLimits(kept.id);
    return kept;
}

bool KeptRecordings::writeDetails(const KeptRecording& recording) const {
    // The duration is written in seconds as a fraction, for example 2500 ms as 2.5; list() turns
    // it back into milliseconds.
    const nlohmann::ordered_json details = {
        {"error", recording.error},
        {"recordedAt", isoText(recording.recordedAt)},
        {"durationSeconds", static_cast<double>(recording.duration.count()) / 1000.0},
        {"apiMode", std::string(rawValue(recording.apiMode))},
    };
    return writePrivately(m_folder / (recording.id + kDetailsExtension),
                          details.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<KeptRecording> KeptRecordings::list() const {
    const std::lock_guard lock(m_mutex);
    return listLocked();
}

// The caller holds m_mutex. Every entry starts from the audio file's own size and time, which the
// values in its details then override.
std::vector<KeptRecording> KeptRecordings::listLocked() const {
    std::vector<KeptRecording> recordings;
    std::error_code error;
    for (fs::directory_iterator entry(m_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path& file = entry->path();
        const std::string extension = file.extension().string();
        if (extension == kDetailsExtension || extension == kPartialExtension ||
            !isRegularFile(file) || !isValidId(file.stem().string())) {
            continue;
        }
        KeptRecording recording;
        recording.id = file.stem().string();
        recording.file = file;
        std::error_code statError;
        recording.bytes = fs::file_size(file, statError);
        const auto modified = fs::last_write_time(file, statError);
        // The file's modification time, converted from the file clock, stands in for the recording
        // time; if even that cannot be read, the epoch is used.
        recording.recordedAt = statError ? system_clock::time_point{}
                                         : std::chrono::time_point_cast<system_clock::duration>(
                                               std::chrono::file_clock::to_sys(modified));
        std::ifstream in(m_folder / (recording.id + kDetailsExtension), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto details = nlohmann::json::parse(text, nullptr, false);
        if (details.is_object()) {
            recording.error = details.value("error", std::string());
            if (const auto time = fromIsoText(details.value("recordedAt", std::string()))) {
                recording.recordedAt = *time;
            }
            const double seconds = details.value("durationSeconds", 0.0);
            // A duration outside the range from zero to one day (both excluded) is treated as
            // absent.
            if (seconds > 0 && seconds < 24 * 3600) {
                recording.duration = std::chrono::milliseconds(std::llround(seconds * 1000));
            }
            if (const auto mode = apiModeFromRawValue(details.value("apiMode", std::string()))) {
                recording.apiMode = *mode;
            }
            // The details file's size is added only when it parsed as an object, so the limits
            // then count both files.
            recording.bytes += text.size();
        }
        recordings.push_back(std::move(recording));
    }
    std::sort(recordings.begin(), recordings.end(), [](const auto& a, const auto& b) {
        // Newest first; equal times fall back to the id, descending, so the order is the same on
        // every call.
        return a.recordedAt != b.recordedAt ? a.recordedAt > b.recordedAt : a.id > b.id;
    });
    return recordings;
}

std::optional<KeptRecording> KeptRecordings::find(const std::string& id) const {
    const std::lock_guard lock(m_mutex);
    for (auto& recording : listLocked()) {
        if (recording.id == id) {
            return recording;
        }
    }
    return std::nullopt;
}

void KeptRecordings::setError(const std::string& id, const std::string& error) {
    const std::lock_guard lock(m_mutex);
    for (auto& recording : listLocked()) {
        if (recording.id == id) {
            recording.error = error;
            // Rewrites the details from the listed values, so a recording whose details were lost
            // gets a file built from the fallbacks; an unknown id changes nothing.
            writeDetails(recording);
            return;
        }
    }
}

void KeptRecordings::remove(const std::string& id) {
    const std::lock_guard lock(m_mutex);
    removeLocked(id);
}

void KeptRecordings::removeLocked(const std::string& id) const {
    // An invalid id removes nothing, so an id from a view cannot name a file outside the store's
    // own.
    if (!isValidId(id)) {
        return;
    }
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entry(m_folder, error), end; !error && entry != end;
         entry.increment(error)) {
        // Matches are collected first and removed after the scan, so the folder does not change
        // under the iterator.
        if (entry->path().stem().string() == id) {
            files.push_back(entry->path()); // the audio and its details
        }
    }
    for (const auto& file : files) {
        fs::remove(file, error);
    }
}

void KeptRecordings::enforceLimits(const std::string& newest) const {
    const std::vector<KeptRecording> recordings = listLocked(); // newest first
    std::size_t count = recordings.size();
    std::uintmax_t bytes = 0;
    for (const auto& recording : recordings) {
        bytes += recording.bytes;
    }
    // For example, with a count limit of 3 and four recordings, the oldest is removed and count
    // becomes 3; the loop then stops if the bytes are also within their limit.
    for (auto oldest = recordings.rbegin(); oldest != recordings.rend(); ++oldest) {
        const bool tooMany = count > m_limits.count;
        const bool tooLarge = bytes > m_limits.bytes;
        if ((!tooMany && !tooLarge) || oldest->id == newest) {
            break; // the recording just kept stays, whatever its size
        }
        removeLocked(oldest->id);
        m_logger.log(
            "Capture: kept recording " + oldest->id + " removed: " +
            (tooMany ? "no more than " + std::to_string(m_limits.count) + " recordings are kept"
                     : "no more than " + megabytes(m_limits.bytes) + " of recordings are kept"));
        // The running totals are lowered here instead of listing the folder again, so each step
        // checks only the recordings that remain.
        --count;
        bytes -= oldest->bytes;
    }
}

} // namespace vantry
