// Binds the windows' events to their handlers, once per App. Each subsystem keeps its own
// block here.
#include "ui/app.h"

using vcl::TObject;

void WireHandlers(App& app) {
    TMainSyncForm* f = app.MainForm.get();
    (void)f;
    TReportForm1* r = app.ReportForm.get();
    (void)r;

    // --- status line, busy state and run controls

    // --- run driver

    // --- listing and folder trees

    // --- report window

    // --- settings

    // --- batch lists

    // --- dialogs
}
