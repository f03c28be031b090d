// The option controls' handlers that keep the engine's option flags and texts equal to their
// controls, the menu toggles, and page selection. Handlers of pages that are not built yet
// only mark the batch row changed; their own behaviour is added with their pages.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/fs/dos_time.h"
#include "settings/config.h"
#include "ui/app.h"

using namespace vcl;

void MarkBatchRowChanged() {
    // A batch row stores these options: enabling the builder's Update button marks it changed.
    if (MainSyncForm) MainSyncForm->UpdateBatchItem.Enabled = true;
}

// ---- flags kept equal to their boxes

void TMainSyncForm::CheckArchiveClick(TObject*) {
    MarkBatchRowChanged();
    App& a = *TheApp;
    a.CheckNormalFlag = CheckNormal.Checked();
    a.CheckArchiveFlag = CheckArchive.Checked();
    a.CheckReadOnlyFlag = CheckReadOnly.Checked();
    a.CheckSystemFlag = CheckSystem.Checked();
    a.CheckHiddenFlag = CheckHidden.Checked();
}

void TMainSyncForm::AddFilesOptionClick(TObject*) {
    bool anyAction = AddFilesOption.Checked() || UpdateFilesOption.Checked();
    SyncButton.Enabled = anyAction;
    PreReportButton.Enabled = anyAction;
    TotFilesAdded.Enabled = AddFilesOption.Checked();
    TheApp->AddFilesFlag = AddFilesOption.Checked();
    SyncOptAdd.SetChecked(AddFilesOption.Checked());
    MarkBatchRowChanged();
}

void TMainSyncForm::UpdateFilesOptionClick(TObject*) {
    bool anyAction = AddFilesOption.Checked() || UpdateFilesOption.Checked();
    SyncButton.Enabled = anyAction;
    PreReportButton.Enabled = anyAction;
    TotFilesUpdated.Enabled = UpdateFilesOption.Checked();
    TheApp->UpdateFilesFlag = UpdateFilesOption.Checked();
    SyncOptUpdate.SetChecked(UpdateFilesOption.Checked());
    MarkBatchRowChanged();
}

void TMainSyncForm::IncludeSubFolderOptionClick(TObject*) {
    TheApp->IncludeSubFoldersFlag = IncludeSubFolderOption.Checked();
    SyncOptIncludeSub.SetChecked(IncludeSubFolderOption.Checked());
    MarkBatchRowChanged();
}

void TMainSyncForm::CreateSubFolderClick(TObject*) {
    MarkBatchRowChanged();
    TheApp->CreateSubFolderFlag = CreateSubFolder.Checked();
}

void TMainSyncForm::ReplicateFoldersClick(TObject*) {
    TheApp->ReplicateFoldersFlag = ReplicateFolders.Checked();
    if (ReplicateFolders.Checked()) {
        // Checking Delete Unmatched may show the notice; a Cancel there unchecks this box again.
        DeleteUnmatched.SetChecked(true);
    }
    if (ReplicateFolders.Checked()) {
        EnableFileOptions(false);
        UseReportForm.Enabled = false;
        ListUnMatchedFiles.Enabled = false;
        IncludeSubFolderOption.Enabled = true;
        SyncOptIncludeSub.Enabled = true;
        CreateSubFolder.Enabled = true;
        UseCompression.Enabled = true;
        SyncOptUseCompression.Enabled = true;
    } else {
        EnableFileOptions(true);
        UseReportForm.Enabled = true;
        ListUnMatchedFiles.Enabled = UseReportForm.Checked();
    }
    MarkBatchRowChanged();
    SyncOptReplicate.SetChecked(ReplicateFolders.Checked());
    // With its own sender: a row's options that set this box must not send the window back to row 1.
    RunBatchListClick(&ReplicateFolders);
    TheApp->ReplicateFoldersFlag = ReplicateFolders.Checked();
}

void TMainSyncForm::DeleteUnmatchedClick(TObject*) {
    if (DeleteUnmatched.Checked() && DeleteUnmatched.Tag != -2 && !RunBatchList.Checked() && QuietFlag() != 1) {
        // The user asked for deletion: the notice says what it means and takes the warning time.
        if (TheApp->Replicate()->ShowModal() != mrOk) {
            DeleteUnmatched.SetChecked(false);  // runs this handler for the unchecked state
            SyncOptReplicate.SetChecked(false);
            SyncOptReplicate.Enabled = false;
            ReplicateFolders.SetChecked(false);
            return;
        }
    }
    if (DeleteUnmatched.Checked()) {
        // The deletion works through the report window's unmatched list, so that list is on.
        UseReportForm.SetChecked(true);
        ListUnMatchedFiles.SetChecked(true);
        UseReportForm.Enabled = false;
        ListUnMatchedFiles.Enabled = false;
    } else {
        DeleteUnMatchPriorToSync.SetChecked(false);
        ReplicateFolders.SetChecked(false);
        UseReportForm.Enabled = true;
        ListUnMatchedFiles.Enabled = UseReportForm.Checked();
    }
    MarkBatchRowChanged();
    SyncOptReplicate.SetChecked(ReplicateFolders.Checked());
    RunBatchListClick(&DeleteUnmatched);
    TheApp->DeleteUnmatchedFlag = DeleteUnmatched.Checked();
}

void TMainSyncForm::MaxFileSizeChange(TObject* Sender) {
    if (auto* edit = dynamic_cast<TEdit*>(Sender); edit && edit->Text().empty()) {
        edit->SetText("0");  // runs this handler again
        return;
    }
    MarkBatchRowChanged();
    TheApp->MaxFileSizeText = MaxFileSize.Text();
    TheApp->MinFileSizeText = MinFileSize.Text();
}

void TMainSyncForm::ExcludeStringChange(TObject* Sender) {
    UpdateExcludeList(Sender);
    MarkBatchRowChanged();
}

// The exclusion list the filter uses: the entries of the text between ";", blanks removed,
// each distinct entry (letter case ignored) once, in the order of first appearance.
void TMainSyncForm::UpdateExcludeList(TObject* Sender) {
    if (Sender == &ExcludeString) MarkBatchRowChanged();
    TStringList& list = TheApp->ExcludeList;
    std::string t;
    for (char c : ExcludeString.Text())
        if (c != ' ') t += c;
    list.Clear();
    if (t.empty()) return;
    if (t.back() != ';') t += ';';
    size_t start = 0;
    for (size_t semi = t.find(';'); semi != std::string::npos; semi = t.find(';', start)) {
        std::string entry = t.substr(start, semi - start);
        if (list.IndexOfText(entry) < 0) list.Add(entry);
        start = semi + 1;
    }
}

// Stub: keeps the flag; the two-pass note comes with the Ovra Options page.
void TMainSyncForm::DeleteUnMatchPriorToSyncClick(TObject*) {
    TheApp->PreDeleteUnmatchedFlag = DeleteUnMatchPriorToSync.Checked();
    MarkBatchRowChanged();
}

void TMainSyncForm::CheckResetArchiveClick(TObject*) {
    TheApp->ResetArchiveFlag = CheckResetArchive.Checked();
    MarkBatchRowChanged();
}

// The log's overwrite mode is what the settings file or the batch row last set: a click on
// the box alone must not turn a kept log into one that the next run wipes.
void TMainSyncForm::ReportLogOverwriteClick(TObject*) { MarkBatchRowChanged(); }

// ---- the date range the filter uses (the tags of DateFromLabel and DateToLabel)

namespace {

// `days` days before the DOS date `dos`; 1 January 1980 when that lies before it.
int DaysBefore(int dos, long long days) {
    if (days > 60000) return hostfs::kDosEpoch;  // far before 1980 in any case
    const hostfs::CivilTime t = hostfs::UnpackDosDateTime(dos);
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day - static_cast<int>(days);
    tm.tm_hour = 12;  // midday: a daylight-saving change never moves the day
    tm.tm_isdst = -1;
    if (std::mktime(&tm) == static_cast<std::time_t>(-1)) return hostfs::kDosEpoch;
    const auto d = hostfs::DosFromDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return d ? *d : hostfs::kDosEpoch;
}

// A day count as typed: true with the number, false (and the application's error box) for a
// text that is no whole number. Empty texts are no error: the range simply stays.
bool ReadDayCount(const std::string& text, long long& days) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') {
        vcl::Application->HandleException("'" + text + "' is not a valid integer value");
        return false;
    }
    days = v;
    return true;
}

// A typed date at midnight as a DOS date-time. A field still being filled in (blank, or with
// blank places in its mask) is no date yet and no error; a complete text that is no date
// shows the application's error box.
std::optional<int> ReadTypedDate(const std::string& text) {
    bool complete = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') complete = true;
    }
    if (!complete || text.find(' ') != std::string::npos || text.find('_') != std::string::npos) return std::nullopt;
    const auto t = hostfs::ParseDateTime(text);
    const auto d = t ? hostfs::DosFromDate(t->year, t->month, t->day) : std::nullopt;
    if (!d) {
        vcl::Application->HandleException("'" + text + "' is not a valid date");
        return std::nullopt;
    }
    return *d;
}

std::string RangeDateText(int dos) {
    const hostfs::CivilTime t = hostfs::UnpackDosDateTime(dos);
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return hostfs::FormatShortDate(t);
    return hostfs::FormatDateTime(t);
}

}  // namespace

void TMainSyncForm::UseDatesAllClick(TObject* Sender) {
    MarkBatchRowChanged();
    PastDaysCount.Enabled = false;
    UseDateFrom.Enabled = false;
    UseDateTo.Enabled = false;
    TodayFrom.Enabled = false;
    DateFromLabel.Tag = hostfs::kDosEpoch;
    DateToLabel.Tag = TodayDosDate();
    SetSyncDateLabel(Sender);
}

void TMainSyncForm::UseDatesNoDaysClick(TObject* Sender) {
    MarkBatchRowChanged();
    UseDateFrom.Enabled = false;
    UseDateTo.Enabled = false;
    TodayFrom.Enabled = false;
    PastDaysCount.Enabled = UseDatesNoDays.Enabled;
    DaysLabel.Enabled = UseDatesNoDays.Enabled;
    long long days = 0;
    if (ReadDayCount(PastDaysCount.Text(), days)) {
        const int today = TodayDosDate();
        DateFromLabel.Tag = days <= 0 ? today : DaysBefore(today, days);
        DateToLabel.Tag = today;
    }
    SetSyncDateLabel(Sender);
}

void TMainSyncForm::UseDatesFromToClick(TObject* Sender) {
    MarkBatchRowChanged();
    PastDaysCount.Enabled = false;
    UseDateFrom.Enabled = true;
    UseDateTo.Enabled = true;
    TodayFrom.Enabled = true;
    DateFromLabel.Tag = UseDateFrom.Tag;
    DateToLabel.Tag = UseDateTo.Tag;
    SetSyncDateLabel(Sender);
    RefreshFileListings();
}

void TMainSyncForm::PastDaysCountChange(TObject* Sender) {
    long long days = 0;
    if (ReadDayCount(PastDaysCount.Text(), days) && days >= 0) {
        const int today = TodayDosDate();
        DateFromLabel.Tag = days == 0 ? today : DaysBefore(today, days);
        DateToLabel.Tag = today;
    }
    SetSyncDateLabel(Sender);
}

void TMainSyncForm::UseDateFromChange(TObject* Sender) {
    if (const auto d = ReadTypedDate(UseDateFrom.Text())) UseDateFrom.Tag = DateFromLabel.Tag = *d;
    SetSyncDateLabel(Sender);
}

void TMainSyncForm::UseDateToChange(TObject* Sender) {
    if (const auto d = ReadTypedDate(UseDateTo.Text())) UseDateTo.Tag = DateToLabel.Tag = *d;
    SetSyncDateLabel(Sender);
}

void TMainSyncForm::TodayFromClick(TObject*) {
    const hostfs::CivilTime t = hostfs::UnpackDosDateTime(TodayDosDate());
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", t.month, t.day, t.year % 100);
    UseDateTo.SetText(text);  // runs UseDateToChange
}

void TMainSyncForm::SetSyncDateLabel(TObject*) {
    if (DateFromLabel.Tag == 0) DateFromLabel.Tag = hostfs::kDosEpoch;
    if (DateToLabel.Tag == 0) DateToLabel.Tag = TodayDosDate();
    DateFromLabel.Caption = RangeDateText(DateFromLabel.Tag);
    DateToLabel.Caption = RangeDateText(DateToLabel.Tag);
    UseFileDatesLabel.Caption = "File Dates: " + DateFromLabel.Caption.get() + " To: " + DateToLabel.Caption.get();
    MarkBatchRowChanged();
}

// ---- menu toggles

void TMainSyncForm::ShowHints1Click(TObject*) {
    ShowHints1->Checked = !ShowHints1->Checked.get();
    Application->ShowHint = ShowHints1->Checked;
}

void TMainSyncForm::EnablePopUpMenus1Click(TObject*) {
    EnablePopUpMenus1->Checked = !EnablePopUpMenus1->Checked.get();
    FilePopUpMenu1.AutoPopup = EnablePopUpMenus1->Checked;
    DirPopUpMenu1.AutoPopup = EnablePopUpMenus1->Checked;
}

void TMainSyncForm::SortFileLists1Click(TObject*) {
    SortFileLists1->Checked = !SortFileLists1->Checked.get();
    SourceFileList.SetSorted(SortFileLists1->Checked);
    TargetFileList.SetSorted(SortFileLists1->Checked);
}

void TMainSyncForm::SaveSettingsOnExit1Click(TObject*) { SaveSettingsOnExit1->Checked = !SaveSettingsOnExit1->Checked.get(); }

void TMainSyncForm::DisplayMessagesClick(TObject*) { DisplayMessages->Checked = !DisplayMessages->Checked.get(); }

// ---- page selection (View menu check marks follow the tab strips)

void TMainSyncForm::SetTabs1AndMenus(int Index) {
    TMenuItem* items[] = {DirectorySelections1, Synchronization1, BuildBatchList1};
    for (TMenuItem* m : items) m->Checked = false;
    auto fits = [&](int i) { return TabSet1.Tabs.Count() == 0 || i < TabSet1.Tabs.Count(); };
    if (Index >= 0 && Index <= 2 && fits(Index)) {
        items[Index]->Checked = true;
        TabSet1.SetTabIndex(Index);
    } else {
        TabSet1.SetTabIndex(0);
    }
}

void TMainSyncForm::SetTabs2AndMenus(int Index) {
    TMenuItem* items[] = {FileOptions1, Compression1, ReportingOptions1, RunBatchLists1, AdvOptions1};
    for (TMenuItem* m : items) m->Checked = false;
    auto fits = [&](int i) { return TabSet2.Tabs.Count() == 0 || i < TabSet2.Tabs.Count(); };
    switch (Index) {
        case 0: case 1: case 2: case 3:
            if (fits(Index)) {
                items[Index]->Checked = true;
                TabSet2.SetTabIndex(Index);
            } else {
                TabSet2.SetTabIndex(0);
            }
            break;
        case 4:
            TabSet2.SetTabIndex(4);
            Application->ProcessMessages();
            break;
        case 5:
            TabSet2.SetTabIndex(1);
            AdvOptions1->Checked = true;
            Application->ProcessMessages();
            break;
        default:
            TabSet2.SetTabIndex(0);
    }
}

// ---- stubs: their pages add their own behaviour

void TMainSyncForm::IncludeStringChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::AlwaysOverWriteClick(TObject*) {}
void TMainSyncForm::ReportPreLogOverwriteClick(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::LogFileNameChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::PreReportFileNameChange(TObject*) { MarkBatchRowChanged(); }
void TMainSyncForm::ListUnMatchedFilesClick(TObject*) { MarkBatchRowChanged(); }
