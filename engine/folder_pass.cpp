// Folder pass and target-folder creation.
#include "engine/folder_pass.h"
#include "engine/replace_ahead.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/archives.h"
#include "engine/copy.h"
#include "engine/delta.h"
#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "engine/target_guard.h"
#include "engine/unmatched.h"
#include "platform/fs/fs.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

std::int64_t ToInt64(const std::string& text, std::int64_t fallback = 0) {
    if (text.empty()) return fallback;
    // The grid's own numbers (a size, a date-time) are plain digits: read them without strtoll,
    // which reads them the same way. Up to 18 digits cannot overflow.
    if (text.size() <= 18) {
        std::size_t i = text[0] == '-' ? 1 : 0;
        if (i < text.size()) {
            std::int64_t v = 0;
            for (; i < text.size(); ++i) {
                const char c = text[i];
                if (c < '0' || c > '9') break;
                v = v * 10 + (c - '0');
            }
            if (i == text.size()) return text[0] == '-' ? -v : v;
        }
    }
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return fallback;
    return v;
}

// A number of a delta row: kept as one by the comparison, or (a row set as texts) its text read.
std::int64_t GridNumber(const TStringGrid& grid, int col, int row) {
    std::int64_t v = 0;
    return grid.CellNumber(col, row, v) ? v : ToInt64(grid.Cells(col, row));
}

std::string UpperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// "%8s %-10s": the counter caption right-aligned in 8, a blank, the name left-aligned in 10.
// Made once per copied file and handed straight to the log, which keeps no reference to it:
// one buffer serves every line.
const std::string& FileLogLine(const std::string& caption, const std::string& name) {
    static std::string line;
    line.clear();
    if (caption.size() < 8) line.append(8 - caption.size(), ' ');
    line += caption;
    line += ' ';
    line += name;
    if (name.size() < 10) line.append(10 - name.size(), ' ');
    return line;
}

// A counter moves per copied file: it is kept as a number, and its text made when shown.
void AddToCounter(TLabel& label, std::int64_t delta) {
    std::int64_t value = 0;
    if (!label.Caption.HoldsNumber(value)) value = ToInt64(label.Caption.get());
    label.Caption.SetNumber(value + delta);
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

void ShowFolderProgress(std::int64_t inFile) {
    App& app = *TheApp;
    TMainSyncForm* f = MainSyncForm;
    long long percent = 0;
    if (app.FolderBytesTotal > 0) {
        percent = RoundHalfEven(static_cast<double>(app.FolderBytesDone + inFile) /
                                static_cast<double>(app.FolderBytesTotal) * 100.0);
        percent = std::clamp<long long>(percent, 0, 100);
    }
    f->DirGauge.Progress = percent;
    if (app.FoldersTaken > 0)
        f->FolderGauge.Progress = static_cast<long long>(app.FoldersTaken - 1) * kTotalGaugeUnitsPerFolder +
                                  percent * kTotalGaugeUnitsPerFolder / 100;
    // The bytes figure follows a big copy as the gauges do; a row that ends without its copy
    // shows the run's figure again (its row ends with a call for no bytes in the file).
    f->TotFileSize.Caption.SetMade(app.RunBytesDone + inFile, kByteCountText);
}

namespace {

// The target's free space between real readings. After a copied row the figure is lowered by
// what the row can have taken, instead of asking the file system after every file; a real reading
// is taken again once a second, after every kSpaceRereadBytes charged, and before any copy whose
// size comes within that margin of the figure. A file is thus only ever refused on a fresh
// reading, and the figure never claims more room than this run's own writes left; what other
// programs write meanwhile is seen at the next reading, at most a second later.
constexpr std::int64_t kSpaceRereadBytes = 16 << 20;
constexpr std::int64_t kSpaceRereadMs = 1000;

struct SpaceEstimate {
    std::int64_t left = -2;       // the figure last put into TargetFreeSpace here (-2: none yet)
    std::int64_t readAtMs = 0;    // when the last real reading was taken
    std::int64_t charged = 0;     // bytes charged to the figure since then
    std::int64_t unit = 4096;     // the drive's allocation unit, at least 4 KiB
    std::string root;             // the drive the unit belongs to
};
SpaceEstimate g_space;

std::int64_t NowMs() { return vcl::Loop().NowMs(); }

// At most what a copy of `size` bytes takes: its data in whole units, one unit for its entry
// and the file system's own records, and a little for a long file's block maps.
std::int64_t SpaceTaken(std::int64_t size) {
    const std::int64_t unit = g_space.unit;
    const std::int64_t data = size <= 0 ? 0 : (size + unit - 1) / unit * unit;
    return data + unit + size / 256;
}

// Per copied file: the labels' text is made when they are read.
void ShowTargetFreeSpace(std::int64_t bytes) {
    MainSyncForm->TDriveSpaceValue.Caption.SetMade(bytes, kByteCountText);
    MainSyncForm->RemainingTargetSpace.Caption.SetMade(bytes, kByteCountText);
}

// A figure that this code did not leave (a listing or a batch item read the drive) is fresh.
void AdoptOutsideReading() {
    if (TheApp->TargetFreeSpace != g_space.left) {
        g_space.left = TheApp->TargetFreeSpace;
        g_space.readAtMs = NowMs();
        g_space.charged = 0;
    }
}

}  // namespace

void RefreshTargetFreeSpace() {
    TMainSyncForm* f = MainSyncForm;
    const std::string folder = f->DirectoryListBox2.Directory();
    if (IsNetworkPath(folder)) {
        TheApp->TargetFreeSpace = -1;
        f->TDriveSpaceValue.Caption = "Unknown";
    } else {
        const std::string root = DriveRootOf(folder);
        TheApp->TargetFreeSpace = GetDiskFreeBytes(root);
        f->TDriveSpaceValue.Caption = FormatByteCount(TheApp->TargetFreeSpace);
        if (root != g_space.root) {
            const std::int64_t unit = hostfs::AllocationUnit(root);
            g_space.unit = unit > 4096 ? unit : 4096;
            g_space.root = root;
        }
    }
    f->RemainingTargetSpace.Caption = f->TDriveSpaceValue.Caption.get();
    g_space.left = TheApp->TargetFreeSpace;
    g_space.readAtMs = NowMs();
    g_space.charged = 0;
}

namespace {

// Before a copy of `size` bytes: an estimated figure that might refuse it is read again.
void FreshenTargetFreeSpaceFor(std::int64_t size) {
    AdoptOutsideReading();
    const std::int64_t free = TheApp->TargetFreeSpace;
    if (free >= 0 && g_space.charged > 0 && free - kSpaceRereadBytes < size) RefreshTargetFreeSpace();
}

// After a copied row of `size` bytes.
void ChargeTargetFreeSpace(std::int64_t size) {
    AdoptOutsideReading();
    const std::int64_t free = TheApp->TargetFreeSpace;
    const std::int64_t taken = SpaceTaken(size);
    if (free < 0 || g_space.charged + taken >= kSpaceRereadBytes || free - taken < kSpaceRereadBytes ||
        NowMs() - g_space.readAtMs >= kSpaceRereadMs) {
        RefreshTargetFreeSpace();
        return;
    }
    g_space.charged += taken;
    g_space.left = free - taken;
    TheApp->TargetFreeSpace = g_space.left;
    ShowTargetFreeSpace(g_space.left);
}

}  // namespace

namespace {

// Target folders planned and not made yet, each with the permission bits it gets when made.
std::unordered_map<std::string, unsigned> g_planned;
// The planned folders that were never made (still planned, or failed when they were to be made):
// their entries in DirDelList name nothing to remove.
std::unordered_set<std::string> g_neverMade;

// `path` lies below `folder` (both without a trailing separator).
bool IsBelow(const std::string& path, const std::string& folder) {
    if (folder == std::string(1, PathDelim)) return path.size() > 1 && path[0] == PathDelim;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == PathDelim;
}

// Nothing is in the folder's place, and the nearest folder above it that exists (or is planned
// beneath one that exists) takes new entries: it can be made when it is needed. Otherwise the
// attempt is made at once, so that a target that takes nothing is said where it always was.
bool CanBeMadeLater(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 || errno != ENOENT) return false;
    std::string p = folder;
    while (true) {
        const std::string parent = CleanFolder(hostfs::ParentFolder(p));
        if (parent.empty() || parent == p) return false;
        p = parent;
        if (g_planned.count(p)) continue;
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return false;
        }
        if (S_ISLNK(st.st_mode) && ::stat(p.c_str(), &st) != 0) return false;
        return S_ISDIR(st.st_mode) && ::faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, 0) == 0;
    }
}

// A folder that could not be made, said on the Messages page and in the error log (with the
// system's reason there; the report window keeps the line as it is).
void ReportFolderNotMade(const std::string& folder, const std::string& root, int err) {
    AddReportItem("", "", "", "", "Possible disconnected drive: " + root, rlMessages);
    AddFailureMessage("Could not create/goto folder: " + folder, err);
    WriteLog("Could not create/goto folder: " + folder + (err != 0 ? ": " + SystemReason(err) : std::string()),
             lkAppError);
}

// ForceTargetFolder, or with `later` PlanTargetFolder.
bool MakeOrPlanFolder(TObject* Requester, const std::string& Folder, unsigned Mode, bool later) {
    TMainSyncForm* f = MainSyncForm;
    const std::string folder = CleanFolder(Folder);
    if (folder.empty()) return false;
    if (!g_planned.empty() && g_planned.count(folder)) return later || MakeTargetFolderNow(folder);
    if (hostfs::FolderExists(folder)) return true;

    const std::string root = DriveRootOf(folder);
    if (root.empty() || !hostfs::FolderExists(root)) {
        WriteLog("Could not create/goto folder: " + folder, lkAppError);
        return false;
    }
    if (later && !CanBeMadeLater(folder)) later = false;

    // Parent first; the folder itself only when its parent is there (or planned).
    const std::string parentFolder = CleanFolder(hostfs::ParentFolder(folder));
    const bool parentOk = parentFolder.empty() || (later && g_planned.count(parentFolder)) ||
                          hostfs::FolderExists(parentFolder) || MakeOrPlanFolder(Requester, parentFolder, 0, later);
    const bool report = Requester == &f->PreReportButton;
    if (later && parentOk) {
        g_planned[folder] = Mode;
        g_neverMade.insert(folder);
        f->DirDelList.Items.Add(folder);
        WriteLog((report ? "Need to Create Folder: " : "Creating Folder: ") + folder, lkPreLine);
        return true;
    }
    int err = 0;
    if (parentOk) err = hostfs::CreateFolder(folder, Mode).error;

    if (parentOk && hostfs::FolderExists(folder)) {
        f->DirDelList.Items.Add(folder);
        WriteLog((report ? "Need to Create Folder: " : "Creating Folder: ") + folder, lkPreLine);
        return true;
    }
    ReportFolderNotMade(folder, root, err);
    return false;
}

}  // namespace

bool ForceTargetFolder(TObject* Requester, const std::string& Folder, unsigned Mode) {
    return MakeOrPlanFolder(Requester, Folder, Mode, false);
}

bool PlanTargetFolder(TObject* Requester, const std::string& Folder, unsigned Mode) {
    return MakeOrPlanFolder(Requester, Folder, Mode, true);
}

bool TargetFolderPlanned(const std::string& Folder) {
    return !g_planned.empty() && g_planned.count(CleanFolder(Folder)) > 0;
}

bool TargetFolderNeverMade(const std::string& Folder) {
    return !g_neverMade.empty() && g_neverMade.count(CleanFolder(Folder)) > 0;
}

void ForgetPlannedTargetFolders() {
    g_planned.clear();
    g_neverMade.clear();
}

bool MakeTargetFolderNow(const std::string& Folder) {
    const std::string folder = CleanFolder(Folder);
    if (g_planned.count(folder) == 0) return true;
    // The folder and the planned folders above it, made from the top down.
    std::vector<std::string> chain{folder};
    for (std::string p = folder;;) {
        const std::string parent = CleanFolder(hostfs::ParentFolder(p));
        if (parent.empty() || parent == p || g_planned.count(parent) == 0) break;
        chain.push_back(parent);
        p = parent;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string& p = *it;
        const int err = hostfs::CreateFolder(p, g_planned[p]).error;
        if (err == 0 || hostfs::FolderExists(p)) {
            g_planned.erase(p);
            g_neverMade.erase(p);
            continue;
        }
        const std::string root = DriveRootOf(p);
        ReportFolderNotMade(p, root, err);
        if (p != folder) ReportFolderNotMade(folder, root, 0);
        // Nothing below it can be made either: those folders are not planned any more (a pair
        // that comes for one of them tries it afresh).
        for (auto i = g_planned.begin(); i != g_planned.end();)
            i = i->first == p || IsBelow(i->first, p) ? g_planned.erase(i) : std::next(i);
        return false;
    }
    return true;
}

namespace {

// A row the archive step still has to carry out: logged, reported and counted only once the
// archive is seen to hold it (Compress Target) or the file is seen in the target (Expand).
struct PendingRow {
    int row;
    int action;
    std::string name;
    std::int64_t size;
};

// The entries an archive holds, by stored name, with their sizes; read through a component of
// its own so that no window event fires and ZipControl's settings stay as they are.
std::unordered_map<std::string, std::int64_t> ArchiveEntries(const std::string& archive) {
    std::unordered_map<std::string, std::int64_t> out;
    try {
        zipc::TXceedZip z("PassCheck");
        z.ZipFileName = archive;
        z.OnListing = [&out](TObject*, const zipc::TXcdFileStats& s) { out[s.FileName] = s.Size; };
        z.List();
    } catch (...) {
        out.clear();
    }
    return out;
}

// The file at path has the size and the DOS date-time of the row.
bool FileMatches(const std::string& path, std::int64_t size, std::int32_t dos) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size) return false;
    const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return hostfs::DosFromNs(ns).value == dos;
}

// The new files of a pass copied ahead by the file layer's workers, a few rows in front of the
// row being done, so that the kernel work of many small files runs side by side. Each copy waits
// unnamed until its row comes and the row's own checks pass (CopySyncFile); whatever the pass
// leaves undone, the copies of it are let go without a trace. Rows that the pass must copy
// itself (big files, another folder) end the window until they are done: then no copy made
// ahead takes space or time while the pass copies a file itself. Replacements are also flushed
// ahead (copy_ahead.h), several at once.
class CopyWindow {
public:
    CopyWindow(TStringGrid& grid, int rows, bool on)
        : grid_(grid), rows_(rows), on_(on), scout_(on ? ReplaceAhead::Current() : nullptr) {}
    ~CopyWindow() { End(); }
    CopyWindow(const CopyWindow&) = delete;
    CopyWindow& operator=(const CopyWindow&) = delete;

    // Hands the rows from `row` on to the workers, up to kRowsAhead of them at a time.
    void Fill(int row) {
        if (!on_) return;
        if (endsAt_ != 0) {
            if (row <= endsAt_) return;
            endsAt_ = 0;
        }
        if (next_ < row) next_ = row;
        // Refilled by halves: the workers are woken once for a few copies.
        if (static_cast<int>(jobs_.size()) > kRowsAhead / 2) return;
        while (next_ <= rows_ && static_cast<int>(jobs_.size()) < kRowsAhead) {
            const int j = next_;
            if (GetDeltaAction("", j) == daNone) {
                ++next_;
                continue;
            }
            const std::int64_t size = GridNumber(grid_, dcSize, j);
            if (!Qualifies(j, size)) {
                endsAt_ = j;
                break;
            }
            const bool replacing = grid_.Cells(dcStatus, j) == kStatusOlderFile;
            if (replacing && scout_ && scout_->Has(hostfs::JoinPath(grid_.Cells(dcTargetFolder, j), grid_.Cells(dcName, j)))) {
                ++next_;  // prepared before this pass began
                continue;
            }
            auto job = ahead_.Submit(hostfs::JoinPath(grid_.Cells(dcSourceFolder, j), grid_.Cells(dcName, j)), folderFd_,
                                     replacing);
            if (!job) {
                on_ = false;
                break;
            }
            jobs_.push_back({j, size, std::move(job)});
            reserved_ += size + kSpacePerFile;
            ++next_;
        }
        if (!ahead_.Go()) on_ = false;
    }

    // Lets every copy made ahead go: what runs is waited for, nothing of the rest is left.
    void End() {
        on_ = false;
        ahead_.Finish();
        jobs_.clear();
        reserved_ = 0;
        if (folderFd_ >= 0) ::close(folderFd_);
        folderFd_ = -1;
    }

    // The copy made ahead for `row`, taken out of the window or from what was prepared before
    // the pass; null when there is none. A replacement met here has the next pairs looked at.
    std::shared_ptr<hostfs::AheadJob> Take(int row) {
        std::shared_ptr<hostfs::AheadJob> job = TakeOwn(row);
        if (!scout_ || grid_.Cells(dcStatus, row) != kStatusOlderFile) return job;
        scout_->Wanted();
        return job ? job : scout_->Take(hostfs::JoinPath(grid_.Cells(dcTargetFolder, row), grid_.Cells(dcName, row)));
    }

private:
    std::shared_ptr<hostfs::AheadJob> TakeOwn(int row) {
        while (!jobs_.empty() && jobs_.front().row <= row) {
            Ahead a = std::move(jobs_.front());
            jobs_.pop_front();
            reserved_ -= a.size + kSpacePerFile;
            // A folder whose file system makes no unnamed files gets none of the copies ahead:
            // each would only be made again by the pass.
            if (a.job->Done() && a.job->copy.no_unnamed) on_ = false;
            if (a.row == row) return std::move(a.job);
        }
        return nullptr;
    }

    static constexpr int kRowsAhead = 32;
    // What a new file may take beyond its size (its last block, its entry), for the reckoning of
    // the space the copies made ahead hold.
    static constexpr std::int64_t kSpacePerFile = 4096;
    // Copies are made ahead only while the target's free space, less what they hold, keeps this
    // much to spare: no reading of the free space near a full disk counts them.
    static constexpr std::int64_t kSpareSpace = 64 << 20;

    bool Qualifies(int j, std::int64_t size) {
        const std::string& status = grid_.Cells(dcStatus, j);
        if ((status != kStatusNoMatch && status != kStatusOlderFile) || size < 0 || size > hostfs::kMaxPreparedSize)
            return false;
        const std::string& name = grid_.Cells(dcName, j);
        if (name.empty() || name.find('/') != std::string::npos) return false;
        const std::string& targetFolder = grid_.Cells(dcTargetFolder, j);
        if (folderFd_ < 0) {
            // The folder the copies are made in, opened apart from the copy's own resolving (which
            // keeps the folder it opened last): each copy gets its name in the folder its row
            // resolves when it comes, as a copy made then would.
            folderFd_ = hostfs::OpenFolder(targetFolder);
            folderText_ = targetFolder;
            if (folderFd_ < 0) {
                on_ = false;
                return false;
            }
        } else if (targetFolder != folderText_) {
            return false;
        }
        const TMainSyncForm* f = MainSyncForm;
        const std::int64_t freeSpace = TheApp->TargetFreeSpace;
        return f->IgnoreTargetSpace.Checked() || freeSpace == -1 ||
               freeSpace - reserved_ - size - kSpacePerFile >= kSpareSpace;
    }

    struct Ahead {
        int row;
        std::int64_t size;
        std::shared_ptr<hostfs::AheadJob> job;
    };
    TStringGrid& grid_;
    const int rows_;
    bool on_;
    int next_ = 1;     // the next row to look at
    int endsAt_ = 0;   // a row the pass copies itself: nothing beyond it goes ahead before it is done
    std::int64_t reserved_ = 0;
    int folderFd_ = -1;
    std::string folderText_;
    std::deque<Ahead> jobs_;
    hostfs::CopyAhead ahead_;
    ReplaceAhead* scout_;
};

void ListColours(TColor colour) {
    for (int list : {rlAdded, rlUpdated, rlUnmatched}) {
        ReportForm1->List(list)->FontColor = colour;
        ReportForm1->CountLabel(list)->FontColor = colour;
        ReportForm1->SizeLabel(list)->FontColor = colour;
    }
}

// One pass over a folder pair's delta list: the pass's settings, and what its steps hand on to
// each other.
class FolderPass {
public:
    explicit FolderPass(TObject* requester)
        : Requester(requester),
          f(MainSyncForm),
          app(*TheApp),
          selectedOnly(requester == &f->TargetFileList),
          preReport(requester == &f->PreReportButton),
          archiveMode(f->UseCompression.Checked() && f->ZipControl),
          compressTarget(archiveMode && f->CompressExpand.ItemIndex() != 1),
          shownTarget(f->DirectoryListBox2.Directory()),
          targetState(TargetFolderPlanned(shownTarget) ? kTargetToBeMade : kTargetThere),
          grid(f->TargetDeltaGrid) {}

    // 1. Status.
    void ShowStatus() {
        if (selectedOnly) {
            f->StatusMsg("Synchronizing selected file(s)");
        } else {
            // The folder being worked on, by its last part ("/" for a root).
            std::string source = f->SyncSource.Caption.get();
            if (source.empty()) source = f->DirectoryListBox1.Directory();
            while (source.size() > 1 && source.back() == PathDelim) source.pop_back();
            const std::string last = LastPathPart(source);
            f->StatusMsg("Synchronizing folder: " + UpperCase(last.empty() ? source : last));
        }
    }

    // 2. Mode. The listings the pass makes itself count nothing and enter no report lines: the
    // run has listed both sides already, and a second set of unmatched lines for the target
    // archive's entries would outlive the comparison (which takes away one line per match)
    // and have entries the source still has deleted from the archive.
    void SetMode() {
        wasRunning = app.OperationRunning;
        if (archiveMode) {
            ListColours(compressTarget ? clRed : clBlack);
            f->ZipControl->FilesToProcess.clear();
            if (!selectedOnly) {
                app.OperationRunning = false;
                if (compressTarget) {
                    f->TargetViewCompressed.SetChecked(true);
                    f->SourceViewCompressed.SetChecked(false);
                    RefreshCompressedListing(kTargetSide);
                } else {
                    f->TargetViewCompressed.SetChecked(false);
                    f->SourceViewCompressed.SetChecked(true);
                    RefreshCompressedListing(kSourceSide);
                }
            }
            app.OperationRunning = true;
        } else {
            app.OperationRunning = false;
            f->SourceViewCompressed.SetChecked(false);
            f->TargetViewCompressed.SetChecked(false);
            app.OperationRunning = true;
            ListColours(clBlack);
        }
    }

    // A source archive that could not be read lists nothing: that is no empty source, and
    // nothing expanded from it earlier may go.
    void KeepTargetsOfUnreadArchive() {
        if (archiveMode && !compressTarget && app.SourceListingIncomplete)
            KeepUnmatchedTargetsIn(f->DirectoryListBox2.Directory());
    }

    // 3. The comparison; false when a stop ends the pass here.
    bool Compare() {
        BuildDeltaList(Requester);
        if (app.StopState != 0 && StopRequested() > 0) {
            app.OperationRunning = wasRunning;
            return false;
        }
        return true;
    }

    // The rows of the delta list, each copied, queued for the archive or (in a report) counted.
    void GoThroughRows() {
        targetFolder = AddTrailingBackslash(f->DirectoryListBox2.Directory());
        rows = static_cast<int>(ToInt64(f->DeltaCount.Caption.get()));
        // A run that marks its sources as synchronized copies each file right before it takes the
        // mark away: a copy made earlier would widen the moment in which a change to the source
        // could lose its mark without being copied.
        window.emplace(grid, rows, !preReport && !archiveMode && !app.PreDeleteUnmatchedFlag && !app.ResetArchiveFlag);
        if (rows <= 0) {
            f->DirFileCount.Caption = "0";
        } else {
            PrepareRows();
            for (int row = 1; row <= rows; ++row)
                if (!DoRow(row)) break;
        }
        window->End();
    }

    // The folder the archive or its files would go into could not be made: nothing goes in.
    void DropArchiveQueueWithoutTarget() {
        if (archiveMode && !endFolderAtOnce && !f->ZipControl->FilesToProcess.empty() && !TargetReady()) {
            f->ZipControl->FilesToProcess.clear();
            pending.clear();
            endFolderAtOnce = true;
        }
    }

    // 7. The archive step, also after a stop or an abort: what was queued so far still goes
    // in. An empty queue runs nothing (an extract of no names would take every entry).
    void RunArchiveStep() {
        if (!archiveMode || endFolderAtOnce) return;
        TXceedZip& z = *f->ZipControl;
        const bool any = !z.FilesToProcess.empty();
        if (compressTarget) {
            if (any) CompressOrExpand(kArchiveAdd);
            RefreshTargetFreeSpace();
        } else {
            z.ExtractDirectory = f->DirectoryListBox2.Directory();
            if (any) CompressOrExpand(kArchiveExtract);
        }
        z.FilesToProcess.clear();
        const zipc::TXcdResult r = LastArchiveResult();
        if (any && compressTarget && r != zipc::xrSuccess && r != zipc::xrSkipped) {
            // The archive was left as it was (the failure is in the Messages list). Nothing is
            // logged as added, and the run ends, so that no unmatched entry is deleted on the
            // strength of an archive that did not take the new files.
            pending.clear();
            result = srAbort;
        }
        if (any && !compressTarget && r != zipc::xrSuccess) {
            // An expand that failed in whole or in part deletes nothing in this folder: a file
            // that did not come out of the archive must not lose its old copy as well.
            KeepUnmatchedTargetsIn(f->DirectoryListBox2.Directory());
            AddReportItem("", "", "", "", PadMessage26("Expand Incomplete:") + z.ZipFileName + " - nothing deleted in " +
                          f->DirectoryListBox2.Directory(), rlMessages);
        }
        // A stop confirmed inside the operation ends the run, not only the operation.
        if (app.StopState == 2) result = srAbort;

        if (!pending.empty()) FinishPendingRows();
    }

    // 8. End of the pass. A pass started outside a run leaves the flag as it found it.
    int End() {
        app.OperationRunning = wasRunning;
        if (!app.OperationRunning) {
            f->BuildFileListing(&f->DirectoryListBox1);
            f->BuildFileListing(&f->DirectoryListBox2);
        }
        f->CompressionMessage.Visible = false;
        f->CurrentFileName.Caption = "none";
        f->ActiveFileSize.Caption.SetMade(0, kByteCountText);
        f->ClearDeltaButtonClick(nullptr);
        f->DirGauge.Progress = 0;
        f->FileGauge.Progress = 0;
        app.FolderBytesDone = app.FolderBytesTotal = 0;
        // The pair is done; the total gauge shows it before the next pair's listings.
        if (app.FoldersTaken > 0)
            f->FolderGauge.Progress = static_cast<long long>(app.FoldersTaken) * kTotalGaugeUnitsPerFolder;
        return result;
    }

private:
    // A target folder that is only planned is made as the first entry goes in; one that cannot
    // be made takes nothing, and the folder ends there (its failure is on the Messages page).
    enum TargetState { kTargetThere, kTargetToBeMade, kTargetNotMade };

    bool TargetReady() {
        if (targetState == kTargetToBeMade)
            targetState =
                MakeTargetFolderNow(shownTarget) && TargetFolderUsable(shownTarget) ? kTargetThere : kTargetNotMade;
        return targetState == kTargetThere;
    }

    // The figures of the folder, and the archive the rows go into or come out of.
    void PrepareRows() {
        f->DirFileCount.Caption = std::to_string(rows);
        const std::int64_t total = ToInt64(f->AddByteValue.Caption.get()) + ToInt64(f->UpdateByteValue.Caption.get());
        app.FolderBytesDone = 0;
        app.FolderBytesTotal = total;
        sourceFolder = AddTrailingBackslash(f->DirectoryListBox1.Directory());
        if (archiveMode) {
            f->CompressionMessage.Caption = "Preparing";
            f->CompressionMessage.Visible = true;
            f->StatusMsg("Preparing list of files...");
            if (compressTarget) {
                f->ZipControl->ZipFileName = GetCompressedFileName(kTargetSide);
            } else {
                f->ZipControl->ZipFileName = GetCompressedFileName(kSourceSide);
                f->ZipControl->ExtractDirectory = f->DirectoryListBox2.Directory();
            }
            archive = f->ZipControl->ZipFileName;
        } else {
            f->CompressionMessage.Visible = false;
        }
    }

    // One row of the delta list; false when the rows end here.
    bool DoRow(int row) {
        grid.Row = row;
        const std::int64_t size = GridNumber(grid, dcSize, row);
        const std::string name = grid.Cells(dcName, row);
        if (!archiveMode) f->CurrentFileNo.Caption.SetNumber(row);
        // However the row ends, its bytes have been gone through: the gauges count them now,
        // not as the row starts (a folder of one large file is not done while it copies).
        struct GoneThrough {
            std::int64_t size;
            bool on;
            ~GoneThrough() {
                if (!on) return;
                try {
                    TheApp->FolderBytesDone += size;
                    ShowFolderProgress(0);
                } catch (...) {
                }
            }
        } goneThrough{size, !archiveMode};
        if (StopRequested() > 0) {
            result = srAbort;
            return false;
        }
        f->CurrentFileName.Caption = name;
        if (!archiveMode) f->ActiveFileSize.Caption.SetMade(size, kByteCountText);

        const int action = GetDeltaAction("", row);
        if (action != daNone) {
            bool queued = false;
            const int r = CarryOutRow(row, name, size, queued);
            if (r == srAbort) {
                result = srAbort;
                return false;
            }
            if (r == srSkip || r == srIgnored) return true;
            if (r == srEndFolder) {
                endFolderAtOnce = true;
                return false;
            }
            if (queued)
                pending.push_back({row, action, name, size});
            else
                RowDone(row, action, name, size);
        }
        if (!archiveMode) {
            f->CurrentFileName.Caption = "none";
            f->ActiveFileSize.Caption.SetMade(0, kByteCountText);
        }
        return true;
    }

    // The row's action carried out: what the copy answers, srSkip for a row this pass leaves
    // alone, srEndFolder where the target folder could not be made. A row for the archive is
    // only queued (`queued`); a report carries out nothing.
    int CarryOutRow(int row, const std::string& name, std::int64_t size, bool& queued) {
        if (preReport) return srDone;
        if (archiveMode) {
            // The archive never goes into itself; the first pass of a prior-deletion
            // run only deletes.
            const std::string sourcePath = sourceFolder + name;
            if (sourcePath == archive || app.PreDeleteUnmatchedFlag) return srSkip;
            int r = srDone;
            if (compressTarget) {
                r = CheckFileAccess(sourcePath, 0);
                if (r == srDone) f->ZipControl->FilesToProcess.push_back(grid.Cells(dcSourceFolder, row) + name);
            } else {
                f->ZipControl->FilesToProcess.push_back(name);
            }
            queued = r == srDone;
            return r;
        }
        if (app.PreDeleteUnmatchedFlag) return srSkip;  // the first pass of a prior-deletion run only deletes
        if (!TargetReady()) return srEndFolder;
        try {
            window->Fill(row);
            const std::shared_ptr<hostfs::AheadJob> ahead = window->Take(row);
            FreshenTargetFreeSpaceFor(size);
            return CopySyncFile(name, grid.Cells(dcSourceFolder, row), grid.Cells(dcTargetFolder, row), size,
                                static_cast<std::int32_t>(GridNumber(grid, dcDosTime, row)),
                                AttrLettersToInt(grid.Cells(dcAttr, row)), ahead.get());
        } catch (...) {
            return srAbort;
        }
    }

    // The row is done: logged, reported, counted.
    void RowDone(int row, int action, const std::string& name, std::int64_t size) {
        grid.Row = row;  // the log writer reads the row's size, date and time from there
        const std::string dateText = DosDateTimeText(static_cast<std::int32_t>(GridNumber(grid, dcDosTime, row)));
        if (action == daUpdate) {
            AddToCounter(f->UpdateByteValue, -size);
            WriteLog(FileLogLine(f->SyncOptUpdate.Caption.get(), name), lkUpdated);
            AddReportItem(name, targetFolder, std::to_string(size), dateText, "Update", rlUpdated);
        } else {
            AddToCounter(f->AddByteValue, -size);
            WriteLog(FileLogLine(f->SyncOptAdd.Caption.get(), name), lkAdded);
            AddReportItem(name, targetFolder, std::to_string(size), dateText, "Add", rlAdded);
        }
        // A pre-synchronization report writes nothing: the drive is read as it stands.
        if (!archiveMode) preReport ? RefreshTargetFreeSpace() : ChargeTargetFreeSpace(size);
        if (!preReport) app.RunBytesCopied += size;
        app.RunBytesDone += size;
        f->TotFileSize.Caption.SetMade(app.RunBytesDone, kByteCountText);
        const bool isArchiveItself =
            archiveMode && name == zipc::RelativeTo(archive, AddTrailingBackslash(grid.Cells(dcTargetFolder, row)));
        if (grid.Cells(dcStatus, row) == kStatusNoMatch) {
            if (!isArchiveItself) AddToCounter(f->TotFilesAdded, 1);
        } else {
            AddToCounter(f->TotFilesUpdated, 1);
        }
    }

    // The queued rows that the archive step carried out are done.
    void FinishPendingRows() {
        const auto entries = compressTarget ? ArchiveEntries(archive) : std::unordered_map<std::string, std::int64_t>{};
        for (const PendingRow& p : pending) {
            bool held;
            if (compressTarget) {
                const auto it = entries.find(p.name);
                held = it != entries.end() && it->second == p.size;
            } else {
                held = FileMatches(targetFolder + p.name, p.size,
                                   static_cast<std::int32_t>(GridNumber(grid, dcDosTime, p.row)));
            }
            if (held) RowDone(p.row, p.action, p.name, p.size);
        }
    }

    TObject* const Requester;
    TMainSyncForm* const f;
    App& app;
    const bool selectedOnly;
    const bool preReport;
    const bool archiveMode;
    const bool compressTarget;
    const std::string shownTarget;
    TargetState targetState;
    TStringGrid& grid;
    bool wasRunning = false;
    int result = srDone;
    bool endFolderAtOnce = false;
    std::vector<PendingRow> pending;
    std::string targetFolder;
    std::string sourceFolder;
    std::string archive;
    int rows = 0;
    std::optional<CopyWindow> window;
};

}  // namespace

int SynchronizeFolder(TObject* Requester) {
    FolderPass pass(Requester);
    pass.ShowStatus();
    pass.SetMode();
    pass.KeepTargetsOfUnreadArchive();
    if (!pass.Compare()) return srAbort;
    pass.GoThroughRows();
    pass.DropArchiveQueueWithoutTarget();
    pass.RunArchiveStep();
    return pass.End();
}
