#pragma once

#include "infra/secrets/SecretStore.h"

#include <QString>

namespace vantry {

// Secrets in the desktop keyring through QtKeychain (the Secret Service of GNOME, KDE and
// most desktops). Never falls back to a plain file: without a keyring every call fails.
class KeyringSecretStore final : public SecretStore {
public:
    explicit KeyringSecretStore(QString service = QStringLiteral("Vantry"));

    void read(const std::string& name, Done done) override;
    void write(const std::string& name, const std::string& secret, Done done) override;
    void remove(const std::string& name, Done done) override;

private:
    QString m_service;
};

} // namespace vantry
