// Drag and drop on the Folder Selection page: the source tree or the selected source files
// dropped on the target list, and files and folders dragged in from a file manager.
#include "ui/drag_drop.h"

#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/folder_pass.h"
#include "engine/path_helpers.h"
#include "engine/run_driver.h"
#include "engine/target_guard.h"
#include "platform/fs/confined.h"
#include "platform/zip/xceed_zip.h"
#include "reports/log_writer.h"
#include "settings/batch_lists.h"
#include "ui/app.h"

using namespace vcl;

DropMode DecideDropMode(const DropSides& s) {
    DropMode m;
    const bool compress = s.compressExpand == kCompressTarget;
    const bool expand = s.compressExpand == kExpandSource;
    auto row = [&m](int n, const char* mode) {
        m.row = n;
        m.mode = mode;
    };
    if (s.sourceRed && !s.targetRed) {
        row(1, "EXPAND");
        m.useCompression = DropMode::On;
        m.compressExpand = kExpandSource;
        m.sourceView = DropMode::On;
    } else if (!s.sourceRed && s.targetRed) {
        row(2, "COMPRESS");
        m.useCompression = DropMode::On;
        m.compressExpand = kCompressTarget;
        m.targetView = DropMode::On;
    } else if (s.sourceChecked && s.sourceEnabled) {
        row(3, "EXPAND");
        m.useCompression = DropMode::On;
        m.compressExpand = kExpandSource;
        m.targetView = DropMode::Off;
    } else if (s.targetChecked && s.targetEnabled) {
        row(4, "COMPRESS");
        m.useCompression = DropMode::On;
        m.compressExpand = kCompressTarget;
        m.sourceView = DropMode::Off;
    } else if (s.useCompression && compress && !s.targetEnabled) {
        row(5, "COMPRESS");  // the target archive is yet to be made
        m.targetView = DropMode::On;
    } else if (!s.targetChecked && s.targetEnabled && s.useCompression) {
        row(6, "Synchronize");
        m.useCompression = DropMode::Off;
    } else if (!s.sourceChecked && s.sourceEnabled && s.useCompression) {
        row(7, "Synchronize");
        m.useCompression = DropMode::Off;
    } else if (s.useCompression && expand) {
        row(8, "EXPAND");
        m.sourceView = DropMode::On;
    } else if (s.useCompression && compress) {
        row(9, "COMPRESS");
        m.targetView = DropMode::On;
        m.drawTargetRed = true;
    } else {
        row(10, "Synchronize");
        m.useCompression = DropMode::Off;
    }
    return m;
}

namespace {

bool IsRed(const TListBox& list) { return list.FontColor.get() == clRed; }

std::string Trimmed(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Something long is going on: a drop then does nothing, as with the Synchronize button off.
bool Busy() {
    const App& app = *TheApp;
    return app.SyncRunning || app.OperationRunning || app.RealTimeSyncRunning || app.BusyCount > 0;
}

// Options the program changes for a drop are no edit of the batch builder's current row.
struct ProgramSets {
    ProgramSets() { ++TheApp->ProgramSetsOptions; }
    ~ProgramSets() { --TheApp->ProgramSetsOptions; }
};

void Apply(TCheckBox& box, DropMode::Set set) {
    if (set != DropMode::Keep) box.SetChecked(set == DropMode::On);
}

// A folder dropped onto itself, into its own sub-folder or onto a folder that holds it would
// synchronize a tree into itself; places no run may write into are refused as well.
bool RefusedFolderPair(const std::string& source, const std::string& target) {
    const std::string why = TargetRefusalReason(target, source);
    if (why.empty()) return false;
    ShowMessage("The folder " + target + " cannot be the target of " + source + " (" + why + ").");
    return true;
}

// Files go into the target folder only: it may lie inside the source (no sub-folder is
// entered), but it may not be the source folder itself or a place no run writes into.
bool RefusedFilesTarget(const std::string& source, const std::string& target) {
    std::string why = ProtectedPlaceReason(target);
    if (why.empty() && ResolvedPath(target) == ResolvedPath(source)) why = "the source itself";
    if (why.empty()) return false;
    ShowMessage("The folder " + target + " cannot be the target of " + source + " (" + why + ").");
    return true;
}

std::string RightAligned6(const std::string& s) { return s.size() < 6 ? std::string(6 - s.size(), ' ') + s : s; }

// The pass over the selected source files, with everything it changes put back on every way
// out, an exception included: the window unlocked, the busy count and the elapsed time as
// before, the log closed, the options as they were.
void RunFilesPass(TMainSyncForm& f) {
    App& app = *TheApp;
    f.SetCursor(crHourGlass);
    f.EnableRunControls(false);
    f.StartTimingEvent();
    WriteLog("", lkOpenLog);

    struct Frame {
        TMainSyncForm& f;
        App& app;
        bool logClosed = false;
        ~Frame() {
            try {
                app.OperationRunning = false;
                if (!logClosed) {
                    // A pass that failed half way has used up part of the source listing.
                    f.RefreshFileListings();
                    WriteLog("", lkCloseLog);
                }
                // A stop of the pass is used up with it, as at the end of a run: otherwise every
                // later run would see it and skip its work.
                app.StopState = 0;
                f.Timer2.SetEnabled(false);
                app.SyncRunning = false;
                f.EnableRunControls(true);
                f.SetCursor(crDefault);
            } catch (...) {
            }
        }
    } frame{f, app};
    // Marks the work as a synchronization, so that the timers and the queue wait for it.
    app.SyncRunning = true;

    {
        struct Options {
            TMainSyncForm& f;
            App& app;
            bool subFolders, createSub, preDelete;
            ~Options() {
                try {
                    hostfs::EndConfinement();
                    app.OperationRunning = false;
                    app.CreateSubFolderFlag = createSub;
                    app.PreDeleteUnmatchedFlag = preDelete;
                    ProgramSets quiet;
                    f.IncludeSubFolderOption.SetChecked(subFolders);
                    app.IncludeSubFoldersFlag = subFolders;
                } catch (...) {
                }
            }
        } options{f, app, f.IncludeSubFolderOption.Checked(), app.CreateSubFolderFlag, app.PreDeleteUnmatchedFlag};
        {
            ProgramSets quiet;
            f.IncludeSubFolderOption.SetChecked(false);
        }
        app.IncludeSubFoldersFlag = false;
        app.CreateSubFolderFlag = false;
        // Left on by a prior-deletion run, it would make the pass pass over every file.
        app.PreDeleteUnmatchedFlag = false;
        // The pass writes beneath the two folders only.
        hostfs::ConfineTo(f.DirectoryListBox2.Directory());
        hostfs::ConfineTo(f.DirectoryListBox1.Directory());
        SynchronizeFolder(&f.TargetFileList);
    }

    f.RefreshFileListings();
    f.FolderGauge.Progress = 0;
    f.ActiveFileSize.Caption.SetMade(0, kByteCountText);
    f.DirFileCount.Caption = "0";
    if (FirstPairRow(f.BatchSyncGrid) == 0) f.RunBatchList.Enabled = false;

    WriteLog(std::string(55, '-'), lkSummary);
    WriteLog(RightAligned6(f.TotFilesUpdated.Caption.get()) + " Files updated.", lkSummary);
    WriteLog(RightAligned6(f.TotFilesAdded.Caption.get()) + " Files added.", lkSummary);
    WriteLog(RightAligned6(f.TotalFilesCheckedValue.Caption.get()) + " Files checked.", lkSummary);
    WriteLog("", lkCloseLog);
    frame.logClosed = true;
}

enum class DropKind { Folder, Files };

// The drop on the target list. `folder` is the folder dropped (folder drops only).
void DropOnTarget(TMainSyncForm& f, DropKind kind, const std::string& folder) {
    // 1.-2. The refusals.
    if (!f.SyncButton.Enabled.get() || Busy()) return;
    if (f.DeleteUnmatched.Checked()) {
        ShowMessage("Please disable the \"Delete Unmatched\" feature prior to drag-drop operation");
        return;
    }
    if (kind == DropKind::Files && f.SourceFileList.SelCount() == 0) return;
    const std::string target = f.DirectoryListBox2.Directory();
    if (kind == DropKind::Folder ? RefusedFolderPair(folder, target)
                                 : RefusedFilesTarget(f.DirectoryListBox1.Directory(), target))
        return;

    // 3.-4.
    const bool hadCompression = f.UseCompression.Checked();
    const int hadMode = f.CompressExpand.ItemIndex();
    if (IsRed(f.SourceFileList) && IsRed(f.TargetFileList)) {
        MessageDlg(std::string("You cannot synchronize compressed data to compressed data.") + "\n\n" +
                       "Uncheck \"View Compressed\" for source or target files then try again.",
                   mtInformation, mbOK);
        return;
    }

    // 9. Whatever happens from here, the two compression options go back as they were; the
    // View Compressed boxes keep what the drop set.
    struct Restore {
        TMainSyncForm& f;
        bool compression;
        int mode;
        ~Restore() {
            try {
                {
                    ProgramSets quiet;
                    f.UseCompression.SetChecked(compression);
                    f.CompressExpand.SetItemIndex(mode);
                }
                f.StatusMsg("Ready");
            } catch (...) {
            }
        }
    } restore{f, hadCompression, hadMode};

    // 5.-6.
    DropSides sides;
    sides.sourceRed = IsRed(f.SourceFileList);
    sides.targetRed = IsRed(f.TargetFileList);
    sides.sourceChecked = f.SourceViewCompressed.Checked();
    sides.sourceEnabled = f.SourceViewCompressed.Enabled.get();
    sides.targetChecked = f.TargetViewCompressed.Checked();
    sides.targetEnabled = f.TargetViewCompressed.Enabled.get();
    sides.useCompression = hadCompression;
    sides.compressExpand = hadMode;
    const DropMode m = DecideDropMode(sides);
    {
        ProgramSets quiet;
        Apply(f.UseCompression, m.useCompression);
        if (m.compressExpand >= 0) f.CompressExpand.SetItemIndex(m.compressExpand);
    }
    Apply(f.SourceViewCompressed, m.sourceView);
    Apply(f.TargetViewCompressed, m.targetView);
    if (m.drawTargetRed) f.TargetFileList.FontColor = clRed;
    if (f.UseCompression.Checked() && f.ZipControl) f.ZipControl->FilesToProcess.clear();

    const std::string question = "Are you sure you want to " + m.mode;
    if (kind == DropKind::Folder) {
        // 7. The question names the folder the files really go to, after the Create Sub-Folder rule.
        if (MessageDlg(question + " folder " + folder + " To " + TargetSubFolderFor(folder, target) + "?", mtConfirmation,
                       mbYes | mbNo) != mrYes)
            return;
        try {
            f.DirectoryListBox1.SetDirectory(folder);
        } catch (const std::exception&) {
        }
        // The question named this folder: when the tree could not be set to it, running the
        // folder the tree still shows would synchronize a pair nobody confirmed.
        if (Trimmed(f.DirectoryListBox1.Directory()) != Trimmed(folder)) return;
        {
            ProgramSets quiet;
            if (IsRed(f.TargetFileList)) {
                f.UseCompression.SetChecked(true);
                f.CompressExpand.SetItemIndex(kCompressTarget);
            } else if (IsRed(f.SourceFileList)) {
                f.UseCompression.SetChecked(true);
                f.CompressExpand.SetItemIndex(kExpandSource);
            } else {
                f.UseCompression.SetChecked(false);
            }
        }
        // The drop names one folder pair: a checked Run Batch List would run the list instead.
        if (f.RunBatchList.Checked()) f.ResetBatchToggle(&f);
        f.SyncButtonClick(&f);
        return;
    }

    // 8.
    TStringList& items = f.SourceFileList.Items;
    const int count = f.SourceFileList.SelCount();
    std::string first;
    for (int i = 0; i < items.Count() && first.empty(); ++i)
        if (items.Selected(i)) first = items[i];
    // Selected files go into the target folder itself (the pass switches Create Sub-Folder off).
    const std::string into = " To " + target + "?";
    const std::string text = count == 1 ? question + " Source file: " + first + into
                                        : question + " the " + std::to_string(count) + " selected Source files" + into;
    if (MessageDlg(text, mtConfirmation, mbYes | mbNo) != mrYes) return;
    RunFilesPass(f);
}

// ------------------------------------------------------------ from outside the program

enum class Outside { None, SetSource, SetTarget, FolderRun, FilesRun };

struct OutsidePlan {
    Outside action = Outside::None;
    std::string folder;
    std::vector<int> rows;  // FilesRun: the source list's lines of the files
};

// A full local path as a file manager hands it over; anything else is no place of ours.
bool UsablePath(const std::string& p) {
    if (p.empty() || p[0] != '/' || p.find('\0') != std::string::npos) return false;
    return p.size() == 1 || p[1] != '/';  // "//server/share" names another machine
}

bool IsFolder(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ParentOf(const std::string& p) {
    const auto slash = p.rfind('/');
    return slash == 0 ? std::string("/") : p.substr(0, slash);
}

// What a drop of these paths onto Sender would do; None refuses it.
OutsidePlan PlanOutsideDrop(TMainSyncForm& f, TObject* Sender, const TDroppedFiles& dropped) {
    OutsidePlan plan;
    if (dropped.Paths.empty()) return plan;
    std::vector<std::string> paths;
    for (const std::string& p : dropped.Paths) {
        if (!UsablePath(p)) return plan;
        paths.push_back(Trimmed(p));
    }
    const bool oneFolder = paths.size() == 1 && IsFolder(paths[0]);
    if (Sender == &f.DirectoryListBox1 || Sender == &f.SourceFileList) {
        if (oneFolder) plan = {Outside::SetSource, paths[0], {}};
        return plan;
    }
    if (Sender == &f.DirectoryListBox2) {
        if (oneFolder) plan = {Outside::SetTarget, paths[0], {}};
        return plan;
    }
    if (Sender != &f.TargetFileList) return plan;
    if (oneFolder) return {Outside::FolderRun, paths[0], {}};

    // Files of the folder the source tree shows, each one a line of the source list (so the
    // filter has let it through); the list must show the folder, not its archive.
    if (IsRed(f.SourceFileList)) return plan;
    const std::string source = ResolvedPath(f.DirectoryListBox1.Directory());
    if (source.empty()) return plan;
    std::vector<int> rows;
    std::string knownParent;  // dropped files mostly share their folder: resolved once
    for (const std::string& p : paths) {
        if (!IsFile(p)) return plan;
        const std::string parent = ParentOf(p);
        if (parent != knownParent) {
            if (ResolvedPath(parent) != source) return plan;
            knownParent = parent;
        }
        const int row = f.SourceFileList.Items.IndexOfExact(p.substr(p.rfind('/') + 1));
        if (row < 0) return plan;
        bool seen = false;
        for (int r : rows) seen = seen || r == row;
        if (!seen) rows.push_back(row);
    }
    plan.action = Outside::FilesRun;
    plan.rows = rows;
    return plan;
}

bool OutsideAllowed(TObject* Sender) {
    auto* c = dynamic_cast<TControl*>(Sender);
    return c && c->Enabled.get() && !Busy();
}

void ActOnOutsideDrop(TMainSyncForm& f, TObject* Sender, const TDroppedFiles& dropped) {
    if (!OutsideAllowed(Sender)) return;
    const OutsidePlan plan = PlanOutsideDrop(f, Sender, dropped);
    switch (plan.action) {
        case Outside::None:
            return;
        case Outside::SetSource:
        case Outside::SetTarget: {
            TDirectoryListBox& tree = plan.action == Outside::SetSource ? f.DirectoryListBox1 : f.DirectoryListBox2;
            try {
                tree.SetDirectory(plan.folder);
            } catch (const std::exception&) {
                return;  // a folder that cannot be entered leaves the side as it was
            }
            // Choosing a folder by hand leaves batch mode, as a click on a tree does.
            f.ResetBatchToggle(&tree);
            return;
        }
        case Outside::FolderRun:
            DropOnTarget(f, DropKind::Folder, plan.folder);
            return;
        case Outside::FilesRun: {
            TListBox& list = f.SourceFileList;
            for (int i = 0; i < list.Items.Count(); ++i)
                if (list.Items.Selected(i)) list.SetSelected(i, false);
            for (int r : plan.rows) list.SetSelected(r, true);
            DropOnTarget(f, DropKind::Files, {});
            return;
        }
    }
}

}  // namespace

void TMainSyncForm::FileListDragOver(TObject* Sender, TObject* Source, int, int, TDragState, bool& Accept) {
    if (auto* dropped = dynamic_cast<TDroppedFiles*>(Source)) {
        Accept = OutsideAllowed(Sender) && PlanOutsideDrop(*this, Sender, *dropped).action != Outside::None;
        return;
    }
    Accept = dynamic_cast<TListBox*>(Source) != nullptr || dynamic_cast<TDirectoryListBox*>(Source) != nullptr;
}

void TMainSyncForm::SourceFileListMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    SourceFileList.DragMode = dmManual;
}

void TMainSyncForm::TargetFileListDragDrop(TObject* Sender, TObject* Source, int, int) {
    // Any failure ends the drop without a message; what the drop changed is put back by the
    // guards inside.
    try {
        if (auto* dropped = dynamic_cast<TDroppedFiles*>(Source)) {
            ActOnOutsideDrop(*this, Sender, *dropped);
        } else if (Source == &DirectoryListBox1) {
            const int i = DirectoryListBox1.ItemIndex;
            const std::string folder = DirectoryListBox1.ItemPath(i);
            if (!folder.empty()) DropOnTarget(*this, DropKind::Folder, folder);
        } else if (Source == &SourceFileList) {
            DropOnTarget(*this, DropKind::Files, {});
        }
    } catch (...) {
    }
}

void TMainSyncForm::FolderTreeDragOver(TObject* Sender, TObject* Source, int, int, TDragState, bool& Accept) {
    auto* dropped = dynamic_cast<TDroppedFiles*>(Source);
    Accept = dropped && OutsideAllowed(Sender) && PlanOutsideDrop(*this, Sender, *dropped).action != Outside::None;
}

void TMainSyncForm::OutsideDragDrop(TObject* Sender, TObject* Source, int, int) {
    try {
        if (auto* dropped = dynamic_cast<TDroppedFiles*>(Source)) ActOnOutsideDrop(*this, Sender, *dropped);
    } catch (...) {
    }
}
