/*
 * Opens a second Wayland connection and binds the globals it needs in the constructor, during one
 * roundtrip. It then gives the display to its own thread, which switches between reading
 * compositor events and running queued work. Other threads reach the display only through
 * runAndWait: it queues a closure under m_mutex, writes to the eventfd, and blocks until the
 * thread has run the closure and flushed. m_mutex guards the task queue and the stopping, alive
 * and finished flags. The destructor sets m_stopping and wakes the thread, which then marks itself
 * finished and runs any leftover tasks before the proxies are destroyed.
 */
#include "infra/wayland/WaylandConnection.h"

#include "ext-data-control-v1-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <wayland-client.h>

namespace vantry {
namespace {

// The registry's callback; data is the connection given to wl_registry_add_listener in the
// constructor.
void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    static_cast<WaylandConnection*>(data)->announce(registry, name, interface, version);
}

// Removed globals are ignored: a proxy already bound stays as it is.
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open() {
    // With a null name the library uses WAYLAND_DISPLAY, or its default socket when that is unset.
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return nullptr;
    }
    return std::unique_ptr<WaylandConnection>(new WaylandConnection(display));
}

// The eventfd counter starts at 0 and is non-blocking, so draining it in loop never stalls.
WaylandConnection::WaylandConnection(wl_display* display)
    : m_display(display)
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The globals are learnt before the thread starts: nothing else touches the display yet.
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &kRegistryListener, this);
    // The roundtrip makes the compositor list every global, and announce binds them, so the
    // getters are final once the constructor returns.
    wl_display_roundtrip(m_display);
    m_thread = std::thread([this] { loop(); });
}

WaylandConnection::~WaylandConnection() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Writing 1 to the eventfd wakes poll even when loop no longer watches the display because
    // m_alive went false.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    // Joined before the proxies are destroyed, because the thread's last runTasks may still use
    // them.
    m_thread.join();
    if (m_virtualKeyboards) {
        zwp_virtual_keyboard_manager_v1_destroy(m_virtualKeyboards);
    }
    if (m_wlrDataControl) {
        zwlr_data_control_manager_v1_destroy(m_wlrDataControl);
    }
    if (m_extDataControl) {
        ext_data_control_manager_v1_destroy(m_extDataControl);
    }
    if (m_seat) {
        wl_seat_destroy(m_seat);
    }
    // The registry goes after the globals bound through it, and the display goes last because
    // every proxy belongs to it.
    wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
    ::close(m_wake);
}

void WaylandConnection::announce(wl_registry* registry, unsigned name, const std::string& interface,
                                 unsigned version) {
    // Binds at the lower of the compositor's version and the highest this code handles: a
    // compositor offering wlr data control at version 1 gets 1, and one offering 3 gets 2.
    const auto bind = [&](const wl_interface* wanted, unsigned highest) {
        return wl_registry_bind(registry, name, wanted, std::min(version, highest));
    };
    // Only the first seat announced is bound; any later seat is skipped.
    if (interface == wl_seat_interface.name && !m_seat) {
        m_seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
    } else if (interface == zwlr_data_control_manager_v1_interface.name) {
        m_wlrDataControl = static_cast<zwlr_data_control_manager_v1*>(
            bind(&zwlr_data_control_manager_v1_interface, 2));
    } else if (interface == ext_data_control_manager_v1_interface.name) {
        m_extDataControl = static_cast<ext_data_control_manager_v1*>(
            bind(&ext_data_control_manager_v1_interface, 1));
    } else if (interface == zwp_virtual_keyboard_manager_v1_interface.name) {
        m_virtualKeyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

bool WaylandConnection::alive() const {
    const std::lock_guard lock(m_mutex);
    return m_alive;
}

void WaylandConnection::runAndWait(const std::function<void()>& work) {
    // Running inline on the connection's own thread avoids a deadlock: otherwise the thread would
    // wait for a task that only it can run.
    if (std::this_thread::get_id() == m_thread.get_id()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    {
        std::unique_lock lock(m_mutex);
        // Once m_finished is set, no loop drains m_tasks, so a queued task would never run.
        if (m_finished) {
            lock.unlock();
            work(); // the thread has ended: nothing else uses the display now
            return;
        }
        // The closure refers to this frame's locals by reference, which is valid because the
        // caller blocks below until done is set.
        m_tasks.emplace_back([&] {
            work();
            const std::lock_guard doneLock(doneMutex);
            done = true;
            doneChanged.notify_all();
        });
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    std::unique_lock doneLock(doneMutex);
    doneChanged.wait(doneLock, [&] { return done; });
}

void WaylandConnection::runTasks() {
    std::deque<std::function<void()>> tasks;
    {
        const std::lock_guard lock(m_mutex);
        // Taking the queue out under the lock lets the tasks run without m_mutex held, so other
        // threads can keep queuing meanwhile.
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks) {
        task();
    }
    // Sends the requests the tasks made.
    wl_display_flush(m_display);
}

void WaylandConnection::loop() {
    const int fd = wl_display_get_fd(m_display);
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                break;
            }
        }
        // Once the compositor is gone, only the eventfd is polled.
        bool reading = m_alive;
        if (reading) {
            // prepare_read fails while events are still queued, so they are dispatched until it
            // succeeds, and pending requests are flushed before sleeping.
            while (wl_display_prepare_read(m_display) != 0) {
                wl_display_dispatch_pending(m_display);
            }
            wl_display_flush(m_display);
        }
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(fds, reading ? 2 : 1, -1);
        if (reading) {
            // Every successful prepare_read must be matched by exactly one read_events or
            // cancel_read.
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                if (wl_display_read_events(m_display) < 0) {
                    reading = false;
                }
            } else {
                wl_display_cancel_read(m_display);
                if (fds[1].revents & (POLLHUP | POLLERR)) {
                    reading = false;
                }
            }
            if (wl_display_dispatch_pending(m_display) < 0) {
                reading = false;
            }
            if (!reading) {
                // The compositor is gone: requests from now on go nowhere, and nothing waits
                // for its answers.
                const std::lock_guard lock(m_mutex);
                m_alive = false;
            }
        }
        // Reading drains the counter so poll does not fire again at once; several wakes add up and
        // are taken in one read.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(m_wake, &count, sizeof count);
        }
        // Tasks run after every wakeup, including those caused only by display events.
        runTasks();
    }
    // Whoever still waits gets their work run, so nobody hangs on a connection being closed.
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    // runAndWait checks m_finished under the same lock, so every task queued before the flag is
    // set is run here.
    runTasks();
}

} // namespace vantry
