/*
 * Builds the main dashboard: a scrolling column of white cards on a gradient canvas, holding
 * status, quick actions, unsent recordings, the latest and previous transcripts, settings and
 * permissions. The constructor builds every section once and keeps pointers to the widgets that
 * change. Changes in the view model and the settings store only schedule refresh() for the next
 * event-loop turn; refresh restyles the fixed widgets each time but rebuilds the history and
 * kept-recording rows only when those lists differ from the copies drawn last. Edits in the
 * settings widgets write straight to the settings store, and refreshSettingsEditors writes back
 * only values that differ, so the two directions do not feed each other.
 */
#include "DashboardWindow.h"

#include "ClampedText.h"
#include "HistoryDateFormat.h"
#include "Icons.h"
#include "SelectableText.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantry {
namespace {

// The page's fixed colours.
namespace AppPalette {
const QColor canvasTop(250, 252, 255);
const QColor canvasBottom(246, 250, 255);
// fromRgbF takes channel fractions from 0 to 1; css() reads them back as 0–255 values through
// red(), green() and blue().
const QColor brandTop = QColor::fromRgbF(0.26F, 0.57F, 0.99F);
const QColor brandBottom = QColor::fromRgbF(0.13F, 0.41F, 0.95F);
const QColor softBlue = QColor::fromRgbF(0.9F, 0.95F, 1.0F);
const QColor softGray = QColor::fromRgbF(0.96F, 0.97F, 0.98F);
const QColor border = QColor::fromRgbF(0.87F, 0.9F, 0.94F);
const QColor success = QColor::fromRgbF(0.15F, 0.55F, 0.3F);
const QColor warning = QColor::fromRgbF(0.82F, 0.52F, 0.14F);
const QColor systemRed(255, 59, 48);
const QColor secondary(110, 116, 125);
} // namespace AppPalette

// Formats a colour as a style-sheet rgba() value with alpha as opacity from 0 to 1, for example
// (systemRed, 0.08) gives "rgba(255, 59, 48, 0.08)".
QString css(const QColor& color, double alpha = 1.0) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

// Recording and error share red; the return after the switch only serves a value outside the
// listed statuses.
QColor statusColor(AppStatus status) {
    switch (status) {
    case AppStatus::idle:
        return AppPalette::success;
    case AppStatus::recording:
        return AppPalette::systemRed;
    case AppStatus::transcribing:
        return AppPalette::warning;
    case AppStatus::error:
        return AppPalette::systemRed;
    }
    return AppPalette::success;
}

// The names returned here are handed to symbolPixmap in refresh() to draw the badge icon.
QString badgeSymbol(AppStatus status) {
    switch (status) {
    case AppStatus::idle:
        return QStringLiteral("checkmark.circle.fill");
    case AppStatus::recording:
        return QStringLiteral("mic.circle.fill");
    case AppStatus::transcribing:
        return QStringLiteral("waveform.circle.fill");
    case AppStatus::error:
        return QStringLiteral("xmark.circle.fill");
    }
    return {};
}

// Plain text format keeps error messages and transcripts containing "<" from being read as rich
// text; wrap is turned off for short single-line captions.
QLabel* makeLabel(const QString& text, const QString& style = {}, bool wrap = true) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    if (!style.isEmpty()) {
        label->setStyleSheet(style);
    }
    return label;
}

QLabel* headline(const QString& text) {
    return makeLabel(text, QStringLiteral("font-size: 15px; font-weight: 600; color: #1d1d1f;"));
}

QPushButton* borderedButton(const QString& text, const QString& symbol = {}) {
    auto* button = new QPushButton(text);
    if (!symbol.isEmpty()) {
        button->setIcon(symbolIcon(symbol));
    }
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: white; border: 1px solid %1; border-radius: 8px;"
                       " padding: 6px 12px; color: #1d1d1f; }"
                       "QPushButton:hover { background: %2; }")
            .arg(css(AppPalette::border), css(AppPalette::softGray)));
    return button;
}

// The filled style for the main action of a group; hover lightens it to the gradient's top colour.
QPushButton* prominentButton(const QString& text, const QString& symbol = {}) {
    auto* button = new QPushButton(text);
    if (!symbol.isEmpty()) {
        button->setIcon(symbolIcon(symbol, Qt::white));
    }
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px;"
                       " padding: 6px 14px; color: white; font-weight: 600; }"
                       "QPushButton:hover { background: %2; }")
            .arg(css(AppPalette::brandBottom), css(AppPalette::brandTop)));
    return button;
}

// Returns the card frame and hands back its inner column through content, which the caller fills.
// The style is scoped to the object name because QLabel is itself a QFrame: a plain QFrame rule
// would give every label inside the card a border.
QWidget* card(QBoxLayout*& content, int spacing) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("card"));
    frame->setStyleSheet(
        QStringLiteral(
            "QFrame#card { background: white; border: 1px solid %1; border-radius: 18px; }")
            .arg(css(AppPalette::border)));
    content = new QVBoxLayout(frame);
    content->setContentsMargins(18, 18, 18, 18);
    content->setSpacing(spacing);
    return frame;
}

// The page background: a soft vertical gradient under everything.
class Canvas final : public QWidget {
protected:
    // The gradient spans the current height and is rebuilt on each paint, so it stretches with the
    // window.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, AppPalette::canvasTop);
        gradient.setColorAt(1, AppPalette::canvasBottom);
        painter.fillRect(rect(), gradient);
    }
};

// A 100×100 pixmap at device pixel ratio 2 is 50×50 in logical units, so all drawing uses 0–50
// coordinates; the 48-pixel symbol drawn into a 24×24 rect stays sharp on high-density screens.
QPixmap appIcon() {
    QPixmap pixmap(100, 100);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 50, 50);
    gradient.setColorAt(0, AppPalette::brandTop);
    gradient.setColorAt(1, AppPalette::brandBottom);
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, 50, 50);
    painter.drawPixmap(QRect(13, 13, 24, 24),
                       symbolPixmap(QStringLiteral("waveform.and.mic"), 48, Qt::white));
    return pixmap;
}

void clearLayout(QLayout* layout) {
    // takeAt(0) is repeated until it returns null, emptying the layout from the front.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide(); // gone from the page now, deleted once its events are done
            widget->deleteLater();
        } else if (QLayout* child = item->layout()) {
            clearLayout(child);
        }
        delete item;
    }
}

// One row of a list on the grey card (kept recordings, previous transcripts): the frame, its
// layout, and the column for the row's texts, which the caller adds first and its buttons
// after.
struct ListRow {
    QFrame* frame;
    QHBoxLayout* layout;
    QVBoxLayout* textColumn;
};
// The text column is returned without a parent, so the caller must add it to the row layout after
// filling it, as both list builders do with stretch 1.
ListRow makeListRow(const QString& objectName) {
    auto* frame = new QFrame;
    frame->setObjectName(objectName);
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }")
                             .arg(objectName, css(AppPalette::softGray)));
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(11, 11, 11, 11);
    layout->setSpacing(10);
    auto* textColumn = new QVBoxLayout;
    textColumn->setSpacing(6);
    return {frame, layout, textColumn};
}

// Sub-millisecond parts of the time point are dropped by the cast to milliseconds.
QDateTime toDateTime(std::chrono::system_clock::time_point time) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

} // namespace

DashboardWindow::DashboardWindow(std::shared_ptr<AppViewModel> viewModel, QUrl websiteURL)
    : m_viewModel(std::move(viewModel))
    , m_websiteURL(std::move(websiteURL)) {
    setObjectName(QStringLiteral("main-dashboard"));
    setWindowTitle(QStringLiteral("Vantry"));
    setWindowIcon(QIcon(appIcon()));
    setMinimumSize(820, 700);
    resize(900, 760);
    // The page always uses the light look, whatever the desktop theme.
    setStyleSheet(QStringLiteral("QWidget { color: #1d1d1f; font-size: 13px; }"));

    // Zero margins let the canvas fill the whole window, so its gradient shows edge to edge.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new Canvas;
    outer->addWidget(canvas);
    auto* canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("page-scroll"));
    // A resizable scroll area sizes the page to the viewport's width, so the cards follow the
    // window's width and only scroll vertically.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setObjectName(QStringLiteral("page-viewport"));
    // The page shows the canvas through it; the scroll bar keeps a visible handle.
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#page-scroll, QWidget#page-viewport, QWidget#page"
                       " { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px;"
                       " min-height: 40px; }"
                       "QScrollBar::handle:vertical:hover { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }")
            .arg(css(AppPalette::secondary, 0.45), css(AppPalette::secondary, 0.7)));
    // An always-visible bar keeps the page width fixed; a bar that appeared only on overflow would
    // narrow the page and re-wrap every text when the content crossed the window height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // No sideways scrolling: long texts must wrap or be clamped to the page width instead.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvasLayout->addWidget(scroll);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    // The page is kept so the focus can be parked on it while rows holding the focused button are
    // rebuilt.
    m_page = page;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);
    // Each section builder stores the widgets that refresh() later updates, so all of them must
    // run before the first refresh below; the order here is the order on the page.
    column->addWidget(heroSection());
    column->addWidget(quickActionsSection());
    column->addWidget(keptRecordingsSection());
    column->addWidget(latestTranscriptionSection());
    column->addWidget(previousTranscriptionsSection());
    column->addWidget(settingsSection());
    column->addWidget(permissionSection());
    column->addStretch();
    scroll->setWidget(page);

    // Both change notices only schedule a redraw; the tokens are kept in m_subscriptions together
    // with the storage-problem subscription.
    m_subscriptions.push_back(m_viewModel->onObjectWillChange([this] { scheduleRefresh(); }));
    m_subscriptions.push_back(
        m_viewModel->settingsStore().onObjectWillChange([this] { scheduleRefresh(); }));
    // The first draw happens right away, so the window shows current state before any change
    // notice arrives.
    refresh();
}

// Clearing the minimized flag while setting the active flag restores a minimized window before it
// is shown, raised and given activation.
void DashboardWindow::showAndRaise() {
    if (isMinimized()) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    show();
    raise();
    activateWindow();
}

void DashboardWindow::setEndpoints(const std::vector<ConfiguredEndpoint>& endpoints) {
    QStringList lines;
    for (const auto& endpoint : endpoints) {
        lines << QStringLiteral("%1: %2 (%3)")
                     .arg(QString::fromStdString(endpoint.name),
                          QString::fromStdString(endpoint.url),
                          QString::fromStdString(endpoint.source));
    }
    m_endpoints->setText(lines.join(QLatin1Char('\n')));
    m_endpoints->setVisible(!lines.isEmpty());
}

// Every published value replaces the warning text; an empty string hides the label again.
void DashboardWindow::watchStorageProblem(Published<std::string>& problem) {
    problem.stream()
        .sink([this](const std::string& text) {
            m_storageProblem->setText(QString::fromStdString(text));
            m_storageProblem->setVisible(!text.empty());
        })
        .store(m_subscriptions);
}

// Refresh is scheduled because the Update Hotkey button stays hidden for as long as this note has
// text.
void DashboardWindow::setHotkeyUnavailable(const QString& note) {
    m_hotkeyUnavailable->setText(note);
    m_hotkeyUnavailable->setVisible(!note.isEmpty());
    scheduleRefresh();
}

// Closing hides the window; only when m_quitOnClose is set does it also end the application's
// event loop.
void DashboardWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (m_quitOnClose) {
        QCoreApplication::quit();
    }
}

// The accessibility permission is read again on each show, so the permission line matches the
// state at the time the window appears.
void DashboardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_viewModel->refreshAccessibilityPermission();
}

// Clearing m_historyDrawn forces refreshHistory to rebuild even though the list is unchanged,
// since the toggle's label and the previous rows depend on m_showPrevious.
void DashboardWindow::setShowPrevious(bool show) {
    m_showPrevious = show;
    m_historyDrawn = false;
    refresh();
}

QWidget* DashboardWindow::heroSection() {
    QBoxLayout* content = nullptr;
    QWidget* section = card(content, 14);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(14);
    auto* icon = new QLabel;
    icon->setPixmap(appIcon());
    // 50×50 matches the logical size of the pixmap appIcon() draws.
    icon->setFixedSize(50, 50);
    titleRow->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(
        makeLabel(QStringLiteral("Vantry"), QStringLiteral("font-size: 22px; font-weight: 600;")));
    titles->addWidget(
        makeLabel(QStringLiteral("Hold to record. Release to transcribe and paste anywhere."),
                  QStringLiteral("color: %1;").arg(css(AppPalette::secondary)), false));
    titleRow->addLayout(titles);
    titleRow->addStretch();
    auto* website = new QToolButton;
    website->setObjectName(QStringLiteral("website"));
    website->setIcon(symbolIcon(QStringLiteral("globe"), AppPalette::brandBottom));
    website->setIconSize(QSize(18, 18));
    website->setToolTip(QStringLiteral("Open website"));
    website->setCursor(Qt::PointingHandCursor);
    website->setStyleSheet(
        QStringLiteral(
            "QToolButton { background: %1; border: none; border-radius: 18px; padding: 9px; }")
            .arg(css(AppPalette::softBlue)));
    connect(website, &QToolButton::clicked, this,
            [this] { QDesktopServices::openUrl(m_websiteURL); });
    titleRow->addWidget(website);
    content->addLayout(titleRow);

    // The badge's icon, text and colours are set in refresh() from the current status.
    m_statusBadge = new QLabel;
    m_statusBadge->setObjectName(QStringLiteral("status-badge"));
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(m_statusBadge);
    badgeRow->addStretch();
    content->addLayout(badgeRow);

    auto* hotkeyBlock = new QVBoxLayout;
    hotkeyBlock->setSpacing(8);
    auto* hotkeyRow = new QHBoxLayout;
    hotkeyRow->setSpacing(10);
    // The help text and its colour come from the view model on each refresh.
    m_hotkeyHelp = makeLabel({});
    m_hotkeyHelp->setObjectName(QStringLiteral("hotkey-help"));
    hotkeyRow->addWidget(m_hotkeyHelp, 1);
    m_updateHotkey = prominentButton(QStringLiteral("Update Hotkey"));
    connect(m_updateHotkey, &QPushButton::clicked, this,
            [this] { m_viewModel->beginHotkeyUpdate(); });
    m_cancelHotkey = borderedButton(QStringLiteral("Cancel"));
    connect(m_cancelHotkey, &QPushButton::clicked, this,
            [this] { m_viewModel->cancelHotkeyUpdate(); });
    // Capture controls never take the keyboard focus: hiding one would hand the focus to
    // the next, and the next Space (or a Space chosen as the hotkey) would press it.
    for (auto* button : {m_updateHotkey, m_cancelHotkey}) {
        button->setFocusPolicy(Qt::NoFocus);
    }
    hotkeyRow->addWidget(m_updateHotkey);
    hotkeyRow->addWidget(m_cancelHotkey);
    hotkeyBlock->addLayout(hotkeyRow);
    // The hint is shown only while a hotkey is being captured, see refresh().
    m_hotkeyHint =
        makeLabel(QStringLiteral("Press one key or a key combo, for example Ctrl+Alt+D"),
                  QStringLiteral("font-size: 11px; color: %1;").arg(css(AppPalette::secondary)));
    hotkeyBlock->addWidget(m_hotkeyHint);
    // Stays hidden until setHotkeyUnavailable gives it a note.
    m_hotkeyUnavailable = makeLabel({}, QStringLiteral("color: %1;").arg(css(AppPalette::warning)));
    m_hotkeyUnavailable->setObjectName(QStringLiteral("hotkey-unavailable"));
    m_hotkeyUnavailable->setVisible(false);
    hotkeyBlock->addWidget(m_hotkeyUnavailable);
    content->addLayout(hotkeyBlock);
    return section;
}

QWidget* DashboardWindow::quickActionsSection() {
    QBoxLayout* content = nullptr;
    QWidget* section = card(content, 12);
    content->addWidget(headline(QStringLiteral("Quick Actions")));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* start = prominentButton(QStringLiteral("Start Recording"), QStringLiteral("mic.fill"));
    auto* stop = borderedButton(QStringLiteral("Stop + Transcribe"), QStringLiteral("waveform"));
    for (auto* button : {start, stop}) {
        button->setMinimumHeight(34);
        button->setFocusPolicy(Qt::NoFocus);
    }
    // Both buttons go straight to the view model; the window learns of the resulting status
    // through the change notice.
    connect(start, &QPushButton::clicked, this, [this] { m_viewModel->startCapture(); });
    connect(stop, &QPushButton::clicked, this, [this] { m_viewModel->finishCapture(); });
    row->addWidget(start);
    row->addWidget(stop);
    row->addStretch();
    content->addLayout(row);

    // The whole row is shown only while the view model says the error can be cleared; the text
    // inside is hidden separately when it is empty.
    m_errorRow = new QFrame;
    m_errorRow->setObjectName(QStringLiteral("error-row"));
    m_errorRow->setStyleSheet(
        QStringLiteral("QFrame#error-row { background: %1; border-radius: 10px; }")
            .arg(css(AppPalette::systemRed, 0.08)));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(10, 10, 10, 10);
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(
        symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 18, AppPalette::systemRed));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorText = makeLabel({}, QStringLiteral("color: %1;").arg(css(AppPalette::systemRed)));
    m_errorText->setObjectName(QStringLiteral("error-text"));
    // Wrap anywhere: an error page's long lines must not widen the window.
    m_errorText->setMinimumWidth(1);
    // An ignored horizontal policy makes the layout disregard the label's preferred width and give
    // it whatever is left, so the text wraps within the row.
    m_errorText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_errorText, 1);
    // After a failure the hotkey rests until the error is cleared: offer that here too.
    m_clearError = borderedButton(QStringLiteral("Clear Error"));
    m_clearError->setFocusPolicy(Qt::NoFocus);
    connect(m_clearError, &QPushButton::clicked, this, [this] { m_viewModel->resetError(); });
    errorLayout->addWidget(m_clearError, 0, Qt::AlignTop);
    content->addWidget(m_errorRow);

    // Settings or history that could not be saved: the old file was kept, say so.
    m_storageProblem = makeLabel({}, QStringLiteral("color: %1;").arg(css(AppPalette::warning)));
    m_storageProblem->setObjectName(QStringLiteral("storage-problem"));
    m_storageProblem->setVisible(false);
    content->addWidget(m_storageProblem);
    return section;
}

// The card starts hidden; refreshKeptRecordings fills m_keptContent and shows the card only when
// there are recordings.
QWidget* DashboardWindow::keptRecordingsSection() {
    QBoxLayout* content = nullptr;
    m_keptCard = card(content, 10);
    content->addWidget(headline(QStringLiteral("Unsent Recordings")));
    content->addWidget(makeLabel(
        QStringLiteral("Recordings whose transcription failed are kept here. Retry sends one "
                       "again and copies its text to the clipboard."),
        QStringLiteral("color: %1;").arg(css(AppPalette::secondary))));
    m_keptContent = new QVBoxLayout;
    m_keptContent->setSpacing(10);
    content->addLayout(m_keptContent);
    m_keptCard->setVisible(false);
    return m_keptCard;
}

// The card holds only an empty column; refreshHistory rebuilds its header, text and buttons every
// time the history changes.
QWidget* DashboardWindow::latestTranscriptionSection() {
    QBoxLayout* content = nullptr;
    QWidget* section = card(content, 10);
    m_latestContent = new QVBoxLayout;
    m_latestContent->setSpacing(10);
    content->addLayout(m_latestContent);
    return section;
}

QWidget* DashboardWindow::previousTranscriptionsSection() {
    QBoxLayout* content = nullptr;
    // Its visibility follows m_showPrevious in refreshHistory, and its rows are rebuilt there.
    m_previousCard = card(content, 10);
    content->addWidget(headline(QStringLiteral("Previous")));
    m_previousContent = new QVBoxLayout;
    m_previousContent->setSpacing(10);
    content->addLayout(m_previousContent);
    return m_previousCard;
}

// Returns the titled box and hands back the editor through the reference, as card() does for its
// layout.
QWidget* DashboardWindow::textArea(const QString& title, QPlainTextEdit*& editor, int minHeight) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(makeLabel(title, QStringLiteral("font-weight: 500;")));
    editor = new QPlainTextEdit;
    editor->setMinimumHeight(minHeight);
    editor->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { background: white; border: 1px solid %1; border-radius: 12px;"
            " padding: 8px; }")
            .arg(css(AppPalette::border)));
    layout->addWidget(editor);
    return box;
}

QWidget* DashboardWindow::settingsSection() {
    QBoxLayout* content = nullptr;
    QWidget* section = card(content, 12);
    content->addWidget(headline(QStringLiteral("Transcription Settings")));

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(0);
    modeRow->addWidget(makeLabel(QStringLiteral("API Mode"), {}, false));
    modeRow->addSpacing(12);
    m_apiMode = new QButtonGroup(this);
    m_apiMode->setExclusive(true);
    // One checkable segment per API mode, its button id being the mode's index in kAllAPIModes.
    // Only the first segment's left corners and the last's right corners are rounded, so with
    // three modes the radii are 8/0, 0/0 and 0/8 and they read as one control.
    for (std::size_t i = 0; i < kAllAPIModes.size(); ++i) {
        auto* segment = new QPushButton(QString::fromUtf8(label(kAllAPIModes[i]).data()));
        segment->setCheckable(true);
        const bool first = i == 0;
        const bool last = i + 1 == kAllAPIModes.size();
        segment->setStyleSheet(
            QStringLiteral(
                "QPushButton { background: white; border: 1px solid %1; padding: 6px 14px;"
                " border-top-left-radius: %2px; border-bottom-left-radius: %2px;"
                " border-top-right-radius: %3px; border-bottom-right-radius: %3px; }"
                "QPushButton:checked { background: %4; color: white; border-color: %4; }")
                .arg(css(AppPalette::border))
                .arg(first ? 8 : 0)
                .arg(last ? 8 : 0)
                .arg(css(AppPalette::brandBottom)));
        m_apiMode->addButton(segment, static_cast<int>(i));
        modeRow->addWidget(segment);
    }
    modeRow->addStretch();
    // The id maps back to the mode by the same index; the store is written only on a real change,
    // so clicking the selected segment sends no notice.
    connect(m_apiMode, &QButtonGroup::idClicked, this, [this](int id) {
        const APIMode mode = kAllAPIModes[static_cast<std::size_t>(id)];
        if (m_viewModel->settingsStore().settings().apiMode != mode) {
            m_viewModel->settingsStore().modifySettings(
                [mode](AppSettings& s) { s.apiMode = mode; });
        }
    });
    content->addLayout(modeRow);

    m_endpoints = makeLabel(
        {}, QStringLiteral("font-size: 11px; color: %1;").arg(css(AppPalette::secondary)));
    m_endpoints->setObjectName(QStringLiteral("endpoints"));
    m_endpoints->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_endpoints->setVisible(false);
    content->addWidget(m_endpoints);

    m_locale = new QLineEdit;
    m_locale->setPlaceholderText(QStringLiteral("Locale (optional)"));
    m_locale->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 6px;"
                       " padding: 5px 8px; }")
            .arg(css(AppPalette::border)));
    // textEdited fires only for typing, not for setText in refreshSettingsEditors, so writing the
    // stored locale back into the field never writes to the store again.
    connect(m_locale, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_viewModel->settingsStore().modifySettings(
            [&](AppSettings& s) { s.locale = text.toStdString(); });
    });
    content->addWidget(m_locale);

    auto* pasteRow = new QHBoxLayout;
    pasteRow->addWidget(makeLabel(QStringLiteral("Paste with"), {}, false));
    pasteRow->addSpacing(12);
    m_pasteWith = new QComboBox;
    m_pasteWith->setObjectName(QStringLiteral("paste-with"));
    for (const PasteKeys keys : kAllPasteKeys) {
        m_pasteWith->addItem(QString::fromUtf8(displayName(keys).data()));
    }
    m_pasteWith->setToolTip(QStringLiteral(
        "Automatic uses Ctrl+Shift+V in terminals (Shift+Insert in xterm) and Ctrl+V elsewhere."));
    // activated fires only on a user choice, not on setCurrentIndex during refresh; the index
    // matches kAllPasteKeys because items were added in that order.
    connect(m_pasteWith, &QComboBox::activated, this, [this](int index) {
        const PasteKeys keys = kAllPasteKeys[index];
        m_viewModel->settingsStore().modifySettings([keys](AppSettings& s) { s.pasteWith = keys; });
    });
    pasteRow->addWidget(m_pasteWith);
    pasteRow->addStretch();
    content->addLayout(pasteRow);

    content->addWidget(textArea(QStringLiteral("Default System Prompt"), m_defaultPrompt, 92));
    content->addWidget(textArea(QStringLiteral("User Context"), m_userContext, 92));
    content->addWidget(textArea(QStringLiteral("Vocabulary Hints"), m_vocabulary, 80));
    // Kept so addToSettings can append widgets below the three text areas.
    m_settingsContent = content;
    // Member pointers let one handler serve all three editors, each bound to its own settings
    // field.
    const std::pair<QPlainTextEdit*, std::string AppSettings::*> bindings[] = {
        {m_defaultPrompt, &AppSettings::defaultSystemPrompt},
        {m_userContext, &AppSettings::userContext},
        {m_vocabulary, &AppSettings::vocabularyHintText},
    };
    for (const auto& [editor, field] : bindings) {
        // textChanged also fires when refreshSettingsEditors calls setPlainText; the text then
        // equals the stored value, so the comparison stops it from writing the same value back.
        connect(editor, &QPlainTextEdit::textChanged, this, [this, editor = editor, field = field] {
            const std::string text = editor->toPlainText().toStdString();
            if (m_viewModel->settingsStore().settings().*field != text) {
                m_viewModel->settingsStore().modifySettings(
                    [&](AppSettings& s) { s.*field = text; });
            }
        });
    }
    return section;
}

// Usable only after the constructor has built the settings section, since m_settingsContent is set
// there.
void DashboardWindow::addToSettings(QWidget* widget) {
    m_settingsContent->addWidget(widget);
}

QWidget* DashboardWindow::permissionSection() {
    QBoxLayout* content = nullptr;
    QWidget* section = card(content, 10);
    content->addWidget(headline(QStringLiteral("Permissions")));
    // Text and colour are chosen in refresh() from hasAccessibilityPermission.
    m_permissionText = makeLabel({});
    m_permissionText->setObjectName(QStringLiteral("permission-text"));
    content->addWidget(m_permissionText);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* grant = borderedButton(QStringLiteral("Grant Accessibility"));
    auto* refreshButton = borderedButton(QStringLiteral("Refresh"));
    connect(grant, &QPushButton::clicked, this,
            [this] { m_viewModel->requestAccessibilityPermissionPrompt(); });
    connect(refreshButton, &QPushButton::clicked, this,
            [this] { m_viewModel->refreshAccessibilityPermission(); });
    row->addWidget(grant);
    row->addWidget(refreshButton);
    row->addStretch();
    content->addLayout(row);
    return section;
}

void DashboardWindow::scheduleRefresh() {
    // Observers hear of a change before it happens: draw once it has.
    if (m_refreshScheduled) {
        return;
    }
    // The flag collapses any number of notices in one event-loop turn into a single refresh: three
    // changes in a row still give one redraw.
    m_refreshScheduled = true;
    // With this as context, the queued call is dropped if the window is destroyed before it runs.
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void DashboardWindow::refresh() {
    // Cleared first, so a notice arriving while this refresh runs schedules another one.
    m_refreshScheduled = false;
    const AppViewModel& vm = *m_viewModel;
    const AppStatus status = vm.status.get();
    const QColor color = statusColor(status);
    // The status icon is drawn at 32 pixels, saved as PNG and embedded as base64 in an img tag
    // shown at 16×16, so the label holds icon and text together at twice the resolution.
    m_statusBadge->setText(
        QStringLiteral("<img src=\"data:image/png;base64,%1\" width=16 height=16 "
                       "style=\"vertical-align: middle\"> %2")
            .arg(QString::fromLatin1([&] {
                     QByteArray bytes;
                     QBuffer buffer(&bytes);
                     buffer.open(QIODevice::WriteOnly);
                     symbolPixmap(badgeSymbol(status), 32, color).save(&buffer, "PNG");
                     return bytes.toBase64();
                 }()),
                 QString::fromUtf8(label(status).data())));
    m_statusBadge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 13px; padding: 6px 10px;"
                       " font-weight: 500; }")
            .arg(css(color), css(color, 0.14)));

    const bool capturing = vm.isCapturingHotkey.get();
    m_hotkeyHelp->setText(QString::fromStdString(vm.hotkeyCaptureHelpText()));
    m_hotkeyHelp->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(css(capturing ? AppPalette::warning : AppPalette::secondary)));
    // Update Hotkey is offered only when no capture is running and no unavailable note is shown.
    m_updateHotkey->setVisible(!capturing && m_hotkeyUnavailable->text().isEmpty());
    m_cancelHotkey->setVisible(capturing);
    m_hotkeyHint->setVisible(capturing);

    m_errorRow->setVisible(vm.canClearError());
    m_errorText->setText(QString::fromStdString(vm.lastError.get()));
    m_errorText->setVisible(!vm.lastError.get().empty());

    m_permissionText->setText(
        vm.hasAccessibilityPermission.get()
            ? QStringLiteral("Accessibility is granted.")
            : QStringLiteral("Accessibility is required for global hotkey and paste."));
    m_permissionText->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(css(vm.hasAccessibilityPermission.get() ? AppPalette::success
                                                         : AppPalette::warning)));

    // History and kept rows are rebuilt only when their lists changed; the settings editors only
    // receive values that differ.
    refreshHistory();
    refreshKeptRecordings();
    refreshSettingsEditors();
}

void DashboardWindow::refreshKeptRecordings() {
    const auto& recordings = m_viewModel->keptRecordings.get();
    // Rows are rebuilt on the first call or when the recordings list differs from the copy drawn
    // last; otherwise only the button states below are updated.
    if (!m_keptDrawn || recordings != m_drawnKept) {
        m_keptDrawn = true;
        m_drawnKept = recordings;
        if (QWidget* focused = focusWidget(); focused && m_keptCard->isAncestorOf(focused)) {
            m_page->setFocus(Qt::OtherFocusReason); // its button is about to go
        }
        clearLayout(m_keptContent);
        // The stored button pointers refer to the widgets just scheduled for deletion, so the list
        // is emptied with them.
        m_keptButtons.clear();
        const QLocale locale;
        for (const auto& recording : recordings) {
            const auto [row, rowLayout, textColumn] = makeListRow(QStringLiteral("kept-row"));
            const auto recorded = toDateTime(recording.recordedAt);
            // Adding 500 before dividing by 1000 rounds to the nearest second: 89,600 gives 90,
            // shown as "1:30".
            const auto seconds = (recording.duration.count() + 500) / 1000;
            auto* details = makeLabel(
                QStringLiteral("%1 · %2:%3 · %4")
                    .arg(historyDateText(recorded, locale))
                    .arg(seconds / 60)
                    .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                    .arg(QString::fromUtf8(label(recording.apiMode).data())),
                QStringLiteral("font-size: 11px; color: %1;").arg(css(AppPalette::secondary)));
            details->setObjectName(QStringLiteral("kept-details"));
            textColumn->addWidget(details);
            auto* error = makeLabel(QString::fromStdString(recording.error),
                                    QStringLiteral("color: %1;").arg(css(AppPalette::systemRed)));
            error->setObjectName(QStringLiteral("kept-error"));
            error->setMinimumWidth(1);
            // Same ignored width policy as the main error text, so a long error wraps inside the
            // row instead of widening it.
            error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            textColumn->addWidget(error);
            rowLayout->addLayout(textColumn, 1);
            auto* retry = borderedButton(QStringLiteral("Retry"));
            auto* remove = borderedButton(QStringLiteral("Delete"));
            // The id is captured by value, so each button acts on its own recording even after the
            // list changes.
            connect(retry, &QPushButton::clicked, this, [this, id = recording.id] {
                m_viewModel->retryKeptRecording(id, RetryDelivery::clipboard);
            });
            connect(remove, &QPushButton::clicked, this,
                    [this, id = recording.id] { m_viewModel->deleteKeptRecording(id); });
            rowLayout->addWidget(retry, 0, Qt::AlignTop);
            rowLayout->addWidget(remove, 0, Qt::AlignTop);
            m_keptContent->addWidget(row);
            m_keptButtons.push_back({recording.id, {retry, remove}});
        }
        m_keptCard->setVisible(!recordings.empty());
    }
    // Runs on every refresh: Retry follows canRetry for all rows, while Delete is disabled only on
    // the recording currently being retried.
    for (const auto& [id, buttons] : m_keptButtons) {
        buttons.first->setEnabled(m_viewModel->canRetry());
        buttons.second->setEnabled(id != m_viewModel->retryingId());
    }
}

void DashboardWindow::refreshHistory() {
    const auto& items = m_viewModel->historyItems.get();
    // An unchanged list that has been drawn already needs no rebuild; setShowPrevious clears
    // m_historyDrawn to force one.
    if (m_historyDrawn && items == m_drawnHistory) {
        return;
    }
    m_historyDrawn = true;
    m_drawnHistory = items;

    // The rows are made anew. A button of theirs that has the focus (the "Clear History"
    // just clicked) would pass it to a field far down the page, which scrolls there.
    if (QWidget* focused = focusWidget();
        focused && (m_previousCard->isAncestorOf(focused) ||
                    m_latestContent->parentWidget()->isAncestorOf(focused))) {
        m_page->setFocus(Qt::OtherFocusReason);
    }
    // The latest card is rebuilt whole; its copy button and Clear History appear only when there
    // is at least one item.
    clearLayout(m_latestContent);
    auto* header = new QHBoxLayout;
    header->addWidget(headline(QStringLiteral("Latest transcription")));
    header->addStretch();
    if (!items.empty()) {
        auto* copy = borderedButton({}, QStringLiteral("doc.on.doc"));
        copy->setToolTip(QStringLiteral("Copy latest transcription"));
        connect(copy, &QPushButton::clicked, this,
                [this, text = items.front().text] { m_viewModel->copyToClipboard(text); });
        header->addWidget(copy);
    }
    m_latestContent->addLayout(header);
    if (!items.empty()) {
        auto* text = new SelectableText(QString::fromStdString(items.front().text));
        text->setObjectName(QStringLiteral("latest-text"));
        text->document()->setDocumentMargin(12);
        text->setStyleSheet(
            QStringLiteral("QTextEdit#latest-text { background: %1; border-radius: 12px; }")
                .arg(css(AppPalette::softGray)));
        m_latestContent->addWidget(text);
    } else {
        m_latestContent->addWidget(
            makeLabel(QStringLiteral("No transcriptions yet."),
                      QStringLiteral("color: %1;").arg(css(AppPalette::secondary))));
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // The label reflects the current state, so it reads "Hide Previous" while the card is open.
    auto* toggle = borderedButton(m_showPrevious ? QStringLiteral("Hide Previous")
                                                 : QStringLiteral("View Previous"));
    connect(toggle, &QPushButton::clicked, this, [this] { setShowPrevious(!m_showPrevious); });
    buttons->addWidget(toggle);
    if (!items.empty()) {
        auto* clear = borderedButton(QStringLiteral("Clear History"));
        connect(clear, &QPushButton::clicked, this,
                [this] { m_viewModel->historyStore().clear(); });
        buttons->addWidget(clear);
    }
    buttons->addStretch();
    m_latestContent->addLayout(buttons);

    m_previousCard->setVisible(m_showPrevious);
    // Old rows are removed even when the card is hidden, so stale rows are never shown when it
    // opens again.
    clearLayout(m_previousContent);
    if (!m_showPrevious) {
        return;
    }
    // The front item is already shown as the latest, so zero or one items leave nothing previous
    // to list.
    if (items.size() <= 1) {
        m_previousContent->addWidget(
            makeLabel(QStringLiteral("No previous entries yet."),
                      QStringLiteral("color: %1;").arg(css(AppPalette::secondary))));
        return;
    }
    const QLocale locale;
    // Previous rows are indexes 1 to 30, so at most 30 are drawn: with 50 items, items 31 to 49
    // get no row.
    for (std::size_t i = 1; i < items.size() && i <= 30; ++i) {
        const auto& item = items[i];
        const auto [row, rowLayout, textColumn] = makeListRow(QStringLiteral("previous-row"));
        const auto created = toDateTime(item.createdAt);
        auto* date = makeLabel(
            historyDateText(created, locale),
            QStringLiteral("font-size: 11px; color: %1;").arg(css(AppPalette::secondary)));
        date->setObjectName(QStringLiteral("previous-date"));
        textColumn->addWidget(date);
        // Each previous transcript is cut to four lines, ending in "…" when longer.
        auto* text = new ClampedText(QString::fromStdString(item.text), 4);
        text->setObjectName(QStringLiteral("previous-text"));
        textColumn->addWidget(text);
        rowLayout->addLayout(textColumn, 1);
        auto* copy = borderedButton({}, QStringLiteral("doc.on.doc"));
        copy->setToolTip(QStringLiteral("Copy this transcription"));
        connect(copy, &QPushButton::clicked, this,
                [this, value = item.text] { m_viewModel->copyToClipboard(value); });
        rowLayout->addWidget(copy, 0, Qt::AlignTop);
        m_previousContent->addWidget(row);
    }
}

void DashboardWindow::refreshSettingsEditors() {
    // Only what differs is written back, so typing never moves the cursor.
    const AppSettings& settings = m_viewModel->settingsStore().settings();
    const int mode = static_cast<int>(settings.apiMode);
    // Setting the checked button only on a mismatch avoids needless state changes while the user
    // clicks the segments.
    if (m_apiMode->checkedId() != mode) {
        m_apiMode->button(mode)->setChecked(true);
    }
    if (m_locale->text().toStdString() != settings.locale) {
        m_locale->setText(QString::fromStdString(settings.locale));
    }
    const auto pasteWith =
        std::find(std::begin(kAllPasteKeys), std::end(kAllPasteKeys), settings.pasteWith);
    // setCurrentIndex does not emit activated, so restoring the stored choice writes nothing back.
    m_pasteWith->setCurrentIndex(static_cast<int>(pasteWith - std::begin(kAllPasteKeys)));
    const std::pair<QPlainTextEdit*, const std::string*> editors[] = {
        {m_defaultPrompt, &settings.defaultSystemPrompt},
        {m_userContext, &settings.userContext},
        {m_vocabulary, &settings.vocabularyHintText},
    };
    for (const auto& [editor, value] : editors) {
        // Replacing an editor's text resets its cursor, so only an editor whose text differs from
        // the stored value is rewritten.
        if (editor->toPlainText().toStdString() != *value) {
            editor->setPlainText(QString::fromStdString(*value));
        }
    }
}

} // namespace vantry
