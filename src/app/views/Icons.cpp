#include "Icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// The icons are compiled into this static library; register them before the first use,
// since nothing else makes the linker keep them.
static void registerIcons() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(vantry);
        return true;
    }();
    static_cast<void>(registered);
}

namespace vantry {

QPixmap symbolPixmap(const QString& name, int size, const QColor& color) {
    registerIcons();
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    if (!file.open(QIODevice::ReadOnly)) {
        return pixmap;
    }
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

QIcon symbolIcon(const QString& name, const QColor& color) {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(symbolPixmap(name, size, color));
    }
    return icon;
}

} // namespace vantry
