#pragma once

#include "infra/secrets/ApiKeySource.h"
#include "infra/secrets/SecretStore.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vantry {

// One backend key: the one the configuration sets (environment or env file) wins;
// otherwise the one saved in the keyring, kept in memory once read or saved so that a
// request on any thread can take it at once.
class StoredApiKey final : public ApiKeySource {
public:
    enum class Origin { configuration, keyring, none };
    // The error text of a failed keyring call; empty on success.
    using Done = std::function<void(const std::string& error)>;

    // configuredKey: the configuration's value; configuredFrom: where it was found, as the
    // dashboard says it ("the environment (ELEVENLABS_API_KEY)").
    StoredApiKey(std::optional<std::string> configuredKey, std::string configuredFrom,
                 SecretStore& store, std::string secretName);
    StoredApiKey(const StoredApiKey&) = delete;
    StoredApiKey& operator=(const StoredApiKey&) = delete;

    std::optional<std::string> apiKey() const override;
    Origin origin() const;
    const std::string& configuredFrom() const { return m_configuredFrom; }

    // Reads the keyring's key into memory.
    void load(Done done);
    // Saves a key (blanks around it removed) and uses it from now on.
    void save(const std::string& key, Done done);
    // Removes the keyring's key and stops using it.
    void remove(Done done);
    // Called with each key taken from or saved to the keyring (for redaction from the log);
    // set before load().
    void onKeyringKey(std::function<void(const std::string& key)> observer) {
        m_onKeyringKey = std::move(observer);
    }

private:
    const std::optional<std::string> m_configuredKey;
    const std::string m_configuredFrom;
    SecretStore& m_store;
    const std::string m_secretName;
    mutable std::mutex m_mutex;
    std::optional<std::string> m_keyringKey;
    std::function<void(const std::string&)> m_onKeyringKey;
};

} // namespace vantry
