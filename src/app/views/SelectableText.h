#pragma once

#include <QTextEdit>

namespace vantry {

// A transcript shown whole: read-only, selectable, as tall as its text at the width it is
// given, and wrapping anywhere when a word (a long link, say) is wider than that, so it
// never widens the page.
class SelectableText final : public QTextEdit {
public:
    explicit SelectableText(const QString& text, QWidget* parent = nullptr);

    // The height the whole text needs at this width.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace vantry
