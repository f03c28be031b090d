// The notification-area icon's commands, the minimize and restore hooks, and the
// administrator password gate in front of the commands that bring a hidden program back or
// end it.
#include "settings/passwords.h"
#include "ui/app.h"

using namespace vcl;

namespace {

const char* const kMainTitle = "Fernhold v4.0.2 for Win95/NT";

bool Parked() { return MainSyncForm->Left.get() == Screen->Width + 500; }

void Unpark() {
    if (Parked()) MainSyncForm->Left = MainSyncForm->Tag;
}

// Accepts at once when there is no administrator password; otherwise asks for it. The prompt
// stays open after a wrong password and only Cancel leaves it without effect.
bool AdminGateAccepts() {
    if (MainSyncForm->AdminPassWord.Caption.get().empty()) return true;
    TPasswordDlg* dlg = TheApp->PasswordDialog();
    // OK closes the prompt only through its handler, which accepts or keeps it open.
    dlg->OKBtn.ModalResult = mrNone;
    dlg->OKBtn.OnClick = [dlg](TObject* s) { dlg->OKBtnClick(s); };
    dlg->CancelBtn.OnClick = [dlg](TObject* s) { dlg->CancelBtnClick(s); };
    dlg->Password.SetText("");
    return dlg->ShowModal() == mrOk;
}

}  // namespace

void TPasswordDlg::OKBtnClick(TObject*) {
    const bool accepted = AdminPasswordAccepted(Password.Text());
    Password.SetText("");
    SetModalResult(accepted ? mrOk : mrNone);
}

void TPasswordDlg::CancelBtnClick(TObject*) { SetModalResult(mrCancel); }

void TMainSyncForm::Show1Click(TObject*) {
    if (AdminGateAccepts()) {
        try {
            // Un-parked first, so that the restore hook finds nothing left to guard.
            Unpark();
            Application->RestoreTaskbarButton();
            if (Application->Minimized) Application->Restore();
            WindowState = wsNormal;
        } catch (...) {
        }
    }
    TheApp->TrayMinimized = false;
}

// The same Exit as the File menu's: during any kind of running work it asks to stop and
// ends the program only once all of it has wound down.
void TMainSyncForm::Exit2Click(TObject* Sender) {
    if (AdminGateAccepts()) Exit1Click(Sender);
}

void TMainSyncForm::FormMinimized(TObject*) {
    if (TrayIcon1.Active.get()) {
        Application->HideTaskbarButton();
        // Only a schedule that is on and armed ticks; an unarmed timer would poll every second.
        if (RunSyncSched.Checked() && SchedRunTimer.Interval() > 0) SchedRunTimer.SetEnabled(true);
    }
    TheApp->TrayMinimized = true;
}

void TMainSyncForm::FormRestored(TObject*) {
    // A window hidden by an unattended run comes back only through the administrator password,
    // whichever way it is restored.
    if (Parked() && !AdminGateAccepts()) {
        Application->Minimize();
        return;
    }
    TheApp->TrayMinimized = false;
    WindowState = wsNormal;
    Application->Title = kMainTitle;
    Unpark();
}
