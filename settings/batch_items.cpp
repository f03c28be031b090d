// Batch items: the run grid's current row as the window's current folder pair, and a row's
// options copied into the option controls and flags, where the engine reads them.
#include "settings/batch_items.h"

#include <sys/stat.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/file_ops.h"
#include "settings/batch_lists.h"
#include "settings/passwords.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

std::string WithoutTrailingDelim(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

// Something exists at the path (a folder that cannot be entered, a file, a link).
bool PathTaken(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::lstat(WithoutTrailingDelim(path).c_str(), &st) == 0;
}

// A folder name as a message shows it: in quotes when a blank begins or ends it, so that the
// blank the name holds can be seen.
std::string Shown(const std::string& name) {
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) return "\"" + name + "\"";
    return name;
}

std::string FreeSpaceText(std::int64_t bytes) { return bytes < 0 ? "Unknown" : FormatByteCount(bytes); }

void SelectDrive(TDriveComboBox& box, const std::string& folder) {
    if (folder.empty()) {
        box.ItemIndex = -1;
        return;
    }
    const std::string root = DriveRootOf(folder);
    int i = box.Items.IndexOfExact(root);
    if (i < 0) i = box.Items.IndexOfExact(WithoutTrailingDelim(root));
    box.ItemIndex = i;
}

// The field's text when the window's own password is asked for: the text a row left there
// stands for the password the window had before the rows, anything else is the window's own.
const std::string& OwnPassword(TMainSyncForm& f) {
    App& a = *TheApp;
    if (!a.BatchPasswordHeld || f.PassWordName.Text() != a.BatchAppliedPassword) {
        a.BatchOwnPassword = f.PassWordName.Text();
        a.BatchPasswordHeld = true;
    }
    return a.BatchOwnPassword;
}

}  // namespace

ProgramOptionChange::ProgramOptionChange() {
    if (TheApp) ++TheApp->ProgramSetsOptions;
}

ProgramOptionChange::~ProgramOptionChange() {
    if (TheApp) --TheApp->ProgramSetsOptions;
}

std::string BatchWindowPassword() {
    if (!MainSyncForm || !TheApp) return {};
    return OwnPassword(*MainSyncForm);
}

bool SetFolderListDir(TObject*, const std::string& Folder, TDirectoryListBox& List) {
    if (Folder.empty() || !hostfs::FolderExists(Folder)) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            List.SetDirectory(Folder);
            return true;
        } catch (const std::exception&) {
        }
    }
    return false;
}

namespace {

// A cell that must hold a whole number (or a choice the box has, or a Boolean) and does not:
// the row's options end there.
struct NotANumber {
    int column;
};

const std::string& CellOf(const BatchRow& row, int c) {
    static const std::string empty;
    return c < static_cast<int>(row.size()) ? row[c] : empty;
}

int Number(const BatchRow& row, int c) {
    const std::string& t = CellOf(row, c);
    std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
    if (t.size() == i || t.size() > 10) throw NotANumber{c};
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') throw NotANumber{c};
    return std::atoi(t.c_str());
}

// A size cell: empty (no limit) or decimal digits that fit a 64-bit size.
void SizeCell(const BatchRow& row, int c) {
    const std::string& t = CellOf(row, c);
    if (t.empty()) return;
    if (t.size() > 19 || t.find_first_not_of("0123456789") != std::string::npos) throw NotANumber{c};
    if (t.size() == 19 && t > "9223372036854775807") throw NotANumber{c};
}

// "-1" is on, "0" and an empty cell are off. Anything else ("1", "yes", "true") was written by
// hand meaning something nobody can tell: it is no Boolean the row can be run with.
bool Boolean(const BatchRow& row, int c) {
    const std::string& t = CellOf(row, c);
    if (t == "-1") return true;
    if (t.empty() || t == "0") return false;
    throw NotANumber{c};
}

// The deletion options off, set by the program (no notice).
void DeletionOff(TMainSyncForm& f, App& a) {
    f.DeleteUnmatched.Tag = -2;
    f.DeleteUnMatchPriorToSync.SetChecked(false);
    a.PreDeleteUnmatchedFlag = false;
    f.DeleteUnmatched.SetChecked(false);
    a.DeleteUnmatchedFlag = false;
    f.ReplicateFolders.SetChecked(false);
    a.ReplicateFoldersFlag = false;
    a.DeleteWarningDelay = 0;
    f.DeleteUnmatched.Tag = 0;
}

// The options of `row` into the window. `grid`/`gridRow` is the row's own place, whose warning
// and format cells are rewritten (none for options that belong to no grid row).
void ApplyOptions(TMainSyncForm& f, App& a, const BatchRow& row, TStringGrid* grid, int gridRow) {
    auto cell = [&](int c) -> const std::string& { return CellOf(row, c); };
    try {
        const int mask = Number(row, bcAttrMask);
        f.CheckArchive.SetChecked(mask & 32);
        f.CheckReadOnly.SetChecked(mask & 1);
        f.CheckSystem.SetChecked(mask & 4);
        f.CheckHidden.SetChecked(mask & 2);
        if (grid && cell(bcFormatMarker).empty()) grid->SetCell(bcFormatMarker, gridRow, "0");
        f.CheckNormal.SetChecked((mask & 128) || mask == 0 || mask == 2048);
        a.CheckArchiveFlag = f.CheckArchive.Checked();
        a.CheckReadOnlyFlag = f.CheckReadOnly.Checked();
        a.CheckSystemFlag = f.CheckSystem.Checked();
        a.CheckHiddenFlag = f.CheckHidden.Checked();
        a.CheckNormalFlag = f.CheckNormal.Checked();

        if (!cell(bcDateMode).empty()) {
            switch (Number(row, bcDateMode)) {
                case 1:
                    f.UseDatesFromTo.SetChecked(true);
                    f.UseDateFrom.SetText(cell(bcDateFrom));
                    f.UseDateTo.SetText(cell(bcDateTo));
                    break;
                case 2:
                    f.UseDatesNoDays.SetChecked(true);
                    f.PastDaysCount.SetText(cell(bcPastDays));
                    break;
                case 3:
                    f.UseDatesAll.SetChecked(true);
                    break;
                default:
                    break;
            }
        }

        f.IncludeString.SetText(cell(bcIncludeMasks));
        f.ExcludeString.SetText(cell(bcExclusions));
        f.UpdateExcludeList(nullptr);

        // A size limit is decimal digits: "1e9" or "-1" would read as a limit that leaves out
        // every file.
        SizeCell(row, bcMaxSize);
        SizeCell(row, bcMinSize);
        a.MaxFileSizeText = cell(bcMaxSize);
        a.MinFileSizeText = cell(bcMinSize);
        f.MaxFileSize.SetText(cell(bcMaxSize));
        f.MinFileSize.SetText(cell(bcMinSize));

        a.ResetArchiveFlag = Boolean(row, bcResetArchive);
        f.CheckResetArchive.SetChecked(a.ResetArchiveFlag);
        // The box and the flag stay equal (the Synchronize command reads the box). The
        // second pass of a two-pass run copies every row, so the option stays clear there.
        const bool preDelete = Boolean(row, bcPreDelete) && !a.SecondPassRunning;
        f.DeleteUnmatched.Tag = -2;
        f.DeleteUnMatchPriorToSync.SetChecked(preDelete);
        a.PreDeleteUnmatchedFlag = preDelete;
        f.DeleteUnmatched.Tag = 0;

        struct {
            int col;
            bool App::*flag;
            TCheckBox TMainSyncForm::*box;
        } const booleans[] = {
            {bcIncludeSub, &App::IncludeSubFoldersFlag, &TMainSyncForm::IncludeSubFolderOption},
            {bcUpdateFiles, &App::UpdateFilesFlag, &TMainSyncForm::UpdateFilesOption},
            {bcAddFiles, &App::AddFilesFlag, &TMainSyncForm::AddFilesOption},
            {bcCreateSubFolder, &App::CreateSubFolderFlag, &TMainSyncForm::CreateSubFolder},
            {bcUseLogFile, &App::UseLogFileFlag, &TMainSyncForm::UseLogFileCheck},
            {bcLogOverwrite, &App::LogOverwriteFlag, &TMainSyncForm::ReportLogOverwrite},
        };
        for (const auto& b : booleans) {
            a.*b.flag = Boolean(row, b.col);
            (f.*b.box).SetChecked(a.*b.flag);
            a.*b.flag = (f.*b.box).Checked();
        }

        f.LogFileName.SetText(cell(bcLogName).empty() ? "Fernhold.Log" : cell(bcLogName));

        if (Boolean(row, bcDeleteUnmatched)) {
            f.DeleteUnmatched.Tag = -2;
            const int seconds = Number(row, bcWarnSeconds);
            a.DeleteUnmatchedFlag = true;
            f.DeleteUnmatched.Tag = seconds;
        } else {
            a.DeleteUnmatchedFlag = false;
        }
        a.DeleteWarningDelay = f.DeleteUnmatched.Tag;
        f.DeleteUnmatched.Tag = -2;
        const bool deleteUnmatched = a.DeleteUnmatchedFlag;
        f.DeleteUnmatched.SetChecked(deleteUnmatched);
        a.DeleteUnmatchedFlag = deleteUnmatched;
        f.DeleteUnmatched.Tag = a.DeleteWarningDelay;
        if (grid) grid->SetCell(bcWarnSeconds, gridRow, std::to_string(a.DeleteWarningDelay));

        a.ReplicateFoldersFlag = Boolean(row, bcReplicate);
        f.ReplicateFolders.SetChecked(a.ReplicateFoldersFlag);
        a.ReplicateFoldersFlag = f.ReplicateFolders.Checked();

        f.UseCompression.SetChecked(Boolean(row, bcUseCompression));

        // A choice the box does not have cannot be read either (it would select nothing).
        auto choice = [&](int c, const TRadioGroup& box) {
            const int v = Number(row, c);
            if (v < 0 || v >= box.Items.Count()) throw NotANumber{c};
            return v;
        };
        if (!cell(bcCompressExpand).empty()) f.CompressExpand.SetItemIndex(choice(bcCompressExpand, f.CompressExpand));
        if (!cell(bcCompressionSpeed).empty())
            f.CompressionSpeed.SetItemIndex(choice(bcCompressionSpeed, f.CompressionSpeed));

        // A row without a password of its own runs with the window's own password, not
        // with whatever the row before it left in the field: else its archives would be locked
        // with another row's password, and which one would hang on the order the rows ran in.
        const std::string own = OwnPassword(f);
        const std::string& stored = cell(bcPassword);
        f.PassWordName.SetText(stored.empty() ? own : UnscrambleText(stored));
        a.BatchAppliedPassword = f.PassWordName.Text();
    } catch (const NotANumber& bad) {
        // The options after the cell keep what they were, as the row's reader expects; but a
        // row that could not be read in full never deletes: what it meant cannot be told, and
        // the deletion options in force may be another row's.
        DeletionOff(f, a);
        AddReportItem("", "", "", "",
                      BatchMessage26("Batch Option Not Read:") + "row " + std::to_string(gridRow) + " (column " +
                          std::to_string(bad.column) + " cannot be read)",
                      rlMessages);
    }
}

const char* Flag(bool on) { return on ? "-1" : "0"; }

}  // namespace

void WindowOptionsIntoRow(BatchRow& row) {
    TMainSyncForm* fp = MainSyncForm;
    App* ap = TheApp;
    if (!fp || !ap) return;
    TMainSyncForm& f = *fp;
    App& a = *ap;
    if (row.size() < static_cast<std::size_t>(kBatchColumns)) row.resize(kBatchColumns);
    const int mask = (a.CheckArchiveFlag ? 32 : 0) + (a.CheckReadOnlyFlag ? 1 : 0) + (a.CheckSystemFlag ? 4 : 0) +
                     (a.CheckHiddenFlag ? 2 : 0) + (a.CheckNormalFlag ? 128 : 0);
    row[bcFormatMarker] = "2";
    row[bcAttrMask] = std::to_string(mask);
    if (f.UseDatesFromTo.Checked()) {
        row[bcDateMode] = "1";
        row[bcDateFrom] = f.UseDateFrom.Text();
        row[bcDateTo] = f.UseDateTo.Text();
    } else if (f.UseDatesNoDays.Checked()) {
        row[bcDateMode] = "2";
        row[bcPastDays] = f.PastDaysCount.Text();
    } else if (f.UseDatesAll.Checked()) {
        row[bcDateMode] = "3";
    }
    row[bcIncludeMasks] = f.IncludeString.Text();
    row[bcExclusions] = f.ExcludeString.Text();
    row[bcMaxSize] = f.MaxFileSize.Text();
    row[bcMinSize] = f.MinFileSize.Text();
    // The name the log is written under when the row runs.
    row[bcLogName] = CorrectLogFileName(f.LogFileName.Text(), "Fernhold.Log");
    // The flags are what a run goes by.
    const struct {
        int col;
        bool on;
    } booleans[] = {
        {bcResetArchive, a.ResetArchiveFlag},   {bcPreDelete, a.PreDeleteUnmatchedFlag},
        {bcIncludeSub, a.IncludeSubFoldersFlag}, {bcUpdateFiles, a.UpdateFilesFlag},
        {bcAddFiles, a.AddFilesFlag},           {bcCreateSubFolder, a.CreateSubFolderFlag},
        {bcUseLogFile, a.UseLogFileFlag},       {bcLogOverwrite, a.LogOverwriteFlag},
        {bcReplicate, a.ReplicateFoldersFlag},  {bcDeleteUnmatched, a.DeleteUnmatchedFlag},
        {bcUseCompression, f.UseCompression.Checked()},
    };
    for (const auto& b : booleans) row[b.col] = Flag(b.on);
    // While the program sets the boxes the tag holds its marker, not the seconds.
    if (a.DeleteUnmatchedFlag)
        row[bcWarnSeconds] = std::to_string(f.DeleteUnmatched.Tag >= 0 ? f.DeleteUnmatched.Tag : a.DeleteWarningDelay);
    row[bcCompressExpand] = std::to_string(f.CompressExpand.ItemIndex());
    row[bcCompressionSpeed] = std::to_string(f.CompressionSpeed.ItemIndex());
    row[bcPassword] = ScrambleText(f.PassWordName.Text());
}

void HoldBatchWindowOptions(const BatchRow& Options) {
    if (!TheApp) return;
    TheApp->BatchWindowOptions = Options;
    // The password has a keeper of its own (a row without one runs with the window's).
    if (TheApp->BatchWindowOptions.size() > static_cast<std::size_t>(bcPassword))
        TheApp->BatchWindowOptions[bcPassword].clear();
    TheApp->BatchWindowOptionsHeld = true;
}

void ForgetBatchWindowOptions() {
    if (TheApp) TheApp->BatchWindowOptionsHeld = false;
}

void ForgetBatchWindowOptionsUnlessShowingARow() {
    if (!TheApp || !TheApp->BatchWindowOptionsHeld) return;
    BatchRow now(kBatchColumns);
    WindowOptionsIntoRow(now);
    if (now != TheApp->BatchAppliedOptions) ForgetBatchWindowOptions();
}

void UpdateHeldBatchOptions(std::initializer_list<int> Columns) {
    if (!TheApp || !TheApp->BatchWindowOptionsHeld) return;
    BatchRow now(kBatchColumns);
    WindowOptionsIntoRow(now);
    for (int c : Columns) TheApp->BatchWindowOptions[c] = now[c];
    // What the window shows now is the loader's doing (a row and the keys read after it), not
    // options of the window's own that a list opened next would take.
    TheApp->BatchAppliedOptions = now;
}

void ApplyBatchRow(TStringGrid& Grid, int Row) {
    TMainSyncForm* fp = MainSyncForm;
    App* ap = TheApp;
    if (!fp || !ap) return;
    TMainSyncForm& f = *fp;
    App& a = *ap;
    const ProgramOptionChange programChange;
    const bool runGrid = &Grid == &f.BatchSyncGrid;
    try {
        // The window's options before the first row of the list changes them.
        if (runGrid && !a.BatchWindowOptionsHeld) {
            BatchRow own(kBatchColumns);
            WindowOptionsIntoRow(own);
            HoldBatchWindowOptions(own);
        }
        const BatchRow row = Grid.Rows(Row);
        if (CellOf(row, bcAttrMask).empty()) {
            // The row carries no options. In the builder that changes nothing (not even the
            // warning seconds); a row run from the list runs with the options in force before
            // the list's rows changed the window, never with the last row's.
            if (!runGrid) return;
            const BatchRow own = a.BatchWindowOptions;
            ApplyOptions(f, a, own, nullptr, Row);
        } else {
            ApplyOptions(f, a, row, &Grid, Row);
        }
    } catch (...) {
        DeletionOff(f, a);
    }
    // A row read from a line cut short or with a cell end lost cannot tell what it meant to
    // delete: it deletes nothing.
    if (runGrid && RunGridRowIncomplete(Row)) DeletionOff(f, a);
    f.DeleteUnmatched.Tag = a.DeleteWarningDelay;
    if (runGrid) {
        a.BatchAppliedOptions.assign(kBatchColumns, std::string());
        WindowOptionsIntoRow(a.BatchAppliedOptions);
    }
}

int TMainSyncForm::InitiateBatchItem(TObject* Sender, int N) {
    App& a = *TheApp;
    SetCursor(crHourGlass);
    int result = 0;
    // The busy level raised above is lowered on every ending, the stop endings too: the stop
    // poll leaves the busy count to the paired requests.
    auto stopEnding = [&] {
        SetCursor(crDefault);
        return result;
    };
    const std::string source = BatchSyncGrid.Cells(bcSource, N);
    const std::string target = BatchSyncGrid.Cells(bcTarget, N);
    bool targetPending = false;  // the row's target does not exist yet; the run creates it
    try {
        // The list is empty when no row holds a pair; a row 1 without one is a row like any
        // other, passed over while the rows after it run.
        if (FirstPairRow(BatchSyncGrid) == 0) {
            RunBatchList.Enabled = false;
            RunBatchList.SetChecked(false);
            result = -1;
        } else if (N < 1 || source.empty() || target.empty()) {
            result = -1;
        } else {
            if (BatchSyncGrid.Row != N) {
                const int quiet = QuietFlag();
                SetQuietFlag(1);
                BatchSyncGrid.Row = N;
                SetQuietFlag(quiet);
            }
            SyncSource.Caption = source;
            SyncTarget.Caption = target;
            Application->ProcessMessages();

            StatusMsg("Changing to: " + source);
            if (!SetFolderListDir(Sender, source, DirectoryListBox1)) {
                NoteMessageReason(BatchMessage26("(Batch) Folder Not Accessible:") + Shown(source),
                                  hostfs::FolderOpenError(source));
                ReportError(BatchMessage26("(Batch) Folder Not Accessible:") + Shown(source), ecNotice);
                result = 1;
            }
            if (StopRequested() > 0) return stopEnding();
            const std::string shownSource = DirectoryListBox1.Directory();
            SDriveSpaceValue.Caption = IsNetworkPath(shownSource)
                                           ? std::string("Unknown")
                                           : FreeSpaceText(GetDiskFreeBytes(DriveRootOf(shownSource)));

            if (Sender != &Label24 && result == 0) {
                StatusMsg("Changing to: " + target);
                if (!SetFolderListDir(Sender, target, DirectoryListBox2)) {
                    // Only a folder that does not exist yet on a drive that does is left to the
                    // run to create; one that exists but cannot be entered is not accessible.
                    if (PathTaken(target) || !hostfs::FolderExists(DriveRootOf(target))) {
                        NoteMessageReason(BatchMessage26("(Batch) Folder Not Accessible:") + Shown(target),
                                          hostfs::FolderOpenError(target));
                        ReportError(BatchMessage26("(Batch) Folder Not Accessible:") + Shown(target), ecNotice);
                        result = 1;
                    } else {
                        targetPending = true;
                    }
                }
                if (StopRequested() > 0) return stopEnding();
                // The free space is that of the drive the row's target is on, also while the
                // target list still shows another folder.
                const std::string spaceOf = targetPending ? target : DirectoryListBox2.Directory();
                if (IsNetworkPath(spaceOf)) {
                    a.TargetFreeSpace = -1;
                    TDriveSpaceValue.Caption = "Unknown";
                } else {
                    a.TargetFreeSpace = GetDiskFreeBytes(DriveRootOf(spaceOf));
                    TDriveSpaceValue.Caption = FreeSpaceText(a.TargetFreeSpace);
                }
                RemainingTargetSpace.Caption = TDriveSpaceValue.Caption.get();
                a.SavedTargetDir = DirectoryListBox2.Directory();
            }
        }
    } catch (const std::exception& e) {
        ReportError(e.what(), ecNotice);
    }
    if (result == 0 || result == 1) ApplyBatchRow(BatchSyncGrid, N);
    if (QuietFlag() == 0) {
        SelectDrive(SourceDriveBox, DirectoryListBox1.Directory());
        SelectDrive(TargetDriveBox, DirectoryListBox2.Directory());
    }
    SyncSource.Caption = DirectoryListBox1.Directory();
    SyncTarget.Caption = targetPending ? target : DirectoryListBox2.Directory();
    SetCursor(crDefault);
    StatusMsg("Ready");
    return result;
}
