// The stop poll and the central error dialog.
#include "engine/stop_poll.h"

#include <exception>

#include "platform/vcl/vcl.h"
#include "platform/zip/xceed_zip.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"
#include "ui/program_entry.h"

using namespace vcl;

namespace {

const char kStopQuestion[] = "Are you sure you want to terminate the current operation?";
const char kStopping[] = "Stopping..... Please Wait!";

void RaiseZipAbort() {
    if (MainSyncForm && MainSyncForm->ZipControl) MainSyncForm->ZipControl->Abort = true;
}

void Status(const std::string& text) {
    if (MainSyncForm) MainSyncForm->StatusMsg(text);
}

// The busy count is left to the paired cursor requests, so the cursor shown after a stop
// question follows it: the hourglass while an operation still holds it.
void ShowBusyCursor() { Screen->Cursor = TheApp->BusyCount > 0 ? crHourGlass : crDefault; }

// Marks the question as up for as long as it is shown, also when a handler run by the
// dialog's own loop raises.
struct QuestionUp {
    QuestionUp() { TheApp->StopPollNested = true; }
    ~QuestionUp() { TheApp->StopPollNested = false; }
};

int AskToStop() {
    Screen->Cursor = crDefault;
    if (MainSyncForm) MainSyncForm->FolderQue.Items.Clear();
    int answer;
    {
        QuestionUp up;
        answer = MessageDlg(kStopQuestion, mtInformation, mbYes | mbNo);
    }
    int result = 0;
    if (answer == mrYes) {
        if (MainSyncForm && MainSyncForm->MonitorSourceDriveCheck.Checked()) {
            MainSyncForm->MonitorSourceDriveCheck.SetChecked(false);
            MainSyncForm->MonitorSourceDriveCheck.Tag = -33;
        }
        Status("Ready");
        TheApp->StopState = 2;
        RaiseZipAbort();
        Status(kStopping);
        result = 1;
    } else {
        TheApp->StopState = 0;
    }
    ShowBusyCursor();
    return result;
}

}  // namespace

int StopRequested() {
    App* app = TheApp;
    if (!app) return 0;
    // While the stop question is up, the dialog's loop may run a timer or a posted call that
    // polls again: that poll neither pumps nor asks a second question; a pending or
    // confirmed stop counts as a stop.
    if (app->StopPollNested) return app->StopState == 0 ? 0 : (app->StopState == 2 ? 2 : 1);

    TakeInterruptSignal();
    Application->ProcessMessages();

    // Answer from the state as the pump left it: a handler that ran inside may have asked
    // and been told No (state 0) or Yes (state 2) already.
    switch (app->StopState) {
        case 25:
            // An archive operation asked to stop: the normal cursor shows at once. The busy count
            // stays with its paired requests, so a run still holding it cannot be overtaken by a
            // second command that waits for the count to fall.
            Screen->Cursor = crDefault;
            app->StopState = 0;
            RaiseZipAbort();
            Status(kStopping);
            return 1;
        case 1:
            return AskToStop();
        case 2:
            return 2;
        default:
            return 0;
    }
}

void RequestArchiveStop() {
    if (TheApp && TheApp->StopState != 2) TheApp->StopState = 25;
}

int ReportError(const std::string& text, int code) {
    const int savedCursor = Screen->Cursor;
    const bool display = MainSyncForm && MainSyncForm->DisplayMessages->Checked.get();
    if (display) Screen->Cursor = crDefault;
    const std::string CR(1, '\r');

    auto ask = [&](const std::string& question, TMsgDlgButtons buttons, int fixed) {
        return display ? MessageDlg(question, mtInformation, buttons) : fixed;
    };

    std::string recorded = text;
    int answer = mrOk;
    switch (code) {
        case ecFileNotFound:
            answer = ask(text, mbAbort | mbIgnore, mrIgnore);
            break;
        case ecAccessDenied:
            answer = ask(text + CR + "Do you want to continue?", mbYes | mbCancel, mrYes);
            break;
        case ecNetworkPath:
            recorded = "Network Path Error, Drive not available.";
            answer = ask(recorded, mbOK, mrOk);
            break;
        case ecDiskFull: {
            // A batch run with rows after the current one may go on with the next row.
            const bool rowsLeft = MainSyncForm && MainSyncForm->RunBatchList.Checked() &&
                                  MainSyncForm->BatchSyncGrid.Row > 0 &&
                                  MainSyncForm->BatchSyncGrid.Row < MainSyncForm->BatchSyncGrid.RowCount() - 1;
            if (rowsLeft)
                answer = ask("Disk full error, drive: " + text + CR + "Do you want to continue batch processing?",
                             mbYes | mbCancel, mrYes);
            else
                answer = ask(text, mbOK, mrOk);
            try {
                WriteLog("Disk Full Error: " + text, lkError);
            } catch (const std::exception&) {
            }
            break;
        }
        case ecDiskFullIo:
            answer = ask(text, mbAbortRetryIgnore, mrCancel);
            break;
        case ecLogOnly:
            answer = mrOk;
            try {
                WriteLog(text, lkError);
            } catch (const std::exception&) {
            }
            break;
        default:  // 15 and every other code
            answer = ask(text, mbOK, mrOk);
            break;
    }

    try {
        AddReportItem("", "", "", "", recorded, rlMessages);
    } catch (const std::exception&) {
    }
    Screen->Cursor = savedCursor;
    return answer;
}
