#pragma once

#include <QWidget>

namespace vantry {

// A text cut after a number of lines, the last one ending in "…" when more was cut. The
// lines are measured with the font the widget draws with, and words wider than the
// widget break anywhere, so the text never widens its row.
class ClampedText final : public QWidget {
public:
    ClampedText(QString text, int maximumLines, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // The lines as drawn at the given width.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    int m_maximumLines;
};

} // namespace vantry
