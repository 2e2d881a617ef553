/*
 * Keeps one API key and prefers the configuration's value, which is fixed at construction, over
 * the keyring's value, which load(), save() and remove() change from the SecretStore's callbacks.
 * The keyring copy is guarded by a mutex because those callbacks and callers of apiKey() may run
 * on different threads. The configured copy is const, so it is read without the lock. Keys are
 * trimmed, and a blank key counts as none.
 */
#include "infra/secrets/StoredApiKey.h"

#include "core/Text.h"

namespace vantry {
namespace {

// Trims a key and turns an absent or all-blank key into nothing: "  abc " gives "abc", and "   "
// gives nothing.
std::optional<std::string> nonBlank(const std::optional<std::string>& key) {
    if (!key) {
        return std::nullopt;
    }
    const std::string_view trimmed = text::trimmed(*key);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

} // namespace

StoredApiKey::StoredApiKey(std::optional<std::string> configuredKey, std::string configuredFrom,
                           SecretStore& store, std::string secretName)
    : m_configuredKey(nonBlank(configuredKey))
    , m_configuredFrom(std::move(configuredFrom))
    , m_store(store)
    , m_secretName(std::move(secretName)) {}

std::optional<std::string> StoredApiKey::apiKey() const {
    if (m_configuredKey) {
        return m_configuredKey;
    }
    const std::lock_guard lock(m_mutex);
    return m_keyringKey;
}

StoredApiKey::Origin StoredApiKey::origin() const {
    if (m_configuredKey) {
        return Origin::configuration;
    }
    const std::lock_guard lock(m_mutex);
    return m_keyringKey ? Origin::keyring : Origin::none;
}

void StoredApiKey::load(Done done) {
    m_store.read(m_secretName, [this, done = std::move(done)](const SecretStore::Outcome& outcome) {
        std::optional<std::string> key;
        // A failed read leaves the key already in memory; a successful read of no secret, or of a
        // blank one, clears it.
        if (outcome.succeeded) {
            key = nonBlank(outcome.secret);
            const std::lock_guard lock(m_mutex);
            m_keyringKey = key;
        }
        // The observer runs after the lock is released, and only for a real key.
        if (key && m_onKeyringKey) {
            m_onKeyringKey(*key);
        }
        done(outcome.error);
    });
}

void StoredApiKey::save(const std::string& key, Done done) {
    const auto cleaned = nonBlank(key);
    // A blank key fails at once without any keyring call, so done runs before save() returns.
    if (!cleaned) {
        done("The key is empty.");
        return;
    }
    m_store.write(m_secretName, *cleaned,
                  [this, cleaned, done = std::move(done)](const SecretStore::Outcome& outcome) {
                      if (outcome.succeeded) {
                          {
                              const std::lock_guard lock(m_mutex);
                              // The trimmed key is stored, not the text the caller passed.
                              m_keyringKey = cleaned;
                          }
                          if (m_onKeyringKey) {
                              m_onKeyringKey(*cleaned);
                          }
                      }
                      done(outcome.error);
                  });
}

void StoredApiKey::remove(Done done) {
    m_store.remove(m_secretName,
                   [this, done = std::move(done)](const SecretStore::Outcome& outcome) {
                       if (outcome.succeeded) {
                           const std::lock_guard lock(m_mutex);
                           m_keyringKey.reset();
                       }
                       done(outcome.error);
                   });
}

} // namespace vantry
