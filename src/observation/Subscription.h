#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace vantry {

// Keeps a subscription alive; destroying or cancelling it ends the subscription. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel)
        : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(m_cancel, {})) {
            cancel();
        }
    }

    // Hands the subscription to a set that owns it for the set's lifetime.
    void store(std::vector<Subscription>& set) && { set.push_back(std::move(*this)); }

private:
    std::function<void()> m_cancel;
};

// The handles an owner keeps for as long as it lives.
using SubscriptionSet = std::vector<Subscription>;

} // namespace vantry
