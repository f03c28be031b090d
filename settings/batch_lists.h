// Batch lists: the batch list file (*.SNC) and the rows of the two batch grids.
//
// A file is plain text with CR LF line ends: line 1 is the list's description, then one line
// per row, each of the 34 cells followed by one TAB. A grid row holds the cells as the program
// uses them; column 30 holds the row's compression password passed through ScrambleText,
// as is. In the file that column is stored escaped (EscapeScrambled) when the scrambled bytes
// hold one that cannot stand in a cell, so a row always reads back as it was written.
//
// The main window's handlers (OpenBatchFileClick, RunBatchFile, RunBatchFile1,
// SaveBatchFileClick, NewBatchFileClick, ClearCurrentBatchClick, EditBatchClick,
// BatchSyncGridClick, BatchFileLoadListChange, BatchFileLoadListKeyDown, ResetBatchToggle)
// are declared in ui/forms.h.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/vcl.h"

inline constexpr int kBatchColumns = 34;

// Columns of a batch row.
enum BatchColumn : int {
    bcRowNumber = 0, bcSource = 1, bcDirection = 2, bcTarget = 3, bcAttrMask = 4, bcDateMode = 5,
    bcDateFrom = 6, bcDateTo = 7, bcPastDays = 8, bcIncludeSub = 9, bcUseCompression = 10,
    bcUpdateFiles = 11, bcAddFiles = 12, bcIncludeMasks = 13, bcExclusions = 14, bcMaxSize = 15,
    bcMinSize = 16, bcCreateSubFolder = 17, bcResetArchive = 18, bcUseLogFile = 19,
    bcLogOverwrite = 20, bcLogName = 22, bcPreDelete = 24, bcReplicate = 25, bcWarnSeconds = 26,
    bcDeleteUnmatched = 27, bcCompressExpand = 28, bcCompressionSpeed = 29, bcPassword = 30,
    bcFormatMarker = 33,
};

using BatchRow = std::vector<std::string>;  // kBatchColumns cells

struct BatchListContent {
    bool HasDescription = false;  // the file had a first line
    std::string Description;
    std::vector<BatchRow> Rows;
    // One entry per line that could not be a row: its line number (1 = the description) and why.
    struct Skipped {
        int line;
        std::string reason;
    };
    std::vector<Skipped> SkippedLines;
    // The rows (1 = the first of Rows) that carry options but fewer than all 34 cells.
    std::vector<int> IncompleteRows;
};

// Splits one line of a file (without its line end) into a row: the text before each TAB is a
// cell, cells not given are empty, text after the last TAB and cells beyond the last column
// are not read. Gives "" and fills `row`, or the reason the line is no row: it holds no TAB at
// all, or bytes that belong in no text. Option cells are not checked (ApplyBatchRow reads them).
// `incomplete` (when given) tells a row that has fewer than 34 cells although it carries
// options (something from column 4 on): a row of the folder pair alone is complete.
std::string ParseBatchLine(const std::string& line, BatchRow& row, bool* incomplete = nullptr);

// The whole text of a file; lines that are no row are left out and listed, empty lines are passed over.
BatchListContent ParseBatchList(const std::string& bytes);

// A row line is written only when it holds at least one path separator (a folder) outside
// the date cells and the password.
bool BatchRowWanted(const BatchRow& row);
// A row whose cells (other than the password) hold a TAB, a line break or a NUL cannot be
// written without changing the rows after it.
bool BatchRowWritable(const BatchRow& row);
// One row line with its CR LF.
std::string FormatBatchRow(const BatchRow& row);
// The whole text of a file: the description (line breaks turned into blanks), then every
// wanted and writable row.
std::string FormatBatchList(const std::string& description, const std::vector<BatchRow>& rows);
// Whether any row carries a password (the file is then made readable by its owner only).
bool BatchRowsHavePassword(const std::vector<BatchRow>& rows);

// Reads a file; 0, or the Windows error number of the failure.
int ReadBatchListFile(const std::string& path, BatchListContent& out);
// Writes a file through a temporary file in the same folder that is renamed over the old one
// only when everything was written and flushed; owner-only (0600) when a row has a password.
// 0, or the Windows error number of the failure (the old file is then left as it was).
int WriteBatchListFile(const std::string& path, const std::string& description, const std::vector<BatchRow>& rows);

// The rows 1 to the last of a grid.
std::vector<BatchRow> GridBatchRows(const vcl::TStringGrid& grid);

// Header titles from the direction marker of `row` ("<" swaps them); makes that row current.
void SetBatchGridTitles(vcl::TStringGrid& grid, int row);

// The recent batch lists: `fileName` moves to (or enters at) the top, the top entry is
// selected, and at most ten names stay besides the empty entry.
void EnterRecentBatchList(vcl::TComboBox& box, const std::string& fileName);

// The message texts, left-justified in 26 characters as every failure line of the Messages list.
std::string BatchMessage26(const std::string& label);

// Whether row `row` of the run grid came from a line with options but fewer than 34 cells: it
// runs with its deletion options off.
bool RunGridRowIncomplete(int row);

// The first row of `grid` that holds a folder pair (a source and a target); 0 when none does.
int FirstPairRow(const vcl::TStringGrid& grid);
