/*
 * Picks the per-user folder for recordings from the environment and makes sure it exists as a
 * private directory. defaultRecordingsFolder only builds a path; preparePrivateFolder must succeed
 * before anything is written there.
 */
#include "infra/audio/RecordingsFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vantry {

// Relative XDG values are skipped; with no HOME the path becomes /.cache/Vantry/recordings.
std::filesystem::path defaultRecordingsFolder(const Environment& environment) {
    if (const auto runtime = environment.find("XDG_RUNTIME_DIR");
        runtime != environment.end() && std::filesystem::path(runtime->second).is_absolute()) {
        return std::filesystem::path(runtime->second) / "Vantry";
    }
    if (const auto cache = environment.find("XDG_CACHE_HOME");
        cache != environment.end() && std::filesystem::path(cache->second).is_absolute()) {
        return std::filesystem::path(cache->second) / "Vantry" / "recordings";
    }
    const auto home = environment.find("HOME");
    return std::filesystem::path(home != environment.end() ? home->second : "/") / ".cache" /
           "Vantry" / "recordings";
}

std::optional<std::string> preparePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // Errors here are ignored because mkdir then fails and reports them.
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::strerror(errno);
    }
    struct stat info {};
    // lstat does not follow links, so a symlink fails as not a directory; an existing folder with
    // a wider mode is refused, not changed.
    if (::lstat(folder.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return "not a directory";
    }
    if (info.st_uid != ::getuid()) {
        return "owned by another user";
    }
    if ((info.st_mode & 0777) != 0700) {
        return "not private (mode must be 0700)";
    }
    return std::nullopt;
}

} // namespace vantry
