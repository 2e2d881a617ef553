#include "QtPasteboard.h"

#include "QtMainThreadExecutor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include <array>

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

// Text that tells whoever reads it, and that clipboard managers leave alone.
class TransientText final : public QMimeData {
public:
    TransientText(const QString& text, std::function<void()> onRead)
        : m_onRead(std::move(onRead)) {
        setText(text);
        setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (mimeType.startsWith(QLatin1String("text/")) && m_onRead) {
            m_onRead();
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::function<void()> m_onRead;
};

} // namespace

PasteboardSnapshot QtPasteboard::capture() {
    PasteboardSnapshot snapshot;
    m_mainThread.runAndWait([&] {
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

void QtPasteboard::setText(const std::string& text) {
    m_mainThread.runAndWait([&] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    });
}

void QtPasteboard::setTransientText(const std::string& text, std::function<void()> onRead) {
    m_mainThread.runAndWait([&] {
        QGuiApplication::clipboard()->setMimeData(
            new TransientText(QString::fromStdString(text), std::move(onRead)),
            QClipboard::Clipboard);
    });
}

} // namespace vantry
