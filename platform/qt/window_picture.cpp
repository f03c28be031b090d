#include "platform/qt/window_picture.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "platform/qt/binder.h"

namespace qtb {

void SettleWindows() {
    for (int i = 0; i < 5; ++i) {
        vcl::Loop().ProcessMessages();
        Refresh();
        QApplication::processEvents();
    }
}

bool SaveWindowPicture(const vcl::TForm* form, const std::string& path) {
    SettleWindows();
    QWidget* w = WindowOf(form);
    if (!w) return false;
    const bool ok = w->grab().save(QString::fromStdString(path));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

}  // namespace qtb
