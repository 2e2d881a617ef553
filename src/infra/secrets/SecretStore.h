#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vantry {

// The desktop's store of secrets, by name. Each call finishes later, on the thread that
// runs the event loop, with the outcome passed to its callback.
class SecretStore {
public:
    struct Outcome {
        bool succeeded = false;
        // What read() found; nothing when the name holds no secret.
        std::optional<std::string> secret;
        // Why it failed, in the store's words.
        std::string error;

        static Outcome success(std::optional<std::string> secret = std::nullopt) {
            Outcome outcome;
            outcome.succeeded = true;
            outcome.secret = std::move(secret);
            return outcome;
        }
        static Outcome failed(std::string error) {
            Outcome outcome;
            outcome.error = std::move(error);
            return outcome;
        }
    };
    using Done = std::function<void(const Outcome&)>;

    virtual ~SecretStore() = default;
    // Reads a secret; a missing one succeeds with no secret.
    virtual void read(const std::string& name, Done done) = 0;
    // Stores a secret, replacing one of the same name.
    virtual void write(const std::string& name, const std::string& secret, Done done) = 0;
    // Removes a secret; a missing one succeeds.
    virtual void remove(const std::string& name, Done done) = 0;
};

} // namespace vantry
