/*
 * Builds the tray icon and its context menu, and keeps both in step with the view model. Inert
 * label rows (status, hotkey hint, permission warning, error) sit among entries that call
 * view-model methods. refresh rewrites the rows and shows, hides or enables entries from the
 * current state. Changes are announced before they land, so scheduleRefresh defers refresh to the
 * event loop and merges repeated notices into one call. After an ignored hotkey press, a timer
 * holds an orange waveform icon for 1.5 s and then restores the status icon.
 */
#include "TrayMenu.h"

#include "Icons.h"

#include <QCursor>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QWidgetAction>

namespace vantry {
namespace {

// Where the style starts an entry's text: inert rows start theirs there too, so that all
// texts of the menu line up (frame, icon column, margin).
int entryTextIndent(const QMenu& menu) {
    // The icon column is the small icon size plus 4, but never under 20. With a 16-pixel icon it
    // is 20, so the indent is 2 + 20 + 3 = 25.
    const int iconColumn =
        std::max(menu.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &menu) + 4, 20);
    return 2 + iconColumn + 3;
}

// A secondary text colour that keeps a contrast of at least 4.5:1 on the menu: the text
// colour blended a third of the way towards the background.
QColor secondaryTextColor(const QMenu& menu) {
    const QColor text = menu.palette().color(QPalette::WindowText);
    const QColor background = menu.palette().color(QPalette::Window);
    // Integer blend, 30% of the way. A channel going from 0 towards 255 gives 0 + 255*30/100 = 76.
    auto blend = [](int from, int to) { return from + (to - from) * 30 / 100; };
    return QColor(blend(text.red(), background.red()), blend(text.green(), background.green()),
                  blend(text.blue(), background.blue()));
}

} // namespace

QString statusSymbol(AppStatus status) {
    switch (status) {
    case AppStatus::idle:
        return QStringLiteral("mic");
    case AppStatus::recording:
        return QStringLiteral("mic.fill");
    case AppStatus::transcribing:
        return QStringLiteral("waveform");
    case AppStatus::error:
        return QStringLiteral("exclamationmark.triangle");
    }
    // Reached only for a value outside the listed enumerators; it falls back to the idle symbol.
    return QStringLiteral("mic");
}

QString elide(const QString& text, int maximum) {
    if (text.size() <= maximum) {
        return text;
    }
    // Keeps maximum - 1 UTF-16 units to leave room for the ellipsis. Text of 10 units with maximum
    // 5 gives 4 units plus the ellipsis, 5 in all. If the cut ends on a high surrogate, that unit
    // goes too.
    qsizetype cut = maximum - 1;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut; // never split a character in two
    }
    return text.left(cut) + QChar(0x2026);
}

TrayMenu::TrayMenu(std::shared_ptr<AppViewModel> viewModel, std::function<void()> openDashboard,
                   std::function<void()> quit)
    : m_viewModel(std::move(viewModel))
    , m_openDashboard(std::move(openDashboard)) {
    m_menu.setObjectName(QStringLiteral("tray-menu"));
    m_menu.setWindowTitle(QStringLiteral("Vantry menu"));
    m_trayIcon.setToolTip(QStringLiteral("Vantry"));
    m_trayIcon.setContextMenu(&m_menu);

    // Only the status row is rich text, so refresh can bold its prefix; the other rows show plain
    // text.
    m_status = addLabel(QStringLiteral("status"), true);
    m_hotkeyHint = addLabel(QStringLiteral("hotkey-hint"), false);
    m_permissionWarning = addLabel(QStringLiteral("permission-warning"), false);
    m_grantPermission = addButton(QStringLiteral("Grant Accessibility Permission"),
                                  [this] { m_viewModel->requestAccessibilityPermissionPrompt(); });
    m_refreshPermission = addButton(QStringLiteral("Refresh Permission Status"),
                                    [this] { m_viewModel->refreshAccessibilityPermission(); });
    addButton(QStringLiteral("Start Capture"), [this] { m_viewModel->startCapture(); });
    addButton(QStringLiteral("Stop + Transcribe"), [this] { m_viewModel->finishCapture(); });
    m_error = addLabel(QStringLiteral("error"), false);
    m_clearError = addButton(QStringLiteral("Clear Error"), [this] { m_viewModel->resetError(); });
    m_retryLast = addButton(QStringLiteral("Retry Last Recording"),
                            [this] { m_viewModel->retryLastRecording(); });
    m_copyLatest = addButton(QStringLiteral("Copy Last Entry to Clipboard"),
                             [this] { m_viewModel->copyLatestToClipboard(); });
    m_copyLatest->setIcon(symbolIcon(QStringLiteral("doc.on.doc")));
    m_menu.addSeparator();
    addButton(QStringLiteral("Open Vantry"), [this] { m_openDashboard(); });
    addButton(QStringLiteral("Quit"), std::move(quit));

    // Computed once here, so these rows keep the indent and colours of the style and palette at
    // construction.
    const QString indent = QString::number(entryTextIndent(m_menu));
    const QString secondary = secondaryTextColor(m_menu).name();
    auto style = [&](QWidgetAction* row, const QString& colour) {
        static_cast<QLabel*>(row->defaultWidget())
            ->setStyleSheet(QStringLiteral("QLabel { padding: 4px 14px 4px %1px; color: %2; }")
                                .arg(indent, colour));
    };
    style(m_status, m_menu.palette().color(QPalette::WindowText).name());
    style(m_hotkeyHint, secondary);
    style(m_permissionWarning, QStringLiteral("#b35900")); // orange, 4.9:1 on white
    style(m_error, QStringLiteral("#c00014"));             // red, 6.4:1 on white

    // Opening the menu shows a permission granted meanwhile. The rows are updated in
    // place, so this never takes the menu down while it opens.
    connect(&m_menu, &QMenu::aboutToShow, this, [this] {
        // Called directly rather than scheduled, so the rows are current before the menu appears.
        m_viewModel->refreshAccessibilityPermission();
        refresh();
    });
    // A left click opens the same menu as a right click.
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The visibility check keeps a click made while the menu is open from popping it
                // up again.
                if (reason == QSystemTrayIcon::Trigger && !m_menu.isVisible()) {
                    m_menu.popup(QCursor::pos());
                }
            });
    m_viewModel->status.stream()
        .sink([this](const AppStatus& status) {
            // While the ignored-press feedback runs, status changes leave the icon alone; the
            // timeout then sets it from the status of that moment.
            if (!m_ignoredPressFeedback.isActive()) {
                m_trayIcon.setIcon(symbolIcon(statusSymbol(status)));
            }
        })
        .store(m_subscriptions);
    m_ignoredPressFeedback.setSingleShot(true);
    m_ignoredPressFeedback.setInterval(1500);
    connect(&m_ignoredPressFeedback, &QTimer::timeout, this, [this] {
        m_trayIcon.setIcon(symbolIcon(statusSymbol(m_viewModel->status.get())));
        m_trayIcon.setToolTip(QStringLiteral("Vantry"));
    });
    m_viewModel->ignoredPressCount.stream()
        .sink([this, seen = m_viewModel->ignoredPressCount.get()](const int& count) mutable {
            if (count != seen) {
                seen = count;
                showIgnoredPress();
            }
        })
        .store(m_subscriptions);
    // Both the view model and its settings store can change what the rows show, so a notice from
    // either schedules a refresh.
    m_subscriptions.push_back(m_viewModel->onObjectWillChange([this] { scheduleRefresh(); }));
    m_subscriptions.push_back(
        m_viewModel->settingsStore().onObjectWillChange([this] { scheduleRefresh(); }));
    // Fills the rows before the menu is first shown.
    refresh();
}

void TrayMenu::showIgnoredPress() {
    m_trayIcon.setIcon(symbolIcon(QStringLiteral("waveform"), QColor(214, 120, 0)));
    m_trayIcon.setToolTip(
        QStringLiteral("Vantry: still transcribing, the hotkey press was ignored"));
    // Restarting the single-shot timer makes repeated ignored presses keep the feedback until 1.5
    // s after the last one.
    m_ignoredPressFeedback.start();
}

bool TrayMenu::isSystemTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayMenu::show() {
    m_trayIcon.show();
}

void TrayMenu::scheduleRefresh() {
    // Observers hear of a change before it happens: read the new state once it has.
    if (m_refreshScheduled) {
        return;
    }
    m_refreshScheduled = true;
    // A zero-delay timer runs after the current event is handled, by which time the announced
    // change has been applied. The flag is cleared in refresh.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

QWidgetAction* TrayMenu::addLabel(const QString& objectName, bool richText) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(richText ? Qt::RichText : Qt::PlainText);
    label->setWordWrap(true);
    // A fixed width makes word wrap break long texts instead of widening the menu.
    label->setFixedWidth(320);
    auto* action = new QWidgetAction(&m_menu);
    action->setObjectName(objectName);
    action->setDefaultWidget(label);
    // Disabled, so the row cannot be triggered like a menu entry.
    action->setEnabled(false);
    m_menu.addAction(action);
    return action;
}

QAction* TrayMenu::addButton(const QString& text, std::function<void()> action) {
    QAction* item = m_menu.addAction(text);
    // Connected with this as context, so the connection ends when the menu object is destroyed.
    connect(item, &QAction::triggered, this, std::move(action));
    return item;
}

void TrayMenu::refresh() {
    m_refreshScheduled = false;
    const AppViewModel& vm = *m_viewModel;
    // The action's text mirrors its label's: changing it tells an open menu to lay itself
    // out again, and gives the row a name for accessibility.
    auto setRow = [](QWidgetAction* row, const QString& text, const QString& plain) {
        auto* label = static_cast<QLabel*>(row->defaultWidget());
        // Only a real change touches the row, so repeated notices do not make an open menu lay
        // itself out again.
        if (label->text() != text) {
            label->setText(text);
            row->setText(plain);
        }
    };
    const QString statusLabel = QString::fromUtf8(label(vm.status.get()).data());
    // The status label is HTML-escaped for the rich-text row and kept raw for the action's plain
    // name.
    setRow(m_status, QStringLiteral("<b>Status:</b> %1").arg(statusLabel.toHtmlEscaped()),
           QStringLiteral("Status: %1").arg(statusLabel));
    const QString hint = QStringLiteral("Hold %1 to speak in any app.")
                             .arg(QString::fromStdString(vm.hotkeyLabel()));
    setRow(m_hotkeyHint, hint, hint);

    const bool permitted = vm.hasAccessibilityPermission.get();
    const QString warning =
        QStringLiteral("Accessibility permission is required for global hotkey and paste.");
    setRow(m_permissionWarning, warning, warning);
    // The warning and both permission entries show only while the permission is missing.
    m_permissionWarning->setVisible(!permitted);
    m_grantPermission->setVisible(!permitted);
    m_refreshPermission->setVisible(!permitted);

    const QString error =
        elide(QString::fromStdString(vm.lastError.get()), kMaximumErrorCharacters);
    setRow(m_error, error, error);
    m_error->setVisible(!error.isEmpty());
    m_clearError->setVisible(vm.canClearError());
    // Offered while a recording is kept; usable once no capture or retry is under way.
    m_retryLast->setVisible(!vm.keptRecordings.get().empty());
    m_retryLast->setEnabled(vm.canRetry());

    m_copyLatest->setEnabled(!vm.historyItems.get().empty());
}

} // namespace vantry
