// The batch builder: rows added from the folder lists with the window's options, a row chosen
// applies its options, edits mark the row changed and a prompt guards them, rows deleted by
// button and by key, the cell-edit mode's double clicks, dragged rows, and a list built,
// saved, reopened and run entirely through the window's commands.
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "reports/report_commands.h"
#include "settings/batch_items.h"
#include "settings/batch_lists.h"
#include "settings/passwords.h"
#include "ui/app.h"
#include "ui/menus.h"

using namespace vcl;

namespace {

const char kUnsaved[] = "Changes have not been saved for current row.\n\nDo you want to save them now?";

class BatchBuilderTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        for (const char* d : {"s1", "t1", "s2", "t2", "s3", "t3"}) std::filesystem::create_directories(root + d);
        f->AddFilesOption.SetChecked(true);
        f->UpdateFilesOption.SetChecked(true);
        f->NewBatchFile.Click();
    }
    std::string D(const char* d) const { return root + d; }
    TStringGrid& G() { return f->BuildBatchGrid; }
    bool Changed() const { return f->UpdateBatchItem.Enabled.get(); }
    // A row added from the folder lists with the window's options.
    void AddRow(const char* source, const char* target) {
        ShowPair(D(source), D(target));
        f->AddBatchItem.Click();
    }
    void KeyUp(unsigned short key) { f->BuildBatchGridKeyUp(&G(), key, 0); }
};

}  // namespace

TEST_F(BatchBuilderTest, AddFillsARowFromTheFolderListsAndTheWindowsOptions) {
    AddRow("s1", "t1");
    EXPECT_EQ(G().Row, 1);
    EXPECT_EQ(G().Cells(bcRowNumber, 1), "1");
    EXPECT_EQ(G().Cells(bcSource, 1), D("s1"));
    EXPECT_EQ(G().Cells(bcDirection, 1), ">");
    EXPECT_EQ(G().Cells(bcTarget, 1), D("t1"));
    EXPECT_EQ(G().Cells(bcUpdateFiles, 1), "-1");
    EXPECT_EQ(G().Cells(bcFormatMarker, 1), "2");
    EXPECT_FALSE(Changed());
    EXPECT_TRUE(f->DeleteBatchItem.Enabled.get());

    // An option changed by hand marks the complete row changed; Update writes it.
    f->UpdateFilesOption.Click();
    EXPECT_TRUE(Changed());
    f->UpdateBatchItem.Click();
    EXPECT_EQ(G().Cells(bcUpdateFiles, 1), "0");
    EXPECT_FALSE(Changed());

    // Add while a complete row is current puts that row's options back first: the new row
    // takes them, not the edit that was never saved.
    f->UpdateFilesOption.Click();
    EXPECT_TRUE(Changed());
    AddRow("s2", "t2");
    EXPECT_EQ(G().Row, 2);
    EXPECT_EQ(G().Cells(bcSource, 2), D("s2"));
    EXPECT_EQ(G().Cells(bcUpdateFiles, 2), "0");
    EXPECT_FALSE(f->UpdateFilesOption.Checked());
}

TEST_F(BatchBuilderTest, AddPicksTheRowAfterTheLastFilledOneAndGrowsTheGrid) {
    AddRow("s1", "t1");
    AddRow("s2", "t2");
    G().SetCell(bcSource, 4, D("s3"));  // a row further down, with a gap before it
    G().SetCell(bcTarget, 4, D("t3"));
    G().Row = 1;
    AddRow("s3", "t3");
    EXPECT_EQ(G().Row, 5);
    EXPECT_TRUE(G().Cells(bcSource, 3).empty());

    // The grid's last row current: the grid grows by one row.
    const int rows = G().RowCount();
    G().Row = rows - 1;
    AddRow("s1", "t3");
    EXPECT_EQ(G().RowCount(), rows + 1);
    EXPECT_EQ(G().Cells(bcSource, rows - 1), D("s1"));
}

TEST_F(BatchBuilderTest, APromptGuardsTheUnsavedEditsOfARow) {
    AddRow("s1", "t1");
    AddRow("s2", "t2");
    for (int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer);
        G().SelectCell(1, 1);
        EXPECT_FALSE(Changed());
        f->BuildBatchGridMouseUp(&G(), kRightButton, 0, 0, 0);  // cell-edit mode
        const bool was = f->AddFilesOption.Checked();
        f->AddFilesOption.Click();
        ASSERT_TRUE(Changed());
        dialogs.Expect(kUnsaved, answer);
        EXPECT_TRUE(G().SelectCell(1, 2));  // the move is never refused
        EXPECT_EQ(G().Cells(bcAddFiles, 1), answer == mrYes ? (was ? "0" : "-1") : (was ? "-1" : "0"));
        EXPECT_FALSE(Changed());
        EXPECT_TRUE(G().HasOption(TStringGrid::goRowSelect));
        // Row 2 was applied: the window shows its options.
        EXPECT_EQ(f->AddFilesOption.Checked(), G().Cells(bcAddFiles, 2) == "-1");
    }
}

TEST_F(BatchBuilderTest, OptionsSetByTheProgramDoNotMarkTheRowChanged) {
    AddRow("s1", "t1");
    AddRow("s2", "t2");
    G().SelectCell(1, 1);
    // A run-grid row applied, and a settings load, change the window's options.
    BatchRow other = G().Rows(1);
    other[bcAddFiles] = "0";
    other[bcUpdateFiles] = "0";
    f->BatchSyncGrid.SetRow(1, other);
    ApplyBatchRow(f->BatchSyncGrid, 1);
    EXPECT_FALSE(f->AddFilesOption.Checked());
    f->SetQuietFlag(1);
    f->CreateSubFolder.Click();
    f->SetQuietFlag(0);
    EXPECT_FALSE(Changed());
    // The run page's Clear command loads the default settings without the quiet flag.
    f->ClearCurrentBatch.Click();
    EXPECT_FALSE(Changed());
    G().SelectCell(1, 2);  // no prompt: nobody edited row 1
    EXPECT_EQ(G().Cells(bcAddFiles, 1), "-1");
    // Half a row (a source only) is no row to mark.
    G().SetCell(bcSource, 3, D("s3"));
    G().SelectCell(1, 3);
    f->UpdateBatchItem.Enabled = false;
    f->AddFilesOption.Click();
    EXPECT_FALSE(Changed());
}

TEST_F(BatchBuilderTest, TheDeleteKeyRemovesARowAfterAskingAndKeepsTheOthers) {
    AddRow("s1", "t1");
    AddRow("s2", "t2");
    f->UpdateFilesOption.Click();
    f->UpdateBatchItem.Click();
    AddRow("s3", "t3");
    f->UpdateFilesOption.Click();
    f->UpdateBatchItem.Click();
    // Fill the grid to its last row so that the shift reaches it.
    while (G().Cells(bcSource, G().RowCount() - 1).empty()) AddRow("s1", "t1");
    const int rows = G().RowCount();
    const BatchRow third = G().Rows(3);
    G().SelectCell(1, 2);
    ASSERT_FALSE(f->UpdateFilesOption.Checked());

    dialogs.Expect("Are you sure you want to delete Row: 2?", mrNo);
    KeyUp(kKeyDelete);
    EXPECT_EQ(G().Cells(bcSource, 2), D("s2"));

    dialogs.Expect("Are you sure you want to delete Row: 2?", mrYes);
    KeyUp(kKeyDelete);
    EXPECT_EQ(G().RowCount(), rows);
    EXPECT_EQ(G().Row, 2);
    EXPECT_TRUE(G().Cells(bcSource, rows - 1).empty());
    for (int c = 1; c < kBatchColumns; ++c) EXPECT_EQ(G().Cells(c, 2), third[c]) << c;
    EXPECT_EQ(G().Cells(bcRowNumber, 2), "2");
    // The row that moved up is what the window shows now; another key release in row-select
    // mode writes nothing into it.
    EXPECT_TRUE(f->UpdateFilesOption.Checked());
    KeyUp('A');
    KeyUp(kKeyDown);
    for (int c = 1; c < kBatchColumns; ++c) EXPECT_EQ(G().Cells(c, 2), third[c]) << c;
}

TEST_F(BatchBuilderTest, TheDeleteButtonShrinksALongGrid) {
    for (int i = 0; i < 8; ++i) AddRow(i % 2 ? "s1" : "s2", "t1");
    const int rows = G().RowCount();
    ASSERT_GT(rows, 7);
    G().SelectCell(1, 3);
    f->DeleteBatchItem.Click();
    EXPECT_EQ(G().RowCount(), rows - 1);
    EXPECT_EQ(G().Row, 2);
    EXPECT_FALSE(f->DeleteBatchItem.Enabled.get());
    EXPECT_FALSE(Changed());
}

TEST_F(BatchBuilderTest, CellEditModeDoubleClicksAndDraggedRows) {
    AddRow("s1", "t1");
    AddRow("s2", "t2");
    G().SelectCell(2, 1);
    f->BuildBatchGrid.OnDblClick(&G());  // row-select mode: nothing happens
    EXPECT_EQ(G().Cells(bcDirection, 1), ">");

    f->BuildBatchGridMouseUp(&G(), kRightButton, 0, 0, 0);
    EXPECT_TRUE(G().HasOption(TStringGrid::goEditing));
    f->BuildBatchGrid.OnDblClick(&G());
    EXPECT_EQ(G().Cells(bcDirection, 1), "<");
    EXPECT_FALSE(Changed());
    EXPECT_EQ(G().Cells(bcSource, 0), "Source Folder");

    G().Col = bcTarget;
    dialogs.ExpectInput("Target Folder Change", D("t3"));
    f->BuildBatchGrid.OnDblClick(&G());
    EXPECT_EQ(G().Cells(bcTarget, 1), D("t3"));
    EXPECT_TRUE(Changed());
    f->UpdateBatchItem.Click();

    // Typing into a cell keeps the row's options equal to the window; moving does not write.
    G().SetCell(bcMaxSize, 1, "stale");
    KeyUp(kKeyLeft);
    EXPECT_EQ(G().Cells(bcMaxSize, 1), "stale");
    KeyUp('X');
    EXPECT_EQ(G().Cells(bcMaxSize, 1), f->MaxFileSize.Text());

    f->BuildBatchGridExit(&G());
    EXPECT_TRUE(G().HasOption(TStringGrid::goRowSelect));

    G().MoveRow(2, 1);
    EXPECT_EQ(G().Cells(bcSource, 1), D("s2"));
    for (int r = 1; r < G().RowCount(); ++r) EXPECT_EQ(G().Cells(bcRowNumber, r), std::to_string(r));
    EXPECT_TRUE(Changed());
}

TEST_F(BatchBuilderTest, UpdateWritesTheWindowsOptionsIntoTheirCells) {
    AddRow("s1", "t1");
    G().SetCell(bcWarnSeconds, 1, "7");  // kept while Delete Unmatched is off
    app->CheckHiddenFlag = true;
    f->UseDatesNoDays.SetChecked(true);
    f->PastDaysCount.SetText("4");
    f->LogFileName.SetText("sync.txt");
    f->PassWordName.SetText("pw");
    f->UpdateBatchItem.Click();
    EXPECT_TRUE(f->CheckHidden.Checked());
    EXPECT_EQ(G().Cells(bcAttrMask, 1), std::to_string((app->CheckArchiveFlag ? 32 : 0) + (app->CheckReadOnlyFlag ? 1 : 0) +
                                                       (app->CheckSystemFlag ? 4 : 0) + 2 + (app->CheckNormalFlag ? 128 : 0)));
    EXPECT_EQ(G().Cells(bcDateMode, 1), "2");
    EXPECT_EQ(G().Cells(bcPastDays, 1), "4");
    EXPECT_EQ(G().Cells(bcLogName, 1), "sync.Log");
    EXPECT_EQ(G().Cells(bcPassword, 1), ScrambleText("pw"));
    EXPECT_EQ(G().Cells(bcWarnSeconds, 1), "7");
    EXPECT_EQ(G().Cells(bcDeleteUnmatched, 1), "0");
    EXPECT_FALSE(Changed());  // also after the attribute boxes were set on the way

    DeleteUnmatched(25);  // set by the program: Update is not enabled, so it is run directly
    f->UpdateBatchItemClick(&f->UpdateBatchItem);
    EXPECT_EQ(G().Cells(bcDeleteUnmatched, 1), "-1");
    EXPECT_EQ(G().Cells(bcWarnSeconds, 1), "25");
    EXPECT_EQ(app->DeleteWarningDelay, 25);
}

TEST_F(BatchBuilderTest, AListBuiltInTheWindowIsSavedReopenedAndRun) {
    Put(D("s1") + "/one.txt", "1");
    Put(D("s2") + "/two.txt", "2");
    Put(D("t2") + "/old.txt", "o");
    AddRow("s1", "t1");
    AddRow("s2", "t2");
    f->UpdateFilesOption.Click();  // row 2 adds only
    f->UpdateBatchItem.Click();
    const std::vector<BatchRow> built = GridBatchRows(G());

    const std::string list = Home() + "Mine.SNC";
    f->OpenBatchFileEdit.SetText("Mine");
    dialogs.ExpectInput("BatchFileSaveDialog", list);
    f->SaveBatchFile.Click();
    ASSERT_TRUE(Exists(list));

    // Saving again over it asks first; No leaves the file as it was.
    const std::string saved = Read(list);
    f->DescriptionEdit.SetText("Changed");
    dialogs.ExpectInput("BatchFileSaveDialog", list);
    dialogs.Expect("Mine.SNC already exists.\nDo you want to replace it?", mrNo);
    dialogs.Expect("BatchFileSaveDialog", mrCancel);
    f->SaveBatchFile.Click();
    EXPECT_EQ(Read(list), saved);

    // Reopened for editing: the same rows.
    f->NewBatchFile.Click();
    dialogs.ExpectInput("BatchFileOpenDialog", list);
    f->OpenBatchFile.Click();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < kBatchColumns; ++c)
            if (c != bcWarnSeconds) {
                EXPECT_EQ(G().Cells(c, r + 1), built[r][c]) << "row " << r + 1 << " col " << c;
            }

    // Opened for running and run.
    dialogs.ExpectInput("BatchFileOpenDialog", list);
    f->OpenBatchForSync.Click();
    ASSERT_TRUE(f->RunBatchList.Checked());
    Sync();
    EXPECT_EQ(Tree(D("t1")), std::vector<std::string>{"one.txt"});
    EXPECT_EQ(Tree(D("t2")), (std::vector<std::string>{"old.txt", "two.txt"}));
}
