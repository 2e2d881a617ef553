#pragma once

#include "infra/secrets/StoredApiKey.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantry {

// One backend key in the dashboard: a masked field with Save and Remove that keep the key
// in the desktop keyring. A key set in the environment or an env file wins; the field
// then only says where it comes from. Messages appear in a line below.
class ApiKeyField final : public QWidget {
public:
    // objectName names the field and its parts ("<name>-input", "<name>-save"...).
    // variable is the configuration name the key can also be set under.
    ApiKeyField(const QString& title, const QString& objectName, const QString& variable,
                std::shared_ptr<StoredApiKey> key, QWidget* parent = nullptr);

    // Runs a check of the key in effect and calls back, on the main thread, with
    // "Key accepted" or the backend's error text.
    using Check = std::function<void(std::function<void(const std::string& outcome)>)>;
    // Adds the Check button.
    void setCheck(Check check);

private:
    void save();
    void remove();
    // Shows what the key's origin allows and a message (empty hides it).
    void refresh(const QString& message);
    QString keyringFailure(const std::string& error) const;

    std::shared_ptr<StoredApiKey> m_key;
    QString m_variable;
    QLineEdit* m_input = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_check = nullptr;
    Check m_runCheck;
    QLabel* m_message = nullptr;
};

} // namespace vantry
