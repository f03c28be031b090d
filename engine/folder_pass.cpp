// Folder pass and target-folder creation.
#include "engine/folder_pass.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/copy.h"
#include "engine/delta.h"
#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

std::int64_t ToInt64(const std::string& text, std::int64_t fallback = 0) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return fallback;
    return v;
}

std::string UpperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// "%8s %-10s": the counter caption right-aligned in 8, a blank, the name left-aligned in 10.
std::string FileLogLine(const std::string& caption, const std::string& name) {
    std::string c = caption.size() < 8 ? std::string(8 - caption.size(), ' ') + caption : caption;
    std::string n = name.size() < 10 ? name + std::string(10 - name.size(), ' ') : name;
    return c + " " + n;
}

void AddToCounter(TLabel& label, std::int64_t delta) {
    label.Caption = std::to_string(ToInt64(label.Caption.get()) + delta);
}

// Collapses doubled separators (a leading pair, which names a network share, stays) and drops
// a trailing one, so that "/data//x/" and "/data/x" name the same folder.
std::string CleanFolder(const std::string& folder) {
    std::string out;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] == PathDelim && !out.empty() && out.back() == PathDelim && !(i == 1 && folder[0] == PathDelim))
            continue;
        out += folder[i];
    }
    while (out.size() > 1 && out.back() == PathDelim && !(out.size() == 2 && out[0] == PathDelim)) out.pop_back();
    return out;
}

}  // namespace

long long RoundHalfEven(double value) { return static_cast<long long>(std::nearbyint(value)); }

void RefreshTargetFreeSpace() {
    TMainSyncForm* f = MainSyncForm;
    const std::string folder = f->DirectoryListBox2.Directory();
    if (IsNetworkPath(folder)) {
        TheApp->TargetFreeSpace = -1;
        f->TDriveSpaceValue.Caption = "Unknown";
    } else {
        TheApp->TargetFreeSpace = GetDiskFreeBytes(DriveRootOf(folder));
        f->TDriveSpaceValue.Caption = FormatByteCount(TheApp->TargetFreeSpace);
    }
    f->RemainingTargetSpace.Caption = f->TDriveSpaceValue.Caption.get();
}

bool ForceTargetFolder(TObject* Requester, const std::string& Folder) {
    TMainSyncForm* f = MainSyncForm;
    const std::string folder = CleanFolder(Folder);
    if (folder.empty()) return false;
    if (hostfs::FolderExists(folder)) return true;

    const std::string root = DriveRootOf(folder);
    if (root.empty() || !hostfs::FolderExists(root)) {
        WriteLog("Could not create/goto folder: " + folder, lkAppError);
        return false;
    }

    // Parent first; the folder itself only when its parent is there.
    const std::string parent = hostfs::ParentFolder(folder);
    const std::string parentFolder = CleanFolder(parent);
    bool parentOk = parentFolder.empty() || hostfs::FolderExists(parentFolder) ||
                    ForceTargetFolder(Requester, parentFolder);
    if (parentOk) hostfs::CreateFolder(folder);

    if (parentOk && hostfs::FolderExists(folder)) {
        f->DirDelList.Items.Add(folder);
        const bool report = Requester == &f->PreReportButton;
        WriteLog((report ? "Need to Create Folder: " : "Creating Folder: ") + folder, lkPreLine);
        return true;
    }
    AddReportItem("", "", "", "", "Possible disconnected drive: " + root, rlMessages);
    AddReportItem("", "", "", "", "Could not create/goto folder: " + folder, rlMessages);
    WriteLog("Could not create/goto folder: " + folder, lkAppError);
    return false;
}

int SynchronizeFolder(TObject* Requester) {
    TMainSyncForm* f = MainSyncForm;
    App& app = *TheApp;
    const bool selectedOnly = Requester == &f->TargetFileList;
    const bool preReport = Requester == &f->PreReportButton;

    // 1. Status.
    if (selectedOnly)
        f->StatusMsg("Synchronizing selected file(s)");
    else
        f->StatusMsg("Synchronizing folder: " + UpperCase(LastPathPart(f->SyncSource.Caption.get())));

    // 2. Mode. The per-folder archive operations are not part of this build: a pass in
    // compression mode refuses to run rather than copy plain files where an archive belongs.
    if (f->UseCompression.Checked()) {
        ReportError("Compression is not available: folder not synchronized: " + f->DirectoryListBox1.Directory(),
                    ecUnexpected);
        return srAbort;
    }
    const bool wasRunning = app.OperationRunning;
    app.OperationRunning = false;
    f->SourceViewCompressed.SetChecked(false);
    f->TargetViewCompressed.SetChecked(false);
    app.OperationRunning = true;
    for (int list : {rlAdded, rlUpdated, rlUnmatched}) {
        ReportForm1->List(list)->FontColor = clBlack;
        ReportForm1->CountLabel(list)->FontColor = clBlack;
        ReportForm1->SizeLabel(list)->FontColor = clBlack;
    }

    // 3. The comparison.
    BuildDeltaList(Requester);
    if (app.StopState != 0 && StopRequested() > 0) {
        app.OperationRunning = wasRunning;
        return srAbort;
    }

    int result = srDone;
    bool endFolderAtOnce = false;
    const int rows = static_cast<int>(ToInt64(f->DeltaCount.Caption.get()));
    if (rows <= 0) {
        f->DirFileCount.Caption = "0";
    } else {
        f->DirFileCount.Caption = std::to_string(rows);
        const std::int64_t total = ToInt64(f->AddByteValue.Caption.get()) + ToInt64(f->UpdateByteValue.Caption.get());
        f->CompressionMessage.Visible = false;
        TStringGrid& grid = f->TargetDeltaGrid;

        for (int row = 1; row <= rows; ++row) {
            grid.Row = row;
            const std::int64_t size = ToInt64(grid.Cells(dcSize, row));
            const std::string name = grid.Cells(dcName, row);
            f->CurrentFileNo.Caption = std::to_string(row);
            if (total > 0) {
                long long step = RoundHalfEven(static_cast<double>(size) / static_cast<double>(total) * 100.0);
                long long p = f->DirGauge.Progress.get() + step;
                f->DirGauge.Progress = p > 100 ? 100 : p;
            }
            if (StopRequested() > 0) {
                result = srAbort;
                break;
            }
            f->CurrentFileName.Caption = name;
            f->ActiveFileSize.Caption = FormatByteCount(size);

            const int action = GetDeltaAction("", row);
            if (action != daNone) {
                int r = srDone;
                if (preReport) {
                    r = srDone;
                } else if (app.PreDeleteUnmatchedFlag) {
                    continue;  // the first pass of a prior-deletion run only deletes
                } else {
                    try {
                        r = CopySyncFile(name, grid.Cells(dcSourceFolder, row), grid.Cells(dcTargetFolder, row), size,
                                         static_cast<std::int32_t>(ToInt64(grid.Cells(dcDosTime, row))),
                                         AttrLettersToInt(grid.Cells(dcAttr, row)));
                    } catch (...) {
                        r = srAbort;
                    }
                }
                if (r == srAbort) {
                    result = srAbort;
                    break;
                }
                if (r == srSkip || r == srIgnored) continue;
                if (r == srEndFolder) {
                    endFolderAtOnce = true;
                    break;
                }
                // Done.
                const std::string targetFolder = AddTrailingBackslash(f->DirectoryListBox2.Directory());
                const std::string dateText =
                    DosDateTimeText(static_cast<std::int32_t>(ToInt64(grid.Cells(dcDosTime, row))));
                if (action == daUpdate) {
                    AddToCounter(f->UpdateByteValue, -size);
                    WriteLog(FileLogLine(f->SyncOptUpdate.Caption.get(), name), lkUpdated);
                    AddReportItem(name, targetFolder, std::to_string(size), dateText, "Update", rlUpdated);
                } else {
                    AddToCounter(f->AddByteValue, -size);
                    WriteLog(FileLogLine(f->SyncOptAdd.Caption.get(), name), lkAdded);
                    AddReportItem(name, targetFolder, std::to_string(size), dateText, "Add", rlAdded);
                }
                RefreshTargetFreeSpace();
                if (grid.Cells(dcStatus, row) == kStatusNoMatch)
                    AddToCounter(f->TotFilesAdded, 1);
                else
                    AddToCounter(f->TotFilesUpdated, 1);
            }
            f->CurrentFileName.Caption = "none";
            f->ActiveFileSize.Caption = "0";
        }
    }
    (void)endFolderAtOnce;  // no archive step in copy mode either way

    // 8. End of the pass. A pass started outside a run leaves the flag as it found it.
    app.OperationRunning = wasRunning;
    if (!app.OperationRunning) {
        f->BuildFileListing(&f->DirectoryListBox1);
        f->BuildFileListing(&f->DirectoryListBox2);
    }
    f->CurrentFileName.Caption = "none";
    f->ActiveFileSize.Caption = "0";
    f->ClearDeltaButtonClick(nullptr);
    f->DirGauge.Progress = 0;
    f->FileGauge.Progress = 0;
    return result;
}
