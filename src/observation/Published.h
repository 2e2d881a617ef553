#pragma once

#include "ObservableObject.h"
#include "Subject.h"
#include "ValueStream.h"

#include <utility>

namespace vantry {

// A stored value whose every assignment first tells the owner's observers that it will
// change, then stores the value and delivers it to the value stream, synchronously.
// Equal values are delivered like any other.
template <typename T> class Published {
public:
    Published(ObservableObject& owner, T initial)
        : m_owner(owner)
        , m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return m_value; }
    operator const T&() const { return m_value; }

    void set(T value) {
        m_owner.objectWillChange();
        m_value = std::move(value);
        m_subject.send(m_value);
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Changes one part of the value in place; announced and delivered like an assignment.
    template <typename Change> void modify(Change change) {
        m_owner.objectWillChange();
        change(m_value);
        m_subject.send(m_value);
    }

    // The current value at once, then every assigned value in order.
    ValueStream<T> stream() {
        return ValueStream<T>([this](typename ValueStream<T>::Handler handler) {
            handler(m_value);
            return m_subject.subscribe(std::move(handler));
        });
    }

private:
    ObservableObject& m_owner;
    T m_value;
    Subject<T> m_subject;
};

} // namespace vantry
