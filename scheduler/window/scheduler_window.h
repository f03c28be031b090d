// The scheduler's windows drawn with Qt Widgets: the schedule window and its about box, bound
// to the headless forms by the components' names. Only the windowed utility links this.
#pragma once

class QWidget;

namespace vcl {
class EventLoop;
}

namespace scheduler {
class TfrmSchedul;
class TAboutBox;
}  // namespace scheduler

namespace schedwin {

// The looks: every control carries its component's name as objectName.
QWidget* BuildSchedulerWindow(scheduler::TfrmSchedul& form);
QWidget* BuildSchedulerAboutBox(scheduler::TAboutBox& about);
// Makes the QApplication (once), builds and binds both windows, plugs `loop` into Qt and lets a
// person answer the dialogs. True when the windows are up.
bool OpenSchedulerWindows(scheduler::TfrmSchedul& form, vcl::EventLoop& loop);
// Takes the bindings and windows down again (tests; the utility ends at once instead).
void CloseSchedulerWindows(vcl::EventLoop& loop);

}  // namespace schedwin
