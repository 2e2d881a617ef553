/*
 * Tests SettingsStore on top of QSettingsUserDefaults backed by a file in a temporary directory.
 * Reading gives defaults and writes nothing; each assignment goes to settingsStream subscribers
 * and is saved as compact JSON that a fresh store reads back. The file is kept at mode 0600, and a
 * legacy shortcut word survives until a new shortcut is set. Stored records are sorted into ones
 * that load and ones that fall back to defaults without a write. Damaged stored bytes, including
 * values QSettings does not read as bytes, are copied to a timestamped "unreadable" key and logged
 * once before the first save. CountingDefaults wraps the real defaults so tests can count saves.
 */
#include "infra/storage/SettingsStore.h"

#include "core/Base64.h"
#include "infra/storage/QSettingsUserDefaults.h"
#include "support/NamedCase.h"
#include "support/RecordingLogger.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantry {
namespace {

using test::PrintTo;

// Counts writes so tests can see what a store saved, and when.
class CountingDefaults final : public UserDefaults {
public:
    // Holds a reference, so inner must outlive this object; the fixture declares defaults before
    // counting, which keeps that true.
    explicit CountingDefaults(UserDefaults& inner)
        : m_inner(inner) {}
    std::optional<std::string> data(const std::string& key) const override {
        return m_inner.data(key);
    }
    void setData(const std::string& key, const std::string& bytes) override {
        // Every call is recorded, duplicates included, so writes.size() is the number of saves.
        writes.push_back(key);
        m_inner.setData(key, bytes);
    }
    std::vector<std::string> writes;

private:
    UserDefaults& m_inner;
};

class SettingsStoreTest : public testing::Test {
protected:
    test::TemporaryDirectory directory;
    // Fixture members are initialised in declaration order: directory, then file, defaults and
    // counting. Each one depends on the one before it.
    std::filesystem::path file = directory / "config/Vantry/Vantry.conf";
    QSettingsUserDefaults defaults{file};
    CountingDefaults counting{defaults};
};

// A record without pasteWith. apiMode "proxy" shows that it loaded, since the defaults use
// bringYourOwnElevenLabsKey.
const char* kFullRecord =
    R"({"apiMode":"proxy","activationShortcut":"rightCommand","defaultSystemPrompt":"P",)"
    R"("userContext":"U","vocabularyHintText":"a,b","locale":"de"})";

TEST_F(SettingsStoreTest, FirstStartGivesDefaultsAndWritesNothing) {
    SettingsStore store(counting);
    const auto& settings = store.settings();
    EXPECT_EQ(settings.apiMode, APIMode::bringYourOwnElevenLabsKey);
    EXPECT_EQ(settings.defaultSystemPrompt,
              "Transcribe accurately. Produce polished written language with correct punctuation "
              "and grammar.");
    EXPECT_EQ(settings.activationShortcutValue(), KeyboardShortcut::defaultShortcut());
    EXPECT_EQ(settings.activationShortcutValue().displayLabel(NoKeyboardLayout()), "Right Alt");
    // Only reading the settings must not create the key in the file.
    EXPECT_TRUE(counting.writes.empty());
    EXPECT_EQ(defaults.data(SettingsStore::kKey), std::nullopt);
}

TEST_F(SettingsStoreTest, EveryAssignmentPublishesThenSavesCompactJson) {
    SettingsStore store(counting);
    std::vector<std::string> contexts;
    // The sink gets the current value at once (the "" entry) and then one call per setSettings,
    // even for an unchanged value. That gives three contexts and two writes.
    auto subscription = store.settingsStream().sink(
        [&](const AppSettings& s) { contexts.push_back(s.userContext); });
    auto settings = store.settings();
    settings.userContext = "me";
    store.setSettings(settings);
    store.setSettings(settings);
    EXPECT_EQ(contexts, (std::vector<std::string>{"", "me", "me"}));
    EXPECT_EQ(counting.writes.size(), 2U);
    // Members appear in a fixed order with no whitespace, and pasteWith is written out as
    // "automatic".
    EXPECT_EQ(*defaults.data(SettingsStore::kKey),
              R"({"apiMode":"bringYourOwnElevenLabsKey","activationShortcut":")" +
                  KeyboardShortcut::defaultShortcut().storageValue() +
                  R"(","defaultSystemPrompt":"Transcribe accurately. Produce polished written )"
                  R"(language with correct punctuation and grammar.","userContext":"me",)"
                  R"("vocabularyHintText":"","locale":"","pasteWith":"automatic"})");

    // A fresh store on the same file reads the record back.
    QSettingsUserDefaults reopened(file);
    // A second QSettingsUserDefaults on the same path shows the save reached the file, not just
    // memory.
    EXPECT_EQ(SettingsStore(reopened).settings().userContext, "me");
}

TEST_F(SettingsStoreTest, PasteWithIsKeptAndOlderRecordsReadAsAutomatic) {
    // The record has no pasteWith member, so it is read as automatic.
    EXPECT_EQ(AppSettings::fromJson(kFullRecord)->pasteWith, PasteKeys::automatic);
    // The text is inserted at the index of the closing brace. An unknown value like "ctrlQ" then
    // becomes automatic instead of rejecting the record.
    const std::string unknown =
        std::string(kFullRecord)
            .insert(std::string(kFullRecord).size() - 1, R"(,"pasteWith":"ctrlQ")");
    EXPECT_EQ(AppSettings::fromJson(unknown)->pasteWith, PasteKeys::automatic);
    // Each paste option is saved through modifySettings and read back by a fresh store on the same
    // file. rawValue names the failing option.
    for (const PasteKeys keys : kAllPasteKeys) {
        SettingsStore store(defaults);
        store.modifySettings([keys](AppSettings& s) { s.pasteWith = keys; });
        QSettingsUserDefaults reopened(file);
        EXPECT_EQ(SettingsStore(reopened).settings().pasteWith, keys) << rawValue(keys);
    }
}

TEST_F(SettingsStoreTest, SettingsFileIsPrivate) {
    SettingsStore store(defaults);
    // Saving creates the file; only the permission bits of st_mode are compared.
    store.setSettings(store.settings());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    // It stays private when the file already existed with wider permissions.
    ::chmod(file.c_str(), 0644);
    QSettingsUserDefaults reopened(file);
    reopened.setData("x", "y");
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(SettingsStoreTest, LegacyShortcutStaysUntilWritten) {
    defaults.setData(SettingsStore::kKey, kFullRecord);
    SettingsStore store(defaults);
    EXPECT_EQ(store.settings().activationShortcut, "rightCommand");
    // The legacy word stays as stored text but is still resolved to a shortcut value.
    EXPECT_EQ(store.settings().activationShortcutValue(),
              KeyboardShortcut(54, {ShortcutModifier::command}, true));
    store.modifySettings(
        [](AppSettings& s) { s.setActivationShortcutValue(KeyboardShortcut(90, {}, false)); });
    // Setting a new shortcut rewrites the stored text in the "v1:" form. The legacy record's other
    // members, such as locale, carry over.
    EXPECT_TRUE(store.settings().activationShortcut.starts_with("v1:"));
    EXPECT_EQ(store.settings().locale, "de");
}

struct StoredSettingsCase {
    const char* name;
    std::string stored;
    bool loads;
};

class StoredSettingsTest : public SettingsStoreTest,
                           public testing::WithParamInterface<StoredSettingsCase> {};

TEST_P(StoredSettingsTest, LoadsOrFallsBackWithoutWriting) {
    const auto& c = GetParam();
    defaults.setData(SettingsStore::kKey, c.stored);
    SettingsStore store(counting);
    // Loading is detected through apiMode proxy. In every case nothing is written and the stored
    // bytes stay exactly as they were.
    EXPECT_EQ(store.settings().apiMode == APIMode::proxy, c.loads);
    EXPECT_TRUE(counting.writes.empty());
    EXPECT_EQ(defaults.data(SettingsStore::kKey), c.stored);
}

// Erases from the member's quoted name through the next comma. For "userContext" that removes
// "userContext":"U", and leaves the rest of the record as it was.
std::string without(std::string json, const std::string& member) {
    const auto start = json.find("\"" + member + "\"");
    const auto end = json.find(',', start);
    return json.erase(start, end - start + 1);
}

// An unknown shortcut word or extra members still load. A missing member, an unknown apiMode, a
// wrongly typed locale, an array, cut-off JSON, base64-wrapped JSON, a 0xFF byte in place of one
// character, or embedded NULs each fall back to defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSettingsTest,
    testing::Values(
        StoredSettingsCase{"Complete", kFullRecord, true},
        StoredSettingsCase{"ExtraMembersIgnored", std::string(kFullRecord).insert(1, R"("x":{},)"),
                           true},
        StoredSettingsCase{
            "UnknownShortcutWordStillLoads",
            R"({"apiMode":"proxy","activationShortcut":"banana","defaultSystemPrompt":"",)"
            R"("userContext":"","vocabularyHintText":"","locale":""})",
            true},
        StoredSettingsCase{"LacksLocale", without(kFullRecord, "locale") + "", false},
        StoredSettingsCase{"LacksUserContext", without(kFullRecord, "userContext"), false},
        StoredSettingsCase{
            "ApiModeDirect",
            R"({"apiMode":"direct","activationShortcut":"","defaultSystemPrompt":"",)"
            R"("userContext":"","vocabularyHintText":"","locale":""})",
            false},
        StoredSettingsCase{"LocaleNotAString",
                           R"({"apiMode":"proxy","activationShortcut":"","defaultSystemPrompt":"",)"
                           R"("userContext":"","vocabularyHintText":"","locale":7})",
                           false},
        StoredSettingsCase{"Array", "[]", false},
        StoredSettingsCase{"NotJson", "{\"apiMode\":", false},
        StoredSettingsCase{"Base64OfJson", base64::encode(kFullRecord), false},
        StoredSettingsCase{"InvalidUtf8", std::string(kFullRecord).replace(45, 1, "\xff"), false},
        StoredSettingsCase{"NulBytes", std::string("{\0}", 3), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, UnreadableDataIsKeptAsideBeforeTheFirstSave) {
    const std::string damaged = without(kFullRecord, "locale");
    defaults.setData(SettingsStore::kKey, damaged);
    test::RecordingLogger logger;
    // The clock returns the epoch, which gives the aside key the timestamp 1970-01-01T000000.000Z.
    SettingsStore store(defaults, &logger, [] { return std::chrono::system_clock::time_point{}; });
    store.setSettings(store.settings());
    store.setSettings(store.settings());

    const std::string asideKey = "vantry.settings.unreadable-1970-01-01T000000.000Z";
    // There is one aside copy and one log line after two saves, so keeping the bytes aside happens
    // only before the first save.
    EXPECT_EQ(defaults.data(asideKey), damaged);
    ASSERT_EQ(logger.lines().size(), 1U);
    EXPECT_EQ(logger.lines()[0], "Storage: the stored vantry.settings could not be read; its bytes "
                                 "were kept under " +
                                     asideKey + " before saving new data");
    // The main key now holds a record that parses.
    EXPECT_TRUE(AppSettings::fromJson(*defaults.data(SettingsStore::kKey)).has_value());
}

// A value that QSettings reads as something other than bytes, as a hand edit or a cut-off
// write leaves it, is damaged data like any other: kept aside and logged.
struct NotBytesCase {
    // line is raw text put after the key in the conf file; keptBytes is what the aside key must
    // hold. For example, QSettings reads "a, b" as a list, which is kept as "a,b".
    const char* name;
    std::string line;
    std::string keptBytes;
};

class NotBytesTest : public testing::TestWithParam<NotBytesCase> {};

TEST_P(NotBytesTest, IsKeptAsideAndLogged) {
    test::TemporaryDirectory directory;
    // The file is written directly under [General], so QSettings reads the key without the store
    // ever having saved it.
    const auto file =
        directory.write("Vantry.conf", "[General]\nvantry.settings=" + GetParam().line + "\n");
    QSettingsUserDefaults defaults(file);
    test::RecordingLogger logger;
    SettingsStore store(defaults, &logger, [] { return std::chrono::system_clock::time_point{}; });
    // The value is unreadable, so the store starts from defaults.
    EXPECT_EQ(store.settings().apiMode, APIMode::bringYourOwnElevenLabsKey);
    store.setSettings(store.settings());

    const std::string asideKey = "vantry.settings.unreadable-1970-01-01T000000.000Z";
    // A new instance reads from disk, so both keys must actually have been written to the file.
    QSettingsUserDefaults reopened(file);
    EXPECT_EQ(reopened.data(asideKey), GetParam().keptBytes);
    EXPECT_TRUE(AppSettings::fromJson(*reopened.data(SettingsStore::kKey)).has_value());
    ASSERT_EQ(logger.lines().size(), 1U);
    EXPECT_TRUE(logger.lines()[0].starts_with("Storage: the stored vantry.settings could not"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NotBytesTest,
                         testing::Values(NotBytesCase{"PlainString", "plain text", "plain text"},
                                         NotBytesCase{"CommaSplitList", "a, b", "a,b"},
                                         NotBytesCase{"UnclosedByteArray", "@ByteArray(abc",
                                                      "@ByteArray(abc"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HintsCase {
    const char* name;
    std::string text;
    std::vector<std::string> hints;
};

class VocabularyHintsTest : public testing::TestWithParam<HintsCase> {};

// Commas and lone newlines separate hints; surrounding spaces are trimmed, empty hints are
// dropped, and duplicates and case are kept. Semicolons do not separate, and "a\r\nb" stays one
// hint, so a CRLF pair does not split.
TEST_P(VocabularyHintsTest, Splits) {
    AppSettings settings = AppSettings::defaults();
    settings.vocabularyHintText = GetParam().text;
    EXPECT_EQ(settings.vocabularyHints(), GetParam().hints);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VocabularyHintsTest,
    testing::Values(HintsCase{"Mixed", "  Foo, bar\n\nBaz ,, ", {"Foo", "bar", "Baz"}},
                    HintsCase{"DuplicatesKept", "word,word", {"word", "word"}},
                    HintsCase{"SemicolonIsNoSeparator", "a;b", {"a;b"}},
                    HintsCase{"OnlySeparators", " ,\n, \n", {}}, HintsCase{"Empty", "", {}},
                    HintsCase{"CrLfIsOneCharacterNotASeparator", "a\r\nb", {"a\r\nb"}},
                    HintsCase{"CaseKept", "GraphQL\nkubectl", {"GraphQL", "kubectl"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantry
