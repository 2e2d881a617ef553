// The tray menu and the dashboard drawn from a view model with fake services. With
// VANTRY_SCREENSHOT_DIR set, it also saves pictures of both for the documentation.
#include "AppFakes.h"
#include "app/views/ClampedText.h"
#include "app/views/DashboardWindow.h"
#include "app/views/HistoryDateFormat.h"
#include "app/views/SelectableText.h"
#include "app/views/TrayMenu.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidgetAction>

#include <cmath>

namespace vantry {
namespace {

using Lines = std::vector<std::string>;

// Flattens the menu into one string per row so a whole layout compares in one EXPECT_EQ.
// Separators become "---". Widget rows give their label's text, rich-text markup such as
// "<b>Status:</b>" included. Plain actions give their text, with " (disabled)" appended when
// disabled, so enabled state is checked along with wording.
Lines rows(QMenu& menu) {
    Lines result;
    for (QAction* action : menu.actions()) {
        // Hidden actions are skipped, so rows the tray keeps but hides leave no trace in the
        // expected lists.
        if (!action->isVisible()) {
            continue;
        }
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

// Saves the widget's rendering, in the format its file suffix names, only when the screenshot
// directory variable is set. Otherwise nothing is written.
void saveScreenshot(QWidget& widget, const char* name) {
    const char* folder = std::getenv("VANTRY_SCREENSHOT_DIR");
    if (folder) {
        widget.grab().save(QString::fromUtf8(folder) + "/" + name);
    }
}

// Uses several rounds because events posted while one round runs, such as a view update queued by
// a model change, may only be handled in the next round.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

// Counts children with this object name that would be visible if the window were shown.
// isVisibleTo works even for a window never shown, and rows kept hidden are not counted.
int visibleRowsNamed(QWidget& window, const QString& name) {
    int count = 0;
    for (QWidget* child : window.findChildren<QWidget*>(name)) {
        count += child->isVisibleTo(&window) ? 1 : 0;
    }
    return count;
}

// Returns true only when a visible label, push button, ClampedText or SelectableText shows exactly
// this whole text. Partial matches and hidden widgets do not count.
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
    // Our own text widgets carry no meta-object of their own: look them up as widgets.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window)) {
            continue;
        }
        if (auto* clamped = dynamic_cast<ClampedText*>(widget); clamped && clamped->text() == text) {
            return true;
        }
        if (auto* whole = dynamic_cast<SelectableText*>(widget);
            whole && whole->toPlainText() == text) {
            return true;
        }
    }
    return false;
}

// Returns the first visible push button with exactly this text, or nullptr. Several tests call
// through the result unchecked, so they rely on the button being there.
QPushButton* button(QWidget& window, const QString& text) {
    for (QPushButton* candidate : window.findChildren<QPushButton*>()) {
        if (candidate->text() == text && candidate->isVisibleTo(&window)) {
            return candidate;
        }
    }
    return nullptr;
}

// A real click: press and release through the application, which, unlike
// QAbstractButton::click(), moves the focus to a widget that accepts it.
void click(QWidget* target) {
    // Press and release are aimed at the widget's centre in local coordinates, with the matching
    // global position mapped from it.
    const QPointF centre = QRectF(target->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, target->mapToGlobal(centre),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // After the release no button is held, so the buttons argument is Qt::NoButton while the
    // event's button stays Qt::LeftButton.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, target->mapToGlobal(centre),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Both events are sent synchronously, press first, so the button has handled the whole click
    // by the time this returns.
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// WCAG contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // Each channel is linearised and then weighted to give relative luminance. Alpha is not used.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance always goes on top, so argument order does not matter. Black on white
    // gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each test gets a fresh harness created in SetUp, so model state, fakes and stores do not carry
// over between tests.
class ViewsTest : public testing::Test {
protected:
    test::AppHarness app;
    void SetUp() override { app.create(); }
};

TEST_F(ViewsTest, MenuWithoutPermissionOrError) {
    // Permission is set untrusted and re-read before refresh(), so the tray shows the permission
    // explanation and both permission actions.
    app.permission.trusted = false;
    TrayMenu tray(app.viewModel, [] {}, [] {});
    app.viewModel->refreshAccessibilityPermission();
    tray.refresh();
    EXPECT_EQ(rows(tray.menu()),
              (Lines{"<b>Status:</b> Idle", "Hold Right Alt to speak in any app.",
                     "Accessibility permission is required for global hotkey and paste.",
                     "Grant Accessibility Permission", "Refresh Permission Status", "Start Capture",
                     "Stop + Transcribe", "Copy Last Entry to Clipboard (disabled)", "---",
                     "Open Vantry", "Quit"}));
}

TEST_F(ViewsTest, MenuWithErrorShowsItVerbatimWithClearError) {
    // The failing transport plus a press and release of the hotkey produce the error that the menu
    // must show.
    app.direct->fail = true;
    app.direct->requests.clear();
    app.rightOption(true);
    app.rightOption(false);
    // The tray is built after the error. The error row, Clear Error and Retry Last Recording
    // therefore come from the state it reads when built and refreshed.
    TrayMenu tray(app.viewModel, [] {}, [] {});
    tray.refresh();
    EXPECT_EQ(rows(tray.menu()),
              (Lines{"<b>Status:</b> Error", "Hold Right Alt to speak in any app.", "Start Capture",
                     "Stop + Transcribe",
                     "ElevenLabs request failed (500): Unknown upstream error. The recording was "
                     "kept: choose Retry Last Recording to send it again.",
                     "Clear Error", "Retry Last Recording",
                     "Copy Last Entry to Clipboard (disabled)", "---", "Open Vantry", "Quit"}));
    // The popup is opened only so the screenshot grabs a real menu. It is hidden again so no open
    // menu is left behind.
    tray.menu().popup(QPoint(10, 10));
    settle();
    saveScreenshot(tray.menu(), "menu-error.png");
    tray.menu().hide();
}

// refresh() is never called here. The new history entry and the new shortcut reach the tray
// through the model's change notifications, handled in settle().
TEST_F(ViewsTest, MenuFollowsChangesWithoutBeingAsked) {
    TrayMenu tray(app.viewModel, [] {}, [] {});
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

TEST_F(ViewsTest, OpenMenuIsUpdatedInPlaceNeverRebuilt) {
    // Opening the menu re-reads the permission; the change that follows must not take
    // the open menu down (clearing it made Qt drop the pointer grab).
    app.permission.trusted = false;
    app.viewModel->refreshAccessibilityPermission();
    TrayMenu tray(app.viewModel, [] {}, [] {});
    settle();
    // The QAction pointers are kept to prove later that the same actions are still in the menu,
    // not an equal-looking rebuilt set.
    const QList<QAction*> before = tray.menu().actions();
    // Permission turns trusted before the popup, so the re-read on opening finds a change while
    // the menu is open.
    app.permission.trusted = true;
    tray.menu().popup(QPoint(10, 10));
    settle();
    // Starting a recording changes the status row, another update that must land in place.
    app.rightOption(true);
    settle();
    ASSERT_TRUE(tray.menu().isVisible());
    // Pointer equality shows nothing was removed or recreated. The permission rows are only
    // hidden, which rows() then skips.
    EXPECT_EQ(tray.menu().actions(), before);
    EXPECT_EQ(rows(tray.menu()),
              (Lines{"<b>Status:</b> Recording", "Hold Right Alt to speak in any app.",
                     "Start Capture", "Stop + Transcribe",
                     "Copy Last Entry to Clipboard (disabled)", "---", "Open Vantry", "Quit"}));
    tray.menu().hide();
}

TEST_F(ViewsTest, MenuCutsHugeErrorsAndKeepsItsTextsReadable) {
    // The text is 5000 characters plus a suffix, written straight into the model's published
    // error.
    app.viewModel->lastError = std::string(5000, 'x') + " end";
    TrayMenu tray(app.viewModel, [] {}, [] {});
    settle();
    auto* error = tray.menu().findChild<QLabel*>("error");
    ASSERT_NE(error, nullptr);
    // The cut text is exactly kMaximumErrorCharacters long, ellipsis (U+2026) included, so the "
    // end" suffix is gone.
    EXPECT_EQ(error->text().size(), TrayMenu::kMaximumErrorCharacters);
    EXPECT_TRUE(error->text().endsWith(QChar(0x2026)));
    EXPECT_LT(tray.menu().sizeHint().width(), 600);
    EXPECT_LT(tray.menu().sizeHint().height(), 800);

    const QColor background = tray.menu().palette().color(QPalette::Window);
    for (const char* name : {"status", "hotkey-hint", "error"}) {
        auto* row = tray.menu().findChild<QLabel*>(name);
        // Polishing applies the style before the palette is read. Without it the label could still
        // report unstyled colours.
        row->ensurePolished();
        // The status, hotkey hint and error rows must each keep a contrast of at least 4.5 against
        // the menu's window colour.
        EXPECT_GE(contrast(row->palette().color(QPalette::WindowText), background), 4.5) << name;
    }
}

TEST_F(ViewsTest, KeptRecordingsAreRetriedFromTheTrayAndListedOnTheDashboard) {
    TrayMenu tray(
        app.viewModel, [] {}, [] {});
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    settle();
    EXPECT_EQ(visibleRowsNamed(dashboard, "kept-row"), 0);
    EXPECT_FALSE(showsText(dashboard, "Unsent Recordings"));

    // Two failing captures each leave a kept recording. resetError() runs after each one because
    // every failure leaves the error status behind.
    app.direct->fail = true;
    for (int i = 0; i < 2; ++i) {
        app.rightOption(true);
        app.rightOption(false);
        app.viewModel->resetError();
    }
    app.direct->fail = false;
    app.rightOption(true); // recording: no retry now
    settle();
    // While recording, with the error cleared, the fifth row is the retry, offered but disabled.
    EXPECT_EQ(rows(tray.menu())[4], "Retry Last Recording (disabled)");
    ASSERT_EQ(visibleRowsNamed(dashboard, "kept-row"), 2);
    EXPECT_TRUE(showsText(dashboard, "Unsent Recordings"));
    EXPECT_TRUE(showsText(dashboard, "ElevenLabs request failed (500): Unknown upstream error"));
    auto* details = dashboard.findChild<QLabel*>("kept-details");
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->text().endsWith(" · 0:01 · Bring Your Own ElevenLabs Key"))
        << details->text().toStdString();
    // The dashboard's Retry stays disabled while a recording is in progress.
    EXPECT_FALSE(button(dashboard, "Retry")->isEnabled());
    // Releasing the hotkey finishes the third capture, which succeeds and pastes. That paste is
    // the first of the two counted below.
    app.rightOption(false);
    settle();
    saveScreenshot(dashboard, "dashboard-unsent.png");

    // The dashboard's Retry copies (its window has the focus); the tray's pastes.
    const auto newest = app.viewModel->keptRecordings.get().front().id;
    ASSERT_TRUE(button(dashboard, "Retry")->isEnabled());
    button(dashboard, "Retry")->click();
    app.settle();
    settle();
    // The transcript reaches the pasteboard unchanged, leading and trailing blanks included,
    // rather than being pasted.
    EXPECT_EQ(app.pasteboard.texts, Lines{"  hello  "});
    EXPECT_EQ(visibleRowsNamed(dashboard, "kept-row"), 1);
    EXPECT_FALSE(app.kept->find(newest));
    // The tray's retry is found by its action text and triggered, as a menu choice would.
    for (QAction* action : tray.menu().actions()) {
        if (action->text() == "Retry Last Recording") {
            action->trigger();
        }
    }
    app.settle();
    settle();
    EXPECT_EQ(app.paster->pasted.size(), 2U); // the capture above, then the retry
    EXPECT_EQ(visibleRowsNamed(dashboard, "kept-row"), 0);
    // With nothing left to retry, the fifth row is the enabled copy action again.
    EXPECT_EQ(rows(tray.menu())[4], "Copy Last Entry to Clipboard");

    // One more failure leaves a single kept recording. Delete then removes it from the store and
    // the dashboard, hiding the whole Unsent Recordings section.
    app.direct->fail = true;
    app.rightOption(true);
    app.rightOption(false);
    settle();
    button(dashboard, "Delete")->click();
    settle();
    EXPECT_TRUE(app.kept->list().empty());
    EXPECT_EQ(visibleRowsNamed(dashboard, "kept-row"), 0);
    EXPECT_FALSE(showsText(dashboard, "Unsent Recordings"));
}

TEST_F(ViewsTest, ClearErrorIsOfferedWhileTheStatusIsError) {
    // A hotkey update clears the error text but not the error status: the hotkey would
    // rest for good if "Clear Error" went away with the text.
    app.direct->fail = true;
    app.rightOption(true);
    app.rightOption(false);
    // Beginning and cancelling a hotkey update is what empties the error text while the status
    // stays error, as the asserts confirm.
    app.viewModel->beginHotkeyUpdate();
    app.viewModel->cancelHotkeyUpdate();
    ASSERT_EQ(app.viewModel->status.get(), AppStatus::error);
    ASSERT_TRUE(app.viewModel->lastError.get().empty());

    TrayMenu tray(app.viewModel, [] {}, [] {});
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    settle();
    // The tray goes by the status, not the empty text, so Clear Error is still its fifth row.
    EXPECT_EQ(rows(tray.menu())[4], "Clear Error");
    QPushButton* clear = button(dashboard, "Clear Error");
    ASSERT_NE(clear, nullptr);
    clear->click();
    settle();
    // Clearing returns the status to idle and removes the dashboard's Clear Error button.
    EXPECT_EQ(app.viewModel->status.get(), AppStatus::idle);
    EXPECT_EQ(button(dashboard, "Clear Error"), nullptr);
    app.direct->fail = false;
    // With the error status gone, the hotkey starts a recording again.
    app.rightOption(true);
    EXPECT_EQ(app.viewModel->status.get(), AppStatus::recording);
}

TEST(HistoryDateFormatTest, AbbreviatedDateAndShortTimeInTheLocalesWords) {
    // One fixed moment is rendered in four locales. The expected texts show an abbreviated month,
    // hours and minutes without seconds, and each locale's own order and separators.
    const QDateTime when(QDate(2026, 12, 17), QTime(3, 9, 41));
    const std::pair<const char*, QString> table[] = {
        {"en_US", QStringLiteral("Dec 17, 2026 at 3:09 AM")},
        {"de_DE", QStringLiteral("17. Dez. 2026 03:09")},
        {"fr_FR", QStringLiteral("17 d\u00e9c. 2026 03:09")},
        {"C", QStringLiteral("17 Dec 2026 at 03:09")}, // no seconds
    };
    for (const auto& [locale, expected] : table) {
        // Each row's locale name builds a QLocale. The name is streamed with a failing expectation
        // to show which row broke.
        QString shown = historyDateText(when, QLocale(QString::fromLatin1(locale)));
        shown.replace(QChar(0x202F), QLatin1Char(' ')); // CLDR's narrow space before AM
        EXPECT_EQ(shown, expected) << locale;
    }
}


TEST_F(ViewsTest, DashboardWithEmptyHistoryAndHotkeyCapture) {
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    dashboard.setShowPrevious(true);
    // The test expects both empty-state texts, no Clear History button and the Update Hotkey
    // button on a fresh harness.
    EXPECT_TRUE(showsText(dashboard, "No transcriptions yet."));
    EXPECT_TRUE(showsText(dashboard, "No previous entries yet."));
    EXPECT_FALSE(showsText(dashboard, "Clear History"));
    EXPECT_TRUE(showsText(dashboard, "Update Hotkey"));

    // Capturing a hotkey swaps Update Hotkey for Cancel and shows both prompt texts. settle() lets
    // the posted update reach the widgets.
    app.viewModel->beginHotkeyUpdate();
    settle();
    EXPECT_TRUE(showsText(dashboard, "Cancel"));
    EXPECT_FALSE(showsText(dashboard, "Update Hotkey"));
    EXPECT_TRUE(showsText(dashboard, "Press one key or a key combo, for example Ctrl+Alt+D"));
    EXPECT_TRUE(showsText(dashboard, "Press one key or a key combination now..."));
}

TEST_F(ViewsTest, DashboardSaysWhenTheDesktopHidesTheKeys) {
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    const QString note = QStringLiteral("Bind vantry --start and vantry --finish.");
    // The note is shown verbatim and takes the place of the Update Hotkey button.
    dashboard.setHotkeyUnavailable(note);
    settle();
    EXPECT_TRUE(showsText(dashboard, note));
    EXPECT_FALSE(showsText(dashboard, "Update Hotkey"));
}

TEST_F(ViewsTest, DashboardListsThirtyPreviousEntriesAndClears) {
    // Forty entries are added, ten more than the dashboard lists. The newest, "Entry number 40.",
    // must be among the thirty rows shown.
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

    // The tall window is only for the screenshot, so it shows the whole list.
    dashboard.resize(900, 1500);
    dashboard.show();
    settle();
    saveScreenshot(dashboard, "dashboard-history.png");

    // The loop stops at the first Clear History button, so exactly one click is sent.
    for (QPushButton* button : dashboard.findChildren<QPushButton*>()) {
        if (button->text() == "Clear History") {
            button->click();
            break;
        }
    }
    settle();
    EXPECT_TRUE(app.historyStore.items().empty());
    // With the history emptied, the previous list falls back to its empty-state text.
    EXPECT_TRUE(showsText(dashboard, "No previous entries yet."));
}

TEST_F(ViewsTest, DashboardEditsSaveAtOnceAndErrorsShow) {
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    // The mode saves at once: the store holds the proxy mode straight after the click, with no
    // settle() in between.
    for (QPushButton* button : dashboard.findChildren<QPushButton*>()) {
        if (button->text() == "Use Proxy API") {
            button->click();
        }
    }
    EXPECT_EQ(app.settingsStore.settings().apiMode, APIMode::proxy);

    // With the proxy mode chosen and its transport failing, the next capture's error text must
    // show on the dashboard.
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

// Focus only moves inside an active window. The test therefore waits for activation, gives the
// first line edit the focus, and checks that clicking the capture controls leaves it there.
TEST_F(ViewsTest, CaptureControlsNeverTakeTheKeyboardFocus) {
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    dashboard.show();
    dashboard.activateWindow();
    ASSERT_TRUE(test::pumpUntil([&] { return dashboard.isActiveWindow(); }));
    auto* locale = dashboard.findChild<QLineEdit*>();
    locale->setFocus();
    settle();

    click(button(dashboard, "Update Hotkey"));
    settle();
    ASSERT_TRUE(app.viewModel->isCapturingHotkey.get());
    click(button(dashboard, "Cancel"));
    settle();
    ASSERT_FALSE(app.viewModel->isCapturingHotkey.get());
    EXPECT_EQ(QApplication::focusWidget(), locale);
    for (const char* text : {"Update Hotkey", "Start Recording", "Stop + Transcribe"}) {
        // Each capture control is expected to have Qt::NoFocus, so clicking it cannot take the
        // focus from the line edit.
        EXPECT_EQ(button(dashboard, text)->focusPolicy(), Qt::NoFocus) << text;
    }
}

TEST_F(ViewsTest, LongTextsWrapAnywhereAndPreviousRowsStopAtFourLines) {
    // Nine lines are more than the four a previous row may show, so its last shown line must end
    // in an ellipsis.
    std::string manyLines;
    for (int i = 1; i <= 9; ++i) {
        manyLines += "Line " + std::to_string(i) + " of a long dictation.\n";
    }
    app.historyStore.add(manyLines);
    // The link has more than 230 characters with no break opportunity, yet it must still wrap
    // inside the page.
    app.historyStore.add("https://example.org/" + std::string(230, 'a'));
    app.settle();
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    dashboard.setShowPrevious(true);
    dashboard.resize(900, 760);
    dashboard.show();
    settle();

    // The unbroken link wraps inside the page: nothing is pushed off the window.
    auto* scroll = dashboard.findChild<QScrollArea*>("page-scroll");
    // The page widget is no wider than the scroll area's viewport, so nothing needs horizontal
    // scrolling.
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    EXPECT_LE(dashboard.minimumSizeHint().width(), 900);
    QPushButton* stop = button(dashboard, "Stop + Transcribe");
    // The right edge of Stop + Transcribe stays within the window's width.
    EXPECT_LE(stop->mapTo(&dashboard, stop->rect().bottomRight()).x(), dashboard.width());

    // findChild returns the first match. The test expects it to be the nine-line entry.
    auto* previous = dynamic_cast<ClampedText*>(dashboard.findChild<QWidget*>("previous-text"));
    ASSERT_NE(previous, nullptr);
    // lines() at the widget's own width gives the lines as drawn: exactly four, starting with the
    // first dictated line.
    const QStringList lines = previous->lines(previous->width());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.front(), "Line 1 of a long dictation.");
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();
    // The widget's height is exactly four line spacings, so the clamp holds in the layout as well
    // as in the text.
    EXPECT_EQ(previous->height(), 4 * previous->fontMetrics().lineSpacing());
    saveScreenshot(dashboard, "dashboard-long-text.png");
}

TEST_F(ViewsTest, ScrollBarIsVisibleAndClearingHistoryKeepsThePlace) {
    for (int i = 1; i <= 40; ++i) {
        app.historyStore.add("Entry number " + std::to_string(i) + ".");
    }
    app.settle();
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    dashboard.setShowPrevious(true);
    dashboard.resize(900, 760);
    dashboard.show();
    dashboard.activateWindow();
    ASSERT_TRUE(test::pumpUntil([&] { return dashboard.isActiveWindow(); }));
    settle();

    // The handle stands out from the page behind it.
    QScrollBar* bar = dashboard.findChild<QScrollArea*>("page-scroll")->verticalScrollBar();
    // The bar is rendered to an image and its pixels with qGray below 200 are counted. More than
    // 50 means something clearly darker than a near-white page is drawn.
    const QImage picture = bar->grab().toImage();
    int darkPixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            darkPixels += qGray(picture.pixel(x, y)) < 200 ? 1 : 0;
        }
    }
    EXPECT_GT(darkPixels, 50);

    QPushButton* clear = button(dashboard, "Clear History");
    ASSERT_NE(clear, nullptr);
    // The page starts at the top, so any later non-zero value can only come from the clear.
    ASSERT_EQ(bar->value(), 0);
    // A real click, so the focus change a user's click would bring is part of the test.
    click(clear);
    settle();
    EXPECT_TRUE(app.historyStore.items().empty());
    EXPECT_EQ(bar->value(), 0) << "the page jumped";
}

TEST_F(ViewsTest, DashboardShowsEndpointsAndStorageProblems) {
    DashboardWindow dashboard(app.viewModel, QUrl("https://vantry.app"));
    // Each endpoint is a name, a URL and its source. The dashboard joins them one per line as
    // "name: URL (source)".
    dashboard.setEndpoints({{"ElevenLabs API", "https://api.elevenlabs.io", "built-in default"},
                            {"Transcription proxy", "https://proxy.example/t", "./.env"}});
    EXPECT_TRUE(showsText(dashboard, "ElevenLabs API: https://api.elevenlabs.io (built-in "
                                     "default)\nTranscription proxy: https://proxy.example/t "
                                     "(./.env)"));

    // A local observable object with one published string lets the test drive the dashboard's
    // watch directly.
    struct Storage : ObservableObject {
        Published<std::string> problem{*this, {}};
    } storage;
    dashboard.watchStorageProblem(storage.problem);
    const QString text = "Storage: could not save the settings; the previous file was kept.";
    EXPECT_FALSE(showsText(dashboard, text));
    // The text shows and hides with no settle() in between, so the dashboard reacts to the
    // published value synchronously. An empty string hides it.
    storage.problem = text.toStdString();
    EXPECT_TRUE(showsText(dashboard, text));
    storage.problem = std::string();
    EXPECT_FALSE(showsText(dashboard, text));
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
    // setCurrentIndex does not emit activated, which Qt emits only for user choices, so the test
    // emits it itself. The choice is saved to the settings at once.
    pasteWith->setCurrentIndex(3);
    emit pasteWith->activated(3);
    EXPECT_EQ(app.settingsStore.settings().pasteWith, PasteKeys::shiftInsert);
    // In the other direction, a settings change made elsewhere reaches the combo box after
    // settle().
    app.settingsStore.modifySettings([](AppSettings& s) { s.pasteWith = PasteKeys::controlV; });
    settle();
    EXPECT_EQ(pasteWith->currentText(), "Ctrl+V");
}

TEST_F(ViewsTest, TrayTellsOfAPressIgnoredWhileTranscribing) {
    TrayMenu tray(app.viewModel, [] {}, [] {});
    // The tooltip is the plain app name while no notice is pending.
    EXPECT_EQ(tray.trayIcon().toolTip(), "Vantry");
    app.rightOption(true);
    // A flags-changed event for key code 61 with a flags value of 0. Once the main-thread queue
    // runs, the status is transcribing.
    app.keyEvents.send({KeyEvent::Type::flagsChanged, 61, 0, false});
    app.mainThread.runAll(); // transcribing; the worker has not run yet
    app.rightOption(true);   // ignored
    // The ignored press is reported in the tooltip instead of starting a recording.
    EXPECT_EQ(tray.trayIcon().toolTip(),
              "Vantry: still transcribing, the hotkey press was ignored");
    // It goes back by itself.
    EXPECT_TRUE(test::pumpUntil([&] { return tray.trayIcon().toolTip() == "Vantry"; }));
}

} // namespace
} // namespace vantry
