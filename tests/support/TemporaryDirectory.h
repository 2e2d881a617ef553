/*
 * Creates a uniquely named directory under the system temp folder and deletes it with all its
 * contents on destruction; write() and readFile() work on files inside it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantry::test {

// A fresh directory under the system temp folder, removed with everything in it.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        // mkdtemp overwrites the trailing six X characters in place, so the string must be
        // writable and end exactly in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "vantry-test-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        // Granting owner permissions first lets remove_all enter a directory a test made
        // unreadable; errors are ignored because a throwing destructor would terminate the
        // program.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return m_path / name;
    }

    // Writes bytes to a file inside the directory and returns its path.
    std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const {
        const auto file = m_path / name;
        // Missing parent folders are created, so a name like "a/b/file" works in a fresh
        // directory.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path m_path;
};

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

} // namespace vantry::test
