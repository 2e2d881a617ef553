#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct ext_data_control_manager_v1;
struct zwp_virtual_keyboard_manager_v1;

namespace vantry {

// A connection of this program's own to the Wayland compositor, apart from Qt's, served by a
// thread of its own: the clipboard this program owns must be handed out whenever another
// program asks, whatever the main thread and the capture workers are doing. Every request
// is made on that thread (runAndWait); events are dispatched there too.
class WaylandConnection final {
public:
    // Connects to the compositor of WAYLAND_DISPLAY and learns its globals; nothing when
    // there is none.
    static std::unique_ptr<WaylandConnection> open();
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Runs work on the connection's thread, sends the requests it made, and returns when
    // it is done. From the connection's thread itself it runs at once.
    void runAndWait(const std::function<void()>& work);

    // The globals, each null when the compositor does not offer it. Use on the connection's
    // thread only.
    wl_display* display() const { return m_display; }
    wl_seat* seat() const { return m_seat; }
    zwlr_data_control_manager_v1* wlrDataControl() const { return m_wlrDataControl; }
    ext_data_control_manager_v1* extDataControl() const { return m_extDataControl; }
    zwp_virtual_keyboard_manager_v1* virtualKeyboards() const { return m_virtualKeyboards; }
    // Whether the connection still works (the compositor may go away).
    bool alive() const;

    // The globals of the registry, bound on the connection's thread. Called by the registry.
    void announce(wl_registry* registry, unsigned name, const std::string& interface,
                  unsigned version);

private:
    explicit WaylandConnection(wl_display* display);
    void loop();
    void runTasks();

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_wlrDataControl = nullptr;
    ext_data_control_manager_v1* m_extDataControl = nullptr;
    zwp_virtual_keyboard_manager_v1* m_virtualKeyboards = nullptr;
    int m_wake = -1; // eventfd that tells the thread about new tasks or the end

    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    bool m_alive = true;
    bool m_finished = false; // the thread has ended
    std::thread m_thread;
};

} // namespace vantry
