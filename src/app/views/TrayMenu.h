#pragma once

#include "app/AppViewModel.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

namespace vantry {

// The tray item: an icon that follows the status, and a menu with the status, the hotkey,
// the permission warning, the capture controls, the last error and the way to the
// dashboard. The rows are rebuilt from the view model whenever it changes.
class TrayMenu final : public QObject {
public:
    TrayMenu(std::shared_ptr<AppViewModel> viewModel, std::function<void()> openDashboard);

    // False when the desktop offers no system tray.
    static bool isSystemTrayAvailable();
    void show();

    QMenu& menu() { return m_menu; }
    const QSystemTrayIcon& trayIcon() const { return m_trayIcon; }
    // Rebuilds the rows now (they are rebuilt on every change anyway).
    void rebuild();

private:
    void scheduleRebuild();
    // Tells, for a moment, that a hotkey press was ignored while transcribing.
    void showIgnoredPress();
    void addLabel(const QString& objectName, const QString& text, const QString& style,
                  bool richText = false);

    std::shared_ptr<AppViewModel> m_viewModel;
    std::function<void()> m_openDashboard;
    QSystemTrayIcon m_trayIcon;
    QMenu m_menu;
    QTimer m_ignoredPressFeedback;
    bool m_rebuildScheduled = false;
    SubscriptionSet m_subscriptions;
};

// The tray symbol for a status.
QString statusSymbol(AppStatus status);

} // namespace vantry
