// The dashboard's set-up controls against real files in a temporary configuration folder.
#include "app/views/SetupSection.h"

#include "app/views/ApiKeyField.h"
#include "infra/secrets/SecretStore.h"
#include "support/EventLoop.h"
#include "support/NamedCase.h"
#include "support/Processes.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace vantry {
namespace {

using test::PrintTo;

// Reads the whole file into a string. A file that cannot be opened gives an empty string.
std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program path and the Exec value expected for it in the entry.
struct AutostartCase {
    const char* name;
    std::string program;
    std::string execLine;
};

class StartAtLoginTest : public testing::TestWithParam<AutostartCase> {
protected:
    test::TemporaryDirectory config;
    // The entry lives in the temporary folder, so the user's real autostart folder is never
    // touched.
    std::filesystem::path entry() const { return config / "autostart" / "vantry.desktop"; }
};

TEST_P(StartAtLoginTest, SwitchWritesAValidEntryAndRemovesIt) {
    const auto& row = GetParam();
    SetupSection section(AutostartEntry(entry(), row.program));
    auto* startAtLogin = section.findChild<QCheckBox*>(QStringLiteral("start-at-login"));
    ASSERT_NE(startAtLogin, nullptr);
    EXPECT_FALSE(startAtLogin->isChecked());

    // Switching on writes the entry and checks the box.
    startAtLogin->click();
    ASSERT_TRUE(std::filesystem::exists(entry()));
    EXPECT_TRUE(startAtLogin->isChecked());
    // The newlines on both sides make the Exec value match a whole line, not part of one.
    EXPECT_NE(contentsOf(entry()).find("\nExec=" + row.execLine + "\n"), std::string::npos)
        << contentsOf(entry());
    // desktop-file-validate prints nothing for a valid file. 2>&1 makes its complaints part of the
    // output that is compared with "".
    EXPECT_EQ(test::commandOutput("desktop-file-validate '" + entry().string() + "' 2>&1"), "");
    // A new dashboard reads the state from the file.
    EXPECT_TRUE(SetupSection(AutostartEntry(entry(), row.program))
                    .findChild<QCheckBox*>(QStringLiteral("start-at-login"))
                    ->isChecked());

    startAtLogin->click();
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(startAtLogin->isChecked());
}

// A path with a space or quote is put in double quotes, with the inner quote escaped by a
// backslash. "$" is escaped and "%" is doubled. A plain path stays unquoted.
INSTANTIATE_TEST_SUITE_P(
    Programs, StartAtLoginTest,
    testing::Values(AutostartCase{"InstalledProgram", "/usr/bin/vantry", "/usr/bin/vantry"},
                    AutostartCase{"PathWithSpaceAndQuote", "/opt/My Apps/va\"ntry",
                                  "\"/opt/My Apps/va\\\"ntry\""},
                    AutostartCase{"PathWithDollarAndPercent", "/home/u/$bin/50%/vantry",
                                  "\"/home/u/\\$bin/50%%/vantry\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartAtLoginFailureTest, UnwritableFolderIsReportedAndTheSwitchStaysOff) {
    test::TemporaryDirectory config;
    // A plain file named autostart stops the folder from being made, so writing the entry fails.
    config.write("autostart", "a file where the folder should be");
    SetupSection section(
        AutostartEntry(config / "autostart" / "vantry.desktop", "/usr/bin/vantry"));
    auto* startAtLogin = section.findChild<QCheckBox*>(QStringLiteral("start-at-login"));
    auto* message = section.findChild<QLabel*>(QStringLiteral("start-at-login-message"));
    startAtLogin->click();
    EXPECT_FALSE(startAtLogin->isChecked());
    EXPECT_NE(message->text().toStdString().find("Unable to write"), std::string::npos);
    EXPECT_FALSE(message->isHidden());
}

// A keyring the tests control: answers later on the event loop, like the real one, and can
// be made to fail as a desktop without a Secret Service does.
class ScriptedSecretStore final : public SecretStore {
public:
    std::map<std::string, std::string> secrets;
    std::string failure; // when set, every call fails with it

    // A secret is given only when the call succeeds and the name is stored. Otherwise the outcome
    // has no secret.
    void read(const std::string& name, Done done) override {
        Outcome outcome = answer();
        if (outcome.succeeded && secrets.count(name)) {
            outcome.secret = secrets[name];
        }
        // Replies come only from the event loop, never inside the call, so the tests must pump the
        // loop to see them.
        later(std::move(done), outcome);
    }
    void write(const std::string& name, const std::string& secret, Done done) override {
        const Outcome outcome = answer();
        if (outcome.succeeded) {
            secrets[name] = secret;
        }
        later(std::move(done), outcome);
    }
    void remove(const std::string& name, Done done) override {
        const Outcome outcome = answer();
        if (outcome.succeeded) {
            secrets.erase(name);
        }
        later(std::move(done), outcome);
    }

private:
    Outcome answer() const {
        return failure.empty() ? Outcome::success() : Outcome::failed(failure);
    }
    static void later(Done done, Outcome outcome) {
        // done is moved into the timer's lambda, which owns it until the reply runs.
        QTimer::singleShot(0, [done = std::move(done), outcome] { done(outcome); });
    }
};

class ApiKeyFieldTest : public testing::Test {
protected:
    ScriptedSecretStore store;

    // Each part of the field is found by the field's name with "-" and the suffix added.
    template <typename T> T* part(QWidget& field, const char* suffix) {
        return field.findChild<T*>(QStringLiteral("elevenlabs-api-key-") + QLatin1String(suffix));
    }
    std::unique_ptr<ApiKeyField> field(std::shared_ptr<StoredApiKey> key) {
        return std::make_unique<ApiKeyField>(QStringLiteral("ElevenLabs API key"),
                                             QStringLiteral("elevenlabs-api-key"),
                                             QStringLiteral("ELEVENLABS_API_KEY"), std::move(key));
    }
    std::string message(QWidget& field) {
        return part<QLabel>(field, "message")->text().toStdString();
    }
};

TEST_F(ApiKeyFieldTest, SavesAMaskedKeyToTheKeyringAndRemovesIt) {
    // No configured key and an empty source, so the field edits the keyring's key.
    const auto key = std::make_shared<StoredApiKey>(std::nullopt, "", store, "elevenlabs-api-key");
    auto view = field(key);
    auto* input = part<QLineEdit>(*view, "input");
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(input->isReadOnly());

    // The spaces are trimmed: the keyring gets "sk-new", and the input is emptied after saving.
    input->setText(QStringLiteral("  sk-new  "));
    part<QPushButton>(*view, "save")->click();
    // The store answers later, so the event loop is pumped until the message appears.
    ASSERT_TRUE(test::pumpUntil([&] { return !message(*view).empty(); }));
    EXPECT_EQ(message(*view), "Saved in the keyring.");
    EXPECT_EQ(store.secrets["elevenlabs-api-key"], "sk-new");
    EXPECT_EQ(key->apiKey(), "sk-new");
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_TRUE(part<QPushButton>(*view, "remove")->isEnabled());

    // With VANTRY_SCREENSHOT_DIR set, the saved state is pictured for the documentation.
    if (const char* folder = std::getenv("VANTRY_SCREENSHOT_DIR")) {
        view->setCheck([](auto) {});
        // 560 pixels wide at the height the field prefers.
        view->resize(560, view->sizeHint().height());
        view->grab().save(QString::fromUtf8(folder) + QStringLiteral("/api-key-field.png"));
    }

    part<QPushButton>(*view, "remove")->click();
    ASSERT_TRUE(test::pumpUntil([&] { return message(*view) == "Removed from the keyring."; }));
    EXPECT_TRUE(store.secrets.empty());
    EXPECT_EQ(key->apiKey(), std::nullopt);
}

TEST_F(ApiKeyFieldTest, ConfiguredKeyMakesTheFieldReadOnlyAndSaysWhereItComesFrom) {
    // The keyring holds a key, but the configured "env-key" is the one apiKey returns. The field
    // becomes read-only and the save button is hidden.
    store.secrets["elevenlabs-api-key"] = "ring-key";
    const auto key = std::make_shared<StoredApiKey>(
        "env-key", "the environment (ELEVENLABS_API_KEY)", store, "elevenlabs-api-key");
    auto view = field(key);
    auto* input = part<QLineEdit>(*view, "input");
    EXPECT_TRUE(input->isReadOnly());
    EXPECT_EQ(input->placeholderText().toStdString(),
              "Set in the environment (ELEVENLABS_API_KEY)");
    EXPECT_TRUE(part<QPushButton>(*view, "save")->isHidden());
    EXPECT_EQ(key->apiKey(), "env-key");
}

TEST_F(ApiKeyFieldTest, MissingKeyringIsExplainedAndNothingIsKept) {
    // Every store call fails. The message appears with no click, so building the field already
    // asks the store.
    store.failure = "No Secret Service is running";
    const auto key = std::make_shared<StoredApiKey>(std::nullopt, "", store, "elevenlabs-api-key");
    auto view = field(key);
    ASSERT_TRUE(test::pumpUntil([&] { return !message(*view).empty(); }));
    EXPECT_EQ(message(*view), "The keyring is not available (No Secret Service is running). Set "
                              "ELEVENLABS_API_KEY in the environment or an env file instead.");

    part<QLineEdit>(*view, "input")->setText(QStringLiteral("sk-new"));
    part<QPushButton>(*view, "save")->click();
    // The save button is visible and enabled again once the failed write has answered.
    ASSERT_TRUE(test::pumpUntil([&] {
        return !part<QPushButton>(*view, "save")->isHidden() &&
               part<QPushButton>(*view, "save")->isEnabled();
    }));
    EXPECT_NE(message(*view).find("not available"), std::string::npos);
    // A failed write leaves no key behind.
    EXPECT_EQ(key->apiKey(), std::nullopt);
}

} // namespace
} // namespace vantry
