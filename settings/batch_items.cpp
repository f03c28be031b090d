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

bool On(const std::string& cell) { return cell == "-1"; }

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

// A cell that must hold a whole number (or a choice the box has) and does not: the row's
// options end there.
struct NotANumber {
    int column;
};

int Number(const BatchRow& row, int c) {
    const std::string& t = c < static_cast<int>(row.size()) ? row[c] : std::string();
    std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
    if (t.size() == i || t.size() > 10) throw NotANumber{c};
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') throw NotANumber{c};
    return std::atoi(t.c_str());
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

}  // namespace

void ApplyBatchRow(TStringGrid& Grid, int Row) {
    TMainSyncForm* fp = MainSyncForm;
    App* ap = TheApp;
    if (!fp || !ap) return;
    TMainSyncForm& f = *fp;
    App& a = *ap;
    bool deletionApplied = false;
    try {
        const BatchRow row = Grid.Rows(Row);
        auto cell = [&](int c) -> const std::string& {
            static const std::string empty;
            return c < static_cast<int>(row.size()) ? row[c] : empty;
        };
        if (cell(bcAttrMask).empty()) return;  // the row carries no options
        try {
            const int mask = Number(row, bcAttrMask);
            f.CheckArchive.SetChecked(mask & 32);
            f.CheckReadOnly.SetChecked(mask & 1);
            f.CheckSystem.SetChecked(mask & 4);
            f.CheckHidden.SetChecked(mask & 2);
            if (cell(bcFormatMarker).empty()) Grid.SetCell(bcFormatMarker, Row, "0");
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

            a.MaxFileSizeText = cell(bcMaxSize);
            a.MinFileSizeText = cell(bcMinSize);
            f.MaxFileSize.SetText(cell(bcMaxSize));
            f.MinFileSize.SetText(cell(bcMinSize));

            a.ResetArchiveFlag = On(cell(bcResetArchive));
            f.CheckResetArchive.SetChecked(a.ResetArchiveFlag);
            // The box and the flag stay equal (the Synchronize command reads the box). The
            // second pass of a two-pass run copies every row, so the option stays clear there.
            const bool preDelete = !a.SecondPassRunning && On(cell(bcPreDelete));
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
                a.*b.flag = On(cell(b.col));
                (f.*b.box).SetChecked(a.*b.flag);
                a.*b.flag = (f.*b.box).Checked();
            }

            f.LogFileName.SetText(cell(bcLogName).empty() ? "Fernhold.Log" : cell(bcLogName));

            if (On(cell(bcDeleteUnmatched))) {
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
            Grid.SetCell(bcWarnSeconds, Row, std::to_string(a.DeleteWarningDelay));

            a.ReplicateFoldersFlag = On(cell(bcReplicate));
            f.ReplicateFolders.SetChecked(a.ReplicateFoldersFlag);
            a.ReplicateFoldersFlag = f.ReplicateFolders.Checked();
            deletionApplied = true;

            f.UseCompression.SetChecked(On(cell(bcUseCompression)));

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
            // with whatever the row before it left in the field.
            const std::string own = OwnPassword(f);
            const std::string& stored = cell(bcPassword);
            f.PassWordName.SetText(stored.empty() ? own : UnscrambleText(stored));
            a.BatchAppliedPassword = f.PassWordName.Text();
        } catch (const NotANumber& bad) {
            // The options after the cell keep what they were, as the row's reader expects; but
            // a row never deletes on the strength of another row's options.
            if (!deletionApplied) DeletionOff(f, a);
            AddReportItem("", "", "", "",
                          BatchMessage26("Batch Option Not Read:") + "row " + std::to_string(Row) + " (column " +
                              std::to_string(bad.column) + " cannot be read)",
                          rlMessages);
        }
    } catch (const std::exception&) {
        if (!deletionApplied) DeletionOff(f, a);
    } catch (...) {
        if (!deletionApplied) DeletionOff(f, a);
    }
    f.DeleteUnmatched.Tag = a.DeleteWarningDelay;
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
        if (BatchSyncGrid.Cells(bcSource, 1).empty() || BatchSyncGrid.Cells(bcTarget, 1).empty()) {
            RunBatchList.Enabled = false;
            RunBatchList.SetChecked(false);
            result = -1;
        } else if (N < 1 || (N > 1 && (source.empty() || target.empty()))) {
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
                ReportError(BatchMessage26("(Batch) Folder Not Accessible:") + source, ecNotice);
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
                        ReportError(BatchMessage26("(Batch) Folder Not Accessible:") + target, ecNotice);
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
