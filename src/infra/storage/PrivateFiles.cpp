/*
 * Two POSIX helpers: one makes a folder that only its owner can read, the other opens a file for
 * writing that only its owner can read. Each checks the opened descriptor, not the path, so a
 * link, FIFO or device placed there is never written through.
 */
#include "infra/storage/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vantry {

std::optional<std::string> makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // A new folder gets 0700 at creation (the umask can only narrow it). EEXIST falls through, so
    // an existing folder is checked and tightened below.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::strerror(errno);
    }
    // With O_NOFOLLOW a symbolic link as the last component fails with ELOOP, and with O_DIRECTORY
    // a non-directory fails with ENOTDIR. Both cases are sorted out below.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat info {};
            // A link to a directory elsewhere is the user's own arrangement: use it as is.
            if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                return std::nullopt;
            }
            return "not a directory";
        }
        return std::strerror(errno);
    }
    struct stat info {};
    // Only a folder owned by the effective user has its mode changed. Acting on the descriptor
    // never reaches a link's target.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 0777) != 0700) {
        ::fchmod(fd, 0700);
    }
    ::close(fd);
    return std::nullopt;
}

int openPrivateFile(const std::filesystem::path& file, int flags) {
    // O_NONBLOCK keeps a FIFO without a reader from blocking the open; it is refused below.
    const int fd = ::open(file.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // S_ISREG refuses a directory, FIFO or device the open reached. Setting errno to EINVAL lets
    // callers report this like any other failed open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // A file that already existed keeps its old mode despite the 0600 given to open, so it is
    // narrowed here.
    if ((info.st_mode & 0777) != 0600) {
        ::fchmod(fd, 0600);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NONBLOCK has been cleared, so writes to the regular file block as usual. The caller owns
    // the descriptor and must close it.
    return fd;
}

} // namespace vantry
