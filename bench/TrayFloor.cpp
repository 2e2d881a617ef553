// The floor for a Qt tray utility on this desktop: a bare Qt Widgets program that shows
// only a tray icon with a small menu, nothing else. vantry-bench-app measures it next to
// Vantry, so that each figure can be read against what any Qt tray program costs here.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::black);
        painter.drawEllipse(5, 2, 12, 18);
    }
    QMenu menu;
    menu.addAction(QStringLiteral("Idle"))->setEnabled(false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Open"));
    QObject::connect(menu.addAction(QStringLiteral("Quit")), &QAction::triggered,
                     &QApplication::quit);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}
