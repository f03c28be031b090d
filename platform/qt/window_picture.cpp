/*
 * Saves PNG pictures of the program's windows once our loop, the dirty-widget refresh and Qt's
 * events have had several rounds to settle, and can paint the open pop-up menus over the window at
 * their screen positions. Each save prints one line naming the path and whether it was written.
 */
#include "platform/qt/window_picture.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "platform/qt/binder.h"

namespace qtb {

void SettleWindows() {
    // Several rounds, because each step can make work for the next: a message changes a model, the
    // refresh changes widgets, Qt paints them.
    for (int i = 0; i < 5; ++i) {
        vcl::Loop().ProcessMessages();
        Refresh();
        QApplication::processEvents();
    }
}

bool SaveWidgetPicture(QWidget* w, const std::string& path) {
    SettleWindows();
    if (!w) return false;
    const bool ok = w->grab().save(QString::fromStdString(path));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

bool SaveWindowPicture(const vcl::TForm* form, const std::string& path) {
    return SaveWidgetPicture(WindowOf(form), path);
}

bool SaveWindowPictureWithMenus(const vcl::TForm* form, const std::string& path) {
    SettleWindows();
    QWidget* w = WindowOf(form);
    if (!w) return false;
    QPixmap picture = w->grab();
    QPainter painter(&picture);
    // Menus stand at global positions; subtracting the window's origin turns them into picture
    // coordinates, so a window at (100,50) with a menu at (300,200) draws that menu at (200,150).
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
            painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - origin, menu->grab());
    // Painting must end before the pixmap is saved.
    painter.end();
    const bool ok = picture.save(QString::fromStdString(path));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

void CloseMenus() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) menu->close();
    SettleWindows();
}

}  // namespace qtb
