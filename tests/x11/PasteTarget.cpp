// A text field in a process of its own, for the paste tests. Prints "ready" once the field
// has the keyboard focus and "text:<content>" whenever its text changes. With
// --own-clipboard it first puts several formats on the clipboard (and keeps serving them).
// With --slow-paste <ms> it reads the clipboard only that long after Control+V, as a busy
// application would; with --ignore-paste it never reads it (a window that does not paste).
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

class SlowPaste final : public QObject {
public:
    SlowPaste(QLineEdit& field, int delayMs)
        : m_field(field)
        , m_delayMs(delayMs) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            if (m_delayMs >= 0) { // a negative delay: never
                QTimer::singleShot(m_delayMs, &m_field, [this] { m_field.paste(); });
            }
            return true;
        }
        return false;
    }

private:
    QLineEdit& m_field;
    int m_delayMs;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Vantry paste target"));
    field.resize(480, 40);

    if (application.arguments().contains(QStringLiteral("--own-clipboard"))) {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), QByteArrayLiteral("clipboard before"));
        data->setData(QStringLiteral("text/html"), QByteArrayLiteral("<b>clipboard</b> before"));
        data->setData(QStringLiteral("application/x-vantry-test"),
                      QByteArray("\x00\x01\x02\xff binary", 11));
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        data->setData(QStringLiteral("image/png"), png);
        QApplication::clipboard()->setMimeData(data);
    }

    const QStringList arguments = application.arguments();
    const qsizetype slow = arguments.indexOf(QStringLiteral("--slow-paste"));
    SlowPaste slowPaste(field,
                        slow >= 0 && slow + 1 < arguments.size() ? arguments[slow + 1].toInt() : 0);
    SlowPaste noPaste(field, -1);
    if (slow >= 0) {
        field.installEventFilter(&slowPaste);
    } else if (arguments.contains(QStringLiteral("--ignore-paste"))) {
        field.installEventFilter(&noPaste);
    }

    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    bool announced = false;
    QObject::connect(&application, &QGuiApplication::focusWindowChanged, [&](QWindow* window) {
        if (window && !announced) {
            announced = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    field.show();
    field.activateWindow();
    field.setFocus();
    return application.exec();
}
