/*
 * Splits the stored text into at most m_maximumLines lines at a given width, measured with the
 * widget's font, and ends the last kept line in "…" when more text followed. The same lines() call
 * feeds both the height reported to layouts and the painting, so what is drawn fits the space
 * asked for.
 */
#include "ClampedText.h"

#include <QPainter>
#include <QTextLayout>

namespace vantry {

ClampedText::ClampedText(QString text, int maximumLines, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_maximumLines(std::max(1, maximumLines)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width makes layouts ask heightForWidth, so the row grows as narrow widths wrap
    // the text onto more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList ClampedText::lines(int width) const {
    width = std::max(width, 1);
    QString text = m_text;
    // A line separator forces a line break in QTextLayout, so each newline starts a new line.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    QStringList result;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The check runs before the new line is laid out: with a maximum of 4, a fifth line
        // existing means text was cut.
        if (result.size() == m_maximumLines) {
            cut = true;
            break;
        }
        line.setLineWidth(width);
        QString piece = text.mid(line.textStart(), line.textLength());
        while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator)) {
            piece.chop(1);
        }
        result.append(piece);
    }
    layout.endLayout();

    if (cut && !result.isEmpty()) {
        const QString ellipsis(QChar(0x2026));
        const QFontMetrics metrics = fontMetrics();
        QString body = result.last().trimmed();
        // Characters come off the end until the text plus "…" fits the width; a surrogate pair is
        // dropped whole so no half character remains.
        while (!body.isEmpty() && metrics.horizontalAdvance(body + ellipsis) > width) {
            body.chop(body.size() > 1 && body.at(body.size() - 2).isHighSurrogate() ? 2 : 1);
        }
        result.last() = body + ellipsis;
    }
    return result;
}

int ClampedText::heightForWidth(int width) const {
    // Empty text still asks for one line's height.
    return std::max<int>(1, static_cast<int>(lines(width).size())) * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const {
    return {400, heightForWidth(400)};
}

QSize ClampedText::minimumSizeHint() const {
    return {50, fontMetrics().lineSpacing()};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    // The first baseline sits one ascent down, so the top line starts at the widget's top edge.
    int y = metrics.ascent();
    for (const QString& line : lines(width())) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

} // namespace vantry
