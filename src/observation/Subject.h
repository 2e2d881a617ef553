#pragma once

#include "Subscription.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace vantry {

// A list of handlers that values are sent to, in the order they subscribed. Handlers may
// subscribe or cancel (themselves or others) while a value is being delivered. Not
// thread-safe: everything observable lives on the main thread.
template <typename T> class Subject {
public:
    using Handler = std::function<void(const T&)>;

    Subject() = default;
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    Subscription subscribe(Handler handler) {
        const std::uint64_t id = m_state->nextId++;
        m_state->handlers.emplace(id, std::make_shared<Handler>(std::move(handler)));
        return Subscription([weak = std::weak_ptr<State>(m_state), id] {
            if (auto state = weak.lock()) {
                state->handlers.erase(id);
            }
        });
    }

    void send(const T& value) {
        // Deliver to the handlers present now; one cancelled during delivery is skipped.
        const auto state = m_state;
        std::vector<std::uint64_t> ids;
        ids.reserve(state->handlers.size());
        for (const auto& entry : state->handlers) {
            ids.push_back(entry.first);
        }
        for (auto id : ids) {
            const auto found = state->handlers.find(id);
            if (found == state->handlers.end()) {
                continue;
            }
            const std::shared_ptr<Handler> handler = found->second;
            (*handler)(value);
        }
    }

private:
    struct State {
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vantry
