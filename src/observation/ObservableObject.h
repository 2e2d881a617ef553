#pragma once

#include "Subject.h"

namespace vantry {

// An object whose observers are told before any of its published properties changes.
// Views subscribe here and redraw from the object's current state.
class ObservableObject {
public:
    ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;

    [[nodiscard]] Subscription onObjectWillChange(std::function<void()> handler) {
        return m_willChange.subscribe([handler = std::move(handler)](const Unit&) { handler(); });
    }

    void objectWillChange() { m_willChange.send(Unit{}); }

protected:
    ~ObservableObject() = default;

private:
    struct Unit {};
    Subject<Unit> m_willChange;
};

} // namespace vantry
