/*
 * Implements the clipboard on QClipboard, running each call on the main thread through
 * runOnMainThread. capture() copies every real format into a snapshot, and restore() puts them
 * back as a new QMimeData. setTransientText() installs a TransientText that reports each text
 * read, together with the requesting X client taken by a shared RequestorWatch. The watch is
 * created on first use and shared by every TransientText, so it outlives whichever one the
 * clipboard still holds.
 */
#include "QtPasteboard.h"

#include "QtMainThreadExecutor.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include <xcb/xcb.h>

#include <array>

namespace vantry {
namespace {

// Formats that describe the selection rather than hold content, and Qt's own image
// stand-in: putting them back would make Qt advertise duplicates with other bytes.
bool isPseudoFormat(const QString& format) {
    // Each of these is matched exactly, since capture() skips only these format names.
    static const std::array<QString, 5> kPseudo{
        QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("application/x-qt-image")};
    return std::find(kPseudo.begin(), kPseudo.end(), format) != kPseudo.end();
}

} // namespace

// Notes the window behind each selection request just before Qt answers it (Qt reads the
// data while handling the event), so a read can be told apart by who asked.
struct QtPasteboard::RequestorWatch final : QAbstractNativeEventFilter {
    // Holds the client of the most recent selection request until the next one arrives; it stays
    // empty when Qt is not running on X11.
    std::optional<std::uint32_t> current;
    // Zero until X11 is found; on other platforms the filter is never installed.
    std::uint32_t resourceIdMask = 0;

    RequestorWatch() {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            resourceIdMask = xcb_get_setup(x11->connection())->resource_id_mask;
            QCoreApplication::instance()->installNativeEventFilter(this);
        }
    }
    ~RequestorWatch() override {
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t") {
            const auto* event = static_cast<const xcb_generic_event_t*>(message);
            // The high bit of response_type marks an event sent by another client, so masking it
            // off also matches those requests.
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
                // Every resource of a client shares the bits outside the resource-ID mask.
                current = request->requestor & ~resourceIdMask;
            }
        }
        // Returning false lets Qt go on to answer the request.
        return false;
    }
};

namespace {

// Text that tells whoever reads it, and that clipboard managers leave alone.
class TransientText final : public QMimeData {
public:
    TransientText(const QString& text, Pasteboard::OnRead onRead,
                  std::shared_ptr<const QtPasteboard::RequestorWatch> requestors)
        : m_onRead(std::move(onRead))
        , m_requestors(std::move(requestors)) {
        setText(text);
        // KDE's Klipper and the managers that follow it skip content with this hint;
        // CopyQ skips its own hidden format instead.
        setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
        setData(QStringLiteral("application/x-copyq-hidden"), QByteArrayLiteral("1"));
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        // Only text formats count as a read, so a manager fetching the hint formats alone does not
        // fire onRead.
        if (mimeType.startsWith(QLatin1String("text/")) && m_onRead) {
            m_onRead(m_requestors->current);
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    Pasteboard::OnRead m_onRead;
    std::shared_ptr<const QtPasteboard::RequestorWatch> m_requestors;
};

} // namespace

// Runs on the main thread by reference; snapshot is filled before runOnMainThread returns. No
// clipboard data leaves an empty snapshot.
PasteboardSnapshot QtPasteboard::capture() {
    PasteboardSnapshot snapshot;
    runOnMainThread([&] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data) {
            return;
        }
        for (const QString& format : data->formats()) {
            if (isPseudoFormat(format)) {
                continue;
            }
            const QByteArray bytes = data->data(format);
            snapshot.formats.emplace_back(
                format.toStdString(),
                std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
    });
    return snapshot;
}

void QtPasteboard::restore(const PasteboardSnapshot& snapshot) {
    runOnMainThread([&] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (snapshot.formats.empty()) {
            clipboard->clear(QClipboard::Clipboard);
            return;
        }
        // setMimeData hands ownership of data to QClipboard.
        auto* data = new QMimeData;
        for (const auto& [format, bytes] : snapshot.formats) {
            data->setData(QString::fromStdString(format),
                          QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        clipboard->setMimeData(data, QClipboard::Clipboard);
    });
}

void QtPasteboard::setText(const std::string& text) {
    runOnMainThread([&] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    });
}

void QtPasteboard::setTransientText(const std::string& text, OnRead onRead,
                                    bool alsoPrimarySelection) {
    runOnMainThread([&] {
        // Created lazily inside the main-thread call, so the filter is installed from the thread
        // that owns the application.
        if (!m_requestors) {
            m_requestors = std::make_shared<RequestorWatch>();
        }
        const QString content = QString::fromStdString(text);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Each mode gets its own object, since QClipboard takes ownership of each one it is given.
        // onRead is copied into the first and moved into the second.
        if (alsoPrimarySelection && clipboard->supportsSelection()) {
            clipboard->setMimeData(new TransientText(content, onRead, m_requestors),
                                   QClipboard::Selection);
        }
        clipboard->setMimeData(new TransientText(content, std::move(onRead), m_requestors),
                               QClipboard::Clipboard);
    });
}

void QtPasteboard::dropTransientPrimarySelection() {
    runOnMainThread([] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // The selection is cleared only while it still holds our transient text, so a selection
        // another program has taken since is left alone.
        if (dynamic_cast<const TransientText*>(clipboard->mimeData(QClipboard::Selection))) {
            clipboard->clear(QClipboard::Selection);
        }
    });
}

} // namespace vantry
