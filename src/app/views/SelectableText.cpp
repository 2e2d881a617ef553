/*
 * Shows text read-only at the height it needs for the width it gets. heightForWidth measures a
 * copy of the document at that width. The constructor fixes the height for a first width of 400,
 * and each resize fixes it again for the new width. Both size hints report the current height, so
 * layouts keep it.
 */
#include "SelectableText.h"

#include <QTextDocument>

#include <cmath>
#include <memory>

namespace vantry {

SelectableText::SelectableText(const QString& text, QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAcceptRichText(false);
    setPlainText(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(heightForWidth(400));
}

int SelectableText::heightForWidth(int width) const {
    // Measuring a clone leaves the shown document's own text width untouched.
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    const int frame = 2 * frameWidth();
    // The frame counts on both sides, and max keeps the text width at least 1 even when the frame
    // is wider than the widget.
    measured->setTextWidth(std::max(1, width - frame));
    return static_cast<int>(std::ceil(measured->size().height())) + frame;
}

QSize SelectableText::sizeHint() const {
    return {400, height()};
}

QSize SelectableText::minimumSizeHint() const {
    return {50, height()};
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Only the width is given by the layout; the height follows the text.
    const int wanted = heightForWidth(width());
    if (height() != wanted) {
        setFixedHeight(wanted);
    }
}

} // namespace vantry
