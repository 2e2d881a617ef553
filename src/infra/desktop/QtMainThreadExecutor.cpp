/*
 * Runs tasks on the Qt main thread through a QObject that lives there. post queues tasks and
 * schedules one batch run, postDelayed uses a single-shot timer, and runAndWait blocks a worker
 * until its task has run there. One mutex guards the pending queue, the set of blocking calls and
 * both flags. The destructor runs beginShutdown and then close itself.
 */
#include "infra/desktop/QtMainThreadExecutor.h"

#include "core/ShutdownError.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <condition_variable>

namespace vantry {

// Shared by the waiting worker and the queued lambda, so it lives until both are done with it;
// state changes only under m_mutex.
struct QtMainThreadExecutor::BlockingCall {
    enum class State { waiting, done, abandoned };
    std::condition_variable changed;
    State state = State::waiting;
    std::exception_ptr failure;
};

QtMainThreadExecutor::QtMainThreadExecutor() = default;

QtMainThreadExecutor::~QtMainThreadExecutor() {
    beginShutdown();
    close();
}

void QtMainThreadExecutor::post(std::function<void()> task) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        m_pending.push_back(std::move(task));
        // Only the post that makes the queue non-empty schedules runPending: three posts before it
        // runs give one run that executes all three in order.
        if (m_pending.size() > 1) {
            return; // a run of the queue is already on its way
        }
    }
    QMetaObject::invokeMethod(&m_context, [this] { runPending(); }, Qt::QueuedConnection);
}

void QtMainThreadExecutor::postDelayed(std::chrono::milliseconds delay,
                                       std::function<void()> task) {
    // The executor's QObject is the timer's context, so destroying the executor cancels the timer;
    // a timer that fires after close() does nothing.
    QTimer::singleShot(delay, &m_context, [this, task = std::move(task)] {
        {
            const std::lock_guard lock(m_mutex);
            if (m_closed) {
                return;
            }
        }
        task();
    });
}

void QtMainThreadExecutor::runPending() {
    std::deque<std::function<void()>> batch;
    {
        const std::lock_guard lock(m_mutex);
        // Swapping under the lock and running outside it lets a task post more work without
        // deadlocking, and that work schedules a fresh run.
        batch.swap(m_pending);
    }
    for (auto& task : batch) {
        task();
    }
}

void QtMainThreadExecutor::runAndWait(const std::function<void()>& task) {
    // Queuing and then waiting from the main thread would never finish, so the task runs directly.
    if (QThread::currentThread() == m_context.thread()) {
        task();
        return;
    }
    auto call = std::make_shared<BlockingCall>();
    {
        const std::lock_guard lock(m_mutex);
        if (m_refusingBlockingCalls) {
            throw ShutdownError();
        }
        m_blockingCalls.insert(call);
    }
    // The task is reached by reference: it runs only while its caller still waits, and the
    // abandoning happens on the main thread too, so the two never overlap.
    QMetaObject::invokeMethod(
        &m_context,
        [this, call, &task] {
            {
                const std::lock_guard lock(m_mutex);
                // An abandoned call is skipped, because its worker has already thrown and the task
                // reference may no longer be valid.
                if (call->state != BlockingCall::State::waiting) {
                    return;
                }
            }
            try {
                task();
            } catch (...) {
                call->failure = std::current_exception();
            }
            {
                const std::lock_guard lock(m_mutex);
                call->state = BlockingCall::State::done;
                m_blockingCalls.erase(call);
            }
            call->changed.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(m_mutex);
    // Also wakes when beginShutdown marks the call abandoned.
    call->changed.wait(lock, [&] { return call->state != BlockingCall::State::waiting; });
    if (call->state == BlockingCall::State::abandoned) {
        throw ShutdownError();
    }
    if (call->failure) {
        std::rethrow_exception(call->failure);
    }
}

void QtMainThreadExecutor::beginShutdown() {
    std::set<std::shared_ptr<BlockingCall>> released;
    {
        const std::lock_guard lock(m_mutex);
        m_refusingBlockingCalls = true;
        // Taking the whole set means a call that finishes later erases nothing and cannot be
        // abandoned twice.
        released.swap(m_blockingCalls);
        for (const auto& call : released) {
            call->state = BlockingCall::State::abandoned;
        }
    }
    for (const auto& call : released) {
        call->changed.notify_all();
    }
}

void QtMainThreadExecutor::drain() {
    // Runs what is queued now, without waiting for an already scheduled runPending, which then
    // finds the queue empty or holding only newer tasks.
    runPending();
}

void QtMainThreadExecutor::close() {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(m_mutex);
        // From here on, post and any delayed task that fires do nothing.
        m_closed = true;
        dropped.swap(m_pending);
    }
    // The dropped tasks (and what they hold) end here, on the main thread.
}

} // namespace vantry
