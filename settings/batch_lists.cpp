// Batch list files and the two batch grids: the file format, the reader and the writer, the
// grids' reset, the run page's commands and the recent batch lists.
#include "settings/batch_lists.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/read_file.h"
#include "platform/fs/result.h"
#include "reports/report_window.h"
#include "settings/batch_items.h"
#include "settings/config.h"
#include "settings/passwords.h"
#include "ui/app.h"

using namespace vcl;

namespace {

const char kBatchFilter[] = "Fernhold Batch Files (*.SNC)|*.SNC";
const char kDefaultDescription[] = "Batch Directory Synchronization";
const char kDefaultName[] = "NewBatch";
constexpr unsigned short kVkDelete = 0x2E;

// Bytes that no cell text holds: control characters (a TAB cannot be inside a cell at all).
bool HasForeignBytes(const std::string& cell) {
    for (char c : cell) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

bool HasCellBreakers(const std::string& cell) {
    for (char c : cell)
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0') return true;
    return false;
}

std::string OneLine(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

std::string WithoutTrailingDelim(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The name with its extension replaced by (or, without one, followed by) `ext`.
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
    const size_t slash = name.find_last_of(PathDelim);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name.substr(0, dot) + ext;
    return name + ext;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string TempNameBeside(const std::string& path) {
    static std::mt19937_64 rng{std::random_device{}()};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng()));
    return hostfs::JoinPath(hostfs::ParentFolder(path).empty() ? "." : hostfs::ParentFolder(path),
                            "." + hostfs::BaseName(path) + ".fhtmp" + buf);
}

}  // namespace

// ------------------------------------------------------------------ the file format

namespace {

// The run grid's rows that were loaded from lines with fewer cells than a full row, of the App
// that loaded them.
struct IncompleteRows {
    App* owner = nullptr;
    std::vector<int> rows;
} g_incomplete;

}  // namespace

bool RunGridRowIncomplete(int row) {
    if (!TheApp || g_incomplete.owner != TheApp) return false;
    return std::find(g_incomplete.rows.begin(), g_incomplete.rows.end(), row) != g_incomplete.rows.end();
}

int FirstPairRow(const vcl::TStringGrid& grid) {
    for (int r = 1; r < grid.RowCount(); ++r)
        if (!grid.Cells(bcSource, r).empty() && !grid.Cells(bcTarget, r).empty()) return r;
    return 0;
}

std::string BatchMessage26(const std::string& label) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-26s", label.c_str());
    return label.size() >= 26 ? label : std::string(buf);
}

std::string ParseBatchLine(const std::string& line, BatchRow& row, bool* incomplete) {
    row.assign(kBatchColumns, std::string());
    if (incomplete) *incomplete = false;
    // A line without a single cell end names no cell at all: it is no row.
    if (line.find('\t') == std::string::npos) return "no cells";
    size_t pos = 0;
    int cells = 0;
    for (int c = 0; c < kBatchColumns; ++c) {
        const size_t tab = line.find('\t', pos);
        if (tab == std::string::npos) break;  // the cells not given stay empty
        row[c] = line.substr(pos, tab - pos);
        pos = tab + 1;
        ++cells;
    }
    if (incomplete && cells < kBatchColumns) {
        // A row of the folder pair alone carries no options; one that has options but not all
        // of them (a TAB lost, a line cut short) has them in the wrong cells or not at all.
        bool options = cells >= bcAttrMask && pos < line.size();  // the text of a cell cut short
        for (int c = bcAttrMask; c < cells; ++c)
            if (!row[c].empty()) options = true;
        *incomplete = options;
    }
    // Text after the last TAB, and cells beyond the 34th, are not read. Option cells are not
    // checked here: applying the row reads them as the options do.
    for (int i = 0; i < kBatchColumns; ++i) {
        if (i == bcPassword) {
            // The scrambled password may hold any byte but those that end a line.
            for (char ch : row[i])
                if (ch == '\r' || ch == '\n') return "binary data";
            row[i] = UnescapeScrambled(row[i]);
        } else if (HasForeignBytes(row[i])) {
            return "binary data";
        }
    }
    return {};
}

BatchListContent ParseBatchList(const std::string& bytes) {
    BatchListContent out;
    size_t pos = 0;
    int lineNo = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        std::string line = bytes.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? bytes.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++lineNo;
        if (lineNo == 1) {
            out.HasDescription = true;
            out.Description = line;
            continue;
        }
        // An empty line carries no row. As an empty grid row it would be a row without folders,
        // which a run passes over with a warning: a stray blank line in a list written by hand
        // would mark every run of it as not clean, and the next save drops the row anyway.
        if (line.empty()) continue;
        BatchRow row;
        bool incomplete = false;
        std::string problem = ParseBatchLine(line, row, &incomplete);
        if (problem.empty()) {
            out.Rows.push_back(std::move(row));
            if (incomplete) out.IncompleteRows.push_back(static_cast<int>(out.Rows.size()));
        } else
            out.SkippedLines.push_back({lineNo, problem});
    }
    return out;
}

bool BatchRowWanted(const BatchRow& row) {
    // The date cells always hold separators of their own ("01/31/97"), and the scrambled
    // password holds whatever bytes it does: neither makes a row hold a folder.
    for (int c = 0; c < static_cast<int>(row.size()) && c < kBatchColumns; ++c)
        if (c != bcDateFrom && c != bcDateTo && c != bcPassword && row[c].find(PathDelim) != std::string::npos)
            return true;
    return false;
}

bool BatchRowWritable(const BatchRow& row) {
    for (int i = 0; i < static_cast<int>(row.size()) && i < kBatchColumns; ++i)
        if (i != bcPassword && HasCellBreakers(row[i])) return false;
    return true;
}

std::string FormatBatchRow(const BatchRow& row) {
    std::string line;
    for (int c = 0; c < kBatchColumns; ++c) {
        const std::string cell = c < static_cast<int>(row.size()) ? row[c] : std::string();
        line += c == bcPassword ? EscapeScrambled(cell) : cell;
        line += '\t';
    }
    return line + "\r\n";
}

std::string FormatBatchList(const std::string& description, const std::vector<BatchRow>& rows) {
    std::string out = OneLine(description) + "\r\n";
    for (const BatchRow& row : rows)
        if (BatchRowWritable(row) && BatchRowWanted(row)) out += FormatBatchRow(row);
    return out;
}

bool BatchRowsHavePassword(const std::vector<BatchRow>& rows) {
    for (const BatchRow& row : rows)
        if (row.size() > bcPassword && !row[bcPassword].empty() && BatchRowWritable(row) && BatchRowWanted(row))
            return true;
    return false;
}

int ReadBatchListFile(const std::string& path, BatchListContent& out) {
    std::string bytes;
    const int err = hostfs::ReadRegularFile(path, bytes);
    if (err == EINVAL || err == EISDIR) return hostfs::WindowsErrorFromErrno(EACCES);  // no list to read
    if (err) return hostfs::WindowsErrorForPath(err, path);
    out = ParseBatchList(bytes);
    return 0;
}

int WriteBatchListFile(const std::string& path, const std::string& description, const std::vector<BatchRow>& rows) {
    const std::string bytes = FormatBatchList(description, rows);
    // The scrambler is no protection against anyone who can read the file.
    const mode_t mode = BatchRowsHavePassword(rows) ? 0600 : 0666;
    const std::string temp = TempNameBeside(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return hostfs::WindowsErrorForPath(errno, path);
    int err = 0;
    if (mode == 0600 && ::fchmod(fd, 0600) != 0) err = errno;
    if (!err && !WriteAll(fd, bytes)) err = errno != 0 ? errno : EIO;
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return hostfs::WindowsErrorForPath(err, path);
    }
    return 0;
}

std::vector<BatchRow> GridBatchRows(const TStringGrid& grid) {
    std::vector<BatchRow> rows;
    for (int r = 1; r < grid.RowCount(); ++r) {
        BatchRow row = grid.Rows(r);
        row.resize(kBatchColumns);
        rows.push_back(std::move(row));
    }
    return rows;
}

void SetBatchGridTitles(TStringGrid& grid, int row) {
    const int fixed = grid.FixedRows;
    grid.FixedRows = 0;
    const bool swapped = grid.Cells(bcDirection, row) == "<";
    grid.SetCell(bcSource, 0, swapped ? "Target Folder" : "Source Folder");
    grid.SetCell(bcTarget, 0, swapped ? "Source Folder" : "Target Folder");
    grid.Row = row;
    grid.FixedRows = fixed > 0 ? fixed : 1;
}

void EnterRecentBatchList(TComboBox& box, const std::string& fileName) {
    TStringList& items = box.Items;
    // File names on this host are told apart by letter case, so the entries are compared exactly:
    // a comparison that ignored case would move the other list's entry to the top, and the next
    // start would reopen that other list.
    const int at = items.IndexOfExact(fileName);
    if (at < 0) {
        if (items.Count() > 10) items.Delete(9);
        items.Insert(0, fileName);
    } else if (at > 0) {
        items.Delete(at);
        items.Insert(0, fileName);
    }
    box.SetItemIndex(0);
}

// ------------------------------------------------------------------ the main window's commands

namespace {

bool IsRunGridLoad(TMainSyncForm* f, TObject* s) { return s == &f->OpenBatchForSync || s == &f->BatchFileLoadList; }

bool IsRunGridReset(TMainSyncForm* f, TObject* s) { return s == &f->ClearCurrentBatch || IsRunGridLoad(f, s); }

}  // namespace

void TMainSyncForm::LayOutBatchGrids() {
    // The build grid shows the row number, the two folders and between them the direction
    // marker, a sliver the width of a line; the option columns are hidden. The run grid takes
    // the same width and the same first four columns, its option columns lying beyond its
    // visible width. Without a look that measured the grid, the designed width stands in.
    constexpr int kDesignedWidth = 620;
    const int width = BuildBatchGrid.Width > 0 ? BuildBatchGrid.Width.get() : kDesignedWidth;
    TStringGrid& build = BuildBatchGrid;
    build.ColWidths[bcDirection] = 2;
    const int folder = static_cast<int>(std::lround(width / 2.01)) - build.ColWidths[bcRowNumber] -
                       build.ColWidths[bcDirection] - 2;
    build.ColWidths[bcSource] = std::max(folder, 1);
    build.ColWidths[bcTarget] = build.ColWidths[bcSource];
    for (int c = bcTarget + 1; c < build.ColCount(); ++c) build.ColWidths[c] = -1;
    BatchSyncGrid.Width = width;
    for (int c = 0; c <= bcTarget; ++c) BatchSyncGrid.ColWidths[c] = build.ColWidths[c];
    for (TStringGrid* g : {&BuildBatchGrid, &BatchSyncGrid}) {
        g->DefaultRowHeight = 17;
        NotifyChanged(g, "ColWidths");
    }
}

void TMainSyncForm::NewBatchFileClick(TObject* Sender) {
    RunBatchList.Enabled = false;
    const bool runGrid = IsRunGridReset(this, Sender);
    TStringGrid& grid = runGrid ? BatchSyncGrid : BuildBatchGrid;
    if (runGrid) {
        g_incomplete = {};
        BatchFileLoadList.SetItemIndex(-1);
        CurrentBatchFile.Caption = "None";
        TheApp->BatchLoadMessages.clear();
    } else {
        OpenBatchFileEdit.SetText(kDefaultName);
        DescriptionEdit.SetText(kDefaultDescription);
    }
    for (int r = 1; r < grid.RowCount(); ++r) grid.ClearRow(r);
    grid.Row = 1;
    SetBatchGridTitles(grid, 1);
    grid.SetRowCount(7);
    for (int r = 1; r <= 6; ++r) grid.SetCell(bcRowNumber, r, std::to_string(r));
    if (Sender == &ClearCurrentBatch) InitiateBatchItem(Sender, 1);
    StatusMsg("Ready");
    grid.Row = 1;
}

void TMainSyncForm::ClearCurrentBatchClick(TObject*) {
    MonitorSourceDriveCheck.SetChecked(false);
    NewBatchFileClick(&ClearCurrentBatch);
    RunSyncSched.SetChecked(false);
    LoadSettingsFromFile(&ClearCurrentBatch, DefaultConfigFile());
    StatusMsg("Ready");
}

void TMainSyncForm::OpenBatchFileClick(TObject* Sender) {
    std::string name;
    if (Sender == &BatchFileLoadList || Sender == &EditBatch) {
        name = BatchFileLoadList.Text();
        if (!name.empty() && LowerAscii(OpenBatchFileEdit.Text()) == LowerAscii(hostfs::BaseName(name)))
            NewBatchFileClick(Sender == &BatchFileLoadList ? static_cast<TObject*>(&NewBatchFile) : &OpenBatchFile);
    }
    if (name.empty()) {
        BatchFileOpenDialog.Filter = kBatchFilter;
        BatchFileOpenDialog.DefaultExt = "SNC";
        BatchFileOpenDialog.InitialDir = ProgramFolderPath();
        if (!BatchFileOpenDialog.Execute()) return;
        name = BatchFileOpenDialog.FileName;
    }
    RunBatchList.SetChecked(false);
    MonitorSourceDriveCheck.SetChecked(false);
    RunBatchFile(Sender, name);
    UpdateBatchItem.Enabled = false;
}

void TMainSyncForm::RunBatchFile(TObject* Sender, const std::string& FileName) {
    if (!DisplayMessages->Checked.get()) {
        RunBatchFile1(Sender, FileName);
        return;
    }
    // Errors of the load get their fixed answers; both switches come back however it ends.
    struct Quiet {
        TMainSyncForm* f;
        explicit Quiet(TMainSyncForm* form) : f(form) {
            f->DisplayMessages->Checked = false;
            f->DeleteUnmatched.Tag = -2;
        }
        ~Quiet() {
            f->DeleteUnmatched.Tag = TheApp->DeleteWarningDelay;
            f->DisplayMessages->Checked = true;
        }
    } quiet(this);
    RunBatchFile1(Sender, FileName);
}

void TMainSyncForm::RunBatchFile1(TObject* Sender, const std::string& FileName) {
    const bool runGrid = IsRunGridLoad(this, Sender);
    TStringGrid& grid = runGrid ? BatchSyncGrid : BuildBatchGrid;
    if (runGrid) {
        EditBatch.Enabled = true;
    } else if (Sender == &EditBatch && OpenBatchFileEdit.Text() == hostfs::BaseName(FileName)) {
        NewBatchFileClick(&EditBatch);
    }
    if (FileName.empty() || !hostfs::FileExists(FileName)) return;
    // The options in force now are those the list's rows without options of their own run
    // with, unless the window shows a row of a list opened before.
    if (runGrid) ForgetBatchWindowOptionsUnlessShowingARow();
    NewBatchFileClick(Sender);

    // What the load reports is kept for the runs of this list, which clear the report lists.
    TStringList& messages = ReportForm1->MemoMessages.Items;
    const int messagesBefore = messages.Count();
    struct KeepLoadMessages {
        bool runGrid;
        TStringList& messages;
        int before;
        ~KeepLoadMessages() {
            if (!runGrid) return;
            TheApp->BatchLoadMessages.clear();
            // A folder that is not accessible is looked at again by every run.
            const std::string recheck = BatchMessage26("(Batch) Folder Not Accessible:");
            for (int i = before; i < messages.Count(); ++i)
                if (messages[i].compare(0, recheck.size(), recheck) != 0)
                    TheApp->BatchLoadMessages.push_back(messages[i]);
        }
    } keep{runGrid, messages, messagesBefore};

    BatchListContent content;
    const int err = ReadBatchListFile(FileName, content);
    if (err != 0) {
        ReportError(BatchMessage26("Batch File Not Accessible:") + FileName, err);
        OpenBatchFileEdit.SetText("");
    } else {
        if (content.HasDescription) {
            if (runGrid) {
                CurrentBatchFile.Caption = content.Description;
                BatchFileLoadList.SetText(hostfs::BaseName(FileName));
            } else {
                DescriptionEdit.SetText(content.Description);
                OpenBatchFileEdit.SetText(hostfs::BaseName(FileName));
            }
        }
        // Cells are filled directly: no row is made current while the grid is half loaded.
        grid.Col = 0;
        int r = 1;
        for (const BatchRow& row : content.Rows) {
            grid.SetRow(r, row);
            if (grid.RowCount() <= r + 1) grid.SetRowCount(r + 2);
            ++r;
        }
        if (runGrid) {
            g_incomplete = {TheApp, content.IncompleteRows};
            for (int row : content.IncompleteRows)
                AddReportItem("", "", "", "", BatchMessage26("Batch Row Incomplete:") + "row " + std::to_string(row) +
                                                  " (fewer than 34 cells: it runs, but deletes nothing)",
                              rlMessages);
            for (int row = 1; row < r; ++row)
                for (int c : {bcSource, bcTarget}) {
                    const std::string& name = grid.Cells(c, row);
                    if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
                        AddReportItem("", "", "", "", BatchMessage26("Batch Folder Name Blank:") + "row " +
                                                          std::to_string(row) + (c == bcSource ? " source" : " target") +
                                                          " \"" + name + "\" (its blank is part of the name)",
                                      rlMessages);
                }
        }
        for (const auto& s : content.SkippedLines)
            AddReportItem("", "", "", "", BatchMessage26("Batch Line Skipped:") + FileName + " (line " +
                                              std::to_string(s.line) + ": " + s.reason + ")",
                          rlMessages);
        if (runGrid) EnterRecentBatchList(BatchFileLoadList, FileName);
    }

    // Closing steps, also after a failure.
    grid.Col = 1;
    grid.Row = 1;
    if (runGrid)
        BatchSyncGridClick(&BatchSyncGrid);
    else
        ApplyBatchRow(BuildBatchGrid, 1);
    if (Sender != &OpenBatchFile) {
        RunBatchList.Enabled = true;
        RunBatchList.SetChecked(true);
    }
    StatusMsg("Ready");
}

void TMainSyncForm::SaveBatchFileClick(TObject*) {
    BuildBatchGrid.SetRowCount(BuildBatchGrid.RowCount() + 1);
    BuildBatchGrid.Row = 1;
    std::string name = OpenBatchFileEdit.Text();
    if (name.empty()) name = kDefaultName;
    name = ChangeFileExt(name, ".SNC");
    OpenBatchFileEdit.SetText(name);

    BatchFileSaveDialog.Filter = kBatchFilter;
    BatchFileSaveDialog.DefaultExt = "SNC";
    BatchFileSaveDialog.InitialDir = ProgramFolderPath();
    BatchFileSaveDialog.FileName = ProgramFolderPath() + name;
    if (!BatchFileSaveDialog.Execute()) return;
    const std::string path = BatchFileSaveDialog.FileName;

    const std::vector<BatchRow> rows = GridBatchRows(BuildBatchGrid);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!BatchRowWritable(rows[i]))
            AddReportItem("", "", "", "", BatchMessage26("Batch Row Not Saved:") + "row " + std::to_string(i + 1) +
                                              " (a cell holds a TAB or a line break)",
                          rlMessages);
    const int err = WriteBatchListFile(path, DescriptionEdit.Text(), rows);
    if (err != 0) {
        ReportError(BatchMessage26("Output File Not Accessible:") + hostfs::BaseName(path), err);
        OpenBatchFileEdit.SetText("");
        return;
    }
    OpenBatchFileEdit.SetText(hostfs::BaseName(path));
}

void TMainSyncForm::EditBatchClick(TObject*) {
    const int tab = TabSet1.Tabs.IndexOf("Build Batch Lists");
    if (tab >= 0) TabSet1.SetTabIndex(tab);
    OpenBatchFileClick(&EditBatch);
    NewBatchFileClick(&ClearCurrentBatch);
    EditBatch.Enabled = false;
    EnableFileOptions(true);
    DeleteUnmatched.Enabled = true;
    ReplicateFolders.Enabled = true;
    if (TheApp->ReplicateFoldersFlag) {
        ReplicateFolders.SetChecked(false);
        ReplicateFolders.SetChecked(true);
    }
    MonitorSourceDriveCheck.SetChecked(false);
    RunSyncSched.SetChecked(false);
}

void TMainSyncForm::BatchSyncGridClick(TObject* Sender) {
    if (QuietFlag() == 1) return;
    const int r = BatchSyncGrid.Row;
    if (WithoutTrailingDelim(BatchSyncGrid.Cells(bcSource, r)) != DirectoryListBox1.Directory() ||
        WithoutTrailingDelim(BatchSyncGrid.Cells(bcTarget, r)) != DirectoryListBox2.Directory())
        InitiateBatchItem(Sender, r);
}

void TMainSyncForm::BatchFileLoadListChange(TObject*) { EditBatch.Enabled = !BatchFileLoadList.Text().empty(); }

void TMainSyncForm::BatchFileLoadListKeyDown(TObject*, unsigned short& Key, int) {
    if (Key != kVkDelete) return;
    const int i = BatchFileLoadList.ItemIndex();
    if (i >= 0 && i < BatchFileLoadList.Items.Count()) BatchFileLoadList.Items.Delete(i);
    NewBatchFileClick(&ClearCurrentBatch);
}

void TMainSyncForm::ResetBatchToggle(TObject*) { RunBatchList.SetChecked(false); }
