// Notice and countdown dialogs.
#include "ui/dialogs.h"

#include <stdexcept>
#include <string>

#include "reports/report_window.h"
#include "ui/app.h"
#include "ui/terminal_output.h"

using namespace vcl;

namespace {

// A whole number as the class library's conversion reads it: optional sign, digits, nothing
// else (blanks around it allowed).
bool ParseWholeNumber(const std::string& text, long long& out) {
    size_t b = text.find_first_not_of(' ');
    size_t e = text.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    std::string t = text.substr(b, e - b + 1);
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size() || t.size() - i > 12) return false;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    out = std::stoll(t);
    return true;
}

// What the countdown says where nobody sees it (standard error), in its own words.
std::string DeletionCountdownText(const TFileDelTimer& d) {
    std::string in = d.TargetFolder.empty() ? std::string() : d.TargetFolder + " ";
    return d.Label5.Caption.get() + " UnMatched file(s) and/or folder(s) in target " + in + "will be deleted in " +
           d.Label4.Caption.get() + " seconds; Ctrl-C keeps them";
}

}  // namespace

TFileDelTimer* FileDelTimerDialog() { return TheApp->FileDelTimer(); }
TReplicateForm* ReplicateNoticeDialog() { return TheApp->Replicate(); }

// --- Replicate notice

void TReplicateForm::FormCreate(TObject*) {
    Label1.Caption = std::string("Replicate folders will match the target folder and all sub-folders ") +
                     "with the selected source folder.";
    Label2.Caption = std::string("Any Files or folders that are found in the target folder ") +
                     "that do not have a matching file in the " + "source folder will be deleted.";
    Label3.Caption = std::string("All file option settings will be ignored during ") + "replication operation.";
}

void TReplicateForm::FormShow(TObject*) { Edit1.SetText("10"); }

void TReplicateForm::Button1Click(TObject*) {
    long long seconds = 0;
    // Only a length the countdown can show is taken: a negative value would silently switch
    // the warning off (and -2 is the marker the program uses while it sets the box itself).
    if (!ParseWholeNumber(Edit1.Text(), seconds) || seconds < 0 || seconds > kMaxDeleteWarningSeconds)
        throw std::runtime_error("'" + Edit1.Text() + "' is not a valid integer value");
    MainSyncForm->DeleteUnmatched.Tag = static_cast<int>(seconds);
    TheApp->DeleteWarningDelay = static_cast<int>(seconds);
    SetModalResult(mrOk);
}

void TReplicateForm::Button2Click(TObject*) { SetModalResult(mrCancel); }

// --- Deletion countdown

void TFileDelTimer::FormShow(TObject*) {
    ManualDeleteUnMatched.Enabled = !MainSyncForm->RunBatchList.Checked();
    Label4.Caption = std::to_string(MainSyncForm->DeleteUnmatched.Tag);
    int lines = LinesToDelete >= 0 ? LinesToDelete : ReportForm1->MemoUnMatched.Items.Count();
    Label5.Caption = std::to_string(lines);
    Timer1.SetInterval(1000);
    Timer1.SetEnabled(true);
    ShowCountdown(DeletionCountdownText(*this));
}

void TFileDelTimer::Timer1Timer(TObject*) {
    long long left = 0;
    if (!ParseWholeNumber(Label4.Caption.get(), left)) left = 0;
    --left;
    Label4.Caption = std::to_string(left);
    if (left <= 0) {
        Timer1.SetEnabled(false);
        SetModalResult(mrOk);  // no effect when the dialog is no longer up
    } else if (Modal()) {
        ShowCountdown(DeletionCountdownText(*this));
    }
}

void TFileDelTimer::Button1Click(TObject*) { SetModalResult(mrOk); }

void TFileDelTimer::Button2Click(TObject*) { SetModalResult(mrCancel); }

void TFileDelTimer::ManualDeleteUnMatchedClick(TObject*) {
    // The run is asked to end at its next poll; the user deletes from the list by hand.
    TheApp->StopState = 1;
    SetModalResult(mrCancel);
    ReportForm1->Show();
    ReportForm1->TabbedNotebook1.SetPageIndex(rlUnmatched);
    TListBox& list = ReportForm1->MemoUnMatched;
    for (int i = 0; i < list.Items.Count(); ++i) list.SetSelected(i, true);
}

// --- Custom text window

void TfrmCustomText::Button1Click(TObject*) {
    if (Modal())
        SetModalResult(mrOk);
    else
        Close();
}

void TMainSyncForm::mnuCustom1Click(TObject*) { TheApp->CustomText()->ShowModal(); }
