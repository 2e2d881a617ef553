#include "infra/storage/QSettingsUserDefaults.h"

#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantry {
namespace {

// Lowers the file-size limit for as long as it lives: writes past it fail with EFBIG, as
// they would on a full disk (SIGXFSZ is ignored meanwhile, so they fail instead of killing).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    sighandler_t m_oldHandler;
};

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class QSettingsUserDefaultsTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    std::filesystem::path file = directory / "config/Vantry/Vantry.conf";
    test::RecordingLogger logger;
};

// The limit falls inside the first value, inside the second, or on the last bytes of the
// new file, where a cut-off write is the hardest to notice. A negative limit counts back
// from the new file's full size.
class FullDiskTest : public QSettingsUserDefaultsTest,
                     public testing::WithParamInterface<std::pair<const char*, long>> {};

TEST_P(FullDiskTest, FailedSaveKeepsTheOldFileAndSaysSo) {
    const std::string oldValue(4000, 'o');
    const std::string newValue(20000, 'n');
    auto fill = [&](const std::filesystem::path& path) {
        QSettingsUserDefaults defaults(path);
        defaults.setData("a", oldValue);
        defaults.setData("b", oldValue);
    };
    fill(file);
    const std::string before = test::readFile(file);
    ASSERT_FALSE(before.empty());
    // The same save without a limit tells the size of the new file.
    fill(directory / "probe/Vantry.conf");
    QSettingsUserDefaults(directory / "probe/Vantry.conf").setData("b", newValue);
    const auto newSize =
        static_cast<long>(std::filesystem::file_size(directory / "probe/Vantry.conf"));

    QSettingsUserDefaults defaults(file, &logger);
    {
        const long limit = GetParam().second >= 0 ? GetParam().second : newSize + GetParam().second;
        FileSizeLimit full(static_cast<rlim_t>(limit));
        defaults.setData("b", newValue);
    }
    EXPECT_TRUE(test::readFile(file) == before) << "the old file was replaced";
    ASSERT_EQ(logger.lines().size(), 1U);
    EXPECT_TRUE(logger.lines()[0].starts_with("Storage: could not save " + file.string()))
        << logger.lines()[0];
    EXPECT_TRUE(logger.lines()[0].ends_with("; the previous file was kept"));
    EXPECT_FALSE(defaults.storageProblem.get().empty());
    // Nothing is left beside the file.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Vantry.conf"});

    // Once there is room again, the next save writes everything held in memory.
    defaults.setData("c", "z");
    EXPECT_EQ(defaults.storageProblem.get(), "");
    QSettingsUserDefaults reopened(file);
    EXPECT_TRUE(reopened.data("a") == oldValue);
    EXPECT_TRUE(reopened.data("b") == newValue);
    EXPECT_EQ(reopened.data("c"), "z");
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDiskTest,
                         testing::Values(std::pair{"InFirstValue", 2000L},
                                         std::pair{"InSecondValue", 10000L},
                                         std::pair{"LastTwoBytes", -2L},
                                         std::pair{"LastByte", -1L}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_F(QSettingsUserDefaultsTest, FilesArePrivateOnEveryWriteAndLinksAreNotFollowed) {
    std::filesystem::create_directories(file.parent_path());
    ::chmod(file.parent_path().c_str(), 0755);
    const auto target = directory.write("elsewhere", "someone's file");
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, file);

    QSettingsUserDefaults defaults(file);
    defaults.setData("x", "y");
    EXPECT_EQ(modeOf(file.parent_path()), 0700U);
    EXPECT_EQ(modeOf(file), 0600U); // the link itself was replaced by a regular file
    EXPECT_EQ(test::readFile(target), "someone's file");
    EXPECT_EQ(modeOf(target), 0644U);

    // Deleted or loosened while running, it is private again after the next save.
    std::filesystem::remove(file);
    ::chmod(file.parent_path().c_str(), 0755);
    defaults.setData("x", "z");
    EXPECT_EQ(modeOf(file), 0600U);
    EXPECT_EQ(modeOf(file.parent_path()), 0700U);
}

TEST_F(QSettingsUserDefaultsTest, StrayFilesOfAnInterruptedSaveAreRemovedAtStart) {
    {
        QSettingsUserDefaults defaults(file);
        defaults.setData("x", "y");
    }
    directory.write("config/Vantry/Vantry.conf.save-AbC123", "half");
    directory.write("config/Vantry/Vantry.conf.save-AbC123.lock", "");
    directory.write("config/Vantry/Other.conf", "kept");
    QSettingsUserDefaults defaults(file);
    EXPECT_EQ(defaults.data("x"), "y");
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".save-AbC123"));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".save-AbC123.lock"));
    EXPECT_TRUE(std::filesystem::exists(file.parent_path() / "Other.conf"));
}

TEST_F(QSettingsUserDefaultsTest, AFileThatCannotBeParsedIsCopiedAsideBeforeTheFirstSave) {
    const std::string damaged = "[General\nvantry.settings=@ByteArray({})\n";
    directory.write("config/Vantry/Vantry.conf", damaged);
    QSettingsUserDefaults defaults(file, &logger);
    defaults.setData("x", "y");
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with("Vantry.conf.unreadable-")) {
            aside.push_back(entry.path());
        }
    }
    ASSERT_EQ(aside.size(), 1U);
    EXPECT_EQ(test::readFile(aside[0]), damaged);
    EXPECT_EQ(modeOf(aside[0]), 0600U);
    ASSERT_EQ(logger.lines().size(), 1U);
    EXPECT_EQ(logger.lines()[0], "Storage: " + file.string() +
                                     " could not be read; it was copied to " + aside[0].string() +
                                     " before saving new data");
    EXPECT_EQ(QSettingsUserDefaults(file).data("x"), "y");
}

} // namespace
} // namespace vantry
