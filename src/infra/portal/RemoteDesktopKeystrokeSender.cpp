/*
 * Sends the paste keystroke as synthetic key events through the desktop's RemoteDesktop portal.
 * sendPaste blocks its caller. On first use it queues open() onto the object's thread, which walks
 * through CreateSession, SelectDevices and Start. Each of these is answered by a one-shot
 * PortalResponse, and sendPaste waits on m_changed until finishOpening or cancel settles
 * m_session. Once the session has started, each key goes as a blocking NotifyKeyboardKeysym call,
 * and all keys of one keystroke share one deadline. The mutex guards m_session, m_sessionHandle
 * and m_cancelled between the threads. A failed send, a closed session or a failed opening sets
 * the state back to none, so the next paste tries again.
 */
#include "infra/portal/RemoteDesktopKeystrokeSender.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

namespace vantry {
namespace {

// The portal's bus name, object path and the interfaces used for calls and signals.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The keyboard device bit is used in SelectDevices and checked in Start's granted devices. The
// persist mode keeps the approval until it is revoked.
constexpr uint kKeyboard = 1;
constexpr uint kPersistUntilRevoked = 2;

// X keysyms sent with NotifyKeyboardKeysym.
constexpr int kControlL = 0xffe3;
constexpr int kShiftL = 0xffe1;
constexpr int kInsert = 0xff63;
constexpr int kV = 0x0076;

// A session handle comes as a string or as an object path, depending on the desktop.
QString pathOf(const QVariant& value) {
    if (value.canConvert<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

// The token as the portal makes it (a UUID); anything else in the file is not sent, since
// the portal rejects the whole request for a malformed one.
bool plausibleToken(const QString& token) {
    // The anchors make the whole token match: 1 to 128 letters, digits or hyphens. The expression
    // is compiled once.
    static const QRegularExpression form(QStringLiteral("^[0-9A-Za-z-]{1,128}$"));
    return form.match(token).hasMatch();
}

} // namespace

// Receives the Response signal of one portal request and hands it on once.
class PortalResponse final : public QObject {
    Q_OBJECT

public:
    PortalResponse(std::function<void(uint, const QVariantMap&)> answered, QObject* parent)
        : QObject(parent)
        , m_answered(std::move(answered)) {}

public slots:
    // The callback is moved out and cleared before it runs, so a second Response, including one
    // during the callback, does nothing. The object then deletes itself through the event loop.
    void onResponse(uint response, const QVariantMap& results) {
        if (m_answered) {
            auto answered = std::move(m_answered);
            m_answered = nullptr;
            answered(response, results);
        }
        deleteLater();
    }

private:
    std::function<void(uint, const QVariantMap&)> m_answered;
};

// answerWait bounds both the wait for a session to open and the whole of each keystroke.
RemoteDesktopKeystrokeSender::RemoteDesktopKeystrokeSender(QDBusConnection bus,
                                                           std::filesystem::path tokenFile,
                                                           Logger& logger,
                                                           std::chrono::milliseconds answerWait)
    : m_bus(std::move(bus))
    , m_tokenFile(std::move(tokenFile))
    , m_logger(logger)
    , m_answerWait(answerWait) {
    // The direct connection cancels on the quitting thread, which releases a paste blocked in
    // sendPaste. Without an application instance, only the destructor cancels.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this,
                &RemoteDesktopKeystrokeSender::cancel, Qt::DirectConnection);
    }
}

RemoteDesktopKeystrokeSender::~RemoteDesktopKeystrokeSender() {
    // Wakes any sendPaste still waiting before the object goes away.
    cancel();
}

void RemoteDesktopKeystrokeSender::cancel() {
    {
        const std::lock_guard lock(m_mutex);
        // The flag is never cleared in this code, so every later sendPaste returns false at once.
        // Waiters are woken after the lock is released.
        m_cancelled = true;
    }
    m_changed.notify_all();
}

PasteDestination RemoteDesktopKeystrokeSender::destination(PasteKeys chosen) {
    // The portal does not say which application has the focus.
    return {chosen == PasteKeys::automatic ? PasteKeys::controlV : chosen, std::nullopt};
}

bool RemoteDesktopKeystrokeSender::sendPaste(PasteKeys keys) {
    {
        std::unique_lock lock(m_mutex);
        if (m_cancelled) {
            return false;
        }
        // Only a caller that finds no session queues open() onto the object's thread. Callers that
        // come while a session is opening just wait.
        if (m_session == Session::none) {
            m_session = Session::opening;
            QMetaObject::invokeMethod(this, &RemoteDesktopKeystrokeSender::open,
                                      Qt::QueuedConnection);
        }
        // The predicate absorbs spurious wakeups. settled is false only when the wait timed out
        // with the session still opening, and the state then stays opening for later pastes.
        const bool settled = m_changed.wait_for(
            lock, m_answerWait, [this] { return m_cancelled || m_session != Session::opening; });
        if (m_cancelled) {
            return false;
        }
        if (!settled) {
            // The desktop may still be asking the user: a later paste uses its answer.
            m_logger.log("Paste: the desktop's remote desktop portal did not answer in time");
            return false;
        }
        if (m_session != Session::started) {
            return false; // opening failed, and said why
        }
    }

    // The modifiers to hold and the key to tap. For example, controlShiftV holds Control, then
    // Shift, and taps v; automatic is sent as Control+V.
    int letter = kV;
    std::vector<int> held;
    switch (keys) {
    case PasteKeys::automatic:
    case PasteKeys::controlV:
        held = {kControlL};
        break;
    case PasteKeys::controlShiftV:
        held = {kControlL, kShiftL};
        break;
    case PasteKeys::shiftInsert:
        held = {kShiftL};
        letter = kInsert;
        break;
    }
    // One allowance for the whole keystroke, so a portal that stops answering midway holds
    // the paste no longer than one that never answered.
    const auto deadline = std::chrono::steady_clock::now() + m_answerWait;
    bool sent = true;
    std::size_t pressed = 0;
    // The loop stops after the first refusal, but pressed still counts that refused key, so it is
    // released below as well.
    for (; pressed < held.size() && sent; ++pressed) {
        sent = key(held[pressed], true, deadline);
    }
    if (sent) {
        // The release of the letter is sent only if its press went through.
        sent = key(letter, true, deadline) && key(letter, false, deadline);
    }
    // Whatever was pressed is released, even after a refusal, so no modifier stays down.
    for (std::size_t i = pressed; i-- > 0;) {
        // Releases go in the reverse order of presses. Each release is sent whatever the earlier
        // ones returned, because key() runs before && sent. For example, Control+Shift releases
        // Shift, then Control.
        sent = key(held[i], false, deadline) && sent;
    }
    if (!sent) {
        m_logger.log("Paste: the remote desktop portal did not take the paste keystroke");
        // The session may be gone (approval revoked, portal restarted): the next paste asks
        // for a new one.
        const std::lock_guard lock(m_mutex);
        // Only a started session is reset. A state already changed by a close or a new opening is
        // left as it is.
        if (m_session == Session::started) {
            m_session = Session::none;
        }
    }
    return sent;
}

bool RemoteDesktopKeystrokeSender::key(int keysym, bool pressed,
                                       std::chrono::steady_clock::time_point deadline) {
    QString session;
    {
        // The handle is copied under the lock because the object's thread writes it when a session
        // opens.
        const std::lock_guard lock(m_mutex);
        session = m_sessionHandle;
    }
    // The time left becomes the call's timeout, at least 1 ms, so a passed deadline still gives a
    // short call rather than a zero or negative timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktopInterface,
                                       QStringLiteral("NotifyKeyboardKeysym"));
    // The arguments are the session, empty options, the keysym, and state 1 for a press or 0 for a
    // release.
    call << QVariant::fromValue(QDBusObjectPath(session)) << QVariantMap{} << keysym
         << static_cast<uint>(pressed ? 1 : 0);
    // A blocking call on the caller's thread. A timeout also comes back as an error message and
    // counts as a refusal.
    const QDBusMessage reply =
        m_bus.call(call, QDBus::Block, static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_logger.log("Paste: remote desktop key refused (" + reply.errorMessage().toStdString() +
                     ")");
        return false;
    }
    return true;
}

// Runs on the object's thread, queued by sendPaste. Each answer leads either to the next step or
// to finishOpening, which wakes the waiter.
void RemoteDesktopKeystrokeSender::open() {
    if (!m_bus.isConnected()) {
        finishOpening(false, "there is no session bus to reach the desktop's portal");
        return;
    }
    // Each attempt takes a new number from m_sessions, so a retried opening asks for a fresh
    // session path.
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"),
              QStringLiteral("vantry_paste_session%1").arg(++m_sessions)}},
            [this](uint response, const QVariantMap& results) {
                const QString session = pathOf(results.value(QStringLiteral("session_handle")));
                if (response != 0 || session.isEmpty()) {
                    finishOpening(false, "the desktop did not open a remote desktop session");
                    return;
                }
                {
                    // The handle is published under the lock for key() and onSessionClosed.
                    const std::lock_guard lock(m_mutex);
                    m_sessionHandle = session;
                }
                // Closed is subscribed per session path. onSessionClosed ignores it until this
                // session has started.
                m_bus.connect(kPortalService, session, kSessionInterface, QStringLiteral("Closed"),
                              this, SLOT(onSessionClosed(QDBusMessage)));
                selectDevices();
            });
}

void RemoteDesktopKeystrokeSender::selectDevices() {
    // Asks for a keyboard only, with an approval that persists until revoked.
    QVariantMap options{{QStringLiteral("types"), kKeyboard},
                        {QStringLiteral("persist_mode"), kPersistUntilRevoked}};
    std::ifstream file(m_tokenFile);
    std::string saved;
    // Only the first line of the file is read. A missing file, an unreadable file or a malformed
    // token leaves restore_token out of the request.
    if (file && std::getline(file, saved)) {
        const QString token = QString::fromStdString(saved).trimmed();
        if (plausibleToken(token)) {
            options.insert(QStringLiteral("restore_token"), token);
        }
    }
    request(QStringLiteral("SelectDevices"),
            {QVariant::fromValue(QDBusObjectPath(m_sessionHandle))}, options,
            [this](uint response, const QVariantMap&) {
                if (response != 0) {
                    finishOpening(false, "the desktop refused Vantry a keyboard");
                    return;
                }
                startSession();
            });
}

void RemoteDesktopKeystrokeSender::startSession() {
    // The empty string is the parent window identifier.
    request(QStringLiteral("Start"),
            {QVariant::fromValue(QDBusObjectPath(m_sessionHandle)), QString()}, {},
            [this](uint response, const QVariantMap& results) {
                if (response != 0) {
                    finishOpening(false, "the user or the desktop refused Vantry a keyboard");
                    return;
                }
                // Start can succeed without granting the keyboard bit, and that counts as a
                // failure.
                if ((results.value(QStringLiteral("devices")).toUInt() & kKeyboard) == 0) {
                    finishOpening(false, "the desktop granted no keyboard");
                    return;
                }
                const QString token = results.value(QStringLiteral("restore_token")).toString();
                // A token returned by the desktop replaces the saved one for the next session.
                if (!token.isEmpty()) {
                    saveToken(token);
                }
                finishOpening(true, {});
            });
}

void RemoteDesktopKeystrokeSender::request(const QString& method, QVariantList arguments,
                                           QVariantMap options,
                                           std::function<void(uint, const QVariantMap&)> answered) {
    // The answer comes as a signal of a request object whose path the token fixes: listen
    // before asking, or a quick answer is missed.
    const QString token = QStringLiteral("vantry_paste%1").arg(++m_requests);
    // For example, the unique name ":1.42" becomes "1_42", so request 1 is awaited at
    // .../request/1_42/vantry_paste1.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected =
        kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto* response = new PortalResponse(std::move(answered), this);
    m_bus.connect(kPortalService, expected, kRequestInterface, QStringLiteral("Response"), response,
                  SLOT(onResponse(uint, QVariantMap)));
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kRemoteDesktopInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, expected, response](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // A failed call means no Response will come. The listener is disconnected and
                // deleted, and the opening ends so the waiting paste wakes up.
                if (reply.isError()) {
                    m_bus.disconnect(kPortalService, expected, kRequestInterface,
                                     QStringLiteral("Response"), response,
                                     SLOT(onResponse(uint, QVariantMap)));
                    response->deleteLater();
                    finishOpening(false, "the desktop offers no remote desktop portal (" +
                                             reply.error().message().toStdString() + ")");
                    return;
                }
                // Portals older than the token rule name the request themselves.
                const QString path = reply.value().path();
                // The listener moves to the path the portal returned and keeps its callback.
                if (path != expected) {
                    m_bus.disconnect(kPortalService, expected, kRequestInterface,
                                     QStringLiteral("Response"), response,
                                     SLOT(onResponse(uint, QVariantMap)));
                    m_bus.connect(kPortalService, path, kRequestInterface,
                                  QStringLiteral("Response"), response,
                                  SLOT(onResponse(uint, QVariantMap)));
                }
            });
}

// Logs the outcome, settles m_session under the lock, then wakes every waiter in sendPaste.
void RemoteDesktopKeystrokeSender::finishOpening(bool started, const std::string& why) {
    if (started) {
        m_logger.log("Paste: the keystroke goes through the desktop's remote desktop portal");
    } else {
        m_logger.log("Paste: no paste keystroke: " + why);
    }
    {
        const std::lock_guard lock(m_mutex);
        // A failed attempt is made again at the next paste: the user may approve then.
        m_session = started ? Session::started : Session::none;
    }
    m_changed.notify_all();
}

void RemoteDesktopKeystrokeSender::onSessionClosed(const QDBusMessage& message) {
    // The subscription for this path is dropped first, whatever follows.
    m_bus.disconnect(kPortalService, message.path(), kSessionInterface, QStringLiteral("Closed"),
                     this, SLOT(onSessionClosed(QDBusMessage)));
    {
        const std::lock_guard lock(m_mutex);
        // A session that failed to start is closed too, and an earlier one may close late.
        if (message.path() != m_sessionHandle || m_session != Session::started) {
            return;
        }
        m_session = Session::none; // the next paste asks for a new one
    }
    // Logging and waking happen after the lock is released.
    m_logger.log("Paste: the desktop closed the remote desktop session");
    m_changed.notify_all();
}

void RemoteDesktopKeystrokeSender::saveToken(const QString& token) {
    // Not a secret, but it lets the program type into any window: readable by the user only.
    // Written beside and then moved over the old one, so a crash leaves one or the other.
    std::error_code ignored;
    // Errors here are ignored. If the directory is missing, the open below fails and that failure
    // is logged.
    std::filesystem::create_directories(m_tokenFile.parent_path(), ignored);
    const std::filesystem::path partial = m_tokenFile.string() + ".new";
    // Mode 0600 applies only when the file is created. O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_logger.log("Paste: the remote desktop approval could not be kept: the desktop will ask "
                     "again next time");
        return;
    }
    (void)::fchmod(fd, 0600); // whatever the file was before
    const std::string bytes = token.toStdString() + "\n";
    // A single write must take every byte; a short write counts as a failure.
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const bool closed = ::close(fd) == 0;
    // The rename runs only after the write and the close succeed. On any failure the partial file
    // is removed and the old token stays in place.
    if (!written || !closed || std::rename(partial.c_str(), m_tokenFile.c_str()) != 0) {
        std::filesystem::remove(partial, ignored);
        m_logger.log("Paste: the remote desktop approval could not be kept: the desktop will ask "
                     "again next time");
    }
}

} // namespace vantry

#include "RemoteDesktopKeystrokeSender.moc"
