// Deleting unmatched targets.
#include "engine/unmatched.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/copy.h"
#include "engine/name_case.h"
#include "engine/path_helpers.h"
#include "platform/fs/fs.h"
#include "reports/delete_listed.h"
#include "reports/report_window.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/terminal_output.h"

using namespace vcl;

namespace {

struct ItemState {
    const App* owner = nullptr;  // the App this state was made in (tests make many)
    bool active = false;
    std::string sourceRoot, targetRoot;            // without trailing separator
    std::unordered_set<const TObject*> earlier;    // records listed before the item started
    std::vector<std::string> kept;                 // target folders whose contents stay
};

ItemState g_item;

// The pairs that wait for the current item's deletion, and whether pairs run again now.
std::vector<PairToRunAgain> g_waiting;
bool g_runningAgain = false;

void ReportConflict(const std::string& path, bool sourceIsFolder, const char* outcome) {
    AddReportItem("", "", "", "",
                  PadMessage26("File/Folder Conflict:") + path +
                      (sourceIsFolder ? " - a folder in the source, a file in the target; "
                                      : " - a file in the source, a folder in the target; ") +
                      outcome,
                  rlMessages);
}

ItemState Fresh() {
    ItemState s;
    s.owner = TheApp;
    return s;
}

ItemState& Item() {
    if (g_item.owner != TheApp) g_item = Fresh();
    return g_item;
}

std::string Trimmed(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

// `path` equals `folder` or lies below it (both without trailing separator).
bool Within(const std::string& path, const std::string& folder) {
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == PathDelim);
}

bool SaneName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find(PathDelim) == std::string::npos;
}

// What a source entry is, as far as pairing with a target entry goes: a file (or a link to one),
// a folder (or a link to one), or something else that stands in the name (a broken link, a
// FIFO), whose target twin is left alone.
enum class Kind : char { File, Folder, Other };

Kind KindAt(int fd, const char* name, const struct stat& own) {
    struct stat st = own;
    if (S_ISLNK(own.st_mode) && ::fstatat(fd, name, &st, 0) != 0) return Kind::Other;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;
}

// The entries of one source folder by name, read once when a name must be looked up without
// regard to case (the target folds case) or confirmed exactly (the source folds case).
struct FolderNames {
    bool read = false;
    bool ok = false;
    std::unordered_map<std::string, Kind> exact;
    std::unordered_multimap<std::string, Kind> folded;
};

// Per deletion: the source folders read and the folders' letter-case rules.
struct Lookups {
    std::unordered_map<std::string, FolderNames> names;
    std::unordered_map<std::string, bool> foldsCase;

    bool FoldsCase(const std::string& folder) {
        auto it = foldsCase.find(folder);
        if (it == foldsCase.end()) it = foldsCase.emplace(folder, FolderFoldsCase(folder)).first;
        return it->second;
    }
    const FolderNames& Names(const std::string& folder, int fd) {
        FolderNames& n = names[folder];
        if (n.read) return n;
        n.read = true;
        const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
        if (!d) {
            if (dup >= 0) ::close(dup);
            return n;
        }
        errno = 0;
        while (dirent* e = ::readdir(d)) {
            const char* nm = e->d_name;
            if (nm[0] == '.' && (nm[1] == '\0' || (nm[1] == '.' && nm[2] == '\0'))) continue;
            struct stat st {};
            const Kind k = ::fstatat(fd, nm, &st, AT_SYMLINK_NOFOLLOW) == 0 ? KindAt(fd, nm, st) : Kind::Other;
            n.exact.emplace(nm, k);
            n.folded.emplace(FoldCase(nm), k);
        }
        n.ok = errno == 0;
        ::closedir(d);
        return n;
    }
};

// The target entry still has a counterpart in the source, or may have one: a source entry of
// the same relative path and the same kind exists (the filter may have left it out of the
// listing, or the sub-folder was not queued), or the source cannot tell (its folder has gone or
// can no longer be read since it was listed, or the path is too long to look at). Only a source
// folder that is there and plainly lacks the entry, or holds it as the other kind (a file that
// became a folder, or the reverse), lets the target entry go. Names pair up by the target's
// rule: where the target folds case, a source name that differs only in case is the twin.
// `unknownFolder` names the source folder when it is the one that cannot tell.
bool SourceStillHas(const ItemState& item, bool rootThere, const ReportRecord& rec, const std::string& path,
                    Lookups& lookups, std::string* unknownFolder) {
    if (!Within(path, item.targetRoot) || path == item.targetRoot) return false;
    if (!rootThere) {
        *unknownFolder = item.sourceRoot;
        return true;
    }
    const std::string rel = path.substr(item.targetRoot == "/" ? 0 : item.targetRoot.size());
    const std::string sourcePath = item.sourceRoot + rel;
    const auto slash = sourcePath.rfind(PathDelim);
    const std::string sourceFolder = slash == 0 ? std::string("/") : sourcePath.substr(0, slash);
    const std::string name = sourcePath.substr(slash + 1);
    const Kind wanted = rec.isFolder ? Kind::Folder : Kind::File;
    // The source folder is looked into beneath the run's root: one that is, or became, a link
    // cannot tell (what lies behind the link is not the source).
    const int fd = hostfs::OpenFolder(sourceFolder);
    if (fd < 0) {
        *unknownFolder = sourceFolder;
        return true;
    }
    struct fdCloser {
        int fd;
        ~fdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st{};
    const int rc = ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    const int err = errno;
    if (rc == 0) {
        // A source that folds case finds a name that differs in case too: only the same name
        // is the twin of a target that tells case apart.
        if (!lookups.FoldsCase(rec.folder) && lookups.FoldsCase(sourceFolder)) {
            const FolderNames& names = lookups.Names(sourceFolder, fd);
            if (names.ok && !names.exact.count(name)) return false;
        }
        const Kind k = KindAt(fd, name.c_str(), st);
        return k == Kind::Other || k == wanted;
    }
    if (err != ENOENT) {
        *unknownFolder = sourceFolder;
        return true;
    }
    if (!lookups.FoldsCase(rec.folder)) return false;
    const FolderNames& names = lookups.Names(sourceFolder, fd);
    if (!names.ok) {
        *unknownFolder = sourceFolder;
        return true;
    }
    const auto [from, to] = names.folded.equal_range(FoldCase(name));
    for (auto it = from; it != to; ++it)
        if (it->second == Kind::Other || it->second == wanted) return true;
    return false;
}

// Whether the source root's path still leads to the folder the run read it through (it was
// not moved or removed meanwhile).
bool SourceRootStillThere(const std::string& root) {
    const int fd = hostfs::OpenFolder(root);
    if (fd < 0) return false;
    struct stat held{}, named{};
    const bool same = ::fstat(fd, &held) == 0 && ::stat(root.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                      held.st_ino == named.st_ino;
    ::close(fd);
    return same;
}

// The lines of this item that may be deleted, in list order.
std::vector<ReportRecord*> ItemCandidates(const ItemState& item) {
    std::vector<ReportRecord*> out;
    std::set<std::string> unknownFolders;
    const bool rootThere = SourceRootStillThere(item.sourceRoot);
    // Nothing on another mount below the target (a drive, a bind mount) is deleted.
    hostfs::MountIdentity targetMount;
    const bool targetMountKnown = hostfs::MountIdentityOf(item.targetRoot, targetMount);
    std::string lastFolder;
    bool lastOnTargetMount = true;
    std::set<std::string> keptMounts;
    Lookups lookups;
    TStringList& lines = ReportForm1->MemoUnMatched.Items;
    for (int i = 0; i < lines.Count(); ++i) {
        auto* rec = dynamic_cast<ReportRecord*>(lines.Objects(i));
        if (!rec || item.earlier.count(rec)) continue;  // no record: never from display text
        if (!SaneName(rec->name) || rec->folder.empty() || rec->folder[0] != PathDelim) continue;
        const std::string path = Trimmed(rec->folder) + (rec->folder == "/" ? "" : "/") + rec->name;
        if (!Within(path, item.targetRoot) || path == item.targetRoot) continue;
        bool kept = false;
        for (const std::string& k : item.kept)
            if (Within(path, k)) kept = true;
        const std::string onMount = rec->isFolder ? path : std::string(rec->folder);
        if (!kept && onMount != lastFolder) {
            lastFolder = onMount;
            hostfs::MountIdentity m;
            lastOnTargetMount = targetMountKnown && hostfs::MountIdentityOf(onMount, m) && m == targetMount;
        }
        if (!kept && !lastOnTargetMount) {
            if (keptMounts.insert(Trimmed(onMount)).second)
                AddReportItem("", "", "", "", PadMessage26("Mount Point Kept:") + Trimmed(onMount) +
                                  " - nothing deleted on another file system",
                              rlMessages);
            continue;
        }
        std::string unknown;
        if (kept || SourceStillHas(item, rootThere, *rec, path, lookups, &unknown)) {
            if (!unknown.empty()) unknownFolders.insert(unknown);
            continue;
        }
        out.push_back(rec);
    }
    // A source folder that went away (or can no longer be read) since it was listed keeps
    // its targets; say so once for each.
    for (const std::string& folder : unknownFolders)
        AddReportItem("", "", "", "", PadMessage26("Source Not Accessible:") + folder + " - nothing deleted in its target",
                      rlMessages);
    return out;
}

}  // namespace

void BeginUnmatchedItem(const std::string& SourceRoot, const std::string& TargetRoot) {
    ItemState& item = Item();
    item.active = true;
    item.sourceRoot = Trimmed(SourceRoot);
    item.targetRoot = Trimmed(TargetRoot);
    item.kept.clear();
    item.earlier.clear();
    TStringList& lines = ReportForm1->MemoUnMatched.Items;
    for (int i = 0; i < lines.Count(); ++i)
        if (lines.Objects(i)) item.earlier.insert(lines.Objects(i));
}

void KeepUnmatchedTargetsOf(const std::string& Source, const std::string& Target, bool Incomplete) {
    ItemState& item = Item();
    item.kept.push_back(Trimmed(Target));
    if (!TheApp->DeleteUnmatchedFlag) return;
    const std::string label = Incomplete ? "Source Listing Incomplete:" : "Source Not Accessible:";
    AddFailureMessage(PadMessage26(label) + Trimmed(Source) + " - nothing deleted in " + Trimmed(Target),
                      Incomplete ? 0 : hostfs::FolderOpenError(Source));
}

void KeepUnmatchedTargetsIn(const std::string& Target) { Item().kept.push_back(Trimmed(Target)); }

void ResetUnmatchedItems() {
    g_item = Fresh();
    g_waiting.clear();
    g_runningAgain = false;
}

void KindConflictMet(TObject* Requester, const std::string& Source, const std::string& Target, const std::string& Path,
                     bool SourceIsFolder) {
    TMainSyncForm* f = MainSyncForm;
    App& app = *TheApp;
    if (app.PreDeleteUnmatchedFlag) return;  // this pass only deletes; the next one writes
    const bool report = Requester == &f->PreReportButton;
    const bool deletes = app.DeleteUnmatchedFlag && app.OperationRunning && !report && Requester != &f->TargetFileList;
    if (deletes && !g_runningAgain) {
        for (const PairToRunAgain& w : g_waiting)
            if (w.source == Source && w.target == Target) return;
        g_waiting.push_back({Source, Target, Path, SourceIsFolder});
        return;
    }
    ReportConflict(Path, SourceIsFolder,
                   report && app.DeleteUnmatchedFlag ? "the run replaces it after deleting unmatched entries"
                   : deletes                        ? "it could not be deleted, nothing written"
                                                    : "nothing written, nothing removed");
}

std::vector<PairToRunAgain> TakePairsToRunAgain() {
    std::vector<PairToRunAgain> out;
    out.swap(g_waiting);
    return out;
}

void SetRunningAgain(bool On) { g_runningAgain = On; }
bool RunningAgain() { return g_runningAgain; }

void ReportPairsLeftWaiting() {
    for (const PairToRunAgain& w : TakePairsToRunAgain())
        ReportConflict(w.path, w.folder, "not deleted, nothing written");
}

bool DeleteUnmatchedTargets(TObject* Sender) {
    TMainSyncForm* f = MainSyncForm;
    App& app = *TheApp;
    ItemState& item = Item();
    if (!item.active || !app.DeleteUnmatchedFlag || Sender == &f->PreReportButton) return true;
    std::vector<ReportRecord*> records = ItemCandidates(item);
    if (records.empty()) return true;

    if (f->DeleteUnmatched.Tag > 0) {
        TFileDelTimer* d = FileDelTimerDialog();
        d->LinesToDelete = static_cast<int>(records.size());
        d->TargetFolder = item.targetRoot;
        const int answer = d->ShowModal();
        EndCountdown();
        d->LinesToDelete = -1;
        if (answer == mrCancel) return false;
        // The list may have changed while the countdown ran: take the lines afresh.
        records = ItemCandidates(Item());
    }

    TReportForm1* r = ReportForm1;
    r->TabbedNotebook1.SetPageIndex(rlUnmatched);
    TListBox& list = r->MemoUnMatched;
    list.Items.ClearSelection();
    for (ReportRecord* rec : records) {
        int i = list.Items.IndexOfObject(rec);
        if (i >= 0) list.SetSelected(i, true);
    }
    DeleteListedRecords(Sender, rlUnmatched, records, item.targetRoot);

    // The size label tells what is still listed (lines of earlier items, folders that stayed).
    std::int64_t left = 0;
    for (int i = 0; i < list.Items.Count(); ++i)
        if (auto* rec = dynamic_cast<ReportRecord*>(list.Items.Objects(i))) left += rec->size;
    r->UnMatchedFileSizeTotal.Caption = std::to_string(left);
    return true;
}
