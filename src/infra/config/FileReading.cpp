/*
 * Reads whole regular files with POSIX calls. appendFileContents opens the file without blocking,
 * checks its type and size with fstat, reads into the caller's string and throws filesystem_error
 * on any failure. readFileContents turns that throw into an empty optional. The descriptor wrapper
 * closes the file on every path, including a throw.
 */
#include "infra/config/FileReading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vantry {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd) {}
    ~FileDescriptor() {
        // A negative value, left by a failed open, is never passed to close.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

[[noreturn]] void fail(const std::filesystem::path& file, int error) {
    // The generic category lets the code compare equal to std::errc values.
    throw std::filesystem::filesystem_error("cannot read file", file,
                                            std::error_code(error, std::generic_category()));
}

} // namespace

void appendFileContents(std::string& out, const std::filesystem::path& file, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        fail(file, errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        fail(file, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        fail(file, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    // The size from fstat is checked before any byte is read, so an oversized file costs no
    // allocation.
    const auto expected = static_cast<std::size_t>(info.st_size);
    if (expected > maxBytes) {
        fail(file, EFBIG);
    }
    const std::size_t originalSize = out.size();
    // Bytes read, 0 at the end; retries interrupted reads and throws on a read error.
    auto readSome = [&](char* buffer, std::size_t size) -> std::size_t {
        while (true) {
            const ssize_t count = ::read(fd.get(), buffer, size);
            if (count >= 0) {
                return static_cast<std::size_t>(count);
            }
            if (errno != EINTR) {
                // errno is copied first, before resize or anything else can change it.
                const int error = errno;
                out.resize(originalSize);
                fail(file, error);
            }
        }
    };

    // Growing the string up front lets read write straight into it: with 10 bytes already in out
    // and a 100-byte file, out grows to 110 and fills from index 10.
    out.resize(originalSize + expected);
    std::size_t filled = originalSize;
    while (filled < out.size()) {
        const std::size_t count = readSome(out.data() + filled, out.size() - filled);
        if (count == 0) {
            break; // the file shrank since fstat
        }
        filled += count;
    }
    // Drops the unfilled tail when the file came out shorter.
    out.resize(filled);
    // A file that grew since fstat: take the rest too, without over-allocating up front.
    if (filled == originalSize + expected) {
        char extra[16 * 1024];
        while (const std::size_t count = readSome(extra, sizeof extra)) {
            // The bytes taken from this file, including the new chunk, are checked against
            // maxBytes, and out is put back to its original size before throwing.
            if (out.size() - originalSize + count > maxBytes) {
                out.resize(originalSize);
                fail(file, EFBIG);
            }
            out.append(extra, count);
        }
    }
}

std::optional<std::string> readFileContents(const std::filesystem::path& file,
                                            std::size_t maxBytes) {
    std::string contents;
    try {
        appendFileContents(contents, file, maxBytes);
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    return contents;
}

} // namespace vantry
