/*
 * Puts text on and reads text from Qt's clipboard. Each access goes through OnUiThread: it runs
 * directly on the application object's thread, and through the program loop's Synchronize from
 * anywhere else.
 */
#include "platform/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

#include "platform/vcl/loop.h"

namespace qtb {

namespace {
// Qt's clipboard belongs to the thread of the application object.
template <typename F>
void OnUiThread(F&& f) {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        f();
    else
        vcl::Loop().Synchronize(f);
}
}  // namespace

bool QtClipboard::SetText(const std::string& text) {
    // Stays false when Qt returns no clipboard.
    bool ok = false;
    OnUiThread([&] {
        if (QClipboard* c = QGuiApplication::clipboard()) {
            c->setText(QString::fromStdString(text));
            ok = true;
        }
    });
    return ok;
}

std::string QtClipboard::GetText() const {
    std::string text;
    OnUiThread([&] {
        if (QClipboard* c = QGuiApplication::clipboard()) text = c->text().toStdString();
    });
    return text;
}

}  // namespace qtb
