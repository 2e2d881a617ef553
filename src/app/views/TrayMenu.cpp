#include "TrayMenu.h"

#include "Icons.h"

#include <QCoreApplication>
#include <QCursor>
#include <QLabel>
#include <QTimer>
#include <QWidgetAction>

namespace vantry {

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
    return QStringLiteral("mic");
}

TrayMenu::TrayMenu(std::shared_ptr<AppViewModel> viewModel, std::function<void()> openDashboard)
    : m_viewModel(std::move(viewModel))
    , m_openDashboard(std::move(openDashboard)) {
    m_menu.setObjectName(QStringLiteral("tray-menu"));
    m_trayIcon.setToolTip(QStringLiteral("Vantry"));
    m_trayIcon.setContextMenu(&m_menu);
    // Opening the menu shows a permission granted meanwhile.
    connect(&m_menu, &QMenu::aboutToShow, this, [this] {
        m_viewModel->refreshAccessibilityPermission();
        rebuild();
    });
    // A left click opens the same menu as a right click.
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                    m_menu.popup(QCursor::pos());
                }
            });
    m_viewModel->status.stream()
        .sink([this](const AppStatus& status) {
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
    m_subscriptions.push_back(m_viewModel->onObjectWillChange([this] { scheduleRebuild(); }));
    m_subscriptions.push_back(
        m_viewModel->settingsStore().onObjectWillChange([this] { scheduleRebuild(); }));
    rebuild();
}

void TrayMenu::showIgnoredPress() {
    m_trayIcon.setIcon(symbolIcon(QStringLiteral("waveform"), QColor(214, 120, 0)));
    m_trayIcon.setToolTip(
        QStringLiteral("Vantry: still transcribing, the hotkey press was ignored"));
    m_ignoredPressFeedback.start();
}

bool TrayMenu::isSystemTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayMenu::show() {
    m_trayIcon.show();
}

void TrayMenu::scheduleRebuild() {
    // Observers hear of a change before it happens: read the new state once it has.
    if (m_rebuildScheduled) {
        return;
    }
    m_rebuildScheduled = true;
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

void TrayMenu::addLabel(const QString& objectName, const QString& text, const QString& style,
                        bool richText) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(richText ? Qt::RichText : Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFixedWidth(320);
    label->setStyleSheet(QStringLiteral("QLabel { padding: 4px 14px; %1 }").arg(style));
    auto* action = new QWidgetAction(&m_menu);
    action->setObjectName(objectName);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    m_menu.addAction(action);
}

void TrayMenu::rebuild() {
    m_rebuildScheduled = false;
    m_menu.clear();
    const AppViewModel& vm = *m_viewModel;

    addLabel(
        QStringLiteral("status"),
        QStringLiteral("<b>Status:</b> %1").arg(QString::fromUtf8(label(vm.status.get()).data())),
        QStringLiteral("color: #1d1d1f; font-size: 14px;"), true);
    addLabel(QStringLiteral("hotkey-hint"),
             QStringLiteral("Hold %1 to speak in any app.")
                 .arg(QString::fromStdString(vm.hotkeyLabel())),
             QStringLiteral("color: palette(mid);"));

    auto addButton = [this](const QString& text, const std::function<void()>& action) {
        QAction* item = m_menu.addAction(text);
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    if (!vm.hasAccessibilityPermission.get()) {
        addLabel(
            QStringLiteral("permission-warning"),
            QStringLiteral("Accessibility permission is required for global hotkey and paste."),
            QStringLiteral("color: rgb(230, 126, 0);"));
        addButton(QStringLiteral("Grant Accessibility Permission"),
                  [this] { m_viewModel->requestAccessibilityPermissionPrompt(); });
        addButton(QStringLiteral("Refresh Permission Status"),
                  [this] { m_viewModel->refreshAccessibilityPermission(); });
    }
    addButton(QStringLiteral("Start Capture"), [this] { m_viewModel->startCapture(); });
    addButton(QStringLiteral("Stop + Transcribe"), [this] { m_viewModel->finishCapture(); });
    if (!vm.lastError.get().empty()) {
        addLabel(QStringLiteral("error"), QString::fromStdString(vm.lastError.get()),
                 QStringLiteral("color: rgb(215, 0, 21);"));
        addButton(QStringLiteral("Clear Error"), [this] { m_viewModel->resetError(); });
    }
    QAction* copy = addButton(QStringLiteral("Copy Last Entry to Clipboard"),
                              [this] { m_viewModel->copyLatestToClipboard(); });
    copy->setIcon(symbolIcon(QStringLiteral("doc.on.doc")));
    copy->setEnabled(!vm.historyItems.get().empty());
    m_menu.addSeparator();
    addButton(QStringLiteral("Open Vantry"), [this] { m_openDashboard(); });
    addButton(QStringLiteral("Quit"), [] { QCoreApplication::quit(); });
}

} // namespace vantry
