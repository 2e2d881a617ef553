#pragma once

#include <QObject>
#include <QThread>

#include <functional>

namespace vantry {

// A thread with its own Qt event loop, where the audio inputs live and deliver their data,
// so capture never depends on how busy the main thread is.
class AudioThread final {
public:
    AudioThread();
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Runs task on the audio thread and waits for it; runs it directly when already there.
    void run(const std::function<void()>& task);

private:
    QThread m_thread;
    QObject* m_context = nullptr;
};

} // namespace vantry
