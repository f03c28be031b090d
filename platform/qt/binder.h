// Draws the headless forms with Qt Widgets and hands a person's actions back to them.
//
// How to use it:
//   1. Build the form's look: a top-level QWidget whose child widgets carry the model
//      components' names as objectName (from a .ui file or layout code).
//   2. qtb::BindForm(form, window) binds every named widget to the component of that name
//      in the form's registry, by the pair of types (TCheckBox + QCheckBox, TListBox +
//      QListView, TStringGrid + QTableView, TTabSet + QTabBar, TNotebook + QStackedWidget or
//      QTabWidget, TGauge + QProgressBar, TMenuItem + QAction, TMainMenu + QMenuBar, ...).
//      The window itself follows the form (caption, shown/hidden, size, modal while the form's
//      ShowModal runs; closing it runs the form's Close(); activating it runs OnActivate).
//      The application's window (the look sets its property "applicationWindow") is the
//      program's task-bar entry: while the application is minimised, or parked off-screen, it
//      shows minimised with the application's title; it is hidden only while the program's
//      icon shows in the tray and the program lives there (parked, or minimised without its
//      task-bar entry), so that it is never out of reach.
//   3. Model -> widget: a change notice marks the widget dirty; dirty widgets are refreshed
//      once per loop pass (qtb::Refresh, run by the loop plug), so a burst of changes costs one
//      refresh. List and grid rows reach their item models as deltas at once.
//   4. Widget -> model: a person's click, typing or choice calls the model's own entry point
//      (Click(), SetText(), SetTabIndex(), ...) through the catching dispatch, so the click
//      rules run exactly once; refreshing a widget from the model never counts as an action.
//      A menu command runs once the menu has finished with the click (queued), so that a
//      command that nests our loop never runs inside the menu's own event handling.
//   5. Input events (key up, mouse up and down, double click, enter, exit) go to the model's
//      entry points; pop-up menus open from the control's PopupMenu model.
//   6. Drag and drop: a list whose DragMode is automatic as the left button goes down is
//      dragged by the toolkit (its data names the control); a control with OnDragOver takes
//      drags from this program and local files from outside (TDroppedFiles), asks OnDragOver
//      while they hover and runs OnDragDrop from the loop once the drag is over.
// Nothing here knows the program: it depends on platform/vcl and Qt only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/vcl/vcl.h"

class QLabel;

namespace qtb {

// How a label shows its caption, when the look wants another form than the text itself (a
// byte count the program keeps as a decimal number, shown with its unit). Set before BindForm.
using CaptionFormat = std::function<QString(const std::string& caption)>;
void SetCaptionFormat(QLabel* label, CaptionFormat format);

// Binds the named widgets of `window` to `form`'s components; the window follows the form.
// Widgets with no component of their name are left alone. Returns the number of bindings.
int BindForm(vcl::TForm& form, QWidget* window);
// Binds one more widget (made after BindForm) to a component.
void BindWidget(vcl::TComponent& component, QWidget* widget);
// The window bound to a form (nullptr when none).
QWidget* WindowOf(const vcl::TForm* form);
// Refreshes every dirty widget now (the loop plug does this once per pass).
void Refresh();
// A question or window has gone: a window shown behind it meanwhile comes to the front at the
// next refresh.
void WindowsMayComeForward();
// Whether the widgets are being refreshed from the models right now (a window state changed
// meanwhile is the program's own, not a person's).
bool RefreshingWindows();
// Whether a window's report of its minimised state (from its platform) is the late echo of a state
// the program asked for; each echo is taken once.
bool IsEchoOfProgramState(const QWidget* window, bool minimized);
// Forgets every binding (before the widgets go).
void UnbindAll();
// Widgets refreshed since start (benchmarks and tests read it).
long long RefreshCount();
// Bindings alive now: a widget or action that goes takes its binding with it (tests read it).
int BindingCount();

}  // namespace qtb
