// The about box, which is also the splash at start whose countdown starts the command-line
// processing; the main window's layout values.
#include <cmath>
#include <string>

#include "settings/command_line.h"
#include "ui/app.h"

using namespace vcl;

namespace {
bool MainWindowParked() { return MainSyncForm->Left == Screen->Width + 500; }
}  // namespace

void TAboutBox::FormCreate(TObject*) {
    Timer1.SetInterval(1000);
    SecCount.Caption = "0";
    Timer1.SetEnabled(true);
    if (!MainWindowParked()) Show();
}

void TAboutBox::SetupAboutForm() {
    SecCount.Visible = false;
    CloseAboutDB.Visible = MainSyncForm->Visible.get();
    Left = MainSyncForm->Left + TheApp->FormWidth / 2 - Width / 2;
    Top = MainSyncForm->Top.get();
    ProductName.Caption = "Fernhold";
    Version.Caption = "Fernhold v4.0.2 for Win95/NT";
    Comments.Caption = "Keeps pairs of folders in step: adds what is missing, updates what is older, "
                       "and can remove what no longer has a source.";
    Disclaimer.Caption = "This program is provided as is, without warranty of any kind. "
                         "Keep a copy of your files before you synchronize them.";
}

void TAboutBox::FormShow(TObject*) {
    // Only the splash makes the program quiet while it shows: the command line it leads to is
    // unattended work. The box opened from the Help menu leaves runs, listings and the watch
    // threads alone; a Synchronize pressed while it is open copies what it should.
    const bool splash = !MainSyncForm->Visible;
    if (splash) {
        MainSyncForm->SetQuietFlag(1);
        HoldsQuietFlag = true;
    }
    SetupAboutForm();
    if (!splash) {
        Timer1.SetEnabled(false);
        CloseAboutDB.Enabled = true;
    } else {
        SecCount.Caption = "2";
        Timer1.SetEnabled(true);
    }
    // The automation settings are re-read quietly all the same: what the load sets shows no
    // notice and no range message.
    const int quiet = MainSyncForm->QuietFlag();
    if (!splash) MainSyncForm->SetQuietFlag(1);
    try {
        MainSyncForm->LoadAutomationSettings(TheApp->DefaultConfigPath);
    } catch (...) {
    }
    if (!splash) MainSyncForm->SetQuietFlag(quiet);
}

void TAboutBox::Timer1Timer(TObject*) {
    long long left = 10;
    try {
        size_t used = 0;
        left = std::stoll(SecCount.Caption.get(), &used);
        if (used != SecCount.Caption->size()) left = 10;
    } catch (...) {
        left = 10;
    }
    SecCount.Caption = std::to_string(left - 1);
    if (left - 1 < 1) {
        Timer1.SetEnabled(false);
        SecCount.Visible = false;
        Hide();
        ProcessCommandLine(&Timer1);
    }
}

void TAboutBox::FormHide(TObject*) {
    if (!HoldsQuietFlag) return;
    HoldsQuietFlag = false;
    MainSyncForm->SetQuietFlag(0);
}

void TAboutBox::CloseAboutDBClick(TObject*) {
    MainSyncForm->Show();
    Hide();
}

void TMainSyncForm::ComputeLayoutValues() {
    // This host is neither of the two platforms the window was first drawn for: the third row
    // of the layout table applies.
    TheApp->FormWidth = MasterControlPanel.Width + 15;
    TheApp->CollapsedHeight =
        static_cast<int>(std::lround(MsgPanel.Height * 2.65)) + Notebook1.Height + 3 + TabSet1.Height;
    TheApp->ExpandedHeight = Notebook2.Height + TheApp->CollapsedHeight + TabSet2.Height + 2;
    Width = TheApp->FormWidth;
}
