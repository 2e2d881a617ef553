#pragma once

#include "core/KeyboardShortcut.h"
#include "core/Logger.h"
#include "infra/portal/PortalShortcut.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>

#include <functional>
#include <string>

namespace vantry {

// The desktop's own global shortcut through the XDG GlobalShortcuts portal (KDE Plasma,
// GNOME 48 and later, Hyprland): one session, one shortcut "Hold to dictate", whose
// Activated and Deactivated signals are the hotkey's press and release. The desktop owns the
// trigger: the program only proposes one. Main thread only.
class GlobalShortcutsPortal final : public QObject {
    Q_OBJECT

public:
    enum class State {
        binding,     // asking the portal
        bound,       // the desktop calls us; detail: the trigger as the desktop describes it
        unavailable, // no portal, or it refused; detail: why, as a sentence
    };
    struct Handlers {
        std::function<void()> pressed;
        std::function<void()> released;
        std::function<void(State, const std::string& detail)> stateChanged;
    };

    static constexpr const char* kShortcutId = "hold-to-dictate";

    GlobalShortcutsPortal(QDBusConnection bus, Handlers handlers, Logger& logger);

    // Creates the session and binds the shortcut, proposing preferredTrigger (in the form
    // the portal takes, "CTRL+ALT+d"; empty leaves the choice to the desktop).
    void start(const std::string& preferredTrigger);

    State state() const { return m_state; }

private slots:
    void onSessionCreated(uint response, const QVariantMap& results);
    void onShortcutsBound(uint response, const QVariantMap& results);
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);

private:
    // Calls a portal method whose answer comes as the Response signal of a request object,
    // delivered to slot.
    void request(const QString& method, QVariantList arguments, QVariantMap options,
                 const char* slot);
    void setState(State state, const std::string& detail);
    void fail(const std::string& reason);

    QDBusConnection m_bus;
    Handlers m_handlers;
    Logger& m_logger;
    State m_state = State::binding;
    std::string m_preferredTrigger;
    QString m_session;
    QString m_pendingRequest; // the request whose Response is awaited
    unsigned m_requests = 0;
};

// The preferred trigger for a hotkey, in the form the portal takes (Ctrl+Alt+D is
// "CTRL+ALT+d", F8 is "F8"); empty for a modifier key on its own, which a desktop's
// shortcut cannot be.
std::string portalTrigger(const KeyboardShortcut& hotkey);

} // namespace vantry
