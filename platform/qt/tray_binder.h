// The notification-area icon and the minimise/restore hooks of the main window.
//   qtb::BindTray(icon, window): where the desktop has a tray, a QSystemTrayIcon follows the
//   icon model (shown while Active, tool tip = Hint); its context menu is built from the model's
//   pop-up menu and choosing an entry clicks that menu item; activating the icon runs the model's
//   OnDblClick. Without a tray nothing is made: the window minimises to the task bar as usual,
//   so it is never hidden where nobody can reach it. Returns whether a tray icon was made.
//   qtb::BindMinimizeHooks(form, window): the window's own minimise and restore (the frame's
//   buttons, the task bar) run Application->Minimize / Restore, and the form's WindowState
//   follows, so that the model's restore brings the window back; restoring a window parked
//   off-screen (shown minimised where there is no tray) runs the program's restore too.
//   While the program lives in the tray, the icon's tool tip shows the application's title
//   (a run's progress) above the icon's own hint.
#pragma once

#include <QWidget>

#include "platform/vcl/vcl.h"

class QSystemTrayIcon;
class QMenu;

namespace qtb {

bool BindTray(vcl::TTrayIcon& icon, QWidget* window);
void BindMinimizeHooks(vcl::TForm& form, QWidget* window);
// The tray's context menu for `model`: choosing an entry clicks that menu item; the entries
// take the model's captions and states each time the menu opens.
QMenu* BuildTrayMenu(vcl::TPopupMenu& model, QWidget* parent);
// The tray icon and its menu made by BindTray (nullptr when none); tests choose its actions.
QSystemTrayIcon* TrayIconWidget();
QMenu* TrayMenu();
// Whether the program's icon shows in the desktop's tray now.
bool TrayIconShown();
// Takes the tray icon down again.
void UnbindTray();

}  // namespace qtb
