/*
 * Builds the "Start at login" checkbox over the autostart entry it owns, with a hidden message
 * line below it. Toggling the box asks the entry to enable or disable itself. A failure's
 * description appears in the line and a success clears it. Either way, the box is then reset to
 * what the entry reports.
 */
#include "SetupSection.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantry {
namespace {

QLabel* messageLabel(const QString& objectName) {
    auto* label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgb(110, 116, 125); font-size: 12px;"));
    label->hide();
    return label;
}

// An empty text hides the label, so clearing a message also frees its space in the layout.
void showMessage(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

SetupSection::SetupSection(AutostartEntry autostart, QWidget* parent)
    : QWidget(parent)
    , m_autostart(std::move(autostart)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_startAtLogin = new QCheckBox(QStringLiteral("Start at login"));
    m_startAtLogin->setObjectName(QStringLiteral("start-at-login"));
    m_startAtLogin->setChecked(m_autostart.isEnabled());
    connect(m_startAtLogin, &QCheckBox::toggled, this,
            [this](bool checked) { setStartAtLogin(checked); });
    layout->addWidget(m_startAtLogin);
    m_startAtLoginMessage = messageLabel(QStringLiteral("start-at-login-message"));
    layout->addWidget(m_startAtLoginMessage);
}

void SetupSection::setStartAtLogin(bool enabled) {
    try {
        if (enabled) {
            m_autostart.enable();
        } else {
            m_autostart.disable();
        }
        showMessage(m_startAtLoginMessage, {});
    } catch (const AutostartError& error) {
        // Only AutostartError is caught here; after it, the box is still reset below to the
        // entry's real state.
        showMessage(m_startAtLoginMessage, QString::fromStdString(error.description()));
    }
    // The switch shows what the session will do, which is what the file says.
    const QSignalBlocker blocker(m_startAtLogin);
    // The blocker keeps this setChecked from emitting toggled, which would otherwise call
    // setStartAtLogin again.
    m_startAtLogin->setChecked(m_autostart.isEnabled());
}

} // namespace vantry
