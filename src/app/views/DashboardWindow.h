#pragma once

#include "app/AppViewModel.h"
#include "infra/config/AppConfiguration.h"

#include <QUrl>
#include <QWidget>

#include <memory>

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace vantry {

// The one full window ("main-dashboard"): the header with status and hotkey, quick
// actions, the recordings kept for a retry, the latest and previous transcriptions, the
// settings and the permission. Everything shown comes from the view model and its stores,
// redrawn on every change; every edit is saved at once. Closing it only hides it.
class DashboardWindow final : public QWidget {
public:
    DashboardWindow(std::shared_ptr<AppViewModel> viewModel, QUrl websiteURL);

    // Shows the window, or brings it to the front when it is open or minimised.
    void showAndRaise();
    // Whether closing the window quits the program (when there is no tray to return to).
    void setQuitOnClose(bool quit) { m_quitOnClose = quit; }
    // Shows which backend addresses are in use and where each came from.
    void setEndpoints(const std::vector<ConfiguredEndpoint>& endpoints);
    // Shows a failure to save settings or history while there is one.
    void watchStorageProblem(Published<std::string>& problem);
    // Where this desktop lets no program watch the keyboard: shows the note in the hotkey
    // section in place of "Update Hotkey" (which could not see the new key).
    void setHotkeyUnavailable(const QString& note);

    // Adds a widget at the end of the transcription settings.
    void addToSettings(QWidget* widget);

    bool showsPrevious() const { return m_showPrevious; }
    void setShowPrevious(bool show);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* heroSection();
    QWidget* quickActionsSection();
    QWidget* keptRecordingsSection();
    QWidget* latestTranscriptionSection();
    QWidget* previousTranscriptionsSection();
    QWidget* settingsSection();
    QWidget* permissionSection();
    QWidget* textArea(const QString& title, QPlainTextEdit*& editor, int minHeight);

    void scheduleRefresh();
    void refresh();
    void refreshHistory();
    void refreshKeptRecordings();
    void refreshSettingsEditors();

    std::shared_ptr<AppViewModel> m_viewModel;
    QUrl m_websiteURL;
    bool m_showPrevious = false;
    bool m_quitOnClose = false;
    bool m_refreshScheduled = false;
    SubscriptionSet m_subscriptions;

    QLabel* m_statusBadge = nullptr;
    QLabel* m_hotkeyHelp = nullptr;
    QPushButton* m_updateHotkey = nullptr;
    QPushButton* m_cancelHotkey = nullptr;
    QLabel* m_hotkeyHint = nullptr;
    QLabel* m_hotkeyUnavailable = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_clearError = nullptr;
    QLabel* m_storageProblem = nullptr;
    QLabel* m_endpoints = nullptr;
    QWidget* m_page = nullptr;
    QBoxLayout* m_settingsContent = nullptr;
    QVBoxLayout* m_latestContent = nullptr;
    QWidget* m_previousCard = nullptr;
    QVBoxLayout* m_previousContent = nullptr;
    QButtonGroup* m_apiMode = nullptr;
    QLineEdit* m_locale = nullptr;
    QComboBox* m_pasteWith = nullptr;
    QPlainTextEdit* m_defaultPrompt = nullptr;
    QPlainTextEdit* m_userContext = nullptr;
    QPlainTextEdit* m_vocabulary = nullptr;
    QLabel* m_permissionText = nullptr;
    QWidget* m_keptCard = nullptr;
    QVBoxLayout* m_keptContent = nullptr;
    // Each kept recording's row buttons, enabled by the state of the moment.
    std::vector<std::pair<std::string, std::pair<QPushButton*, QPushButton*>>> m_keptButtons;
    std::vector<KeptRecording> m_drawnKept;
    bool m_keptDrawn = false;
    // What the history cards were last drawn from, to redraw them only when it changed.
    TranscriptionHistoryStore::Items m_drawnHistory;
    bool m_historyDrawn = false;
};

} // namespace vantry
