// Per-folder archives: the naming rule, compress / consolidate / expand, the archive view, the
// one routine that runs an add or an extract, the zip component's event handlers and the
// controls of the Compression page.
#include "engine/archives.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/folder_pass.h"
#include "engine/listing.h"
#include "engine/name_case.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "settings/config.h"
#include "ui/app.h"

using namespace vcl;
using zipc::TXcdFileStats;
using zipc::TXcdResult;

namespace {

TXcdResult g_lastResult = zipc::xrSuccess;

std::string Pad26(const std::string& label) {
    std::string s = label;
    if (s.size() < 26) s.append(26 - s.size(), ' ');
    return s;
}

// An entry name without its folder part: the text after the last "/", "\" or ":".
std::string EntryBareName(const std::string& name) {
    const auto p = name.find_last_of("/\\:");
    return p == std::string::npos ? name : name.substr(p + 1);
}

// A failure goes to the Messages list and the error log, without a dialog: an archive
// operation that did not do what the rows before it were logged as having done must say so.
void ReportArchiveFailure(const std::string& text) {
    try {
        // Into the Messages list and, during a run, after the rows in the log.
        ReportError(text, ecLogOnly);
        // Outside a run no log is open: the error log keeps it.
        if (!TheApp || TheApp->LogOpen != 1) WriteLog(text, lkAppError);
    } catch (...) {
    }
}

struct SideControls {
    TCheckBox* box;
    TListBox* list;
    TDirectoryListBox* tree;
    TLabel* count;
    TLabel* size;
};

SideControls Side(TMainSyncForm* f, int side) {
    if (side == kSourceSide)
        return {&f->SourceViewCompressed, &f->SourceFileList, &f->DirectoryListBox1, &f->SourceFileCount,
                &f->SourceDirSize};
    return {&f->TargetViewCompressed, &f->TargetFileList, &f->DirectoryListBox2, &f->TargetFileCount,
            &f->TargetDirSize};
}

// What an archive holds, by entry name as stored, read through a component of its own so that
// no window event fires and ZipControl's settings stay as they are.
struct ArchivedEntry {
    std::int64_t size = 0;
    std::uint32_t dos = 0;
};
using ArchiveContents = std::unordered_map<std::string, ArchivedEntry>;

bool ReadArchiveContents(const std::string& archive, ArchiveContents& out) {
    out.clear();
    try {
        zipc::TXceedZip z("ArchiveCheck");
        z.ZipFileName = archive;
        z.OnListing = [&out](TObject*, const TXcdFileStats& s) {
            out[s.FileName] = ArchivedEntry{s.Size, s.DateTime};
        };
        const TXcdResult r = z.List();
        return r == zipc::xrSuccess || r == zipc::xrNothingToDo;
    } catch (...) {
        out.clear();
        return false;
    }
}

std::string AddFailureReason(TXcdResult r) {
    switch (r) {
        case zipc::xrAborted: return "operation stopped";
        case zipc::xrReadError: return "a file could not be read";
        case zipc::xrWriteError: return "the archive could not be written";
        case zipc::xrOpenFailed: return "not a readable zip archive";
        case zipc::xrUnsupported: return "a setting the archive component does not support";
        default: return "the archive component could not run";
    }
}

std::string ExtractFailureReason(TXcdResult r) {
    switch (r) {
        case zipc::xrAborted: return "Expanding stopped before the end.";
        case zipc::xrBadPassword: return "Entries with an incorrect password were not expanded.";
        case zipc::xrSkipped: return "Entries not found in the archive.";
        case zipc::xrReadError: return "An entry could not be read.";
        case zipc::xrWriteError: return "A file could not be written.";
        case zipc::xrOpenFailed: return "Not a readable zip archive.";
        case zipc::xrNoFolder: return "The folder to expand into is missing.";
        case zipc::xrUnsupported: return "A setting the archive component does not support.";
        default: return "The archive component could not run.";
    }
}

// After an add: every queued file must now be in the archive with its size; a file that is
// not (skipped by the component, changed meanwhile) is reported by itself.
void CheckAddedFiles(const std::vector<std::string>& queued, const std::string& base, const std::string& archive) {
    ArchiveContents contents;
    const bool readable = ReadArchiveContents(archive, contents);
    for (const std::string& name : queued) {
        const std::string path = (!name.empty() && name[0] == PathDelim) ? name : base + name;
        const auto it = readable ? contents.find(EntryBareName(name)) : contents.end();
        bool held = it != contents.end();
        if (held) {
            const auto size = hostfs::FileSize(path);
            held = size.ok() && size.value == it->second.size;
        }
        if (!held) ReportArchiveFailure(Pad26("Could Not Write File:") + path + "  Not in archive: " + archive);
    }
}

// The sub-folders of a folder that the tree walks visit: hidden ones and links to folders are
// passed over (a link could lead out of the tree, or round in a loop).
std::vector<std::string> SubFoldersOf(const std::string& folder) {
    std::vector<std::string> out;
    try {
        hostfs::FolderSearch search;
        for (bool more = search.First(folder, "*.*"); more; more = search.Next()) {
            const hostfs::SearchEntry& e = search.Current();
            if (!e.is_folder || e.is_link) continue;
            if (e.name.empty() || e.name == "." || e.name == ".." || e.name[0] == '.') continue;
            if (e.attributes & (2 | 4)) continue;
            out.push_back(AddTrailingBackslash(folder) + e.name);
        }
        search.Close();
    } catch (...) {
        // An error while reading or closing the enumeration ends it; what was found stays.
    }
    return out;
}

// Holds the long-operation state of a compress or expand command and gives it back on every
// way out: the report window's commands and the queue consumer keep away meanwhile, and the
// listings the command makes enter no unmatched lines.
struct CommandScope {
    App& app;
    TMainSyncForm* f;
    bool running, collectOff;
    CommandScope(App& a, TMainSyncForm* form)
        : app(a), f(form), running(a.OperationRunning), collectOff(a.UnmatchedCollectOff) {
        f->SetCursor(crHourGlass);
        f->EnableRunControls(false);
        app.OperationRunning = true;
        app.UnmatchedCollectOff = true;
    }
    ~CommandScope() {
        try {
            app.OperationRunning = running;
            app.UnmatchedCollectOff = collectOff;
            f->SetCursor(crDefault);
            app.StopState = 0;
            f->EnableRunControls(true);
            f->StatusMsg("Ready");
        } catch (...) {
        }
    }
};

void SafeSetDirectory(TDirectoryListBox* tree, const std::string& folder) {
    try {
        tree->SetDirectory(folder);
    } catch (const std::exception&) {
    }
}

}  // namespace

// ------------------------------------------------------------------------- naming rule

std::string CompressedFileNameOf(const std::string& Folder) {
    const std::string ext = TheApp ? TheApp->CompressedExtension : std::string(".ZIP");
    if (Folder.empty()) return {};  // no folder, no archive (an empty text is not the root)
    std::string f = Folder;
    while (f.size() > 1 && f.back() == PathDelim) f.pop_back();
    const std::string withSlash = AddTrailingBackslash(f);
    if (withSlash == DriveRootOf(withSlash)) return withSlash + RootArchiveBaseName(withSlash) + ext;
    return withSlash + LastPathPart(f) + ext;
}

std::string GetCompressedFileName(int Side) {
    TMainSyncForm* f = MainSyncForm;
    if (!f) return {};
    return CompressedFileNameOf(Side == kSourceSide ? f->DirectoryListBox1.Directory() : f->DirectoryListBox2.Directory());
}

std::string NormalizeCompressedExtension(const std::string& Text) {
    std::string ext = Text.substr(0, 10);
    if (ext.empty() || ext[0] != '.') ext = "." + Text.substr(0, 9);
    // Only a plain extension can be part of a file name here: anything else (a separator, a
    // second dot, blanks) would name another place or another kind of file.
    bool plain = ext.size() >= 2;
    for (std::size_t i = 1; i < ext.size() && plain; ++i)
        plain = std::isalnum(static_cast<unsigned char>(ext[i])) != 0;
    return plain ? ext : std::string(".ZIP");
}

int ZipAttrToFileAttr(int ZipAttributes) {
    return ZipAttributes & (zipc::xfaReadOnly | zipc::xfaHidden | zipc::xfaSystem | zipc::xfaArchive);
}

zipc::TXcdResult LastArchiveResult() { return g_lastResult; }

// ---------------------------------------------------------------- one archive operation

int CompressOrExpand(int Operation) {
    TMainSyncForm* f = MainSyncForm;
    if (!f || !f->ZipControl || !TheApp) return 0;
    App& app = *TheApp;
    TXceedZip& z = *f->ZipControl;

    z.Recurse = false;
    z.UsePaths = false;
    z.Password = f->PassWordName.Text();
    z.MoveFiles = false;
    z.MultidiskMode = false;
    z.ClearDisks = false;
    z.IncludeVolumeLabel = false;
    z.Overwrite = zipc::xowAlways;

    f->CompressionMessage.Visible = true;
    f->FileGauge.Progress = 0;
    f->DirGauge.Progress = 0;
    app.ZipBytesDone = 0;
    f->CurrentFileNo.Caption = "0";

    const std::string archive = z.ZipFileName;
    TXcdResult r = zipc::xrNothingToDo;
    if (Operation == kArchiveAdd) {
        z.IncludeHiddenFiles = f->ReplicateFolders.Checked() || f->CheckHidden.Checked();
        switch (f->CompressionSpeed.ItemIndex()) {
            case 1: z.Compression = 9; break;
            case 2: z.Compression = 1; break;
            default: z.Compression = 6; break;
        }
        const std::vector<std::string> queued = z.FilesToProcess;
        // Where the component resolves a bare name: the extraction folder, else the archive's.
        const std::string base = z.ExtractDirectory.empty() ? archive.substr(0, archive.rfind(PathDelim) + 1)
                                                            : AddTrailingBackslash(z.ExtractDirectory);
        try {
            r = z.Add();
        } catch (...) {
            r = zipc::xrCannotRun;
        }
        if (r == zipc::xrSuccess || r == zipc::xrSkipped || r == zipc::xrNothingToDo) {
            if (!queued.empty()) CheckAddedFiles(queued, base, archive);
        } else {
            ReportArchiveFailure(Pad26("Could Not Write File:") + archive + "  Archive not changed: " +
                                 AddFailureReason(r) + ".");
        }
    } else if (Operation == kArchiveExtract) {
        try {
            r = z.Extract();
        } catch (...) {
            r = zipc::xrCannotRun;
        }
        // Refused entries were each reported as they came.
        if (r != zipc::xrSuccess && r != zipc::xrNothingToDo && r != zipc::xrUnsafeEntry)
            ReportArchiveFailure(Pad26("Could Not Read File:") + archive + "  " + ExtractFailureReason(r));
    }
    z.FilesToProcess.clear();
    g_lastResult = r;

    // The one-shot abort of a password answer belongs to the operation that has just ended; a
    // confirmed stop (2) is left for the loops around it.
    if (app.StopState == 25) app.StopState = 0;
    f->CompressionMessage.Visible = false;
    return 0;
}

// ------------------------------------------------------------------------- archive view

int ListCompressedFile(TListBox* List) {
    TMainSyncForm* f = MainSyncForm;
    if (!f || !f->ZipControl || !List || !TheApp) return 0;
    App& app = *TheApp;
    TXceedZip& z = *f->ZipControl;
    if (List == &f->SourceFileList) z.Tag = kSourceSide;
    else if (List == &f->TargetFileList) z.Tag = kTargetSide;

    ClearFileList(List);

    // The same masks as a folder listing: blanks removed, every part a mask, everything for
    // Replicate Folders; an empty text (or only ";") lists every entry.
    std::string text = f->IncludeString.Text();
    if (text.empty() || text.back() != ';') {
        text += ";";
        f->IncludeString.SetText(text);
    }
    z.FilesToProcess.clear();
    if (!app.ReplicateFoldersFlag) {
        const std::string masks = RemoveSpaces(text);
        std::string::size_type start = 0;
        for (auto semi = masks.find(';'); semi != std::string::npos; semi = masks.find(';', start)) {
            if (semi > start) z.FilesToProcess.push_back(masks.substr(start, semi - start));
            start = semi + 1;
        }
    }

    const int count = z.GetFileCount();
    if (count > 100) f->StatusMsg("Listing " + std::to_string(count) + " files...");

    int matched = 0;
    auto saved = z.OnListing;
    z.OnListing = [&matched, saved](TObject* s, const TXcdFileStats& st) {
        ++matched;
        if (saved) saved(s, st);
    };
    TXcdResult r = zipc::xrSuccess;
    List->Items.BeginUpdate();
    try {
        r = z.List();
    } catch (...) {
        r = zipc::xrCannotRun;
    }
    List->Items.EndUpdate();
    z.OnListing = saved;
    z.FilesToProcess.clear();
    if (r == zipc::xrOpenFailed || r == zipc::xrCannotRun || r == zipc::xrReadError) {
        ReportArchiveFailure(Pad26("Could Not Read File:") + z.ZipFileName + "  Not a readable zip archive.");
        // A source archive that cannot be read is a failed listing of its folder, never an
        // empty one: nothing expanded from it may be deleted in the target.
        if (List == &f->SourceFileList) app.SourceListingIncomplete = true;
    }

    // Counted as a folder listing counts: the entries the masks found.
    if (app.OperationRunning && List == &f->SourceFileList) {
        long long shown = 0;
        try {
            shown = std::stoll(f->TotalFileCount.Caption.get());
        } catch (...) {
        }
        f->TotalFileCount.Caption = std::to_string(shown + matched);
    }
    return List->Items.Count();
}

void RefreshCompressedListing(int SideNo) {
    TMainSyncForm* f = MainSyncForm;
    if (!f || !f->ZipControl || !TheApp) return;
    SideControls s = Side(f, SideNo);
    TheApp->ArchiveListedSize = 0;
    f->ZipControl->Tag = SideNo;
    f->ZipControl->ZipFileName = GetCompressedFileName(SideNo);

    s.list->FontColor = clRed;
    s.count->FontColor = s.list->FontColor.get();
    s.size->FontColor = s.list->FontColor.get();

    if (hostfs::FileExists(f->ZipControl->ZipFileName)) {
        s.count->Caption = std::to_string(ListCompressedFile(s.list));
        s.size->Caption = FormatByteCount(TheApp->ArchiveListedSize);
    } else {
        ClearFileList(s.list);
        s.count->Caption = "0";
        s.size->Caption = "0";
    }
    f->StatusMsg("Ready");
}

void TMainSyncForm::ViewCompressedClick(TObject* Sender) {
    const int side = Sender == &SourceViewCompressed ? kSourceSide : kTargetSide;
    SideControls s = Side(this, side);
    if (s.box->Checked()) {
        RefreshCompressedListing(side);
    } else {
        s.list->FontColor = clBlack;
        s.count->FontColor = clBlack;
        s.size->FontColor = clBlack;
        BuildFileListing(s.tree);
    }
    StatusMsg("Ready");
}

// ------------------------------------------------------------- compress and consolidate

void CompressFolder(TCheckBox* ViewBox, TListBox* List, TDirectoryListBox* Tree) {
    TMainSyncForm* f = MainSyncForm;
    // A tree that shows no folder names no archive (never the root's by accident).
    if (!f || !f->ZipControl || !ViewBox || !List || !Tree || !TheApp || Tree->Directory().empty()) return;
    TXceedZip& z = *f->ZipControl;
    f->DirFileCount.Caption = std::to_string(List->Items.Count());
    ViewBox->SetChecked(false);

    const std::string folder = AddTrailingBackslash(Tree->Directory());
    const std::string archive = CompressedFileNameOf(Tree->Directory());
    const std::string archiveBase = LastPathPart(archive);
    // The archive by the folder's rule for letter case: where it tells case apart, "docs.zip"
    // beside "Docs.ZIP" is a file of its own.
    const bool foldsCase = FolderFoldsCase(folder);
    z.FilesToProcess.clear();
    std::int64_t bytes = 0;
    for (int i = 0; i < List->Items.Count(); ++i) {
        const std::string& name = List->Items[i];
        if (SameEntryName(name, archiveBase, foldsCase)) continue;  // never into itself
        z.FilesToProcess.push_back(name);
        if (TFileData* rec = FileDataOf(List->Items, i)) bytes += rec->Size;
    }
    // The folder gauge measures this folder's bytes, not a comparison's from earlier.
    TheApp->QueuedBytes = bytes;
    z.ExtractDirectory = folder;
    z.ZipFileName = archive;
    CompressOrExpand(kArchiveAdd);
    if (hostfs::FileExists(archive)) ViewBox->Enabled = true;
    f->FileGauge.Progress = 0;
}

void DeleteConsolidatedFiles(TCheckBox* ViewBox, TListBox* List, TDirectoryListBox* Tree) {
    TMainSyncForm* f = MainSyncForm;
    if (!f || !ViewBox || !List || !Tree || !TheApp || Tree->Directory().empty()) return;
    ViewBox->SetChecked(false);

    const std::string folder = AddTrailingBackslash(Tree->Directory());
    const std::string archive = CompressedFileNameOf(Tree->Directory());
    const std::string archiveBase = LastPathPart(archive);
    const bool foldsCase = FolderFoldsCase(folder);
    ArchiveContents contents;
    if (!ReadArchiveContents(archive, contents)) return;  // nothing is known to be safe

    // Only what the archive is seen to hold, with the size and date the list shows and the
    // file still has, is selected; the archive itself and everything else stay.
    for (int i = 0; i < List->Items.Count(); ++i) {
        const std::string& name = List->Items[i];
        bool take = false;
        TFileData* rec = FileDataOf(List->Items, i);
        if (rec && !SameEntryName(name, archiveBase, foldsCase)) {
            const auto it = contents.find(name);
            if (it != contents.end() && it->second.size == rec->Size &&
                it->second.dos == static_cast<std::uint32_t>(rec->Time)) {
                const auto size = hostfs::FileSize(folder + name);
                take = size.ok() && size.value == rec->Size;
            }
        }
        List->SetSelected(i, take);
    }

    bool deleted = false;
    for (int i = 0; i < List->Items.Count(); ++i) {
        if (!List->Selected(i)) continue;
        const std::string name = List->Items[i];
        TFileData* rec = FileDataOf(List->Items, i);
        f->StatusMsg("Deleting file: " + name);
        if (StopRequested() > 0) break;
        const std::string path = folder + name;
        if (hostfs::EraseFile(path).ok()) {
            deleted = true;
            AddReportItem(name, folder, std::to_string(rec ? rec->Size : 0),
                          rec ? DosDateText(rec->Time) + " " + DosTimeText(rec->Time) : std::string(),
                          "File Deleted", rlDeletions);
        } else {
            ReportError(Pad26("Could not Delete File:") + path, ecNotice);
        }
    }
    if (deleted) f->BuildFileListing(Tree);
}

void CompressFolderTree(TCheckBox* ViewBox, TListBox* List, TDirectoryListBox* Tree, bool Recursive, bool Consolidate) {
    TMainSyncForm* f = MainSyncForm;
    if (!f || !Tree) return;
    CompressFolder(ViewBox, List, Tree);
    // A failed or stopped add leaves the files as the only copy: nothing is consolidated.
    const TXcdResult r = LastArchiveResult();
    if (Consolidate && (r == zipc::xrSuccess || r == zipc::xrSkipped) && !(TheApp && TheApp->StopState == 2))
        DeleteConsolidatedFiles(ViewBox, List, Tree);
    if (!Recursive) return;
    for (const std::string& sub : SubFoldersOf(Tree->Directory())) {
        if (StopRequested() > 0) return;
        try {
            Tree->SetDirectory(sub);
        } catch (const std::exception&) {
            continue;
        }
        f->BuildFileListing(Tree);
        CompressFolderTree(ViewBox, List, Tree, Recursive, Consolidate);
        if (TheApp && TheApp->StopState == 2) return;
    }
}

// ------------------------------------------------------------------------------ expand

void ExpandFolder(TCheckBox* ViewBox, TDirectoryListBox* Tree) {
    TMainSyncForm* f = MainSyncForm;
    if (!f || !f->ZipControl || !ViewBox || !Tree || Tree->Directory().empty()) return;
    TXceedZip& z = *f->ZipControl;
    ViewBox->SetChecked(false);
    z.FilesToProcess.clear();
    z.ExtractDirectory = AddTrailingBackslash(Tree->Directory());
    z.ZipFileName = CompressedFileNameOf(Tree->Directory());
    // A folder without an archive has nothing to expand.
    if (hostfs::FileExists(z.ZipFileName)) CompressOrExpand(kArchiveExtract);
    f->FileGauge.Progress = 0;
}

void ExpandFolderTree(TCheckBox* ViewBox, TDirectoryListBox* Tree, bool Recursive) {
    if (!Tree) return;
    ExpandFolder(ViewBox, Tree);
    if (!Recursive) return;
    for (const std::string& sub : SubFoldersOf(Tree->Directory())) {
        if (StopRequested() > 0) return;
        try {
            Tree->SetDirectory(sub);
        } catch (const std::exception&) {
            continue;
        }
        ExpandFolderTree(ViewBox, Tree, Recursive);
        if (TheApp && TheApp->StopState == 2) return;
    }
}

// ------------------------------------------------------------------- pop-up commands

void TMainSyncForm::CompressFolder1Click(TObject* Sender) {
    App& app = *TheApp;
    const int side = FilePopUpMenu1.Tag == 1 ? kSourceSide : kTargetSide;
    SideControls s = Side(this, side);
    const bool recursive = IncludeSubFolderOption.Checked();
    const bool consolidate = Sender == ConsolidateFolder1;
    if (s.tree->Directory().empty()) return;

    for (TLabel* l : {&TotFilesAdded, &TotFilesUpdated, &TotFileSize, &TotalFilesCheckedValue, &TotalFileCount})
        l->Caption = "0";
    FolderGauge.Progress = 0;
    ClearReportLists();
    DirDelList.Items.Clear();
    ForgetPlannedTargetFolders();

    const std::string folder = s.tree->Directory();
    const std::string question = std::string("Are you sure you want to ") + (consolidate ? "Consolidate " : "Compress ") +
                                 folder + (recursive ? " and all of the sub-folders?" : "?");
    if (MessageDlg(question, mtConfirmation, mbYes | mbNo) != mrYes) return;

    CommandScope scope(app, this);
    CompressFolderTree(s.box, s.list, s.tree, recursive, consolidate);
    s.box->SetChecked(true);
    SafeSetDirectory(s.tree, folder);
    BuildFileListing(s.tree);
}

void TMainSyncForm::ExpandFolder1Click(TObject*) {
    App& app = *TheApp;
    const int side = FilePopUpMenu1.Tag == 1 ? kSourceSide : kTargetSide;
    SideControls s = Side(this, side);
    const bool recursive = IncludeSubFolderOption.Checked();
    const std::string folder = s.tree->Directory();
    if (folder.empty()) return;
    const std::string question = "Are you sure you want to Expand the compressed folder: " + folder +
                                 (recursive ? " and all of the sub-folders?" : "?");
    if (MessageDlg(question, mtConfirmation, mbYes | mbNo) != mrYes) return;

    CommandScope scope(app, this);
    ExpandFolderTree(s.box, s.tree, recursive);
    SafeSetDirectory(s.tree, folder);
    s.box->SetChecked(false);
    BuildFileListing(s.tree);
}

// ------------------------------------------------------------ the component's events

void TMainSyncForm::ZipControlListing(TObject*, const TXcdFileStats& Stats) {
    try {
        const int side = ZipControl && ZipControl->Tag == kSourceSide ? kSourceSide : kTargetSide;
        const std::string name = EntryBareName(Stats.FileName);
        // A name that cannot stand in a folder is not shown (it could never be expanded).
        if (!name.empty() && name != "." && name != "..") {
            const std::string folder = AddTrailingBackslash(Side(this, side).tree->Directory());
            if (FilterAndListFile(name, folder, side, Stats.Size, static_cast<std::int32_t>(Stats.DateTime),
                                  ZipAttrToFileAttr(Stats.Attributes), Stats.CompressedSize))
                TheApp->ArchiveListedSize += Stats.Size;
        }
        StopRequested();
    } catch (...) {
    }
}

namespace {

void FileProgress(TMainSyncForm* f, const TXcdFileStats& Stats, const char* message, const char* prefix) {
    long long n = 0;
    try {
        n = std::stoll(f->CurrentFileNo.Caption.get());
    } catch (...) {
    }
    f->CurrentFileNo.Caption = std::to_string(n + 1);
    f->CompressionMessage.Caption = message;
    const std::string name = EntryBareName(Stats.FileName);
    f->CurrentFileName.Caption = name;
    f->StatusMsg(prefix + name);
    f->FileGauge.Progress = 0;
    f->ActiveFileSize.Caption = FormatByteCount(Stats.Size);
    TheApp->ZipBytesDone += Stats.Size;
    StopRequested();
}

}  // namespace

void TMainSyncForm::ZipControlAdding(TObject*, const TXcdFileStats& Stats) {
    try {
        FileProgress(this, Stats, "Compressing", "Compressing file: ");
    } catch (...) {
    }
}

void TMainSyncForm::ZipControlUpdating(TObject*, const TXcdFileStats& Stats) {
    try {
        FileProgress(this, Stats, "Updating", "Updating files: ");
    } catch (...) {
    }
}

void TMainSyncForm::ZipControlExtracting(TObject*, const TXcdFileStats& Stats) {
    try {
        FileProgress(this, Stats, "Expanding", "Expanding file: ");
    } catch (...) {
    }
}

void TMainSyncForm::ZipControlStatus(TObject*, const TXcdFileStats& Stats) {
    try {
        if (CurrentFileName.Caption.get() != "none") FileGauge.Progress = Stats.Percent;
        if (TheApp->QueuedBytes > 0) {
            const double pct = static_cast<double>(TheApp->ZipBytesDone) / static_cast<double>(TheApp->QueuedBytes) * 100.0;
            if (std::isfinite(pct)) DirGauge.Progress = std::clamp<long long>(std::llround(pct), 0, 100);
        }
        if (Stats.Percent == 100) {
            CompressionMessage.Caption = "Writing";
            CurrentFileName.Caption = LastPathPart(ZipControl ? ZipControl->ZipFileName : std::string());
            ActiveFileSize.Caption = "";
            FileGauge.Progress = 50;
        }
        // A confirmed stop raises the component's abort flag in the poll itself and stays
        // confirmed, so that the loops around the operation stop too.
        StopRequested();
    } catch (...) {
    }
}

void TMainSyncForm::ZipControlPwdQuery(TObject*, const std::string& FileName, std::string&,
                                       zipc::TXcdPwdAnswer& Answer) {
    try {
        const int answer = ReportError("File (" + EntryBareName(FileName) + ") cannot be accessed.  Password is incorrect!",
                                       ecFileNotFound);
        if (answer == mrAbort) {
            RequestArchiveStop();
            // Ends the operation now, not after one more entry.
            Answer = zipc::xpaAbort;
        }
    } catch (...) {
    }
}

void TMainSyncForm::ZipControlDeleting(TObject*, const std::string& FileName) {
    try {
        StatusMsg("Deleting compressed file: " + FileName);
    } catch (...) {
    }
}

void TMainSyncForm::ZipControlRefused(TObject*, const TXcdFileStats& Stats) {
    try {
        ReportArchiveFailure(Pad26("File Access Error:") + (ZipControl ? ZipControl->ZipFileName : std::string()) +
                             "  Entry refused, it would be written outside the folder: " + Stats.FileName);
    } catch (...) {
    }
}

void TMainSyncForm::ZipControlDuplicate(TObject*, const TXcdFileStats& Stats) {
    try {
        // Which of the entries is current cannot be told: none is expanded over a file.
        ReportArchiveFailure(Pad26("Duplicate Archive Entry:") + (ZipControl ? ZipControl->ZipFileName : std::string()) +
                             "  More than one entry is named " + Stats.FileName + "; none is expanded.");
    } catch (...) {
    }
}

void TMainSyncForm::ZipControlNoSpace(TObject*, const TXcdFileStats& Stats) {
    try {
        const std::string folder = ZipControl ? ZipControl->ExtractDirectory : std::string();
        ReportError("Target Drive \"" + DriveRootOf(folder) + "\" Does Not Have Enough Available Space!", ecDiskFull);
        ReportArchiveFailure(Pad26("Could Not Write File:") + AddTrailingBackslash(folder) + Stats.FileName);
    } catch (...) {
    }
}

// ------------------------------------------------------------------- Compression page

void TMainSyncForm::UseCompressionClick(TObject* Sender) {
    const bool on = UseCompression.Checked();
    SyncOptUseCompression.SetChecked(on);
    for (TControl* c : std::initializer_list<TControl*>{&PasswordEncrypt, &CompressExpand, &CompressionSpeed,
                                                        &CompressedFileExt, &CompressedFileExtLabel,
                                                        &ChgPassWordButton})
        c->Enabled = on;
    RunBatchListClick(Sender);
    MarkBatchRowChanged();
}

void TMainSyncForm::SyncOptUseCompressionClick(TObject*) { UseCompression.SetChecked(SyncOptUseCompression.Checked()); }

void TMainSyncForm::SyncOptUseCompressionMouseUp(TObject*, int Button) {
    if (Button == kRightMouseButton && UseCompression.Checked())
        CompressExpand.SetItemIndex(CompressExpand.ItemIndex() == 0 ? 1 : 0);
}

void TMainSyncForm::CompressExpandClick(TObject* Sender) {
    RunBatchListClick(Sender);
    MarkBatchRowChanged();
}

void TMainSyncForm::CompressionSpeedClick(TObject*) { MarkBatchRowChanged(); }

void TMainSyncForm::CompressedFileExtChange(TObject*) {
    MarkBatchRowChanged();
    TheApp->CompressedExtension = NormalizeCompressedExtension(CompressedFileExt.Text());
}

void TMainSyncForm::CompressedFileExtKeyUp(TObject*, int Key) {
    if (Key == 13) RefreshFileListings();
}
