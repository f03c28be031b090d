/*
 * Binds a tray-icon model to a QSystemTrayIcon and routes the main window's own minimise and
 * restore into the program's Application hooks. BindTray keeps the icon, its menu, the model and a
 * change-observer id in one function-local Tray record. The observer calls Follow whenever the
 * model or Application changes, so the tool tip and visibility track Title, Hint and Active. Menu
 * clicks and icon activations run through Dispatch and are followed by Refresh. BindTray first
 * calls UnbindTray, which takes the whole record down, so a second bind replaces the first.
 */
#include "platform/qt/tray_binder.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWindowStateChangeEvent>

#include "platform/qt/binder.h"

using namespace vcl;

namespace qtb {

namespace {

// The one record shared by every function here; the QPointer fields read null once Qt has deleted
// the widget (with its parent window, say), so Follow's checks and UnbindTray's deletes never
// reach a deleted object.
struct Tray {
    QPointer<QSystemTrayIcon> icon;
    QPointer<QMenu> menu;
    TTrayIcon* model = nullptr;
    // Id returned by AddChangeObserver; 0 means no observer is registered.
    int observer = 0;
};

Tray& T() {
    static Tray t;
    return t;
}

// Setters run only when a value differs, so a stream of change notices costs Qt nothing while the
// model stays the same.
void Follow() {
    Tray& t = T();
    if (!t.icon || !t.model) return;
    // The application's title (a run's progress while the program is away) above the icon's hint.
    QString tip = QString::fromStdString(Application->Title.get());
    const QString hint = QString::fromStdString(t.model->Hint.get());
    // Example: Title "Copy 40%" and Hint "Backup" give "Copy 40%\nBackup"; an empty title gives
    // just "Backup"; a hint equal to the title shows once.
    if (!hint.isEmpty() && hint != tip) tip = tip.isEmpty() ? hint : tip + "\n" + hint;
    if (t.icon->toolTip() != tip) t.icon->setToolTip(tip);
    if (t.icon->isVisible() != t.model->Active.get()) t.icon->setVisible(t.model->Active.get());
}

// The entries take the model's captions and states each time the menu opens.
void FillTrayMenu(QMenu* menu, TPopupMenu& model) {
    // Cleared and rebuilt on each call, so captions and Enabled/Visible are read fresh; the old
    // actions go away together with their connections.
    menu->clear();
    for (TMenuItem* item : model.Items.Items) {
        if (item->IsSeparator()) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromStdString(item->Caption.get()));
        // The action carries the item's Name, so it can be found by that name.
        a->setObjectName(QString::fromStdString(item->Name));
        a->setEnabled(item->Enabled);
        a->setVisible(item->Visible);
        // Once the menu is done with the click: the command may run our loop, in which the
        // menu may be opened again and this entry deleted.
        QObject::connect(
            a, &QAction::triggered, menu,
            [item] {
                Dispatch([item] { item->Click(); });
                // Refresh brings the dirty widgets up to date with whatever the click changed in
                // the models.
                Refresh();
            },
            Qt::QueuedConnection);
    }
}

// Minimise and restore by the window's own frame or the task bar reach the program's hooks.
class StateFilter : public QObject {
public:
    StateFilter(TForm* f, QObject* parent) : QObject(parent), form_(f) {}
    // Only WindowStateChange is looked at, and false is always returned, so Qt still handles every
    // event itself.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::WindowStateChange) return false;
        if (RefreshingWindows()) return false;  // the program's own minimise or restore
        auto* w = static_cast<QWidget*>(o);
        const bool minimized = w->windowState() & Qt::WindowMinimized;
        if (e->spontaneous() && IsEchoOfProgramState(w, minimized)) return false;
        TForm* f = form_;
        // A form whose Left is at or past the screen's width counts as parked; with Screen->Width
        // 1920, Left 1920 is parked and Left 1919 is not.
        const bool parked = f->Left.get() >= Screen->Width;
        // A minimise runs the program's hooks only when the program is neither minimised nor
        // parked already, so one it has done itself does not run them a second time.
        if (minimized && !Application->Minimized && !parked) {
            Dispatch([f] {
                f->WindowState = wsMinimized;
                Application->Minimize();
            });
            Refresh();
        } else if (!minimized && (Application->Minimized || parked)) {
            // The restore runs first; the form's state is then read back to learn whether the
            // program accepted it.
            Dispatch([] { Application->Restore(); });
            // A restore the program refused (a hidden window without the password) stays minimised.
            if (Application->Minimized || f->Left.get() >= Screen->Width) {
                f->WindowState = wsMinimized;
                // Puts the Qt window back into the minimised state, so that it matches the
                // program's refusal.
                w->setWindowState(w->windowState() | Qt::WindowMinimized);
            } else {
                f->WindowState = wsNormal;
            }
            Refresh();
        }
        return false;
    }

private:
    TForm* form_;
};

}  // namespace

// The model must outlive the menu, because the lambda holds a raw pointer to it. OnPopup fires
// before the rebuild, so captions and states the handler changes show in the menu being opened.
// The menu is a child of parent.
QMenu* BuildTrayMenu(TPopupMenu& model, QWidget* parent) {
    auto* menu = new QMenu(parent);
    TPopupMenu* pm = &model;
    FillTrayMenu(menu, *pm);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, pm] {
        Fire(pm->OnPopup, pm);
        FillTrayMenu(menu, *pm);
    });
    return menu;
}

// The previous icon is gone before the tray check, so a false return leaves no icon at all. The
// icon and menu are children of window; a window without an icon gets the style's computer icon.
bool BindTray(TTrayIcon& model, QWidget* window) {
    UnbindTray();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    Tray& t = T();
    t.model = &model;
    t.icon = new QSystemTrayIcon(window->windowIcon().isNull()
                                     ? QApplication::style()->standardIcon(QStyle::SP_ComputerIcon)
                                     : window->windowIcon(),
                                 window);
    if (model.PopupMenu) {
        t.menu = BuildTrayMenu(*model.PopupMenu, window);
        t.icon->setContextMenu(t.menu);
    }
    // Every activation except the context-menu request fires OnDblClick. The model is read from
    // the record at call time, so activations after UnbindTray do nothing.
    QObject::connect(t.icon, &QSystemTrayIcon::activated, t.icon, [](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Context) return;
        TTrayIcon* m = T().model;
        if (!m) return;
        Fire(m->OnDblClick, m);
        Refresh();
    });
    // Application is watched as well, because its Title is part of the tool tip.
    t.observer = AddChangeObserver([](const ChangeNotice& n) {
        if (n.component == T().model || n.component == Application) Follow();
    });
    // Syncs once now, so the icon starts out matching the model instead of waiting for the first
    // change.
    Follow();
    return true;
}

// The filter is parented to the window and dies with it; each call installs one more filter.
void BindMinimizeHooks(TForm& form, QWidget* window) { window->installEventFilter(new StateFilter(&form, window)); }

QSystemTrayIcon* TrayIconWidget() { return T().icon; }
bool TrayIconShown() { return T().icon && T().icon->isVisible(); }
QMenu* TrayMenu() { return T().menu; }

// Works with nothing bound: null QPointers delete nothing and observer 0 is skipped.
void UnbindTray() {
    Tray& t = T();
    if (t.observer) RemoveChangeObserver(t.observer);
    t.observer = 0;
    delete t.icon.data();
    delete t.menu.data();
    t.model = nullptr;
}

}  // namespace qtb
