/*
 * Checks, on the fixture's application, that the main and report windows come up with their
 * initial captions, tags and grid sizes. It also checks that the quiet flag reaches the
 * application's atomic copy, and that a dialog is made only when first asked for and then reused.
 */
#include "support/app_fixture.h"

TEST_F(AppTest, MakesTheWindowsWithTheirDefaults) {
    ASSERT_EQ(MainSyncForm, app->MainForm.get());
    ASSERT_EQ(ReportForm1, app->ReportForm.get());
    EXPECT_EQ(MainSyncForm->StatusPanel.Caption.get(), "Waiting");
    EXPECT_EQ(MainSyncForm->DeleteUnmatched.Tag, 10);
    EXPECT_EQ(MainSyncForm->MonitorSourceDriveCheck.Tag, -1);
    EXPECT_FALSE(MainSyncForm->StopButton.Enabled);
    EXPECT_EQ(ReportForm1->Caption.get(), "Fernhold - Expanded Reporting Screen");
    EXPECT_EQ(ReportForm1->TabbedNotebook1.Pages.Count(), 6);
    EXPECT_EQ(MainSyncForm->TargetDeltaGrid.ColCount(), 10);
    EXPECT_EQ(MainSyncForm->BatchSyncGrid.ColCount(), 34);
}

TEST_F(AppTest, QuietFlagIsMirroredForTheWatchThreads) {
    MainSyncForm->SetQuietFlag(1);
    EXPECT_EQ(MainSyncForm->SourceFileList.Tag, 1);
    EXPECT_EQ(app->QuietFlag.load(), 1);
}

TEST_F(AppTest, DialogsAreMadeOnFirstUseAndKept) {
    // No delete-timer form exists until FileDelTimer() is first called, and the second call must
    // return that same object.
    EXPECT_EQ(app->FileDelTimerForm, nullptr);
    TFileDelTimer* d = app->FileDelTimer();
    EXPECT_EQ(app->FileDelTimer(), d);
}

// Both batch grids come up reset by the main window's creation: titles, six numbered rows,
// the builder's default name.
TEST_F(AppTest, TheBatchGridsStartWithTitlesAndNumberedRows) {
    // FormCreate is run directly and the checks follow it; seven rows are the title row plus the
    // six numbered ones.
    MainSyncForm->FormCreate(MainSyncForm);
    for (vcl::TStringGrid* g : {&MainSyncForm->BuildBatchGrid, &MainSyncForm->BatchSyncGrid}) {
        SCOPED_TRACE(g->Name);
        EXPECT_EQ(g->RowCount(), 7);
        EXPECT_EQ(g->Cells(1, 0), "Source Folder");
        EXPECT_EQ(g->Cells(3, 0), "Target Folder");
        for (int r = 1; r <= 6; ++r) EXPECT_EQ(g->Cells(0, r), std::to_string(r));
        EXPECT_EQ(g->Row, 1);
    }
    EXPECT_EQ(MainSyncForm->OpenBatchFileEdit.Text(), "NewBatch");
    EXPECT_EQ(MainSyncForm->CurrentBatchFile.Caption.get(), "None");
    EXPECT_FALSE(MainSyncForm->RunBatchList.Enabled);
}
