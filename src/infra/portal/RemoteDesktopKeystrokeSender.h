#pragma once

#include "core/Logger.h"
#include "infra/paste/KeystrokeSender.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

namespace vantry {

// The paste keystroke through the XDG RemoteDesktop portal, for compositors that offer no
// virtual keyboard to programs (GNOME, KDE Plasma). A keyboard-only session is asked for at
// the first paste; the desktop asks the user once, and the restore token it returns is kept
// in a private file so later runs start without asking again. The session then stays open
// for the program's life.
//
// The portal is driven on the thread that made the object (the main thread), never blocking
// it; sendPaste() runs on the paste's own thread and waits for the session at most
// answerWait. A portal that is missing, refuses, or does not answer in time makes sendPaste()
// false, so the text stays on the clipboard. When the application quits, a waiting
// sendPaste() gives up at once.
class RemoteDesktopKeystrokeSender final : public QObject, public KeystrokeSender {
    Q_OBJECT

public:
    RemoteDesktopKeystrokeSender(QDBusConnection bus, std::filesystem::path tokenFile,
                                 Logger& logger,
                                 std::chrono::milliseconds answerWait = std::chrono::seconds(5));
    ~RemoteDesktopKeystrokeSender() override;

    // Whether there is a session bus to reach a portal on.
    bool reachable() const { return m_bus.isConnected(); }

    PasteDestination destination(PasteKeys chosen) override;
    // Not on the object's own thread: the portal's answers come through its event loop.
    bool sendPaste(PasteKeys keys) override;

    // Makes waiting and later sendPaste() calls fail at once (the program is quitting).
    void cancel();

private:
    enum class Session { none, opening, started };

    // On the object's thread: CreateSession, SelectDevices, Start, one after the other.
    void open();
    void selectDevices();
    void startSession();
    // Calls a RemoteDesktop method whose answer is a Request's Response signal.
    void request(const QString& method, QVariantList arguments, QVariantMap options,
                 std::function<void(uint, const QVariantMap&)> answered);
    void finishOpening(bool started, const std::string& why);
    void saveToken(const QString& token);
    // Sends one key press or release; false when the portal refused it or did not answer by
    // deadline.
    bool key(int keysym, bool pressed, std::chrono::steady_clock::time_point deadline);

private slots:
    void onSessionClosed(const QDBusMessage& message);

private:
    QDBusConnection m_bus;
    const std::filesystem::path m_tokenFile;
    Logger& m_logger;
    const std::chrono::milliseconds m_answerWait;
    unsigned m_requests = 0;
    unsigned m_sessions = 0;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    Session m_session = Session::none;
    QString m_sessionHandle; // set on the object's thread before started is told
    bool m_cancelled = false;
};

} // namespace vantry
