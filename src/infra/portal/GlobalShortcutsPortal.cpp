/*
 * Binds a hold-to-dictate hotkey through the desktop's GlobalShortcuts portal over D-Bus, driven
 * by the Qt event loop. start() asks for CreateSession. Its Response slot, onSessionCreated,
 * subscribes to Activated and Deactivated and then asks for BindShortcuts. onShortcutsBound
 * reports the trigger the desktop chose. Each step goes through request(), which listens on the
 * predicted request path before calling, and each failure ends in fail(), which logs and sets the
 * state to unavailable. After binding, onActivated and onDeactivated forward press and release
 * only for this session and this shortcut id.
 */
#include "infra/portal/GlobalShortcutsPortal.h"

#include "core/KeyboardLayout.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <cctype>

namespace vantry {
namespace {

// The portal's bus name, object path and interfaces, used by every call and signal subscription in
// this file.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A session handle comes as a string or as an object path, depending on the desktop.
QString pathOf(const QVariant& value) {
    // Checked first so an object path yields its path. Anything else goes through toString, and an
    // empty result is what the callers treat as no session.
    if (value.canConvert<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

} // namespace

// Appends one prefix per modifier in the order modifiers() gives them, then the key. For example,
// Shift+F8 gives "SHIFT+" then "F8", which makes "SHIFT+F8".
std::string portalTrigger(const KeyboardShortcut& hotkey) {
    // The empty result reaches start(), and onSessionCreated then sends no preferred_trigger.
    if (hotkey.isModifierOnly()) {
        return {};
    }
    std::string trigger;
    for (const ShortcutModifier modifier : hotkey.modifiers()) {
        switch (modifier) {
        case ShortcutModifier::control:
            trigger += "CTRL+";
            break;
        case ShortcutModifier::option:
            trigger += "ALT+";
            break;
        case ShortcutModifier::shift:
            trigger += "SHIFT+";
            break;
        // The command modifier is sent as the portal's LOGO modifier.
        case ShortcutModifier::command:
            trigger += "LOGO+";
            break;
        }
    }
    // The key as xkb names it: letters in lower case, named keys as they are called.
    std::string key = KeyboardShortcut::keyLabel(hotkey.keyCode(), NoKeyboardLayout());
    if (key.size() == 1) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    } else if (key == "Space") {
        key = "space";
    }
    return trigger + key;
}

// The D-Bus marshalling of PortalShortcut lists is registered here, before start() can send or
// read one.
GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, Handlers handlers, Logger& logger)
    : m_bus(std::move(bus))
    , m_handlers(std::move(handlers))
    , m_logger(logger) {
    registerPortalShortcutTypes();
}

// The trigger is kept for onSessionCreated, which proposes it with BindShortcuts. The state
// handler hears binding before any failure this call reports.
void GlobalShortcutsPortal::start(const std::string& preferredTrigger) {
    m_preferredTrigger = preferredTrigger;
    setState(State::binding, {});
    if (!m_bus.isConnected()) {
        fail("There is no session bus to reach the desktop's shortcuts portal.");
        return;
    }
    // The session_handle_token fixes the session's path. The answer arrives at onSessionCreated.
    request(QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("vantry")}},
            SLOT(onSessionCreated(uint, QVariantMap)));
}

void GlobalShortcutsPortal::request(const QString& method, QVariantList arguments,
                                    QVariantMap options, const char* slot) {
    // The answer comes as a signal of a request object whose path the token fixes: listen
    // before asking, or a quick answer is missed.
    const QString token = QStringLiteral("vantry%1").arg(++m_requests);
    // The caller's unique bus name loses its leading colon and has its dots turned into
    // underscores. For example, ":1.42" becomes "1_42", so request 3 is awaited at
    // .../request/1_42/vantry3.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Only one pending request is tracked, and the slots disconnect through this member. The next
    // request is therefore started only after the previous slot has disconnected.
    m_pendingRequest =
        kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    m_bus.connect(kPortalService, m_pendingRequest, kRequestInterface, QStringLiteral("Response"),
                  this, slot);
    // The options, with the token added, always go as the method's last argument.
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;

    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    call.setArguments(arguments);
    // The call's own reply only names the request object; the real answer comes later as its
    // Response signal. The watcher is parented here and deleted once it finishes.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method, slot](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // A failed call means no Response will come, so the subscription is removed and
                // the state becomes unavailable.
                if (reply.isError()) {
                    m_bus.disconnect(kPortalService, m_pendingRequest, kRequestInterface,
                                     QStringLiteral("Response"), this, slot);
                    fail("The desktop offers no shortcuts portal (" +
                         reply.error().message().toStdString() + ").");
                    return;
                }
                // Portals older than the token rule name the request themselves.
                const QString path = reply.value().path();
                if (path != m_pendingRequest) {
                    m_bus.disconnect(kPortalService, m_pendingRequest, kRequestInterface,
                                     QStringLiteral("Response"), this, slot);
                    // m_pendingRequest follows the moved subscription, so the slot's later
                    // disconnect removes the right one.
                    m_pendingRequest = path;
                    m_bus.connect(kPortalService, path, kRequestInterface,
                                  QStringLiteral("Response"), this, slot);
                }
            });
}

void GlobalShortcutsPortal::onSessionCreated(uint response, const QVariantMap& results) {
    // The one-shot subscription is dropped first, whatever the answer is.
    m_bus.disconnect(kPortalService, m_pendingRequest, kRequestInterface,
                     QStringLiteral("Response"), this, SLOT(onSessionCreated(uint, QVariantMap)));
    m_session = pathOf(results.value(QStringLiteral("session_handle")));
    // Under the portal protocol, 0 is success. Any other code, or a missing handle, ends the
    // attempt.
    if (response != 0 || m_session.isEmpty()) {
        fail("The desktop did not open a shortcuts session for Vantry.");
        return;
    }
    // These signals arrive on the portal path for any session and are filtered in the slots. They
    // are subscribed before binding so that a press right after binding is not missed.
    m_bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"),
                  this, SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    m_bus.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Deactivated"),
                  this, SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));

    QVariantMap properties{{QStringLiteral("description"), QStringLiteral("Hold to dictate")}};
    if (!m_preferredTrigger.empty()) {
        properties.insert(QStringLiteral("preferred_trigger"),
                          QString::fromStdString(m_preferredTrigger));
    }
    const PortalShortcuts shortcuts{{QString::fromLatin1(kShortcutId), properties}};
    // The empty string is the parent window identifier, meaning no parent window.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts),
             QString()},
            {}, SLOT(onShortcutsBound(uint, QVariantMap)));
}

void GlobalShortcutsPortal::onShortcutsBound(uint response, const QVariantMap& results) {
    m_bus.disconnect(kPortalService, m_pendingRequest, kRequestInterface,
                     QStringLiteral("Response"), this, SLOT(onShortcutsBound(uint, QVariantMap)));
    if (response != 0) {
        fail("The desktop did not accept Vantry's shortcut.");
        return;
    }
    PortalShortcuts bound;
    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    // The list arrives as an unconverted D-Bus argument. In any other form the list stays empty
    // and the trigger unknown.
    if (shortcuts.canConvert<QDBusArgument>()) {
        shortcuts.value<QDBusArgument>() >> bound;
    }
    QString trigger;
    // The trigger description of this program's id is taken. If the id appears more than once, the
    // last entry wins.
    for (const PortalShortcut& shortcut : bound) {
        if (shortcut.id == QLatin1String(kShortcutId)) {
            trigger = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
        }
    }
    // The log names the trigger only when the desktop described one; an empty description is still
    // reported as bound.
    m_logger.log("Hotkey: the desktop's shortcut \"Hold to dictate\" is bound" +
                 (trigger.isEmpty() ? std::string() : " to " + trigger.toStdString()));
    setState(State::bound, trigger.toStdString());
}

void GlobalShortcutsPortal::onActivated(const QDBusObjectPath& session, const QString& id,
                                        qulonglong, const QVariantMap&) {
    // Signals for another session or another shortcut id are ignored, and a missing handler is
    // skipped.
    if (session.path() == m_session && id == QLatin1String(kShortcutId) && m_handlers.pressed) {
        m_handlers.pressed();
    }
}

void GlobalShortcutsPortal::onDeactivated(const QDBusObjectPath& session, const QString& id,
                                          qulonglong, const QVariantMap&) {
    if (session.path() == m_session && id == QLatin1String(kShortcutId) && m_handlers.released) {
        m_handlers.released();
    }
}

void GlobalShortcutsPortal::setState(State state, const std::string& detail) {
    // m_state is set before the handler runs, so a handler that calls state() sees the new value.
    m_state = state;
    if (m_handlers.stateChanged) {
        m_handlers.stateChanged(state, detail);
    }
}

void GlobalShortcutsPortal::fail(const std::string& reason) {
    m_logger.log("Hotkey: " + reason);
    setState(State::unavailable, reason);
}

} // namespace vantry
