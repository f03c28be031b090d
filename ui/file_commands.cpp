// The file and folder commands of the pane menus. Every command acts on one side (the popup
// side, or the list a key was pressed in), goes through the file layer's safe primitives (a
// delete removes a link as a link and never empties a file first, nothing replaces an existing
// name), reports what failed, and lists the side again.
#include "ui/file_commands.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/archives.h"
#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/target_guard.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "platform/shell/network_dialogs.h"
#include "platform/zip/xceed_zip.h"
#include "reports/report_commands.h"
#include "reports/report_window.h"
#include "ui/app.h"
#include "ui/folder_trees.h"

using namespace vcl;

namespace {

ProgramStarter& Starter() {
    static ProgramStarter starter;
    return starter;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string WithoutDelim(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

bool IsProgramName(const std::string& path) {
    const std::string name = Lower(LastPathPart(path));
    return name.find(".exe") != std::string::npos || name.find(".bat") != std::string::npos;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's own temporary folder holds at most the file last opened from an archive: its
// entries go without a trace in the Deletions list or the recovery folder, and nothing it
// links to is touched.
void EmptyOwnTempFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    std::vector<std::string> names;
    if (int scan = ::dup(fd); scan >= 0) {
        if (DIR* d = ::fdopendir(scan)) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
        } else {
            ::close(scan);
        }
    }
    for (const std::string& n : names) {
        struct stat st {};
        if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        ::unlinkat(fd, n.c_str(), 0);
    }
    ::close(fd);
}

// Removes one listed file: into the recovery folder when one is set, else erased. A link goes
// as a link; a folder of that name is never touched. The file is never opened or emptied, so
// one that cannot be removed keeps its content.
bool RemoveListedFile(const std::string& path, RecoveryFolder& recovery) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if (recovery.Set()) return recovery.MoveInto(path) == 0;
    return hostfs::EraseFile(path).ok();
}

// The nearest folder at or above `folder` that still exists.
std::string ExistingFolderAtOrAbove(std::string folder) {
    folder = WithoutDelim(folder);
    while (!folder.empty() && !hostfs::FolderExists(folder)) {
        const std::string parent = WithoutDelim(hostfs::ParentFolder(folder));
        if (parent == folder) break;
        folder = parent;
    }
    return folder.empty() ? std::string(1, PathDelim) : folder;
}

// Shows `folder` in the tree; a tree already there re-reads its entries and lists again.
void ShowFolder(TMainSyncForm& f, TDirectoryListBox& tree, const std::string& folder) {
    if (WithoutDelim(folder) == tree.Directory()) {
        tree.Update();
        f.BuildFileListing(&tree);
    } else {
        tree.SetDirectory(folder);
    }
}

// Both trees on one drive: the other side's tree may show the folder that changed, so it
// re-reads its entries and its listing; it stays on its folder, or on the nearest one above it
// that is left. The popup side is left on the other side.
void RereadOtherSide(TMainSyncForm& f, int side) {
    panes::Side other = panes::OtherSide(f, side);
    panes::SetPopupSide(f, other.number);
    const std::string folder = other.tree.Directory();
    if (folder.empty()) return;
    const std::string keep = ExistingFolderAtOrAbove(folder);
    if (keep != folder) {
        other.tree.SetDirectory(keep);
        return;
    }
    f.RefreshFileListing1Click(f.RefreshFileListing1);
}

bool SameDrive(const std::string& a, const std::string& b) {
    return !a.empty() && !b.empty() && ExtractDriveOrShare(a) == ExtractDriveOrShare(b);
}

// Locks the window for a deletion and always gives it back, whatever happens in between.
class DeletionScope {
public:
    explicit DeletionScope(TMainSyncForm& f) : f_(f) {
        f_.SetCursor(crHourGlass);
        f_.EnableRunControls(false);
        TheApp->OperationRunning = true;
    }
    ~DeletionScope() {
        try {
            f_.EnableRunControls(true);
            TheApp->OperationRunning = false;
            // A stop confirmed during this deletion ends it, not every later poll.
            if (TheApp->StopState == 2) TheApp->StopState = 0;
            f_.StatusMsg("Ready");
            f_.SetCursor(crDefault);
        } catch (...) {
        }
    }

private:
    TMainSyncForm& f_;
};

struct Doomed {
    std::string text;
    std::int64_t size = 0;
    std::int32_t time = 0;
};

}  // namespace

std::string FailureLabel(const std::string& label) {
    std::string s = label;
    if (s.size() < 26) s.append(26 - s.size(), ' ');
    return s;
}

void SetProgramStarter(ProgramStarter starter) { Starter() = std::move(starter); }

bool LaunchFile(const std::string& Path) {
    try {
        if (Path.empty()) return true;
        const std::string path = Path[0] == PathDelim ? Path : "./" + Path;
        if (IsProgramName(path) && IsExecutableFile(path)) {
            hostshell::StartOptions options;
            options.working_dir = hostfs::ParentFolder(path);
            const std::vector<std::string> argv{path};
            if (Starter())
                Starter()(argv, options);
            else
                hostshell::StartDetached(argv, options);
            return true;
        }
        const hostshell::ViewerResult r = ViewFile(path);
        if (r.status == hostshell::ViewerStatus::Unavailable)
            MessageDlg("There is no viewer on this computer to open " + path + ".", mtInformation, mbOK);
        else if (r.status == hostshell::ViewerStatus::Failed)
            MessageDlg("The viewer could not be started for " + path + ".", mtInformation, mbOK);
    } catch (...) {
    }
    return true;
}

// ------------------------------------------------------------------ open

void OpenFileOnSide(TMainSyncForm& f, TObject*, int Side) {
    panes::Side s = panes::SideOf(f, Side);
    const int i = s.list.ItemIndex();
    if (s.list.Items.Count() > 0 && i >= 0) {
        const std::string item = s.list.Items[i];
        if (panes::InArchiveView(s.list)) {
            const std::string temp = TheApp->TempFolderPath;
            if (!temp.empty() && hostfs::FolderExists(temp) && f.ZipControl) {
                EmptyOwnTempFolder(temp);
                Application->ProcessMessages();
                TXceedZip& z = *f.ZipControl;
                z.ZipFileName = GetCompressedFileName(s.number);
                z.ExtractDirectory = temp;
                z.FilesToProcess = {item};
                CompressOrExpand(kArchiveExtract);
                const std::string extracted = AddTrailingBackslash(temp) + item;
                // Only what the extraction wrote is opened, never a stale or missing file.
                if (LastArchiveResult() == zipc::xrSuccess && hostfs::FileExists(extracted)) LaunchFile(extracted);
            }
        } else {
            LaunchFile(AddTrailingBackslash(s.tree.Directory()) + item);
        }
    }
    f.StatusMsg("Ready");
}

void TMainSyncForm::OpenFile1Click(TObject* Sender) {
    OpenFileOnSide(*this, Sender, panes::PopupSide(*this) == 1 || Sender == &SourceFileList ? 1 : 2);
}

// ------------------------------------------------------------------ delete files

void DeleteFileOnSide(TMainSyncForm& f, TObject* Sender, int Side) {
    panes::Side s = panes::SideOf(f, Side);
    if (s.list.Items.Count() > 0) {
        f.DeleteMultipleFiles(Sender, &s.list, AddTrailingBackslash(s.tree.Directory()));
        f.BuildFileListing(&s.tree);
        panes::ShowFreeSpace(f, s.number);
        if (f.DirectoryListBox1.Directory() == f.DirectoryListBox2.Directory())
            f.BuildFileListing(&panes::OtherSide(f, s.number).tree);
    }
    f.StatusMsg("Ready");
}

void TMainSyncForm::DeleteFile1Click(TObject* Sender) {
    DeleteFileOnSide(*this, Sender, panes::PopupSide(*this) == 1 ? 1 : 2);
}

void TMainSyncForm::DeleteMultipleFiles(TObject* Sender, TListBox* List, const std::string& Folder) {
    if (!List || List->Items.Count() == 0) return;
    const int side = List == &SourceFileList ? 1 : 2;
    const bool archive = panes::InArchiveView(*List);

    // What is deleted is what the question names: the selected items, or the current item
    // when nothing is selected. Taken now, since the polls below may let the list change.
    std::vector<Doomed> doomed;
    for (int i = 0; i < List->Items.Count(); ++i)
        if (List->Selected(i)) doomed.push_back({List->Items[i]});
    if (doomed.empty() && List->ItemIndex() >= 0) doomed.push_back({List->Items[List->ItemIndex()]});
    if (doomed.empty()) return;
    for (Doomed& d : doomed) {
        const int i = List->Items.IndexOfExact(d.text);
        if (const TFileData* data = i >= 0 ? FileDataOf(List->Items, i) : nullptr) {
            d.size = data->Size;
            d.time = data->Time;
        }
    }

    std::string question;
    if (doomed.size() > 1) {
        question = "these " + std::to_string(doomed.size()) + " files?";
    } else {
        const hostfs::Result<int> attr = hostfs::GetAttributes(Folder + doomed.front().text);
        // The name as it is: in a folder that tells letter case apart, an upper-cased name
        // would be another file's.
        question = "\n\tFile: " + doomed.front().text + "\n\tAttr: " + (attr.ok() ? AttrToLetters(attr.value) : "");
    }
    if (Sender != ConsolidateFolder1 &&
        MessageDlg("Are you sure you want to delete " + question, mtWarning, mbYes | mbNo) != mrYes)
        return;

    DeletionScope scope(*this);
    if (!archive && ZipControl) ZipControl->ZipFileName.clear();
    // A folder that is (or holds) a place no run may delete in keeps its files, whichever path
    // shows it.
    const std::string refusal = archive ? std::string() : ProtectedPlaceReason(Folder);
    RecoveryFolder recovery;
    std::vector<std::string> entries;
    for (const Doomed& d : doomed) {
        StatusMsg("Deleting file: " + d.text);
        if (StopRequested() > 0) break;
        if (archive) {
            entries.push_back(d.text);
            continue;
        }
        const std::string path = Folder + d.text;
        if (!refusal.empty() || !RemoveListedFile(path, recovery)) {
            ReportError(FailureLabel("Could not Delete File:") + path, ecNotice);
            continue;
        }
        AddReportItem(d.text, Folder, std::to_string(d.size), DosDateText(d.time) + " " + DosTimeText(d.time),
                      "File Deleted", rlDeletions);
    }

    if (!archive || entries.empty() || !ZipControl) return;
    TXceedZip& z = *ZipControl;
    TCheckBox& view = panes::SideOf(*this, side).view;
    const std::string file = GetCompressedFileName(side);
    z.ZipFileName = file;
    const int count = z.GetFileCount();  // 0 when the archive cannot be read: then nothing is erased
    if (count > 0 && static_cast<int>(entries.size()) == count) {
        // Every entry goes: the archive itself goes, and the side shows its folder again.
        if (!RemoveListedFile(file, recovery)) ReportError(FailureLabel("Could not Delete File:") + file, ecNotice);
        view.SetChecked(false);
        return;
    }
    z.FilesToProcess = entries;
    const zipc::TXcdResult result = z.Delete();
    z.FilesToProcess.clear();
    if (result != zipc::xrSuccess && result != zipc::xrSkipped)
        ReportError(FailureLabel("Could not Delete File:") + file, ecNotice);
    z.ZipFileName = file;
    z.Tag = side;
    ListCompressedFile(List);
}

// ------------------------------------------------------------------ folders

void TMainSyncForm::DeleteLocalDir(TObject*) {
    if (ZipControl) ZipControl->ZipFileName.clear();
    const int side = panes::PopupSide(*this) == 1 ? 1 : 2;
    TDirectoryListBox& tree = panes::SideOf(*this, side).tree;
    const int index = tree.ItemIndex;
    // The whole path of the entry, however long: a shortened path could name another folder.
    std::string F = tree.ItemPath(index);
    if (F.empty() || index <= 0) return;
    if (AddTrailingBackslash(F) == DriveRootOf(F)) return;
    if (IsProtectedFolder(F)) {
        ReportError(FailureLabel("Could Not Delete Folder:") + F, ecNotice);
        return;
    }

    bool locked = false, busy = false, sameDrive = false;
    try {
        StatusMsg("Deleting folder: " + LastPathPart(F));
        tree.SetDirectory(F);
        const int answer = MessageDlg("Are you sure you want to delete:\nFolder: " + F + "\nand all of its contents?",
                                      mtConfirmation, mbYes | mbNo);
        if (answer == mrYes) {
            SetCursor(crHourGlass);
            busy = true;
            EnableRunControls(false);
            locked = true;
            sameDrive = SameDrive(DirectoryListBox1.Directory(), DirectoryListBox2.Directory());
            TheApp->OperationRunning = true;
            if (DeleteFolderTree(F)) {
                // The flag stays up until the folder itself is gone, so that its Deletions line is taken.
                const bool removed = RemoveFolder(F);
                TheApp->OperationRunning = false;
                if (!removed)
                    ReportError(FailureLabel("Could Not Delete Folder:") + F, ecNotice);
                else
                    F = ExistingFolderAtOrAbove(hostfs::ParentFolder(F));
                panes::ShowFreeSpace(*this, sameDrive ? 2 : side);
            }
            TheApp->OperationRunning = false;
        }
        ShowFolder(*this, tree, F);
        if (busy) {
            SetCursor(crDefault);
            busy = false;
        }
        if (sameDrive) RereadOtherSide(*this, side);
    } catch (const std::exception& e) {
        ReportError(e.what(), ecNotice);
    } catch (...) {
    }
    try {
        TheApp->OperationRunning = false;
        if (TheApp->StopState == 2) TheApp->StopState = 0;
        if (busy) SetCursor(crDefault);
        if (SourceFileList.Items.Count() == 0) BuildFileListing(&DirectoryListBox1);
        if (TargetFileList.Items.Count() == 0) BuildFileListing(&DirectoryListBox2);
        StatusMsg("Ready");
        if (locked) EnableRunControls(true);
    } catch (...) {
    }
}

void TMainSyncForm::CreateDirectory1Click(TObject*) {
    try {
        const int side = panes::PopupSide(*this) == 1 ? 1 : 2;
        TDirectoryListBox& tree = panes::SideOf(*this, side).tree;
        const std::string S = tree.Directory();
        std::string chosen = PickFolder("Create Folder", S, /*newFolder=*/true);
        if (chosen.empty()) return;
        if (chosen[0] != PathDelim) chosen = AddTrailingBackslash(S) + chosen;
        chosen = WithoutDelim(chosen);

        if (!hostfs::FolderExists(chosen)) {
            // A name on the way that is no folder cannot hold the new one: refused before asking.
            for (std::string p = chosen; !p.empty() && p != "/" && !hostfs::FolderExists(p);
                 p = WithoutDelim(hostfs::ParentFolder(p))) {
                struct stat st {};
                if (::lstat(p.c_str(), &st) == 0)
                    throw std::runtime_error("Cannot create the folder " + chosen + ": " + p + " is not a folder.");
            }
            if (MessageDlg("The folder " + chosen + " does not exist. Do you want to create it?", mtConfirmation,
                           mbYes | mbNo) != mrYes)
                return;
            // Level by level; a level that fails takes back the ones made before it.
            std::vector<std::string> missing;
            for (std::string p = chosen; !p.empty() && p != "/" && !hostfs::FolderExists(p);
                 p = WithoutDelim(hostfs::ParentFolder(p)))
                missing.push_back(p);
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
                const hostfs::FsResult r = hostfs::CreateFolder(*it);
                if (!r.ok()) {
                    for (auto made = it; made != missing.rbegin();) hostfs::RemoveEmptyFolder(*--made);  // deepest first
                    throw std::runtime_error("Cannot create the folder " + *it + ": " + std::strerror(r.error));
                }
            }
        }
        ShowFolder(*this, tree, chosen);
        if (SameDrive(DirectoryListBox1.Directory(), DirectoryListBox2.Directory())) RereadOtherSide(*this, side);
    } catch (const std::exception& e) {
        ReportError(e.what(), ecNotice);
    }
}

void TMainSyncForm::RefreshFileListing1Click(TObject*) {
    try {
        TDirectoryListBox& tree = panes::SideOf(*this, panes::PopupSide(*this) == 1 ? 1 : 2).tree;
        tree.Update();
        BuildFileListing(&tree);
        StatusMsg("Ready");
    } catch (...) {
    }
}

void TMainSyncForm::MapNetworkDrive1Click(TObject* Sender) {
    SetCursor(crHourGlass);
    hostshell::ConnectNetworkDriveDialog();
    RefreshDriveList1Click(Sender);
    SetCursor(crDefault);
}

void TMainSyncForm::DisconnectNetworkDrive1Click(TObject* Sender) {
    SetCursor(crHourGlass);
    hostshell::DisconnectNetworkDriveDialog();
    RefreshDriveList1Click(Sender);
    SetCursor(crDefault);
}
