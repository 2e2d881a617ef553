#pragma once

#include "infra/desktop/AutostartEntry.h"

#include <QWidget>

class QCheckBox;
class QLabel;

namespace vantry {

// The set-up controls of the dashboard's transcription settings: the "Start at login"
// switch. Each control acts at once and says in a line below it when that failed.
class SetupSection final : public QWidget {
public:
    explicit SetupSection(AutostartEntry autostart, QWidget* parent = nullptr);

private:
    void setStartAtLogin(bool enabled);

    AutostartEntry m_autostart;
    QCheckBox* m_startAtLogin = nullptr;
    QLabel* m_startAtLoginMessage = nullptr;
};

} // namespace vantry
