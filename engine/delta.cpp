// The comparison of the source and target file lists into the delta list.
#include "engine/delta.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/file_times.h"
#include "engine/listing.h"
#include "engine/name_case.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "engine/unmatched.h"
#include "platform/zip/xceed_zip.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

std::string WithSlash(const std::string& folder) {
    if (!folder.empty() && folder.back() == PathDelim) return folder;
    return folder + PathDelim;
}

std::string Pad26(const std::string& s) { return s.size() >= 26 ? s : s + std::string(26 - s.size(), ' '); }

void Message(const std::string& text) { AddReportItem("", "", "", "", text, rlMessages); }

std::string DateTextOf(std::int64_t dos) { return DosDateText(static_cast<std::int32_t>(dos)); }
std::string TimeTextOf(std::int64_t dos) { return DosTimeText(static_cast<std::int32_t>(dos)); }

// A row per file, a folder of files at a time: the folders, the status and the letters repeat
// from row to row and are kept once; the size, the date-time and the compressed size are kept
// as numbers, and the date and time texts are made from the date-time when read.
void ShapeDeltaColumns(TStringGrid& grid) {
    if (grid.ColCount() <= dcCompressedSize) return;
    grid.SetColumnKind(dcSize, gcNumbers);
    grid.SetColumnKind(dcDate, gcNumbers, &DateTextOf);
    grid.SetColumnKind(dcTime, gcNumbers, &TimeTextOf);
    grid.SetColumnKind(dcAttr, gcShared);
    grid.SetColumnKind(dcStatus, gcShared);
    grid.SetColumnKind(dcSourceFolder, gcShared);
    grid.SetColumnKind(dcTargetFolder, gcShared);
    grid.SetColumnKind(dcDosTime, gcNumbers);
    grid.SetColumnKind(dcCompressedSize, gcNumbers);
}

// What the comparison needs of a record, copied out so that nothing refers to a record across
// a message pump (a handler may rebuild a list meanwhile).
struct FileFacts {
    std::string name;
    std::int64_t size = 0;
    std::int32_t time = 0;
    std::string attr;           // the letters known so far
    bool archiveUnread = false;  // the archive letter is still to be looked up
    std::int64_t compressed = -1;
    std::int64_t mtimeNs = 0;
    bool onDisk = false;  // listed from a folder (its exact time is known), not from an archive
};

FileFacts FactsOf(const TFileData& r) {
    return {r.Name, r.Size, r.Time, r.AttrLetters.Known(), r.AttrLetters.ArchiveUnread(), r.CompressedSize(), r.MtimeNs(),
            r.CompressedSize() < 0 && r.MtimeNs() != 0};
}

// The target entry for a source name: the same name exactly; where the target folds case, else
// the first equal without regard to case.
int FindTarget(const TStringList& targets, const std::string& name, bool foldsCase) {
    const int exact = targets.IndexOfExact(name);
    return exact >= 0 || !foldsCase ? exact : targets.IndexOfText(name);
}

// Whether a matched pair is queued; sets `discrepancy` for a same-date pair of sizes that
// cannot be told apart by date. Two files on disk are dated by their exact times at the coarser
// of the two sides' resolutions; an archive entry only has its DOS date-time.
bool QueuePair(const FileFacts& s, const FileFacts& t, bool alwaysOverwrite, std::int64_t resolution,
               bool& discrepancy) {
    discrepancy = false;
    // DOS date-times order as unsigned numbers: a date of 2044 or later is negative as a signed one.
    const auto sd = static_cast<std::uint32_t>(s.time), td = static_cast<std::uint32_t>(t.time);
    const int order = s.onDisk && t.onDisk ? CompareModifiedTimes(s.mtimeNs, t.mtimeNs, resolution)
                                           : (sd < td ? -1 : (sd > td ? 1 : 0));
    if (order < 0) return alwaysOverwrite;
    if (order == 0 && s.size == t.size) return alwaysOverwrite;
    if (order > 0) return true;
    if (t.size == 0 && s.size > 0) return true;
    discrepancy = true;
    return false;
}

// One comparison of the listed folder pair into the delta list: the pair's settings and the
// figures its steps add up.
class DeltaBuild {
public:
    DeltaBuild(TObject* requester, App* application, TMainSyncForm* form)
        : Requester(requester),
          app(application),
          f(form),
          grid(form->TargetDeltaGrid),
          sources(form->SourceFileList.Items),
          targets(form->TargetFileList.Items) {}

    // The figures and the grid made empty, and the pair's settings read.
    void Begin() {
        f->SetCursor(crHourGlass);
        app->QueuedBytes = 0;
        sourceFolder = WithSlash(f->DirectoryListBox1.Directory());
        targetFolder = WithSlash(f->DirectoryListBox2.Directory());

        f->UpdateByteValue.Caption = "0";
        f->AddByteValue.Caption = "0";
        f->FileGauge.Progress = 0;
        f->DirGauge.Progress = 0;
        ShapeDeltaColumns(grid);
        grid.SetRowCount(2);
        grid.ClearRow(1);

        selectedOnly = Requester == &f->TargetFileList;
        alwaysOverwrite = f->AlwaysOverWrite.Checked();
        // Names pair up by the target's rule: an archive's entries are told apart by case; a folder's
        // by its file system (looked up once, and only when a name is not found exactly).
        targetIsArchive = f->UseCompression.Checked() && f->CompressExpand.ItemIndex() != 1;
        foldsCase = targetIsArchive ? 0 : -1;
        if (app->OperationRunning && f->UseCompression.Checked() && f->ZipControl)
            archiveInTarget = zipc::RelativeTo(f->ZipControl->ZipFileName, targetFolder);
        severalSources = sources.Count() > 1;

        if (!f->TotalFilesCheckedValue.Caption.HoldsNumber(checked))
            checked = std::strtoll(f->TotalFilesCheckedValue.Caption->c_str(), nullptr, 10);
    }

    // Every listed source file in turn, until the list is gone through or a stop.
    void CompareAll() {
        while (sources.Count() > 0) {
            if (StopRequested() > 0) break;
            if (!CompareFirst()) break;
        }
    }

    // The figures shown, the pair named in the log, the grid left with its header row.
    void Finish() {
        f->AddByteValue.Caption = std::to_string(addBytes);
        f->UpdateByteValue.Caption = std::to_string(updateBytes);
        f->DeltaCount.Caption = std::to_string(rows);

        if (app->OperationRunning && (rows > 0 || f->ReportEmptyFoldersCheck.Checked())) {
            // With their letter case: on this host it is part of the name.
            WriteLogSummary({"From: " + f->DirectoryListBox1.Directory(), "  To: " + f->DirectoryListBox2.Directory()});
        }

        if (grid.RowCount() < 2) grid.SetRowCount(2);
        grid.FixedRows = 1;
        f->UpdateButton.Enabled = false;
        f->SetCursor(crDefault);
    }

private:
    // What the pairing of a source file with its target twin came to.
    enum class Pairing { kQueued, kNotQueued, kListsChanged };

    bool TargetFoldsCase() {
        if (foldsCase < 0) foldsCase = FolderFoldsCase(targetFolder, app->OperationRunning) ? 1 : 0;
        return foldsCase == 1;
    }

    // The first source file of the list compared, and taken off the list; false when the
    // comparison cannot go on.
    bool CompareFirst() {
        const TFileData* srec = FileDataOf(sources, 0);
        if (!srec || srec->Name.empty() || LeftOut(*srec)) {
            sources.Delete(0);
            return true;
        }

        FileFacts s = FactsOf(*srec);
        if (severalSources && TargetFoldsCase() && !takenFolded.insert(FoldCase(s.name)).second) {
            Message(Pad26("Case Conflict:") + sourceFolder + s.name + " - " + targetFolder +
                    " does not tell it from a name that differs only in letter case; not copied");
            sources.Delete(0);
            return true;
        }
        std::string status = kStatusNoMatch;
        const int ti = targets.Count() == 0 ? -1 : FindTarget(targets, s.name, TargetFoldsCase());
        if (ti < 0 && !targetIsArchive && TargetListingHoldsFolder(s.name, TargetFoldsCase())) {
            // A folder stands where the file would go: nothing is copied through it.
            KindConflictMet(Requester, f->DirectoryListBox1.Directory(), f->DirectoryListBox2.Directory(),
                            targetFolder + s.name, false);
            sources.Delete(0);
            return true;
        }
        if (ti >= 0) {
            const Pairing pairing = PairWithTarget(s, srec, ti);
            if (pairing == Pairing::kListsChanged) return false;
            if (pairing == Pairing::kNotQueued) {
                sources.Delete(0);
                return true;
            }
            status = kStatusOlderFile;
        }

        AddRow(s, status);
        sources.Delete(0);
        return true;
    }

    // The source file takes no part: the target's own archive, or a file not selected. A file
    // that takes part during a run is counted as checked.
    bool LeftOut(const TFileData& srec) {
        if (app->OperationRunning) {
            if (!archiveInTarget.empty() &&
                (srec.Name == archiveInTarget || (TargetFoldsCase() && SameText(srec.Name, archiveInTarget))))
                return true;
            f->TotalFilesCheckedValue.Caption.SetNumber(++checked);
        }
        return selectedOnly && !sources.Selected(0);
    }

    // The source file against its target twin at `ti`: the twin's unmatched line is taken away,
    // the pair dated, and the twin taken off its list.
    Pairing PairWithTarget(const FileFacts& s, const TFileData* srec, int ti) {
        const TFileData* trec = FileDataOf(targets, ti);
        FileFacts t;
        if (trec)
            t = FactsOf(*trec);
        else
            t.name = targets[ti];
        const TObject* tobj = targets.Objects(ti);
        if (ReportListTakes(rlUnmatched))
            TakeUnmatchedLine(t.name, targetFolder, std::to_string(t.size), DosDateTimeText(t.time),
                              "Delete UnMatched Files", TargetFoldsCase());
        Application->ProcessMessages();
        // A handler that ran in the pump may have rebuilt the lists: the pair in hand is then
        // gone, and so is the comparison's footing.
        if (sources.Count() == 0 || sources.Objects(0) != srec) return Pairing::kListsChanged;
        if (ti >= targets.Count() || targets.Objects(ti) != tobj) return Pairing::kListsChanged;

        bool discrepancy = false;
        if (resolution == 0 && s.onDisk && t.onDisk)
            resolution = std::max(TimeResolutionOfFolder(sourceFolder),
                                  TimeResolutionOfFolder(targetFolder, app->OperationRunning));
        const bool queue = QueuePair(s, t, alwaysOverwrite, resolution, discrepancy);
        if (discrepancy) {
            Message(Pad26("File Size Discrepancy:") + s.name);
            Message(Pad26("--") + "  Source: " + std::to_string(s.size) + ", " + sourceFolder + ", " +
                    DosDateTimeText(s.time));
            Message(Pad26("--") + "  Target: " + std::to_string(t.size) + ", " + targetFolder + ", " +
                    DosDateTimeText(t.time));
        }
        targets.Delete(ti);
        return queue ? Pairing::kQueued : Pairing::kNotQueued;
    }

    // The source file's row of the delta list, and its bytes counted.
    void AddRow(const FileFacts& s, const std::string& status) {
        app->QueuedBytes += s.size;
        ++rows;
        if (grid.RowCount() < rows + 1) grid.SetRowCount(rows + 1);
        // Only a file that goes into the delta list needs its archive letter: the copy hands it on.
        sourcePath.assign(sourceFolder).append(s.name);
        const std::string attr = ResolvedAttrLetters(s.attr, s.archiveUnread, sourcePath, s.mtimeNs, s.size);
        grid.SetRow(rows, {s.name, s.size, s.time, s.time, attr, status, sourceFolder, targetFolder, s.time,
                           s.compressed});
        if (status == kStatusNoMatch)
            addBytes += s.size;
        else
            updateBytes += s.size;
    }

    TObject* const Requester;
    App* const app;
    TMainSyncForm* const f;
    TStringGrid& grid;
    TStringList& sources;
    TStringList& targets;
    std::string sourceFolder;
    std::string targetFolder;
    bool selectedOnly = false;
    bool alwaysOverwrite = false;
    bool targetIsArchive = false;
    int foldsCase = -1;
    std::string archiveInTarget;
    // The source names already taken, without regard to case, where the target folds case: a
    // second source name that differs only in case would be written over the first one's copy.
    std::unordered_set<std::string> takenFolded;
    bool severalSources = false;
    // Looked up once per folder pair, and only when there is a pair to date.
    std::int64_t resolution = 0;
    int rows = 0;
    std::int64_t addBytes = 0, updateBytes = 0;
    std::int64_t checked = 0;
    std::string sourcePath;  // the source file of the row being made
};

}  // namespace

void BuildDeltaList(TObject* Requester) {
    App* app = TheApp;
    TMainSyncForm* f = MainSyncForm;
    if (!app || !f) return;

    DeltaBuild build(Requester, app, f);
    build.Begin();
    build.CompareAll();
    build.Finish();
}

int GetDeltaAction(const std::string&, int Row) {
    App* app = TheApp;
    TMainSyncForm* f = MainSyncForm;
    if (!app || !f) return daNone;
    const std::string& status = f->TargetDeltaGrid.Cells(dcStatus, Row);
    if (status == kStatusNoMatch) return app->AddFilesFlag ? daAdd : daNone;
    return app->UpdateFilesFlag ? daUpdate : daNone;
}
