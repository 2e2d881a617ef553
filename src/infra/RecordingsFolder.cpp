/*
 * Chooses and checks the folder for recordings. defaultRecordingsFolder prefers an absolute
 * XDG_RUNTIME_DIR, else a per-user name under the temporary directory. preparePrivateFolder
 * returns nothing on success or a reason text on failure.
 */
#include "RecordingsFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vantry {

std::filesystem::path defaultRecordingsFolder(const Environment& environment) {
    if (const auto runtime = environment.find("XDG_RUNTIME_DIR");
        runtime != environment.end() && std::filesystem::path(runtime->second).is_absolute()) {
        return std::filesystem::path(runtime->second) / "Vantry";
    }
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) {
        temp = "/tmp";
    }
    // For uid 1000 with the default temporary directory this is /tmp/Vantry-1000.
    return temp / ("Vantry-" + std::to_string(::getuid()));
}

std::optional<std::string> preparePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // An existing folder is accepted here and checked below instead.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::strerror(errno);
    }
    struct stat info {};
    // lstat does not follow links, so a symlink at this path fails the directory check.
    if (::lstat(folder.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return "not a directory";
    }
    if (info.st_uid != ::getuid()) {
        return "owned by another user";
    }
    // Any other permission bits, such as 0750, are rejected.
    if ((info.st_mode & 0777) != 0700) {
        return "not private (mode must be 0700)";
    }
    return std::nullopt;
}

} // namespace vantry
