// Folder-pair queue.
#include "engine/folder_queue.h"
#include "engine/replace_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/copy.h"
#include "engine/folder_pass.h"
#include "engine/listing.h"
#include "engine/name_case.h"
#include "engine/path_helpers.h"
#include "engine/run_driver.h"
#include "engine/stop_poll.h"
#include "engine/target_guard.h"
#include "engine/unmatched.h"
#include "platform/fs/fs.h"
#include "reports/report_window.h"
#include "ui/app.h"

#include "settings/batch_items.h"

using namespace vcl;

namespace {

// The source folder's permission bits, not read yet: the walk of the tree takes a sub-folder's
// kind from its parent's reading, and the bits are read only when its target folder is made.
constexpr unsigned kModeUnread = ~0u;

// The batch row of one queue entry, kept as the entry's object on the source side, and the
// source folder's permission bits (or kModeUnread), which a target folder made for it gets.
struct QueueEntry : TObject {
    QueueEntry(int r, unsigned m, bool k) : row(r), mode(m), keepTargets(k) {}
    int row;
    unsigned mode;
    // The pair's target folder also stands for a source folder whose name differs only in case
    // (the target folds case): nothing in it is deleted, as it may hold that folder's copies.
    bool keepTargets;
};

// The row whose pairs are being queued (0 for a single folder pair).
int g_buildRow = 0;

void AppendPair(const std::string& source, const std::string& target, int row, unsigned mode = 0,
                bool keepTargets = false) {
    TMainSyncForm* f = MainSyncForm;
    f->SourceDirList.Items.OwnsObjects = true;
    f->SourceDirList.Items.AddObject(source, new QueueEntry(row, mode, keepTargets));
    f->TargetDirList.Items.Add(target);
}

void AppendMarker(int row) { AppendPair(kQueueMarker, kQueueMarker, row); }

void ClearQueue() {
    MainSyncForm->SourceDirList.Items.Clear();
    MainSyncForm->TargetDirList.Items.Clear();
}

long long FolderCount() {
    const std::string& c = MainSyncForm->PreFolderCount.Caption.get();
    char* end = nullptr;
    long long v = std::strtoll(c.c_str(), &end, 10);
    return end == c.c_str() ? 0 : v;
}

void SetFolderCount(long long n, bool titleToo = true) {
    MainSyncForm->PreFolderCount.Caption = std::to_string(n);
    if (titleToo && TheApp->TrayMinimized) Application->Title = std::to_string(n) + ": Fernhold";
}

std::string WithoutTrailingDelim(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

// A folder whose path (with the separator a listing adds) is too long for the system's calls.
bool PathTooLong(const std::string& folder) { return folder.size() + 1 >= PATH_MAX; }

// `path` lies below `folder`.
bool Below(const std::string& path, const std::string& folder) {
    const std::string f = AddTrailingBackslash(WithoutTrailingDelim(folder));
    return path.size() > f.size() && path.compare(0, f.size(), f) == 0;
}

// Points a folder tree at a folder; when it already shows that folder the side's listing is
// built directly. A first failure is shown and retried once; after a second one the folder is
// passed over (false), so that one folder that cannot be entered (no permission, gone) does
// not end the whole run: the caller reports it and keeps its target as it is.
bool PointTreeAt(TDirectoryListBox& tree, const std::string& folder) {
    auto attempt = [&] {
        if (tree.Directory() == WithoutTrailingDelim(folder))
            MainSyncForm->BuildFileListing(&tree);
        else
            tree.SetDirectory(folder);
    };
    try {
        attempt();
        return true;
    } catch (const std::exception& e) {
        ReportError(e.what(), ecNotice);
    }
    try {
        attempt();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Points the target tree at a folder that is planned and not made yet: it lists as empty, and
// nothing is read there.
bool PointTreeAtFolderToBeMade(TDirectoryListBox& tree, const std::string& folder) {
    try {
        if (tree.Directory() == WithoutTrailingDelim(folder) && tree.ShowsFolderToBeMade())
            MainSyncForm->BuildFileListing(&tree);
        else
            tree.ShowFolderToBeMade(folder);
        return true;
    } catch (const std::exception& e) {
        ReportError(e.what(), ecNotice);
        return false;
    }
}

// The unmatched line of a pair's own target folder (its parent's listing entered it, under the
// name the target folder has: where that folds case, it may differ in case from the source's).
void RemoveOwnFolderLine(const std::string& target) {
    if (!ReportListTakes(rlUnmatched)) return;
    const std::string t = WithoutTrailingDelim(target);
    const std::string parent = hostfs::ParentFolder(t);
    TakeUnmatchedLine(LastPathPart(t), parent, "0", "Folder-------------", "Delete UnMatched Folder",
                      FolderFoldsCase(parent));
}

// From here on the source is walked, listed and read beneath its root, and it is one of the
// run's sources that no deletion may empty or hold. False when the root cannot be held (said on
// the Messages page): nothing of the pair is queued.
bool ReadBeneath(const std::string& source) {
    TheApp->RunSources.push_back(source);
    return HoldPairRoot(source, NamedIdentity(MainSyncForm->DirectoryListBox1, source), true);
}

// The identity `tree` holds for `folder` when it shows that folder now.
TDirectoryListBox::FolderKey ShownKey(const TDirectoryListBox& tree, const std::string& folder) {
    if (tree.Directory() != WithoutTrailingDelim(folder)) return {};
    return tree.DirectoryKey();
}

// Gives `tree` back the identity it held for `folder` before it was pointed at it again. Only
// in an unattended run, which nobody watches between naming its folders and running: a person
// who starts a run has the folders the lists show now.
void KeepShownKey(TDirectoryListBox& tree, const std::string& folder, const TDirectoryListBox::FolderKey& key) {
    if (!TheApp->UnattendedRun || !key.known || tree.Directory() != WithoutTrailingDelim(folder)) return;
    tree.RestoreDirectory(tree.Directory(), key);
}

// A batch row's target that exists is held before it is checked; one still to be made is held
// once the run has made it.
bool HoldRowTarget(const std::string& target) {
    struct stat st {};
    const std::string t = WithoutTrailingDelim(target);
    if (t.empty() || ::lstat(t.c_str(), &st) != 0) return true;
    return HoldPairRoot(t, NamedIdentity(MainSyncForm->DirectoryListBox2, t), false);
}

// Whether the folder tree holds at least one file (or a link to one) anywhere below it: folders
// alone hold nothing to back up. Read beneath the run's roots, no link to a folder followed; a
// folder that cannot be read may hold files, so it counts as holding some. Stops at the first.
bool HoldsAFile(const std::string& folder) {
    const int top = hostfs::OpenFolder(folder);
    if (top < 0) return false;
    std::vector<int> open{top};
    bool found = false;
    while (!open.empty() && !found) {
        const int fd = open.back();
        open.pop_back();
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            found = true;  // cannot tell
            break;
        }
        while (dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            struct stat st {};
            if (::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (open.size() >= 4096) {
                    found = true;  // too deep to look through: cannot tell
                    break;
                }
                const int sub = ::openat(::dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) {
                    found = true;
                    break;
                }
                open.push_back(sub);
                continue;
            }
            struct stat target {};
            if (S_ISREG(st.st_mode) ||
                (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(d), n, &target, 0) == 0 && S_ISREG(target.st_mode))) {
                found = true;
                break;
            }
        }
        ::closedir(d);
    }
    for (int fd : open) ::close(fd);
    return found;
}

// The roots of a batch item (or of the single pair) when its first pair comes: still the folders
// held when the queue was built, else the item is passed over.
bool ItemRootsStillHeld(const std::string& source, const std::string& target) {
    if (!HoldPairRoot(source, NamedIdentity(MainSyncForm->DirectoryListBox1, source), true)) return false;
    return HoldRowTarget(target);
}

// The pairs at the queue's head whose folders are being read ahead.
class AheadWindow {
public:
    // Pairs read ahead at most: enough that the readers stay ahead of a run through small
    // folders, few enough that a pass that changes something throws little reading away.
    static constexpr int kPairs = 8;
    // The pair at the queue's head was taken: it is no longer ahead.
    void PairTaken() {
        if (pairs_ == 0) return;
        --pairs_;
        folders_.erase(folders_.begin(), folders_.begin() + 2);
    }
    // Something was changed since the window was read (its readings would not be used).
    bool Stale() const { return pairs_ > 0 && hostfs::ChangeCount() != changes_; }
    // Nothing is read ahead any more: the readings under way stop.
    void Drop() {
        if (pairs_ == 0) return;
        pairs_ = 0;
        folders_.clear();
        hostfs::DropFolderPrefetches();
    }
    // Once half the window is taken, reads ahead the pairs of the queue up to kPairs (never
    // past the end of the batch item) with one hand-over to the readers: they are woken once
    // for several pairs, not for every pair.
    void Fill(const TStringList& sources, const TStringList& targets) {
        if (Stale()) Drop();
        if (pairs_ > kPairs / 2) return;
        if (pairs_ == 0) changes_ = hostfs::ChangeCount();
        std::vector<std::string> fresh;
        const int n = std::min(sources.Count(), targets.Count());
        for (int k = pairs_; k < kPairs && k < n; ++k) {
            if (sources[k] == kQueueMarker || targets[k] == kQueueMarker) break;
            folders_.push_back(sources[k]);
            folders_.push_back(targets[k]);
            fresh.push_back(sources[k]);
            fresh.push_back(targets[k]);
            ++pairs_;
        }
        hostfs::PrefetchFolders(fresh);
    }
    const std::vector<std::string>& Folders() const { return folders_; }

private:
    int pairs_ = 0;
    std::vector<std::string> folders_;  // two a pair, in the queue's order
    std::uint64_t changes_ = 0;         // the change count the window's readings began at
};

}  // namespace

int QueuedBatchRow(int index) {
    const TStringList& items = MainSyncForm->SourceDirList.Items;
    if (index < 0 || index >= items.Count()) return -1;
    auto* e = dynamic_cast<QueueEntry*>(items.Objects(index));
    return e ? e->row : 0;
}

int MakeBatchRowCurrent(TObject* Sender, int Row) { return MainSyncForm->InitiateBatchItem(Sender, Row); }

namespace {

// On a target that folds case, source sub-folders whose names differ only in case would share
// one target folder: the first one found is queued, and its target keeps everything (the others'
// copies may be there from before); each of the others is named and not synchronized.
// `twinOf[i]`: the index of the first sub-folder that sub-folder i shares its target with, or -1.
std::vector<int> CaseTwins(const std::vector<std::string>& subs, const std::string& Target) {
    std::vector<int> twinOf(subs.size(), -1);
    if (subs.size() < 2) return twinOf;
    std::unordered_map<std::string, int> first;
    int foldsCase = -1;  // learnt only when two names differ only in case
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const auto [at, fresh] = first.emplace(FoldCase(subs[i]), static_cast<int>(i));
        if (fresh) continue;
        if (foldsCase < 0) foldsCase = FolderFoldsCase(Target, true) ? 1 : 0;
        if (foldsCase == 0) break;
        twinOf[i] = at->second;
    }
    return twinOf;
}

int QueueSubFolders(const std::string& Source, const std::string& Target, unsigned Mode, bool KeepTargets,
                    hostfs::FolderWalkAhead& walk) {
    AppendPair(Source, Target, g_buildRow, Mode, KeepTargets);
    // This level's sub-folders are read first, the folder closed, so that a deep tree does not
    // hold one open folder per level; the next ones are read ahead meanwhile. A link to a folder
    // is never walked into.
    std::vector<std::string> subs;
    for (const hostfs::WalkedFolder& e : walk.SubFoldersOf(Source)) {
        if (e.is_link)
            AddReportItem("", "", "", "", PadMessage26("Folder Link Skipped:") + AddTrailingBackslash(Source) + e.name,
                          rlMessages);
        else
            subs.push_back(e.name);
    }
    const std::vector<int> twinOf = CaseTwins(subs, Target);
    std::vector<bool> shared(subs.size(), false);
    for (const int t : twinOf)
        if (t >= 0) shared[static_cast<std::size_t>(t)] = true;
    int count = 0;
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const std::string& name = subs[i];
        if (StopRequested() > 0) return -1;
        const std::string source = AddTrailingBackslash(Source) + name, target = AddTrailingBackslash(Target) + name;
        if (twinOf[i] >= 0) {
            walk.PassOver(source);
            AddReportItem("", "", "", "",
                          PadMessage26("Case Conflict:") + source + " - " + AddTrailingBackslash(Target) +
                              " does not tell it from a name that differs only in letter case; not copied, "
                              "nothing deleted in " +
                              AddTrailingBackslash(Target) + subs[static_cast<std::size_t>(twinOf[i])],
                          rlMessages);
            continue;
        }
        if (PathTooLong(source) || PathTooLong(target)) {
            walk.PassOver(source);
            // Nothing below can be listed by its path: it is named (once, at the top), and as it
            // is never listed, nothing of its target is deleted either.
            AddReportItem("", "", "", "",
                          PadMessage26("Path Too Long:") + (PathTooLong(source) ? source : target) +
                              " - not synchronized, nothing deleted in its target",
                          rlMessages);
            continue;
        }
        int below = QueueSubFolders(source, target, kModeUnread, KeepTargets || shared[i], walk);
        if (below < 0) return -1;
        count += below + 1;
        SetFolderCount(FolderCount() + 1);
    }
    return count;
}

}  // namespace

int QueueSubFolders(const std::string& Source, const std::string& Target) {
    hostfs::FolderWalkAhead walk;
    return QueueSubFolders(Source, Target, hostfs::FolderPermissions(Source), false, walk);
}

bool QueuePairsToRunAgain(int Row, bool WithMarker) {
    std::vector<PairToRunAgain> pairs = TakePairsToRunAgain();
    if (pairs.empty()) return false;
    TMainSyncForm* f = MainSyncForm;
    TStringList& sources = f->SourceDirList.Items;
    TStringList& targets = f->TargetDirList.Items;
    const int before = sources.Count();
    g_buildRow = Row;
    for (const PairToRunAgain& p : pairs) {
        if (p.folder && f->IncludeSubFolderOption.Checked())
            QueueSubFolders(p.source, p.target);
        else
            AppendPair(p.source, p.target, Row, hostfs::FolderPermissions(p.source));
    }
    if (WithMarker) AppendMarker(Row);
    g_buildRow = 0;
    // Before what was queued already (the rows after this one), in the order queued.
    struct Moved {
        std::string source, target;
        TObject* entry;
    };
    std::vector<Moved> moved;
    while (sources.Count() > before) {
        const int last = sources.Count() - 1;
        moved.push_back({sources[last], targets[last], sources.ReleaseObject(last)});
        sources.Delete(last);
        targets.Delete(last);
    }
    for (std::size_t k = 0; k < moved.size(); ++k) {
        const Moved& m = moved[moved.size() - 1 - k];
        sources.InsertObject(static_cast<int>(k), m.source, m.entry);
        targets.Insert(static_cast<int>(k), m.target);
    }
    return true;
}

void BuildFolderQueue(TObject* Sender) {
    (void)Sender;
    TMainSyncForm* f = MainSyncForm;
    ClearQueue();
    SetFolderCount(0, false);
    long long count = 0;
    try {
        if (!f->RunBatchList.Checked()) {
            g_buildRow = 0;
            const std::string source = f->DirectoryListBox1.Directory();
            const std::string target = f->DirectoryListBox2.Directory();
            // The source tree is walked and read beneath its root from here on; a pair whose
            // roots could not be held when it was checked queues nothing.
            if (PairPassedOver() || !ReadBeneath(source)) {
                count = 0;
            } else if (f->IncludeSubFolderOption.Checked()) {
                SetFolderCount(1);
                int below = QueueSubFolders(source, target);
                count = below < 0 ? FolderCount() : below + 1;
                SetFolderCount(count);
            } else {
                AppendPair(source, target, 0, hostfs::FolderPermissions(source));
                count = 1;
                SetFolderCount(1, false);
            }
        } else {
            TStringGrid& grid = f->BatchSyncGrid;
            int lastUsed = 0;
            for (int row = 1; row < grid.RowCount(); ++row)
                if (!grid.Cells(1, row).empty() || !grid.Cells(3, row).empty()) lastUsed = row;
            for (int row = 1; row <= lastUsed; ++row) {
                if (StopRequested() > 0) break;
                const std::string source = grid.Cells(1, row);
                const std::string target = grid.Cells(3, row);
                if (source.empty() || target.empty()) {
                    // A blank row has no pairs and no marker: it is skipped here and therefore
                    // never run; say so rather than drop it silently.
                    AddReportItem("", "", "", "", PadMessage26("Batch Row Skipped:") + "row " + std::to_string(row),
                                      rlMessages);
                    continue;
                }
                if (source[0] != PathDelim) {
                    // What a relative source names depends on the folder the program happens to
                    // be started in: the row is refused rather than run on a guess.
                    AddReportItem("", "", "", "", PadMessage26("Batch Row Skipped:") + "row " + std::to_string(row) +
                                      " - the source " + source + " is not a full path",
                                  rlMessages);
                    TheApp->TargetRefused = true;
                    continue;
                }
                g_buildRow = row;
                // A row whose folders the lists already show (the first one, made current when
                // the batch list was loaded) is held to the folders they were pointed at then,
                // not to whatever its paths lead to now.
                const TDirectoryListBox::FolderKey shownSource = ShownKey(f->DirectoryListBox1, source);
                const TDirectoryListBox::FolderKey shownTarget = ShownKey(f->DirectoryListBox2, target);
                int made = MakeBatchRowCurrent(&f->Label24, row);
                if (made == 0) {
                    KeepShownKey(f->DirectoryListBox1, source, shownSource);
                    KeepShownKey(f->DirectoryListBox2, target, shownTarget);
                    f->StatusMsg("Working.....");
                    if (!ReadBeneath(f->DirectoryListBox1.Directory())) {
                        // Its roots cannot be held: the row is passed over, the others run.
                        AppendMarker(row);
                        if (StopRequested() > 0) break;
                        continue;
                    }
                    if (f->IncludeSubFolderOption.Checked()) {
                        std::string folder;
                        GotoBatchTargetSubFolder(target, folder);
                        if (!folder.empty()) {
                            SetFolderCount(FolderCount() + 1);
                            int below = QueueSubFolders(f->DirectoryListBox1.Directory(), folder);
                            if (below < 0) {
                                AppendMarker(row);
                                break;
                            }
                        }
                    } else if (!RefuseMissingTarget(target) && HoldRowTarget(target) &&
                               !RefuseTarget(target, f->DirectoryListBox1.Directory())) {
                        AppendPair(f->DirectoryListBox1.Directory(), target, row,
                                   hostfs::FolderPermissions(f->DirectoryListBox1.Directory()));
                        SetFolderCount(FolderCount() + 1);
                    }
                    AppendMarker(row);
                    if (StopRequested() > 0) break;
                } else {
                    AppendMarker(row);
                }
            }
            count = FolderCount();
        }
    } catch (const std::exception& e) {
        ReportError(e.what(), ecUnexpected);
        count = FolderCount();
    }
    g_buildRow = 0;
    f->PreFolderCount.Enabled = true;
    f->FolderCountLabel.Enabled = true;
    // The total gauge counts the pairs done, each in hundredths as its folder gauge goes.
    f->FolderGauge.MaxValue = static_cast<long long>(count) * kTotalGaugeUnitsPerFolder;
    f->FolderGauge.Progress = 0;
    TheApp->FoldersTaken = 0;
    f->StatusMsg("Ready");
}

namespace {

// A pair taken off the head of the queue (or the marker that ends a batch item).
struct QueuedPair {
    std::string source;
    std::string target;
    int row = 0;
    unsigned mode = 0;
    bool keepTargets = false;
};

bool IsItemEnd(const QueuedPair& p) { return p.source == kQueueMarker && p.target == kQueueMarker; }

// One processing of the folder-pair queue: what holds from one pair to the next.
class QueueRun {
public:
    explicit QueueRun(TObject* sender)
        : Sender(sender), f(MainSyncForm), app(*TheApp), sources(f->SourceDirList.Items), targets(f->TargetDirList.Items) {}

    // Every entry of the queue in turn, until the queue is empty, a stop or an abort.
    void RunAll() {
        while (sources.Count() > 0) {
            if (StopRequested() > 0) {
                ClearQueue();
                result = srAbort;
                break;
            }
            QueuedPair p = TakeHead();
            if (IsItemEnd(p) ? !EndBatchItem(p.row) : !RunPair(p)) break;
        }
    }

    // Row 1 becomes current through the grid's own handling, which applies its options:
    // the last row's options must not stay in force after the batch.
    void EndBatch() {
        if (f->RunBatchList.Checked()) {
            app.OperationRunning = false;
            if (f->BatchSyncGrid.Row != 1) {
                f->BatchSyncGrid.Row = 1;
                f->BatchSyncGridClick(&f->BatchSyncGrid);
            }
        }
    }

    int Result() const { return result; }

private:
    QueuedPair TakeHead() {
        QueuedPair p;
        p.source = sources[0];
        p.target = targets.Count() > 0 ? targets[0] : std::string();
        p.row = QueuedBatchRow(0);
        const auto* entry = dynamic_cast<const QueueEntry*>(sources.Objects(0));
        p.mode = entry ? entry->mode : 0;
        p.keepTargets = entry && entry->keepTargets;
        sources.Delete(0);
        if (targets.Count() > 0) targets.Delete(0);
        ahead.PairTaken();
        if (IsItemEnd(p))
            replaceAhead.ItemEnded();
        else
            replaceAhead.PairTaken();
        return p;
    }

    // End of a batch item: its deletion, its created folders, then the row whose pairs
    // follow (not simply the next grid row: blank rows are never queued). False when the
    // queue ends here.
    bool EndBatchItem(int row) {
        app.OperationRunning = false;
        if (!DeleteUnmatchedTargets(Sender)) {
            // The user declined the deletion: the rest of the batch does not run either.
            ReportPairsLeftWaiting();
            ClearQueue();
            result = srAbort;
            return false;
        }
        // What an entry of the other kind stood in the way of is written now that the
        // deletion took it, before the next row.
        if (!RunningAgain() && QueuePairsToRunAgain(row, true)) {
            SetRunningAgain(true);
            app.OperationRunning = true;
            itemStarts = true;
            conflictAt.clear();
            return true;
        }
        SetRunningAgain(false);
        try {
            RemoveCreatedFolders();
        } catch (...) {
        }
        if (sources.Count() == 0) return false;
        const int next = QueuedBatchRow(0);
        app.UnmatchedCollectOff = true;
        result = MakeBatchRowCurrent(Sender, next);
        app.UnmatchedCollectOff = false;
        // Set only now, so that the listing made while the row became current counts
        // nothing and enters no report lines.
        app.OperationRunning = true;
        if (result == 1) return false;
        itemStarts = true;
        return true;
    }

    // One folder pair: listed on both sides and synchronized, unless something stands in the
    // way. False when the run ends with it.
    bool RunPair(QueuedPair& p) {
        // The pair's folders are opened once for all the looks of this pair (confined.h) while
        // nothing is changed; a pass that changes something looks again.
        hostfs::FolderLookScope looks;
        if (itemStarts) StartItem(p.source, p.target);
        if (FolderCount() > 0) {
            ++app.FoldersTaken;
            f->FolderGauge.Progress = static_cast<long long>(app.FoldersTaken - 1) * kTotalGaugeUnitsPerFolder;
            SetFolderCount(FolderCount() - 1);
        }
        if (itemPassedOver) return true;
        if (!PlacesUsable(p)) return true;

        // Both folders of the pair are read on workers at once while the listings below
        // consume their entries in this loop's order (and keep pumping and polling for a
        // stop); they may have been asked for while the pairs before were synchronized. A
        // reading that began before anything was changed is not used (folder_search.h): after
        // a pass that changed something the window's readings are dropped, and its pairs are
        // read anew when they come. Whatever reading ahead is not taken is dropped when this
        // pair is done, except the window's.
        if (lastPassChanged || ahead.Stale() || f->UseCompression.Checked()) ahead.Drop();
        struct DropReadAhead {
            const AheadWindow& keep;
            ~DropReadAhead() { hostfs::KeepFolderPrefetches(keep.Folders()); }
        } dropReadAhead{ahead};
        if (!f->UseCompression.Checked()) {
            hostfs::PrefetchFolder(p.source);
            // The target is listed after the source: its examinations are done while the
            // source is listed, whatever its size.
            hostfs::PrefetchFolder(p.target, true);
        }

        if (!ListSource(p)) return true;
        if (!ListTarget(p)) return true;

        const std::uint64_t changesBefore = hostfs::ChangeCount();
        if (SynchronizeFolder(Sender) == srAbort) {
            ClearQueue();
            result = srAbort;
            return false;
        }
        lastPassChanged = hostfs::ChangeCount() != changesBefore;
        return true;
    }

    // The first pair of a batch item (or of the single pair's tree).
    void StartItem(const std::string& source, const std::string& target) {
        conflictAt.clear();
        BeginUnmatchedItem(source, target);
        itemRoot = target;
        itemStarts = false;
        // Between the check and now (a start delay, the rows before it) a root may have
        // been put in another folder's place: then nothing of this item runs.
        itemPassedOver = !ItemRootsStillHeld(source, target);
        if (itemPassedOver) KeepUnmatchedTargetsIn(target);
        // A source that came back empty (a drive that is not mounted leaves its mount point
        // as an empty folder) must not empty the backup when nobody watches: its unmatched
        // lines stay in the report window, for a person to delete there if that was meant.
        if (app.UnattendedRun && app.DeleteUnmatchedFlag && !HoldsAFile(source) && HoldsAFile(target)) {
            KeepUnmatchedTargetsIn(target);
            AddReportItem("", "", "", "",
                          PadMessage26("Source Empty:") + WithoutTrailingDelim(source) + " - nothing deleted in " +
                              WithoutTrailingDelim(target),
                          rlMessages);
        }
    }

    // The source folder is there, and its target's place holds no file: false when the pair is
    // passed over. The pair's mode is then known.
    bool PlacesUsable(QueuedPair& p) {
        const std::string& source = p.source;
        const std::string& target = p.target;
        if (!hostfs::FolderExists(source)) {
            KeepUnmatchedTargetsOf(source, target, false);
            // A link in its place (found beneath the held root) is said; a folder that went
            // is passed over quietly.
            if (hostfs::IsNotAFolderError(hostfs::FolderOpenError(source)))
                AddReportItem("", "", "", "", PadMessage26("Folder Link Skipped:") + WithoutTrailingDelim(source),
                              rlMessages);
            return false;
        }
        // Below a folder whose target place holds a file nothing can be written.
        if (!conflictAt.empty() && Below(source, conflictAt)) return false;
        // A target folder beneath the held roots is looked at as the pair's later looks want it
        // (confined.h); anything else in its place is told by its own entry.
        hostfs::FolderLook look;
        const bool folderThere = hostfs::IsConfined(target) && hostfs::LookAtFolder(target, look);
        struct stat inPlace{};
        const bool targetThere = folderThere || ::lstat(WithoutTrailingDelim(target).c_str(), &inPlace) == 0;
        if (!folderThere && targetThere && !S_ISDIR(inPlace.st_mode) && !S_ISLNK(inPlace.st_mode)) {
            KindConflictMet(Sender, source, target, WithoutTrailingDelim(target), true);
            conflictAt = source;
            return false;
        }
        // Only a target folder still to be made takes the source folder's permission bits.
        if (p.mode == kModeUnread)
            p.mode = folderThere || (targetThere && S_ISDIR(inPlace.st_mode)) ? 0 : hostfs::FolderPermissions(source);
        return true;
    }

    // The source folder listed; false when nothing of it could be read through it.
    bool ListSource(const QueuedPair& p) {
        const std::string& source = p.source;
        const std::string& target = p.target;
        ClearFileList(&f->SourceFileList);
        if (!PointTreeAt(f->DirectoryListBox1, source)) {
            // Nothing of this folder was read: nothing of its target may go.
            KeepUnmatchedTargetsOf(source, target, false);
            if (!TheApp->DeleteUnmatchedFlag)
                AddFailureMessage(PadMessage26("Source Not Accessible:") + WithoutTrailingDelim(source),
                                  hostfs::FolderOpenError(source));
            return false;
        }
        if (app.SourceFolderSkipped) {
            // The source folder is a link (or became one): nothing was read through it, and its
            // target counts as not listed.
            KeepUnmatchedTargetsIn(target);
            return false;
        }
        if (app.SourceListingIncomplete) KeepUnmatchedTargetsOf(source, target, true);
        if (p.keepTargets) KeepUnmatchedTargetsIn(target);
        // The next pairs' folders are read from now on, while this pair is listed and
        // synchronized: a re-run with little to do then seldom waits for its listings. After a
        // pass that changed something (a first copy changes every folder) nothing is read
        // ahead, and a compression pass reads nothing ahead.
        if (!lastPassChanged && !f->UseCompression.Checked()) ahead.Fill(sources, targets);
        return true;
    }

    // The target folder made (or planned), held and listed; false when the pair cannot go on.
    bool ListTarget(const QueuedPair& p) {
        const std::string& source = p.source;
        const std::string& target = p.target;
        ClearFileList(&f->TargetFileList);
        Application->ProcessMessages();
        if (app.TrayMinimized) Application->Title = f->TotalFileCount.Caption.get() + ": Fernhold";

        RemoveOwnFolderLine(target);
        // The item's target root is made at once, to be held; a folder below it is made when its
        // first entry goes in (the pass makes it), so that empty folders are not made and removed
        // again on every run.
        const bool rootOfItem = !itemRoot.empty();
        if (!(rootOfItem ? ForceTargetFolder(Sender, target, p.mode) : PlanTargetFolder(Sender, target, p.mode)))
            return false;
        const bool toBeMade = !rootOfItem && TargetFolderPlanned(target);
        if (rootOfItem) {
            // From here every write and deletion of this item stays beneath its two roots (the
            // target root exists now: one the run made is held now).
            const std::string made = itemRoot;
            itemRoot.clear();
            if (!HoldRowTarget(made)) {
                itemPassedOver = true;
                KeepUnmatchedTargetsIn(made);
                return false;
            }
        }
        if (!toBeMade && !TargetFolderUsable(target)) {
            // A link (or no folder) in the target's place: nothing goes in or out through it.
            return false;
        }
        const bool targetListed =
            toBeMade ? PointTreeAtFolderToBeMade(f->DirectoryListBox2, target) : PointTreeAt(f->DirectoryListBox2, target);
        hostfs::KeepFolderPrefetches(ahead.Folders());
        if (!targetListed) {
            KeepUnmatchedTargetsOf(source, target, false);
            AddReportItem("", "", "", "", PadMessage26("Could not create/goto folder:") + WithoutTrailingDelim(target),
                          rlMessages);
            return false;
        }
        f->SyncTarget.Caption = f->DirectoryListBox2.Directory();
        f->SourcePath.Caption = ShortenedPath(source);
        f->TargetPath.Caption = ShortenedPath(target);
        RemoveOwnFolderLine(target);
        return true;
    }

    TObject* const Sender;
    TMainSyncForm* const f;
    App& app;
    TStringList& sources;
    TStringList& targets;
    int result = srDone;
    bool itemStarts = true;
    bool itemPassedOver = false;  // the item's roots are not the folders it was checked with
    std::string itemRoot;         // the item's target root, until it is confined
    std::string conflictAt;       // a source folder whose target place holds a file
    ReplaceAhead replaceAhead;
    struct DropAllReadAhead {
        ~DropAllReadAhead() { hostfs::DropFolderPrefetches(); }
    } dropAllReadAhead;
    bool lastPassChanged = false;  // the last folder pass changed something
    // The pairs at the queue's head whose folders are read ahead (both of each pair, in the
    // queue's order), so that a tree of small folders keeps the readers a few pairs ahead of
    // the run instead of handing them one pair at a time and waiting; never past the end of a
    // batch item. Each reading holds at most a bounded number of entries until its search
    // takes them (folder_search.h), so the window bounds the memory they hold.
    AheadWindow ahead;
};

}  // namespace

int ProcessFolderQueue(TObject* Sender) {
    App& app = *TheApp;
    app.OperationRunning = true;
    if (MainSyncForm->SourceDirList.Items.Count() == 0) {
        app.OperationRunning = false;
        return srDone;
    }
    QueueRun run(Sender);
    run.RunAll();
    run.EndBatch();
    return run.Result();
}

void RemoveCreatedFolders() {
    TMainSyncForm* f = MainSyncForm;
    TStringList& made = f->DirDelList.Items;
    if (made.Count() == 0) {
        ForgetPlannedTargetFolders();
        return;
    }
    f->StatusMsg("Working.....");
    // The target tree steps to its drive's root first, so that it is never left showing a
    // folder that is removed. Quietly: a listing of the root now would count its files and
    // could enter them as unmatched.
    const std::string root = DriveRootOf(f->DirectoryListBox2.Directory());
    // The folder it shows keeps the identity it was named with when the tree comes back to it:
    // a path that leads elsewhere by then is not taken for it at the next run.
    const std::string shown = f->DirectoryListBox2.Directory();
    const TDirectoryListBox::FolderKey shownKey = f->DirectoryListBox2.DirectoryKey();
    if (!root.empty()) {
        const int quiet = f->QuietFlag();
        f->SetQuietFlag(1);
        try {
            f->DirectoryListBox2.SetDirectory(root);
        } catch (const std::exception&) {
        }
        f->SetQuietFlag(quiet);
    }
    // Newest first, so that a parent comes after its children; only empty folders go.
    // A folder that was planned and never made is not there to remove.
    for (int i = made.Count() - 1; i >= 0; --i) {
        if (!TargetFolderNeverMade(made[i])) hostfs::RemoveEmptyFolder(made[i]);
        made.Delete(i);
    }
    made.Clear();
    ForgetPlannedTargetFolders();
    const std::string saved = TheApp->SavedTargetDir;
    if (saved.empty()) return;
    auto back = [&] {
        if (WithoutTrailingDelim(saved) == shown)
            f->DirectoryListBox2.RestoreDirectory(saved, shownKey);
        else
            f->DirectoryListBox2.SetDirectory(saved);
    };
    try {
        back();
    } catch (const std::exception&) {
        try {
            back();
        } catch (const std::exception&) {
        }
    }
}
