// The tray menu and the dashboard drawn from a view model with fake services. With
// VANTRY_SCREENSHOT_DIR set, it also saves pictures of both for the documentation.
#include "AppFakes.h"
#include "app/views/DashboardWindow.h"
#include "app/views/TrayMenu.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidgetAction>

namespace vantry {
namespace {

using Lines = std::vector<std::string>;

Lines rows(QMenu& menu) {
    Lines result;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            result.push_back("---");
        } else if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
            result.push_back(
                qobject_cast<QLabel*>(widgetAction->defaultWidget())->text().toStdString());
        } else {
            result.push_back(action->text().toStdString() +
                             (action->isEnabled() ? "" : " (disabled)"));
        }
    }
    return result;
}

void saveScreenshot(QWidget& widget, const char* name) {
    const char* folder = std::getenv("VANTRY_SCREENSHOT_DIR");
    if (folder) {
        widget.grab().save(QString::fromUtf8(folder) + "/" + name);
    }
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

class ViewsTest : public testing::Test {
protected:
    test::AppHarness app;
    void SetUp() override { app.create(); }
};

TEST_F(ViewsTest, MenuWithoutPermissionOrError) {
    app.permission.trusted = false;
    TrayMenu tray(app.viewModel, [] {});
    app.viewModel->refreshAccessibilityPermission();
    tray.rebuild();
    EXPECT_EQ(rows(tray.menu()),
              (Lines{"<b>Status:</b> Idle", "Hold Right Option to speak in any app.",
                     "Accessibility permission is required for global hotkey and paste.",
                     "Grant Accessibility Permission", "Refresh Permission Status", "Start Capture",
                     "Stop + Transcribe", "Copy Last Entry to Clipboard (disabled)", "---",
                     "Open Vantry", "Quit"}));
}

TEST_F(ViewsTest, MenuWithErrorShowsItVerbatimWithClearError) {
    app.direct->fail = true;
    app.direct->requests.clear();
    app.rightOption(true);
    app.rightOption(false);
    TrayMenu tray(app.viewModel, [] {});
    tray.rebuild();
    EXPECT_EQ(rows(tray.menu()),
              (Lines{"<b>Status:</b> Error", "Hold Right Option to speak in any app.",
                     "Start Capture", "Stop + Transcribe",
                     "ElevenLabs request failed (500): Unknown upstream error", "Clear Error",
                     "Copy Last Entry to Clipboard (disabled)", "---", "Open Vantry", "Quit"}));
    tray.menu().popup(QPoint(10, 10));
    settle();
    saveScreenshot(tray.menu(), "menu-error.png");
    tray.menu().hide();
}

TEST_F(ViewsTest, MenuFollowsChangesWithoutBeingAsked) {
    TrayMenu tray(app.viewModel, [] {});
    app.historyStore.add("Dictated earlier.");
    app.settingsStore.modifySettings(
        [](AppSettings& s) { s.setActivationShortcutValue(KeyboardShortcut(79, {}, false)); });
    settle();
    const Lines shown = rows(tray.menu());
    EXPECT_EQ(shown[1], "Hold F18 to speak in any app.");
    EXPECT_EQ(shown[4], "Copy Last Entry to Clipboard");
    tray.menu().popup(QPoint(10, 10));
    settle();
    saveScreenshot(tray.menu(), "menu.png");
    tray.menu().hide();
}

int visibleRowsNamed(QWidget& window, const QString& name) {
    int count = 0;
    for (QWidget* child : window.findChildren<QWidget*>(name)) {
        count += child->isVisibleTo(&window) ? 1 : 0;
    }
    return count;
}

bool showsText(QWidget& window, const QString& text) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(&window)) {
            return true;
        }
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisibleTo(&window)) {
            return true;
        }
    }
    return false;
}

TEST_F(ViewsTest, DashboardWithEmptyHistoryAndHotkeyCapture) {
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    dashboard.setShowPrevious(true);
    EXPECT_TRUE(showsText(dashboard, "No transcriptions yet."));
    EXPECT_TRUE(showsText(dashboard, "No previous entries yet."));
    EXPECT_FALSE(showsText(dashboard, "Clear History"));
    EXPECT_TRUE(showsText(dashboard, "Update Hotkey"));

    app.viewModel->beginHotkeyUpdate();
    settle();
    EXPECT_TRUE(showsText(dashboard, "Cancel"));
    EXPECT_FALSE(showsText(dashboard, "Update Hotkey"));
    EXPECT_TRUE(showsText(dashboard, "Press one key or a key combo, for example \u2318 + ,"));
    EXPECT_TRUE(showsText(dashboard, "Press one key or a key combination now..."));
}

TEST_F(ViewsTest, DashboardListsThirtyPreviousEntriesAndClears) {
    for (int i = 1; i <= 40; ++i) {
        app.historyStore.add("Entry number " + std::to_string(i) + ".");
    }
    app.settle();
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    dashboard.setShowPrevious(true);
    settle();
    EXPECT_EQ(visibleRowsNamed(dashboard, "previous-row"), 30);
    EXPECT_TRUE(showsText(dashboard, "Entry number 40."));
    EXPECT_TRUE(showsText(dashboard, "Hide Previous"));

    dashboard.resize(900, 1500);
    dashboard.show();
    settle();
    saveScreenshot(dashboard, "dashboard-history.png");

    for (QPushButton* button : dashboard.findChildren<QPushButton*>()) {
        if (button->text() == "Clear History") {
            button->click();
            break;
        }
    }
    settle();
    EXPECT_TRUE(app.historyStore.items().empty());
    EXPECT_TRUE(showsText(dashboard, "No previous entries yet."));
}

TEST_F(ViewsTest, DashboardEditsSaveAtOnceAndErrorsShow) {
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    for (QPushButton* button : dashboard.findChildren<QPushButton*>()) {
        if (button->text() == "Use Proxy API") {
            button->click();
        }
    }
    EXPECT_EQ(app.settingsStore.settings().apiMode, APIMode::proxy);

    app.proxy->fail = true;
    app.rightOption(true);
    app.rightOption(false);
    settle();
    EXPECT_TRUE(showsText(dashboard, "ElevenLabs request failed (500): Unknown upstream error"));
    dashboard.resize(900, 1300);
    dashboard.show();
    settle();
    saveScreenshot(dashboard, "dashboard-error.png");
}

TEST_F(ViewsTest, DashboardChoosesThePasteKeystroke) {
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    auto* pasteWith = dashboard.findChild<QComboBox*>("paste-with");
    ASSERT_NE(pasteWith, nullptr);
    EXPECT_EQ(pasteWith->currentText(), "Automatic");
    QStringList items;
    for (int i = 0; i < pasteWith->count(); ++i) {
        items << pasteWith->itemText(i);
    }
    EXPECT_EQ(items, (QStringList{"Automatic", "Ctrl+V", "Ctrl+Shift+V", "Shift+Insert"}));
    pasteWith->setCurrentIndex(3);
    emit pasteWith->activated(3);
    EXPECT_EQ(app.settingsStore.settings().pasteWith, PasteKeys::shiftInsert);
    app.settingsStore.modifySettings([](AppSettings& s) { s.pasteWith = PasteKeys::controlV; });
    settle();
    EXPECT_EQ(pasteWith->currentText(), "Ctrl+V");
}

TEST_F(ViewsTest, TrayTellsOfAPressIgnoredWhileTranscribing) {
    TrayMenu tray(app.viewModel, [] {});
    EXPECT_EQ(tray.trayIcon().toolTip(), "Vantry");
    app.rightOption(true);
    app.keyEvents.send({KeyEvent::Type::flagsChanged, 61, 0, false});
    app.mainThread.runAll(); // transcribing; the worker has not run yet
    app.rightOption(true);   // ignored
    EXPECT_EQ(tray.trayIcon().toolTip(),
              "Vantry: still transcribing, the hotkey press was ignored");
    // It goes back by itself.
    EXPECT_TRUE(test::pumpUntil([&] { return tray.trayIcon().toolTip() == "Vantry"; }));
}

} // namespace
} // namespace vantry
