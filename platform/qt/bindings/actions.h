// Menu items as actions: pop-up menus and menu bars built from the model's tree of items, the
// shortcuts that the window runs, and the mnemonics that a window's buttons take first.
#pragma once

#include "platform/qt/bindings/control.h"

class QMenu;
class QMenuBar;

namespace qtb::bindings {

// A menu of `root`'s items, each item bound to its action.
QMenu* BuildMenu(TMenuItem& root, QWidget* parent);
// The bar's menus and commands from the main menu's items, and the window's shortcuts.
void BuildMenuBar(TMainMenu& model, QMenuBar* bar);

}  // namespace qtb::bindings
