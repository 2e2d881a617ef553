#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vantry {

// Our own symbol artwork, named after the symbols the interface texts use ("mic",
// "waveform", "doc.on.doc", ...), drawn in the given colour.
QIcon symbolIcon(const QString& name, const QColor& color = QColor(43, 47, 54));
QPixmap symbolPixmap(const QString& name, int size, const QColor& color);

} // namespace vantry
