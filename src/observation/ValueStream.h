#pragma once

#include "Subscription.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vantry {

// A composable stream of values. Attaching a handler (sink) starts the subscription and
// returns its handle; the stream itself holds no state until then.
template <typename T> class ValueStream {
public:
    using Handler = std::function<void(const T&)>;
    using Attach = std::function<Subscription(Handler)>;

    explicit ValueStream(Attach attach)
        : m_attach(std::move(attach)) {}

    // Runs handler for every value; the subscription lasts as long as the returned handle.
    [[nodiscard]] Subscription sink(Handler handler) const { return m_attach(std::move(handler)); }

    // Each value transformed by transform.
    template <typename Transform> auto map(Transform transform) const {
        using U = std::decay_t<std::invoke_result_t<Transform, const T&>>;
        return ValueStream<U>(
            [attach = m_attach, transform](typename ValueStream<U>::Handler downstream) {
                return attach([transform, downstream = std::move(downstream)](const T& value) {
                    downstream(transform(value));
                });
            });
    }

    // Drops a value equal (operator==) to the one delivered just before it.
    ValueStream removeDuplicates() const {
        return ValueStream([attach = m_attach](Handler downstream) {
            auto last = std::make_shared<std::optional<T>>();
            return attach([last, downstream = std::move(downstream)](const T& value) {
                if (*last && **last == value) {
                    return;
                }
                *last = value;
                downstream(value);
            });
        });
    }

private:
    Attach m_attach;
};

} // namespace vantry
