// Batch list files and the batch grids: the file format, the reader and writer on real files,
// the grids' reset, the recent lists and the run page's commands.
#include "settings/batch_lists.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/batch_items.h"
#include "settings/batch_rows.h"
#include "settings/passwords.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "ui/app.h"

namespace fs = std::filesystem;
using batchtest::FullRow;
using batchtest::Line;

namespace {

// Returns the bare names of the folder's direct entries, sorted so the result does not depend on
// the order the directory is walked; the save tests compare it with a one-name list to show that
// no second file was left in the folder.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The stat result is checked as a non-fatal expectation that carries the path, so a missing file
// fails the test but still returns 0 from the zeroed struct; masking with 07777 drops the
// file-type bits and keeps the permission, setuid, setgid and sticky bits for comparison with
// octal modes such as 0600.
mode_t ModeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

// ------------------------------------------------------------------ the file format

TEST(BatchListFormat, FilesReadBackAndWriteAgainByteForByte) {
    // Each row below holds one kind of content that a read followed by a write must keep
    // unchanged: cells the row's date mode does not use, a swapped direction with exclusions, a
    // row with only its folder pair, a scrambled password, and bytes above 0x7F.
    BatchRow stale = FullRow(2, "/data/b", "/backup/b");
    stale[bcDateMode] = "2";  // dates of mode 1 stay in the row, unused
    stale[bcWarnSeconds] = "30";
    BatchRow swapped = FullRow(3, "/data/c", "/backup/c");
    swapped[bcDirection] = "<";
    swapped[bcExclusions] = "tmp;~*";
    // Built from kBatchColumns empty cells with only the two folders set, so even the row-number
    // cell stays empty in the written line.
    BatchRow noOptions(kBatchColumns);
    noOptions[bcSource] = "/data/d";
    noOptions[bcTarget] = "/backup/d";
    BatchRow withPassword = FullRow(5, "/data/e", "/backup/e");
    withPassword[bcPassword] = ScrambleText("secret");
    // The source mixes a valid multi-byte sequence with a lone high byte; the reader must pass
    // both through with no code-page conversion, or the bytes would not match.
    BatchRow highBytes = FullRow(6, "/data/\xc3\xa9t\xe9", "/backup/f");

    // Each case is a whole file; the description line comes first, and the password case takes its
    // row line straight from FormatBatchRow, which already ends in CR LF.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"description only", "Batch Directory Synchronization\r\n"},
        {"empty description", "\r\n" + Line(FullRow(1, "/a", "/b")) + "\r\n"},
        {"stale cells and swapped titles",
         "Nightly\r\n" + Line(FullRow(1, "/data/a", "/backup/a")) + "\r\n" + Line(stale) + "\r\n" + Line(swapped) +
             "\r\n"},
        {"row without options", "x\r\n" + Line(noOptions) + "\r\n"},
        {"password", "x\r\n" + FormatBatchRow(withPassword)},
        {"bytes of any code page", "Caf\xe9\r\n" + Line(highBytes) + "\r\n"},
    };
    // The file format holds only if parsing skips no line and formatting the parsed description
    // and rows gives back exactly the input bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchListContent content = ParseBatchList(c.bytes);
        EXPECT_TRUE(content.SkippedLines.empty());
        EXPECT_EQ(FormatBatchList(content.Description, content.Rows), c.bytes);
    }
    // The byte comparison checks only text; this checks that the parsed cells, including the
    // scrambled password, equal the row that was formatted.
    BatchListContent content = ParseBatchList("x\r\n" + FormatBatchRow(withPassword));
    ASSERT_EQ(content.Rows.size(), 1u);
    EXPECT_EQ(content.Rows[0], withPassword);
}

TEST(BatchListFormat, EveryLineEndsWithATabAndCrLf) {
    // A description and two rows make three lines, each ending in CR LF.
    const std::string bytes = FormatBatchList("D", {FullRow(1, "/a", "/b"), FullRow(2, "/c", "/d")});
    size_t lines = 0;
    // The search restarts at p + 2 to step past each CR LF; only lines after the first are
    // checked, because the description line has no TAB before its line end.
    for (size_t p = bytes.find("\r\n"); p != std::string::npos; p = bytes.find("\r\n", p + 2)) {
        if (lines > 0) {
            EXPECT_EQ(bytes[p - 1], '\t');
        }
        ++lines;
    }
    EXPECT_EQ(lines, 3u);
    EXPECT_EQ(bytes.back(), '\n');
    // Two rows times one TAB per column; any TAB in the description or an extra TAB in a cell
    // would change this count.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\t'), 2 * kBatchColumns);
}

// A scrambled password can hold any byte; those that would split a cell or a line are stored
// escaped and come back as they were.
TEST(BatchListFormat, APasswordWhoseScrambleBreaksACellSurvivesTheFile) {
    // TAB would split a cell, CR and LF a line, and NUL would end a C string; the helper returns a
    // password whose scramble holds that byte, and an empty result means none was found, which
    // would make the case test nothing.
    for (char b : {'\t', '\r', '\n', '\0'}) {
        const std::string password = batchtest::PasswordScramblingTo(b);
        ASSERT_FALSE(password.empty());
        SCOPED_TRACE("byte " + std::to_string(static_cast<int>(b)));
        BatchRow row = FullRow(1, "/s", "/t");
        row[bcPassword] = ScrambleText(password);
        BatchRow next = FullRow(2, "/s2", "/t2");
        const std::string bytes = FormatBatchList("D", {row, next});
        const std::string line = FormatBatchRow(row);
        // One TAB per column, no NUL and a single LF at the very end show that the byte was
        // escaped inside the password cell rather than written raw.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), kBatchColumns);
        EXPECT_EQ(line.find('\0'), std::string::npos);
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        // Reading back must still give two rows, so the escape did not merge the password row into
        // the next one; the unscrambled password, the untouched second row and a byte-equal second
        // write close the round trip.
        BatchListContent back = ParseBatchList(bytes);
        ASSERT_EQ(back.Rows.size(), 2u);
        EXPECT_EQ(UnscrambleText(back.Rows[0][bcPassword]), password);
        EXPECT_EQ(back.Rows[1], next);
        EXPECT_EQ(FormatBatchList(back.Description, back.Rows), bytes);
    }
}

// Every line that has cells is a row: short lines get empty cells, extra cells are not read,
// option cells are not judged here. Only lines with no cell at all or with bytes that belong
// in no text are skipped, each named.
TEST(BatchListFormat, EveryLineWithCellsLoadsAndOnlyLinesThatAreNoRowsAreSkipped) {
    // The good rows sit before and after the line under test, so each case shows that the line
    // neither swallows a neighbour nor shifts its cells.
    BatchRow good1 = FullRow(1, "/s1", "/t1");
    BatchRow good2 = FullRow(2, "/s2", "/t2");
    const BatchRow full = FullRow(9, "/s9", "/t9");
    auto with = [&](int col, const std::string& v) {
        BatchRow r = full;
        r[col] = v;
        return r;
    };
    // The row a short line should load as: its first n cells from the full row and the rest empty.
    auto first = [&](int n) {
        BatchRow r(kBatchColumns);
        for (int c = 0; c < n; ++c) r[c] = full[c];
        return r;
    };
    // A full row's line ends in a TAB; dropping its last two bytes removes that TAB and cuts the
    // last cell, which then has no closing TAB and, as the next test shows, is not read, leaving
    // 33 cells.
    const std::string line = Line(full);
    const struct {
        const char* name;
        std::string line;
        BatchRow loaded;       // when the line loads
        const char* skipped;   // else why it is skipped
    } cases[] = {
        {"five cells", "9\t/s9\t>\t/t9\t160\t", first(5), nullptr},
        {"31 cells", [&] {
             std::string l;
             for (int c = 0; c < 31; ++c) l += full[c] + "\t";
             return l;
         }(), first(31), nullptr},
        {"33 cells", line.substr(0, line.size() - 2), first(33), nullptr},
        {"extra cells", line + "extra\t", full, nullptr},
        {"text after the last cell", line + "extra", full, nullptr},
        {"Boolean that is no number", Line(with(bcDeleteUnmatched, "yes")), with(bcDeleteUnmatched, "yes"), nullptr},
        {"mask that is no number", Line(with(bcAttrMask, "1x")), with(bcAttrMask, "1x"), nullptr},
        {"choice out of range", Line(with(bcCompressionSpeed, "7")), with(bcCompressionSpeed, "7"), nullptr},
        {"no TAB at all", "just some text", {}, "no cells"},
        {"NUL byte", Line(with(bcSource, std::string("/s\0x", 4))), {}, "binary data"},
        {"control byte", Line(with(bcExclusions, "a\x01")), {}, "binary data"},
        {"CR inside the line", Line(with(bcTarget, "/t\r9")), {}, "binary data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = "D\r\n" + Line(good1) + "\r\n" + c.line + "\r\n" + Line(good2) + "\r\n";
        BatchListContent content = ParseBatchList(bytes);
        if (c.skipped) {
            ASSERT_EQ(content.Rows.size(), 2u);
            ASSERT_EQ(content.SkippedLines.size(), 1u);
            EXPECT_EQ(content.SkippedLines[0].line, 3);
            EXPECT_NE(content.SkippedLines[0].reason.find(c.skipped), std::string::npos)
                << content.SkippedLines[0].reason;
            EXPECT_EQ(content.Rows[1], good2);
        } else {
            ASSERT_EQ(content.Rows.size(), 3u);
            EXPECT_TRUE(content.SkippedLines.empty());
            EXPECT_EQ(content.Rows[1], c.loaded);
            EXPECT_EQ(content.Rows[2], good2);
        }
        EXPECT_EQ(content.Rows[0], good1);
    }
}

// The input mixes bare LF ends with one empty CR LF line; the empty line must give neither a row
// nor a skip note, so only two rows result.
TEST(BatchListFormat, OddButSoundLines) {
    // The last cell without its TAB reads as empty; option cells of a row without options are
    // not looked at; bare LF line ends and empty lines are taken in stride.
    BatchRow r = FullRow(1, "/s", "/t");
    std::string noLastTab = Line(r);
    noLastTab.pop_back();
    BatchRow junkOptions(kBatchColumns);
    junkOptions[bcSource] = "/s2";
    junkOptions[bcTarget] = "/t2";
    junkOptions[bcDeleteUnmatched] = "maybe";
    BatchListContent c = ParseBatchList("D\n" + noLastTab + "\n\r\n" + Line(junkOptions) + "\n");
    EXPECT_TRUE(c.SkippedLines.empty());
    ASSERT_EQ(c.Rows.size(), 2u);
    // With the final TAB popped, the format-marker cell has no closing TAB and reads as empty,
    // while the cells before it keep their values.
    EXPECT_EQ(c.Rows[0][bcFormatMarker], "");
    EXPECT_EQ(c.Rows[0][bcSource], "/s");
    EXPECT_EQ(c.Rows[1], junkOptions);
    EXPECT_EQ(c.Description, "D");
    // Empty input has no description line at all, which differs from a file whose first line is
    // empty.
    EXPECT_FALSE(ParseBatchList("").HasDescription);
}

TEST(BatchListFormat, OnlyRowsWithAFolderPathAreWritten) {
    BatchRow typed = FullRow(1, "nofolder", "either");  // its date cells hold separators
    typed[bcDateMode] = "1";
    BatchRow exclusionOnly(kBatchColumns);
    exclusionOnly[bcExclusions] = "a/b";
    BatchRow empty(kBatchColumns);
    BatchRow tabInPath = FullRow(4, "/s\tx", "/t");
    BatchRow good = FullRow(5, "/s", "/t");
    // The expected bytes show which rows are kept: the row whose only slash is in its date cells,
    // the empty row and the row with a TAB in its source are dropped, while the row with a slash
    // in its exclusions is kept; the LF in the description becomes a space so it stays one line.
    const std::string bytes = FormatBatchList("Two\nlines", {typed, exclusionOnly, empty, tabInPath, good});
    EXPECT_EQ(bytes, "Two lines\r\n" + Line(exclusionOnly) + "\r\n" + Line(good) + "\r\n");
}

// ------------------------------------------------------------------ files on disk

TEST(BatchListFile, ARowPasswordMakesTheFileOwnerOnly) {
    // Two files are written from the same row, the second with a password, so their modes can be
    // compared.
    TempDir dir;
    const std::string plain = dir.path() + "plain.SNC", secret = dir.path() + "secret.SNC";
    BatchRow row = FullRow(1, "/s", "/t");
    ASSERT_EQ(WriteBatchListFile(plain, "D", {row}), 0);
    row[bcPassword] = ScrambleText("pw");
    ASSERT_EQ(WriteBatchListFile(secret, "D", {row}), 0);
    EXPECT_EQ(ModeOf(secret), 0600u);
    // umask can only be read by setting it, so it is set to 0 and at once restored; the list
    // without a password must get the usual 0666 less that mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(plain), 0666u & ~mask);
    // Replacing a readable list with one that holds a password makes it owner-only too.
    ASSERT_EQ(WriteBatchListFile(plain, "D", {row}), 0);
    EXPECT_EQ(ModeOf(plain), 0600u);
}

TEST(BatchListFile, SavingReplacesTheOldFileThroughARename) {
    TempDir dir;
    const std::string path = dir.path() + "list.SNC";
    ASSERT_TRUE(TempDir::WriteFile(path, "old\r\n"));
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(WriteBatchListFile(path, "new", {FullRow(1, "/s", "/t")}), 0);
    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A different inode under the same name shows that a new file was written and renamed over the
    // old one.
    EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the name; the old one was never truncated
    EXPECT_EQ(TempDir::ReadFile(path), FormatBatchList("new", {FullRow(1, "/s", "/t")}));
    // Only the list itself is in the folder afterwards, so whatever file the save wrote first was
    // renamed, not left beside the list.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"list.SNC"});
}

TEST(BatchListFile, AFailedSaveReportsAndLeavesNothingBehind) {
    TempDir dir;
    // The target name is taken by a non-empty folder, so the file cannot replace it; the save must
    // fail and leave only that folder behind.
    fs::create_directories(dir.path() + "taken.SNC/inside");
    EXPECT_NE(WriteBatchListFile(dir.path() + "taken.SNC", "D", {FullRow(1, "/s", "/t")}), 0);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"taken.SNC"});
    // A missing parent folder gives 3, and reading a file that does not exist gives 2, so callers
    // can tell the two failures apart.
    EXPECT_EQ(WriteBatchListFile(dir.path() + "missing/x.SNC", "D", {}), 3);  // path not found
    BatchListContent c;
    EXPECT_EQ(ReadBatchListFile(dir.path() + "none.SNC", c), 2);
}

// ------------------------------------------------------------------ recent lists

TEST(BatchRecentLists, NewestFirstTenNamesAndTheEmptyEntryLast) {
    vcl::TComboBox box;
    // The empty entry is added first and must stay last however many names are entered.
    box.Items.Add("");
    EnterRecentBatchList(box, "/l/1.SNC");
    EnterRecentBatchList(box, "/l/2.SNC");
    EnterRecentBatchList(box, "/l/1.SNC");  // known: moves to the top, length unchanged
    EXPECT_EQ(box.Items.ToVector(), (std::vector<std::string>{"/l/1.SNC", "/l/2.SNC", ""}));
    EXPECT_EQ(box.ItemIndex(), 0);
    EXPECT_EQ(box.Text(), "/l/1.SNC");
    // Trace: after 1, 2 and 1 again the order is 1, 2, empty; entering 3 to 11 puts each on top,
    // giving 11 down to 3, then 1, 2 and the empty entry, which is 12 items; with ten names kept,
    // 2, the oldest, drops out and 1 ends at index 9.
    for (int i = 3; i <= 11; ++i) EnterRecentBatchList(box, "/l/" + std::to_string(i) + ".SNC");
    ASSERT_EQ(box.Items.Count(), 11);
    EXPECT_EQ(box.Items[0], "/l/11.SNC");
    EXPECT_EQ(box.Items[9], "/l/1.SNC");
    EXPECT_EQ(box.Items[10], "");
    EXPECT_EQ(box.Items.IndexOf("/l/2.SNC"), -1);  // the oldest went first
    // Names differing in letter case are different files here.
    EnterRecentBatchList(box, "/L/11.SNC");
    EXPECT_EQ(box.Items[0], "/L/11.SNC");
    EXPECT_EQ(box.Items[1], "/l/11.SNC");
}

// ------------------------------------------------------------------ the window's commands

class BatchListWindowTest : public AppTest {
protected:
    // The folders must exist because loading a list makes a row current, and that points the
    // folder lists at the row's folders.
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        for (const char* d : {"s1", "t1", "s2", "t2"}) fs::create_directories(Home() + d);
    }
    std::string Dir(const char* d) const { return Home() + d; }
    std::string WriteList(const std::string& name, const std::string& bytes) {
        const std::string path = Home() + name;
        EXPECT_TRUE(TempDir::WriteFile(path, bytes));
        return path;
    }
    bool MessageWith(const std::string& text) const {
        const auto& items = ReportForm1->MemoMessages.Items;
        for (int i = 0; i < items.Count(); ++i)
            if (items[i].find(text) != std::string::npos) return true;
        return false;
    }
    TMainSyncForm* f = nullptr;
};

// The same handler resets the builder grid or the run grid depending on the sender, so both
// senders are run over grids first filled with extra rows and stray cells.
TEST_F(BatchListWindowTest, ResetGivesSevenNumberedRowsAndTheDefaults) {
    for (vcl::TObject* sender : {static_cast<vcl::TObject*>(&f->NewBatchFile), static_cast<vcl::TObject*>(&f->OpenBatchForSync)}) {
        const bool run = sender == &f->OpenBatchForSync;
        vcl::TStringGrid& g = run ? f->BatchSyncGrid : f->BuildBatchGrid;
        g.SetRowCount(12);
        g.SetCell(5, 10, "x");
        g.SetCell(bcDirection, 1, "<");
        f->OpenBatchFileEdit.SetText("Other");
        f->CurrentBatchFile.Caption = "Something";
        f->RunBatchList.Enabled = true;
        f->NewBatchFileClick(sender);
        // After a reset each grid has seven rows, the header and six numbered rows with every
        // other cell empty; the run reset sets the caption to "None" and keeps the edit text, and
        // the builder reset does the opposite.
        EXPECT_EQ(g.RowCount(), 7);
        for (int r = 1; r <= 6; ++r) {
            EXPECT_EQ(g.Cells(0, r), std::to_string(r));
            for (int c = 1; c < kBatchColumns; ++c) EXPECT_EQ(g.Cells(c, r), "");
        }
        EXPECT_EQ(g.Cells(bcSource, 0), "Source Folder");
        EXPECT_EQ(g.Cells(bcTarget, 0), "Target Folder");
        EXPECT_EQ(g.Row, 1);
        EXPECT_FALSE(f->RunBatchList.Enabled.get());
        EXPECT_EQ(f->CurrentBatchFile.Caption.get(), run ? "None" : "Something");
        EXPECT_EQ(f->OpenBatchFileEdit.Text(), run ? "Other" : "NewBatch");
    }
    // The default description is checked once both resets have run.
    EXPECT_EQ(f->DescriptionEdit.Text(), "Batch Directory Synchronization");
}

// The list holds a line with no TAB between its two rows; it must be skipped with its file line
// number while the next row still fills grid row 2.
TEST_F(BatchListWindowTest, OpeningForRunningFillsTheRunGridAndMakesRowOneCurrent) {
    BatchRow r1 = FullRow(1, Dir("s1"), Dir("t1"));
    BatchRow r2 = FullRow(2, Dir("s2"), Dir("t2"));
    r2[bcDeleteUnmatched] = "-1";
    r2[bcWarnSeconds] = "15";
    const std::string path =
        WriteList("Run.SNC", "Nightly run\r\n" + Line(r1) + "\r\nbroken\r\n" + Line(r2) + "\r\n");
    // The recent-list box starts with only its empty entry, so the opened path must become item 0
    // and be selected.
    f->BatchFileLoadList.Items.Add("");
    dialogs.ExpectInput("BatchFileOpenDialog", path);
    f->OpenBatchForSync.Click();

    vcl::TStringGrid& g = f->BatchSyncGrid;
    EXPECT_EQ(g.Rows(1), r1);
    EXPECT_EQ(g.Rows(2), r2);
    EXPECT_EQ(g.Cells(bcSource, 3), "");
    EXPECT_EQ(g.RowCount(), 7);
    EXPECT_EQ(f->CurrentBatchFile.Caption.get(), "Nightly run");
    EXPECT_EQ(f->BatchFileLoadList.Items[0], path);
    EXPECT_EQ(f->BatchFileLoadList.ItemIndex(), 0);
    EXPECT_TRUE(f->EditBatch.Enabled.get());
    EXPECT_TRUE(f->RunBatchList.Checked());
    EXPECT_EQ(g.Row, 1);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s1"));
    EXPECT_EQ(f->DirectoryListBox2.Directory(), Dir("t1"));
    EXPECT_TRUE(MessageWith("Batch Line Skipped:"));
    EXPECT_TRUE(MessageWith(path + " (line 3: no cells)"));
    // The dialogs were off while loading and are back on.
    EXPECT_TRUE(f->DisplayMessages->Checked.get());
    // Loading made row 1 current and applied its options, so the delete box's tag and the app's
    // warning delay must agree afterwards.
    EXPECT_EQ(f->DeleteUnmatched.Tag, app->DeleteWarningDelay);
}

// An empty line in a list written by hand is passed over: it is no grid row, so the rows after it
// keep their numbers in the grid, run, and no message is made of it.
TEST_F(BatchListWindowTest, AnEmptyLineInAListIsNoRow) {
    BatchRow r1 = FullRow(1, Dir("s1"), Dir("t1"));
    BatchRow r2 = FullRow(2, Dir("s2"), Dir("t2"));
    // The file holds one empty CR LF line and one empty bare LF line between the two rows; calling
    // RunBatchFile with a path opens the list without the file dialog.
    const std::string path = WriteList("Gaps.SNC", "gaps\r\n" + Line(r1) + "\r\n\r\n\n" + Line(r2) + "\r\n");
    f->RunBatchFile(&f->OpenBatchForSync, path);
    vcl::TStringGrid& g = f->BatchSyncGrid;
    EXPECT_EQ(g.Rows(1), r1);
    EXPECT_EQ(g.Rows(2), r2);
    EXPECT_EQ(g.Cells(bcSource, 3), "");
    EXPECT_EQ(ReportForm1->MemoMessages.Items.Count(), 0);
}

// Row 2's password scrambles to a TAB and row 3 deletes with a warning delay, so opening for
// editing and saving pass through both the escape and the warning cells.
TEST_F(BatchListWindowTest, AListOpenedForEditingAndSavedIsTheSameFile) {
    BatchRow r1 = FullRow(1, Dir("s1"), Dir("t1"));
    BatchRow r2 = FullRow(2, Dir("s2"), Dir("t2"));
    r2[bcDateMode] = "1";
    r2[bcPassword] = ScrambleText(batchtest::PasswordScramblingTo('\t'));
    BatchRow r3 = FullRow(3, Dir("s2"), Dir("t1"));
    r3[bcDeleteUnmatched] = "-1";
    r3[bcWarnSeconds] = "20";
    const std::string original = FormatBatchList("Edited list", {r1, r2, r3});
    const std::string path = WriteList("Edit.SNC", original);

    f->RunBatchFile(&f->OpenBatchFile, path);
    EXPECT_EQ(f->OpenBatchFileEdit.Text(), "Edit.SNC");
    EXPECT_EQ(f->DescriptionEdit.Text(), "Edited list");
    EXPECT_FALSE(f->RunBatchList.Checked());  // opening for editing does not arm a run
    // The builder's row count is kept to show how much the save changes it.
    const int rows = f->BuildBatchGrid.RowCount();

    const std::string saved = Home() + "Saved.SNC";
    dialogs.ExpectInput("BatchFileSaveDialog", saved);
    f->SaveBatchFile.Click();
    EXPECT_EQ(f->BatchFileSaveDialog.FileName, saved);
    // The saved file must match the original byte for byte, and with a password row in the list it
    // must be owner-only.
    EXPECT_EQ(TempDir::ReadFile(saved), original);
    EXPECT_EQ(f->OpenBatchFileEdit.Text(), "Saved.SNC");
    EXPECT_EQ(f->BuildBatchGrid.RowCount(), rows + 1);
    EXPECT_EQ(ModeOf(saved), 0600u);
}

// With an empty name the save dialog proposes NewBatch.SNC in the home folder together with the
// list file filter.
TEST_F(BatchListWindowTest, SaveProposesTheNameWithItsExtensionAndReportsAFailure) {
    f->OpenBatchFileEdit.SetText("");
    dialogs.Expect("BatchFileSaveDialog", vcl::mrCancel);
    f->SaveBatchFile.Click();
    EXPECT_EQ(f->BatchFileSaveDialog.FileName, Home() + "NewBatch.SNC");
    EXPECT_EQ(f->BatchFileSaveDialog.Filter, "Fernhold Batch Files (*.SNC)|*.SNC");

    // The dialog answers are scripted in order; each Expect must be used by the click that
    // follows, and Done checks that none was left over.
    f->OpenBatchFileEdit.SetText("Mine.txt");
    // The dialog itself refuses a folder that does not exist and asks again.
    dialogs.ExpectInput("BatchFileSaveDialog", Home() + "nofolder/Mine.SNC");
    dialogs.Expect("The path does not exist.", vcl::mrOk);
    dialogs.Expect("BatchFileSaveDialog", vcl::mrCancel);
    f->SaveBatchFile.Click();
    EXPECT_FALSE(std::filesystem::exists(Home() + "nofolder"));
    // A name that is taken by a folder cannot be written over.
    std::filesystem::create_directory(Home() + "Mine.SNC");
    dialogs.ExpectInput("BatchFileSaveDialog", Home() + "Mine.SNC");
    dialogs.Expect("Mine.SNC already exists.", vcl::mrYes);
    dialogs.Expect("Output File Not Accessible:Mine.SNC", vcl::mrOk);
    f->SaveBatchFile.Click();
    EXPECT_EQ(f->OpenBatchFileEdit.Text(), "");
    EXPECT_TRUE(MessageWith("Output File Not Accessible:Mine.SNC"));
    EXPECT_TRUE(dialogs.Done());
}

// Reading a list that does not exist leaves the run grid as it was and adds no message to the
// report window.
TEST_F(BatchListWindowTest, AMissingListChangesNothingAndCancellingTheDialogToo) {
    f->BatchSyncGrid.SetCell(bcSource, 1, "/keep");
    f->RunBatchFile(&f->OpenBatchForSync, Home() + "none.SNC");
    EXPECT_EQ(f->BatchSyncGrid.Cells(bcSource, 1), "/keep");
    EXPECT_EQ(ReportForm1->MemoMessages.Items.Count(), 0);
    dialogs.Expect("BatchFileOpenDialog", vcl::mrCancel);
    f->OpenBatchForSync.Click();
    EXPECT_EQ(f->BatchSyncGrid.Cells(bcSource, 1), "/keep");
    EXPECT_TRUE(dialogs.Done());
}

// Selecting the first entry and clicking the recent-list box opens that list into the run grid and
// arms a run.
TEST_F(BatchListWindowTest, TheRecentListBoxOpensItsEntryAndDeleteDropsIt) {
    const std::string path = WriteList("Pick.SNC", "Picked\r\n" + Line(FullRow(1, Dir("s1"), Dir("t1"))) + "\r\n");
    f->BatchFileLoadList.Items.Add(path);
    f->BatchFileLoadList.Items.Add("");
    f->BatchFileLoadList.SetItemIndex(0);
    f->BatchFileLoadList.Click();
    EXPECT_EQ(f->BatchSyncGrid.Cells(bcSource, 1), Dir("s1"));
    EXPECT_EQ(f->CurrentBatchFile.Caption.get(), "Picked");
    EXPECT_TRUE(f->RunBatchList.Checked());

    // With this key code the key handler removes the selected entry, empties the run grid and
    // disables the run; only the empty entry is left.
    unsigned short key = 0x2E;
    f->BatchFileLoadListKeyDown(&f->BatchFileLoadList, key, 0);
    EXPECT_EQ(f->BatchFileLoadList.Items.ToVector(), std::vector<std::string>{""});
    EXPECT_EQ(f->BatchSyncGrid.Cells(bcSource, 1), "");
    EXPECT_EQ(f->CurrentBatchFile.Caption.get(), "None");
    EXPECT_FALSE(f->RunBatchList.Checked());
    EXPECT_FALSE(f->RunBatchList.Enabled.get());

    // The Edit button follows the box text: enabled while it is non-empty, disabled when it is
    // empty.
    f->BatchFileLoadList.SetText("x");
    EXPECT_TRUE(f->EditBatch.Enabled.get());
    f->BatchFileLoadList.SetText("");
    EXPECT_FALSE(f->EditBatch.Enabled.get());
}

TEST_F(BatchListWindowTest, AFileListClickUnchecksRunBatchList) {
    f->BatchSyncGrid.SetCell(bcSource, 1, Dir("s1"));
    f->BatchSyncGrid.SetCell(bcTarget, 1, Dir("t1"));
    // The quiet flag is raised only around the check so the box is checked without its warning, as
    // in the batch item tests' setup.
    f->SetQuietFlag(1);
    f->RunBatchList.SetChecked(true);
    f->SetQuietFlag(0);
    f->TargetFileList.Click();
    EXPECT_FALSE(f->RunBatchList.Checked());
}

// Edit moves the opened run list into the builder and empties the run page; Clear afterwards must
// empty only the run grid.
TEST_F(BatchListWindowTest, EditMovesTheRunListToTheBuilderAndClearEmptiesTheRunGrid) {
    const std::string path =
        WriteList("Both.SNC", "Both\r\n" + Line(FullRow(1, Dir("s1"), Dir("t1"))) + "\r\n" +
                                  Line(FullRow(2, Dir("s2"), Dir("t2"))) + "\r\n");
    f->BatchFileLoadList.Items.Add("");
    f->RunBatchFile(&f->OpenBatchForSync, path);
    ASSERT_TRUE(f->EditBatch.Enabled.get());
    f->EditBatch.Click();
    EXPECT_EQ(f->BuildBatchGrid.Cells(bcSource, 2), Dir("s2"));
    // The builder's name edit shows only the file name, not the full path.
    EXPECT_EQ(f->OpenBatchFileEdit.Text(), "Both.SNC");
    EXPECT_EQ(f->DescriptionEdit.Text(), "Both");
    EXPECT_EQ(f->BatchSyncGrid.Cells(bcSource, 1), "");
    EXPECT_EQ(f->CurrentBatchFile.Caption.get(), "None");
    EXPECT_FALSE(f->RunBatchList.Checked());
    EXPECT_FALSE(f->EditBatch.Enabled.get());

    f->RunBatchFile(&f->OpenBatchForSync, path);
    ASSERT_EQ(f->BatchSyncGrid.Cells(bcSource, 1), Dir("s1"));
    f->ClearCurrentBatch.Click();
    EXPECT_EQ(f->BatchSyncGrid.Cells(bcSource, 1), "");
    EXPECT_EQ(f->CurrentBatchFile.Caption.get(), "None");
    EXPECT_FALSE(f->RunBatchList.Checked());
    EXPECT_FALSE(f->RunBatchList.Enabled.get());
    // Clearing the run page leaves the builder's list untouched.
    EXPECT_EQ(f->BuildBatchGrid.Cells(bcSource, 2), Dir("s2"));  // the builder keeps its list
}

// A line that carries options but fewer than the 34 cells of a full row is incomplete; one of
// the folder pair alone (nothing from column 4 on) is a complete short row.
TEST(BatchListFormat, ALineWithOptionsButFewerCellsIsIncomplete) {
    // Returns the line up to and including its n-th TAB, so the result holds exactly n complete
    // cells.
    const std::string full = Line(FullRow(1, "/s", "/t"));
    auto firstCells = [&](int cells) {
        std::string::size_type pos = 0;
        for (int c = 0; c < cells; ++c) pos = full.find('\t', pos) + 1;
        return full.substr(0, pos);
    };
    struct Case {
        const char* what;
        std::string line;
        bool incomplete;
    } cases[] = {
        {"a full row", full, false},
        {"a full row with text after its last cell", full + "extra", false},
        {"the folder pair alone", firstCells(4), false},
        {"the folder pair and empty cells", firstCells(4) + "\t\t\t", false},
        {"the pair, its target without a TAB", firstCells(3) + "/t", false},
        {"cut after column 4", firstCells(5), true},
        {"cut after column 27", firstCells(28), true},
        {"cut in a cell", firstCells(28) + "-", true},
        {"one TAB missing", firstCells(33) + "2", true},
        {"the pair and a cell cut short", firstCells(4) + "160", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchRow row;
        // The flag starts as the opposite of the expected answer, so the check proves that
        // ParseBatchLine writes it; the empty return means no line here is rejected.
        bool incomplete = !c.incomplete;
        EXPECT_EQ(ParseBatchLine(c.line, row, &incomplete), "");
        EXPECT_EQ(incomplete, c.incomplete);
    }
    const BatchListContent content =
        ParseBatchList("d\r\n" + full + "\r\n" + firstCells(28) + "\r\n" + firstCells(4) + "\r\n" + firstCells(5) + "\r\n");
    EXPECT_EQ(content.IncompleteRows, (std::vector<int>{2, 4}));
}

// Loading names the incomplete rows and the folder names with a blank at an end (in quotes);
// applying an incomplete row turns its deletion off, also when its deletion cells say on.
TEST_F(BatchListWindowTest, AnIncompleteRowIsNamedAndRunsWithoutDeletion) {
    // Row 1's target ends in a blank; row 2 is the same row with a clean target, and cutting its
    // last three bytes makes it incomplete.
    BatchRow r1 = FullRow(1, Dir("s1"), Dir("t1") + " ");
    r1[bcDeleteUnmatched] = "-1";
    BatchRow r2 = r1;
    r2[bcTarget] = Dir("t2");
    std::string cut = Line(r2);
    cut.resize(cut.size() - 3);  // the last cells lost
    const std::string path = WriteList("Cut.SNC", "cut\r\n" + Line(r1) + "\r\n" + cut + "\r\n");
    f->RunBatchFile(&f->OpenBatchForSync, path);
    EXPECT_TRUE(MessageWith("Batch Row Incomplete:     row 2 (fewer than 34 cells"));
    EXPECT_FALSE(MessageWith("Batch Row Incomplete:     row 1"));
    EXPECT_TRUE(MessageWith("Batch Folder Name Blank:  row 1 target \"" + Dir("t1") + " \""));
    // Two messages are expected: the incomplete row 2 and the blank name in row 1; row 2's target
    // has no blank, so it adds none.
    EXPECT_EQ(app->BatchLoadMessages.size(), 2u);
    ApplyBatchRow(f->BatchSyncGrid, 1);
    EXPECT_TRUE(f->DeleteUnmatched.Checked());
    // Row 2's cells ask for deletion, but an incomplete row runs with deletion off in both the box
    // and the flag.
    ApplyBatchRow(f->BatchSyncGrid, 2);
    EXPECT_FALSE(f->DeleteUnmatched.Checked());
    EXPECT_FALSE(app->DeleteUnmatchedFlag);
    // A list without such rows forgets them.
    f->RunBatchFile(&f->OpenBatchForSync, WriteList("Whole.SNC", "whole\r\n" + Line(r2) + "\r\n" + Line(r2) + "\r\n"));
    ApplyBatchRow(f->BatchSyncGrid, 2);
    EXPECT_TRUE(f->DeleteUnmatched.Checked());
}

// A first row without a folder pair does not make the list empty: the first row that holds a
// pair is made current, and Run Batch List stays on.
TEST_F(BatchListWindowTest, AFirstRowWithoutAPairLeavesTheListRunnable) {
    BatchRow r1 = FullRow(1, "", Dir("t1"));
    BatchRow r2 = FullRow(2, Dir("s2"), Dir("t2"));
    f->RunBatchFile(&f->OpenBatchForSync, WriteList("Gap.SNC", "gap\r\n" + Line(r1) + "\r\n" + Line(r2) + "\r\n"));
    // FirstPairRow gives the first grid row that holds both folders, here 2, and 0 when no row
    // does.
    EXPECT_EQ(FirstPairRow(f->BatchSyncGrid), 2);
    EXPECT_EQ(f->InitiateBatchItem(&f->OpenBatchForSync, 1), -1);
    EXPECT_TRUE(f->RunBatchList.Checked());
    EXPECT_EQ(f->InitiateBatchItem(&f->OpenBatchForSync, 2), 0);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), Dir("s2"));
    // A list with no pair at all is empty.
    f->RunBatchFile(&f->OpenBatchForSync, WriteList("None.SNC", "none\r\n" + Line(r1) + "\r\n"));
    EXPECT_EQ(FirstPairRow(f->BatchSyncGrid), 0);
    EXPECT_EQ(f->InitiateBatchItem(&f->OpenBatchForSync, 1), -1);
    EXPECT_FALSE(f->RunBatchList.Checked());
}
