// Deleting listed files and folders.
#include "reports/delete_listed.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/archives.h"
#include "engine/copy.h"
#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "engine/target_guard.h"
#include "platform/fs/fs.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

std::string Trimmed(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

// The path with every link and ".." resolved; empty when it cannot be resolved.
std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

bool Within(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == PathDelim);
}

// The full path a record names, or empty when the record cannot name a safe target: a name
// holding a separator or "..", a relative folder, a folder of the recovery folder, or (with an
// InsideFolder) anything whose real location is not strictly inside that folder.
std::string SafePathOf(const ReportRecord& rec, const std::string& inside, const std::string& recovery) {
    if (rec.name.empty() || rec.name == "." || rec.name == ".." || rec.name.find(PathDelim) != std::string::npos)
        return {};
    if (rec.folder.empty() || rec.folder[0] != PathDelim) return {};
    const std::string folder = Trimmed(rec.folder);
    const std::string path = (folder == "/" ? "" : folder) + "/" + rec.name;
    const std::string realFolder = Resolved(folder);
    if (realFolder.empty()) return {};
    const std::string realPath = (realFolder == "/" ? "" : realFolder) + "/" + rec.name;
    if (!inside.empty()) {
        const std::string realInside = Resolved(inside);
        if (realInside.empty() || !Within(realPath, realInside) || realPath == realInside) return {};
    }
    if (!recovery.empty()) {
        const std::string realRecovery = Resolved(recovery);
        if (!realRecovery.empty() && (Within(realPath, realRecovery) || Within(realRecovery, realPath))) return {};
    }
    return path;
}

bool IsLink(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The entry names an archive holds (as stored), read by a component of its own so that no
// window event fires; empty when the archive is missing or unreadable.
std::unordered_set<std::string> ArchiveEntryNames(const std::string& archive) {
    std::unordered_set<std::string> out;
    try {
        zipc::TXceedZip z("DeleteCheck");
        z.ZipFileName = archive;
        z.OnListing = [&out](TObject*, const zipc::TXcdFileStats& s) { out.insert(s.FileName); };
        z.List();
    } catch (...) {
    }
    return out;
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Rebuilds a tree's listing in place: the tree keeps the folder it showed (never a root).
void RelistTree(TDirectoryListBox& tree, const std::string& fallback) {
    try {
        const std::string shown = tree.Directory();
        if (!shown.empty() && hostfs::FolderExists(shown))
            MainSyncForm->BuildFileListing(&tree);
        else if (!fallback.empty() && hostfs::FolderExists(fallback))
            tree.SetDirectory(fallback);
    } catch (...) {
    }
}

}  // namespace

void DeleteListedRecords(TObject* Sender, int page, const std::vector<ReportRecord*>& records,
                         const std::string& InsideFolder) {
    App& app = *TheApp;
    TReportForm1* r = ReportForm1;
    TMainSyncForm* f = MainSyncForm;
    if (app.OperationRunning) return;
    if (page != rlAdded && page != rlUpdated && page != rlUnmatched) return;
    TListBox* list = r->List(page);
    if (records.empty()) return;

    // A red count label: the file lines name entries of the per-folder archives.
    const bool archiveMode = r->CountLabel(page)->FontColor.get() == clRed;

    if (Sender == r->Delete1 || Sender == r->Delete2) {
        const int answer = MessageDlg("Are you sure you want to delete " + std::to_string(records.size()) +
                                          " file(s) and/or folder(s)?",
                                      mtWarning, mbYes | mbNo);
        if (answer != mrYes) return;
    }

    app.OperationRunning = true;
    // Every folder met is checked by identity: one that is (or holds) a place no run may delete
    // in keeps its files, whichever path the line names it by.
    ProtectedPlacesScope protectedPlaces;
    std::string checkedFolder, folderRefusal;
    RecoveryFolder recoveryFolder;
    const std::string recovery = recoveryFolder.Set() ? recoveryFolder.Path() : std::string();

    std::unordered_set<const ReportRecord*> done;
    // Archive mode: the entries collected for the current archive, removed in one component
    // delete whenever the archive changes and once more at the end.
    std::string currentArchive;
    std::vector<ReportRecord*> entryLines;
    auto flushEntries = [&] {
        if (!entryLines.empty() && f->ZipControl) {
            TXceedZip& z = *f->ZipControl;
            z.FilesToProcess.clear();
            for (const ReportRecord* e : entryLines) z.FilesToProcess.push_back(e->name);
            z.ZipFileName = currentArchive;
            try {
                z.Delete();
            } catch (...) {
            }
            z.FilesToProcess.clear();
            // Only the lines whose entry has left the archive go from the list.
            const auto left = ArchiveEntryNames(currentArchive);
            for (ReportRecord* e : entryLines)
                if (!left.count(e->name)) done.insert(e);
        }
        entryLines.clear();
    };
    for (ReportRecord* rec : records) {
        // A line that went from the list meanwhile (its record with it) is not touched.
        if (list->Items.IndexOfObject(rec) < 0) continue;
        app.OperationRunning = true;  // a folder walk that failed may have cleared it
        const std::string path = SafePathOf(*rec, InsideFolder, recovery);
        if (path.empty()) continue;

        if (archiveMode && !rec->isFolder) {
            const std::string archive = CompressedFileNameOf(Trimmed(rec->folder));
            if (archive != currentArchive) {
                flushEntries();
                currentArchive = archive;
            }
            // The archive itself is never one of its own entries.
            if (!archive.empty() && path != archive) entryLines.push_back(rec);
            continue;
        }

        // Any confirmed stop ends the loop, also one confirmed inside a folder walk.
        if (rec->isFolder) {
            if (StopRequested() > 0) break;
            f->StatusMsg("Deleting Folder");
            if (IsLink(path)) {
                // A link to a folder: only the link goes, never what it points to. It is a
                // deletion like any other.
                if (hostfs::EraseFile(path).ok()) {
                    AddReportItem(rec->name, rec->folder, "0", "", "Link Deleted", rlDeletions);
                    done.insert(rec);
                }
                continue;
            }
            DeleteFolderTree(path);
            app.OperationRunning = true;
            if (hostfs::FolderExists(path)) RemoveFolder(path);
            if (!Exists(path)) done.insert(rec);
            continue;
        }

        f->StatusMsg("Deleting file: " + rec->name);
        if (StopRequested() > 0) break;
        if (rec->folder != checkedFolder) {
            checkedFolder = rec->folder;
            folderRefusal = ProtectedPlaceReason(Trimmed(rec->folder));
        }
        if (!folderRefusal.empty()) {
            ReportError("Cannot Delete File " + path + "!", ecNotice);
            continue;
        }
        if (recoveryFolder.Set()) {
            const int moved = recoveryFolder.MoveInto(path);
            if (moved == 0) {
                RecordMovedFile(rec->name, rec->folder, std::to_string(rec->size), rec->dateText,
                                hostfs::JoinPath(recoveryFolder.Path(), rec->name));
                done.insert(rec);
            } else {
                // A folder on the way that is a link (the recovery folder's own refusal was said).
                if (recoveryFolder.Usable() && hostfs::IsNotAFolderError(moved)) ReportNotAFolder(rec->folder);
                NoteMessageReason(PadMessage26("Could Not Move File:") + path, moved);
                ReportError(PadMessage26("Could Not Move File:") + path, ecNotice);
            }
            continue;
        }
        const hostfs::FsResult erased = hostfs::EraseFile(path);
        if (erased.ok()) {
            AddReportItem(rec->name, rec->folder, std::to_string(rec->size), rec->dateText, "File Deleted",
                          rlDeletions);
            done.insert(rec);
        } else {
            // A folder on the way that became a link: nothing is deleted through it.
            if (hostfs::IsNotAFolderError(erased.error)) ReportNotAFolder(rec->folder);
            NoteMessageReason("Cannot Delete File " + path + "!", erased.error);
            ReportError("Cannot Delete File " + path + "!", ecNotice);
        }
    }

    flushEntries();

    // Only the lines whose file, folder or archive entry is gone leave the list.
    std::int64_t total = 0;
    char* end = nullptr;
    const std::string sizeText = r->SizeLabel(page)->Caption.get();
    total = std::strtoll(sizeText.c_str(), &end, 10);
    const bool totalOk = end != sizeText.c_str() && *end == '\0';
    for (const ReportRecord* rec : done) {
        int i = list->Items.IndexOfObject(rec);
        if (i < 0) continue;
        total -= rec->size;
        list->Items.Delete(i);
    }
    if (totalOk) r->SizeLabel(page)->Caption = std::to_string(total);
    r->CountLabel(page)->Caption = std::to_string(list->Items.Count());
    app.OperationRunning = false;

    // Both trees show again what they showed before, with fresh listings.
    RelistTree(f->DirectoryListBox1, {});
    RelistTree(f->DirectoryListBox2, app.SavedTargetDir);
    f->StatusMsg("Ready");
}

void TReportForm1::Delete1Click(TObject* Sender) {
    if (TheApp->OperationRunning) return;
    const int page = TabbedNotebook1.PageIndex();
    if (page == rlMessages) return;
    TListBox* list = GetActiveReportList(page);
    if (!list || list->SelCount() == 0) return;
    std::vector<ReportRecord*> records;
    for (int i = 0; i < list->Items.Count(); ++i)
        if (list->Selected(i))
            if (auto* rec = dynamic_cast<ReportRecord*>(list->Items.Objects(i))) records.push_back(rec);
    if (records.empty()) return;
    DeleteListedRecords(Sender, page, records, {});
}
