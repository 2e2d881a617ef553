#pragma once

#include "app/AppViewModel.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;
class QWidgetAction;

namespace vantry {

// The tray item: an icon that follows the status, and a menu with the status, the hotkey,
// the permission warning, the capture controls, the last error, the retry of a kept
// recording and the way to the dashboard. The rows are made once and updated in place
// from the view model: a menu that is open keeps its window (and its pointer grab) while
// the state changes.
class TrayMenu final : public QObject {
public:
    // Error texts longer than this are cut in the menu (the dashboard and the log keep
    // them whole): a multi-kilobyte answer would turn the menu into screen-wide columns.
    static constexpr int kMaximumErrorCharacters = 200;

    TrayMenu(std::shared_ptr<AppViewModel> viewModel, std::function<void()> openDashboard,
             std::function<void()> quit);

    // False when the desktop offers no system tray.
    static bool isSystemTrayAvailable();
    void show();

    QMenu& menu() { return m_menu; }
    const QSystemTrayIcon& trayIcon() const { return m_trayIcon; }
    // Brings the rows up to date now (they follow every change anyway).
    void refresh();

private:
    QWidgetAction* addLabel(const QString& objectName, bool richText);
    QAction* addButton(const QString& text, std::function<void()> action);
    void scheduleRefresh();
    // Tells, for a moment, that a hotkey press was ignored while transcribing.
    void showIgnoredPress();

    std::shared_ptr<AppViewModel> m_viewModel;
    std::function<void()> m_openDashboard;
    QSystemTrayIcon m_trayIcon;
    QMenu m_menu;
    QWidgetAction* m_status = nullptr;
    QWidgetAction* m_hotkeyHint = nullptr;
    QWidgetAction* m_permissionWarning = nullptr;
    QAction* m_grantPermission = nullptr;
    QAction* m_refreshPermission = nullptr;
    QWidgetAction* m_error = nullptr;
    QAction* m_clearError = nullptr;
    QAction* m_retryLast = nullptr;
    QAction* m_copyLatest = nullptr;
    QTimer m_ignoredPressFeedback;
    bool m_refreshScheduled = false;
    SubscriptionSet m_subscriptions;
};

// The tray symbol for a status.
QString statusSymbol(AppStatus status);

// Text cut to at most maximum characters, ending in "…" when cut.
QString elide(const QString& text, int maximum);

} // namespace vantry
