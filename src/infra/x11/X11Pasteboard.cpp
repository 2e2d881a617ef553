#include "infra/x11/X11Pasteboard.h"

#include "infra/desktop/QtMainThreadExecutor.h"
#include "infra/x11/X11ClipboardProbe.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <optional>

namespace vantry {
namespace {

// Formats that describe the selection rather than hold content, and Qt's own image
// stand-in: putting them back would make Qt advertise duplicates with other bytes.
bool isPseudoFormat(const QString& format) {
    static const std::array<QString, 5> kPseudo{
        QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("application/x-qt-image")};
    return std::find(kPseudo.begin(), kPseudo.end(), format) != kPseudo.end();
}

} // namespace

// Notes the window behind each selection request just before Qt answers it (Qt reads the
// data while handling the event), so a read can be told apart by who asked.
struct X11Pasteboard::RequestorWatch final : QAbstractNativeEventFilter {
    std::optional<std::uint32_t> current;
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
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
                // Every resource of a client shares the bits outside the resource-ID mask.
                current = request->requestor & ~resourceIdMask;
            }
        }
        return false;
    }
};

namespace {

// Text that tells whoever reads it, and that clipboard managers leave alone.
class TransientText final : public QMimeData {
public:
    TransientText(const QString& text, Pasteboard::OnRead onRead,
                  std::shared_ptr<const X11Pasteboard::RequestorWatch> requestors)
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
        if (mimeType.startsWith(QLatin1String("text/")) && m_onRead) {
            m_onRead(m_requestors->current);
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    Pasteboard::OnRead m_onRead;
    std::shared_ptr<const X11Pasteboard::RequestorWatch> m_requestors;
};

std::string tooLarge() {
    return "larger than " + std::to_string(X11Pasteboard::kMaxFormatBytes / (1024 * 1024)) + " MB";
}

// The X targets Qt may ask for to give a format, best first.
std::vector<std::string> targetsFor(const std::string& format) {
    if (format == "text/plain") {
        return {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"};
    }
    if (format == "text/uri-list") {
        return {"text/uri-list", "text/x-moz-url"};
    }
    return {format};
}

// Why a format cannot be taken, judging by the probe; nothing when it can.
std::optional<std::string> probeProblem(const X11ClipboardProbe::Result& probe,
                                        const std::string& format) {
    for (const auto& candidate : targetsFor(format)) {
        const auto found =
            std::find_if(probe.targets.begin(), probe.targets.end(),
                         [&](const X11ClipboardProbe::Target& t) { return t.name == candidate; });
        if (found == probe.targets.end()) {
            continue;
        }
        if (!found->size) {
            return std::string("the clipboard owner did not answer in time");
        }
        if (*found->size > X11Pasteboard::kMaxFormatBytes) {
            return tooLarge();
        }
        return std::nullopt;
    }
    return std::string("the clipboard owner did not answer in time");
}

} // namespace

PasteboardSnapshot X11Pasteboard::capture() {
    PasteboardSnapshot snapshot;
    // The owner's answers are checked first, off the main thread and under one deadline,
    // so that the main thread only ever asks for what will come at once. Qt's own idea of
    // who owns the clipboard may be out of date, so the probe asks whoever owns it now
    // (this program included). On the main thread itself nothing could answer this
    // program's own requests, and Qt answers them directly.
    std::optional<X11ClipboardProbe::Result> probe;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        probe = X11ClipboardProbe::probe(kSnapshotDeadline);
        if (probe->hasOwner && !probe->targetsAnswered) {
            snapshot.notSaved.emplace_back("list (the clipboard owner did not answer)");
            return snapshot;
        }
    }
    m_mainThread.runAndWait([&] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (!data) {
            return;
        }
        for (const QString& format : data->formats()) {
            if (isPseudoFormat(format)) {
                continue;
            }
            if (probe) {
                if (const auto problem = probeProblem(*probe, format.toStdString())) {
                    snapshot.notSaved.push_back(format.toStdString() + " (" + *problem + ")");
                    continue;
                }
            }
            const QByteArray bytes = data->data(format);
            if (static_cast<std::size_t>(bytes.size()) > kMaxFormatBytes) {
                snapshot.notSaved.push_back(format.toStdString() + " (" + tooLarge() + ")");
                continue;
            }
            snapshot.formats.emplace_back(
                format.toStdString(),
                std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
    });
    return snapshot;
}

void X11Pasteboard::restore(const PasteboardSnapshot& snapshot) {
    m_mainThread.runAndWait([&] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (snapshot.formats.empty()) {
            clipboard->clear(QClipboard::Clipboard);
            return;
        }
        auto* data = new QMimeData;
        for (const auto& [format, bytes] : snapshot.formats) {
            data->setData(QString::fromStdString(format),
                          QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        clipboard->setMimeData(data, QClipboard::Clipboard);
    });
}

void X11Pasteboard::setText(const std::string& text) {
    m_mainThread.runAndWait([&] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    });
}

void X11Pasteboard::setTransientText(const std::string& text, OnRead onRead,
                                     bool alsoPrimarySelection) {
    m_mainThread.runAndWait([&] {
        if (!m_requestors) {
            m_requestors = std::make_shared<RequestorWatch>();
        }
        const QString content = QString::fromStdString(text);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (alsoPrimarySelection && clipboard->supportsSelection()) {
            clipboard->setMimeData(new TransientText(content, onRead, m_requestors),
                                   QClipboard::Selection);
        }
        clipboard->setMimeData(new TransientText(content, std::move(onRead), m_requestors),
                               QClipboard::Clipboard);
    });
}

void X11Pasteboard::dropTransientPrimarySelection() {
    m_mainThread.runAndWait([] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (dynamic_cast<const TransientText*>(clipboard->mimeData(QClipboard::Selection))) {
            clipboard->clear(QClipboard::Selection);
        }
    });
}

} // namespace vantry
