#pragma once

#include "core/MainThreadExecutor.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace vantry {

// Runs tasks on the Qt main thread. Besides posting, it lets worker threads wait for a
// task on the main thread (the clipboard lives there), in a way that quitting can always
// interrupt: a worker never holds the main thread up, and the main thread never waits
// for a worker that waits for it.
//
// Shutting down goes in three steps, all on the main thread: beginShutdown() refuses and
// releases blocking calls; drain() runs what workers posted while they wound down;
// close() drops everything posted from then on.
class QtMainThreadExecutor final : public MainThreadExecutor {
public:
    QtMainThreadExecutor();
    ~QtMainThreadExecutor() override;
    QtMainThreadExecutor(const QtMainThreadExecutor&) = delete;
    QtMainThreadExecutor& operator=(const QtMainThreadExecutor&) = delete;

    void post(std::function<void()> task) override;
    void postDelayed(std::chrono::milliseconds delay, std::function<void()> task) override;

    // Runs task on the main thread and waits for it (directly when already there).
    // Rethrows what the task threw; throws ShutdownError when the program quits first.
    void runAndWait(const std::function<void()>& task);

    void beginShutdown();
    void drain();
    void close();

private:
    struct BlockingCall;

    void runPending();

    QObject m_context; // lives on the main thread; queued calls die with it
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
    std::set<std::shared_ptr<BlockingCall>> m_blockingCalls;
    bool m_refusingBlockingCalls = false;
    bool m_closed = false;
};

} // namespace vantry
