/*
 * A settings widget for one API key, with a password field, Save, Remove and an optional Check
 * button, and a message line below them. Its controls follow the StoredApiKey's origin: a key set
 * in the configuration makes the field read-only and hides Save and Remove, while a keyring key
 * enables Remove. Loading, saving, removing and checking all answer through callbacks, which are
 * guarded by a QPointer because the widget may be gone by then. Each of them ends in refresh,
 * which resets the controls and shows the outcome.
 */
#include "ApiKeyField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantry {

ApiKeyField::ApiKeyField(const QString& title, const QString& objectName, const QString& variable,
                         std::shared_ptr<StoredApiKey> key, QWidget* parent)
    : QWidget(parent)
    , m_key(std::move(key))
    , m_variable(variable) {
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* titleLabel = new QLabel(title);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setStyleSheet(QStringLiteral("font-weight: 500;"));
    layout->addWidget(titleLabel);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_input = new QLineEdit;
    m_input->setObjectName(objectName + QStringLiteral("-input"));
    m_input->setEchoMode(QLineEdit::Password);
    m_input->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid rgb(222, 230, 240);"
                       " border-radius: 6px; padding: 5px 8px; }"
                       "QLineEdit:read-only { background: rgb(245, 247, 250); }"));
    row->addWidget(m_input, 1);
    m_save = new QPushButton(QStringLiteral("Save"));
    m_save->setObjectName(objectName + QStringLiteral("-save"));
    row->addWidget(m_save);
    m_remove = new QPushButton(QStringLiteral("Remove"));
    m_remove->setObjectName(objectName + QStringLiteral("-remove"));
    row->addWidget(m_remove);
    m_check = new QPushButton(QStringLiteral("Check"));
    m_check->setObjectName(objectName + QStringLiteral("-check"));
    // The button stays hidden until setCheck is given a check to run.
    m_check->hide();
    row->addWidget(m_check);
    layout->addLayout(row);

    m_message = new QLabel;
    m_message->setObjectName(objectName + QStringLiteral("-message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: rgb(110, 116, 125); font-size: 12px;"));
    layout->addWidget(m_message);

    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { save(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { remove(); });
    // This mirrors the rule in refresh, so that typing enables Save only while the field is
    // editable and not empty.
    connect(m_input, &QLineEdit::textChanged, this,
            [this] { m_save->setEnabled(!m_input->isReadOnly() && !m_input->text().isEmpty()); });

    // The controls are set from the current origin at once, before the asynchronous load has
    // answered.
    refresh({});
    // A key from the configuration needs no keyring lookup; any other origin asks the keyring, and
    // a load error is shown as the keyring failure sentence.
    if (m_key->origin() != StoredApiKey::Origin::configuration) {
        const QPointer<ApiKeyField> self(this);
        m_key->load([self](const std::string& error) {
            if (self) {
                self->refresh(error.empty() ? QString() : self->keyringFailure(error));
            }
        });
    }
}

void ApiKeyField::setCheck(Check check) {
    m_runCheck = std::move(check);
    m_check->setVisible(static_cast<bool>(m_runCheck));
    // Earlier connections are dropped so that a second setCheck does not run two checks per click.
    disconnect(m_check, nullptr, this, nullptr);
    connect(m_check, &QPushButton::clicked, this, [this] {
        // The button stays disabled until the outcome arrives, which blocks overlapping checks.
        m_check->setEnabled(false);
        m_message->setText(QStringLiteral("Checking…"));
        m_message->show();
        const QPointer<ApiKeyField> self(this);
        m_runCheck([self](const std::string& outcome) {
            if (self) {
                self->m_check->setEnabled(true);
                self->m_message->setText(QString::fromStdString(outcome));
            }
        });
    });
}

void ApiKeyField::save() {
    // Text made only of spaces is ignored, and a configured key cannot be overwritten here.
    if (m_input->isReadOnly() || m_input->text().trimmed().isEmpty()) {
        return;
    }
    const QPointer<ApiKeyField> self(this);
    // Save stays disabled while the keyring works, and refresh enables it again from the field's
    // text.
    m_save->setEnabled(false);
    m_key->save(m_input->text().toStdString(), [self](const std::string& error) {
        if (!self) {
            return;
        }
        if (error.empty()) {
            // After a successful save the field is cleared, so it no longer holds the key.
            self->m_input->clear();
            self->refresh(QStringLiteral("Saved in the keyring."));
        } else {
            self->refresh(self->keyringFailure(error));
        }
    });
}

void ApiKeyField::remove() {
    const QPointer<ApiKeyField> self(this);
    // refresh enables Remove again only if the origin is still the keyring.
    m_remove->setEnabled(false);
    m_key->remove([self](const std::string& error) {
        if (self) {
            self->refresh(error.empty() ? QStringLiteral("Removed from the keyring.")
                                        : self->keyringFailure(error));
        }
    });
}

void ApiKeyField::refresh(const QString& message) {
    const StoredApiKey::Origin origin = m_key->origin();
    const bool configured = origin == StoredApiKey::Origin::configuration;
    m_input->setReadOnly(configured);
    // There are three cases: configured shows "Set in" followed by where the key came from, a
    // keyring key invites replacing it, and anything else asks for a key.
    m_input->setPlaceholderText(
        configured
            ? QStringLiteral("Set in %1").arg(QString::fromStdString(m_key->configuredFrom()))
        : origin == StoredApiKey::Origin::keyring
            ? QStringLiteral("Saved in the keyring; paste a new key to replace it")
            : QStringLiteral("Paste your key"));
    m_save->setEnabled(!configured && !m_input->text().isEmpty());
    m_remove->setEnabled(origin == StoredApiKey::Origin::keyring);
    m_save->setVisible(!configured);
    m_remove->setVisible(!configured);
    m_message->setText(message);
    // An empty message hides the line, so it takes up no space.
    m_message->setVisible(!message.isEmpty());
}

QString ApiKeyField::keyringFailure(const std::string& error) const {
    // With the variable ELEVENLABS_API_KEY and the error X, this reads "The keyring is not
    // available (X). Set ELEVENLABS_API_KEY in the environment or an env file instead."
    return QStringLiteral("The keyring is not available (%1). Set %2 in the environment or an "
                          "env file instead.")
        .arg(QString::fromStdString(error), m_variable);
}

} // namespace vantry
