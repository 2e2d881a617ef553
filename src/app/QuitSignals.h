#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace vantry {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C, a closed terminal) into
// an orderly quit on the main thread: the handler only writes a byte to a socket that the
// event loop watches, the one thing a signal handler may safely do.
class QuitSignals final : public QObject {
public:
    explicit QuitSignals(std::function<void()> onQuitRequested);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    int m_sockets[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_onQuitRequested;
};

} // namespace vantry
