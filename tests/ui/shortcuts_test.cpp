// Keys and mouse buttons released on the main window's controls reach their handlers: the
// report shortcuts, the compression direction, the filter controls' Enter and Delete, the
// recent batch lists' Delete, the build grid's keys and modes, and the windows' menu keys.
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "reports/report_window.h"
#include "settings/batch_lists.h"
#include "ui/app.h"
#include "ui/menus.h"

using namespace vcl;

namespace {

class ShortcutsTest : public RunFixture {};

}  // namespace

TEST_F(ShortcutsTest, ReportShortcutsOnTheCountersTheStatusAndTheLogBox) {
    f->UseReportForm.SetChecked(true);
    f->TotFilesAdded.Caption = "3";
    f->TotFilesAdded.MouseUp(mbLeft);
    EXPECT_FALSE(ReportForm1->Visible.get());
    f->TotFilesAdded.MouseUp(mbRight);
    EXPECT_TRUE(ReportForm1->Visible.get());
    EXPECT_EQ(ReportForm1->TabbedNotebook1.PageIndex(), rlAdded);

    f->TotFilesUpdated.Caption = "2";
    f->TotFilesUpdated.MouseUp(mbRight);
    EXPECT_EQ(ReportForm1->TabbedNotebook1.PageIndex(), rlUpdated);
    f->StatusPanel.Caption = "Done: There are messages!";
    f->StatusPanel.MouseUp(mbRight);
    EXPECT_EQ(ReportForm1->TabbedNotebook1.PageIndex(), rlMessages);

    ReportForm1->Hide();
    f->UseLogFileCheck.KeyUp('V', ssShift);
    EXPECT_TRUE(ReportForm1->Visible.get());
    // Ctrl+S in the report window: "Focus on FH" brings the main window back.
    f->Hide();
    ReportForm1->KeyUp('S', ssCtrl);
    EXPECT_TRUE(f->Visible.get());
}

TEST_F(ShortcutsTest, TheRightButtonOnUseCompressionSwitchesTheDirection) {
    f->UseCompression.SetChecked(true);
    f->CompressExpand.SetItemIndex(0);
    f->SyncOptUseCompression.MouseUp(mbRight);
    EXPECT_EQ(f->CompressExpand.ItemIndex(), 1);
    f->SyncOptUseCompression.MouseUp(mbLeft);
    EXPECT_EQ(f->CompressExpand.ItemIndex(), 1);
}

TEST_F(ShortcutsTest, EnterInAFilterControlListsTheFoldersAgain) {
    Put(S + "/a.txt", "a");
    Put(S + "/b.doc", "b");
    ShowPair(S, T);
    f->IncludeString.SetText("*.doc");
    EXPECT_EQ(f->SourceFileList.Items.Count(), 2);  // typing alone lists nothing again
    f->IncludeString.KeyDown(kKeyEnter);  // a press, then its release
    f->IncludeString.KeyUp(kKeyEnter);
    EXPECT_EQ(f->SourceFileList.Items.ToVector(), std::vector<std::string>{"b.doc"});
    EXPECT_GE(f->IncludeString.Items.IndexOf("*.doc"), 0);  // and the mask joined the list
    f->IncludeString.SetText("*.*");
    f->CheckHidden.KeyUp(kKeyEnter);
    EXPECT_EQ(f->SourceFileList.Items.Count(), 2);
    // A compressed-file extension confirmed with Enter lists again too.
    f->IncludeString.SetText("*.txt");
    f->CompressedFileExt.KeyUp(kKeyEnter);
    EXPECT_EQ(f->SourceFileList.Items.ToVector(), std::vector<std::string>{"a.txt"});
}

TEST_F(ShortcutsTest, DeleteInTheRecentBatchListsRemovesTheEntry) {
    f->BatchFileLoadList.Items.Clear();
    for (const char* e : {"/lists/a.SNC", "/lists/b.SNC", ""}) f->BatchFileLoadList.Items.Add(e);
    f->BatchFileLoadList.SetItemIndex(1);
    f->BatchFileLoadList.KeyUp(kKeyDelete);
    EXPECT_EQ(f->BatchFileLoadList.Items.ToVector(), (std::vector<std::string>{"/lists/a.SNC", ""}));
}

TEST_F(ShortcutsTest, TheBuildGridsKeysAndModes) {
    f->NewBatchFile.Click();
    f->DirectoryListBox1.SetDirectory(S);
    f->DirectoryListBox2.SetDirectory(T);
    f->AddBatchItem.Click();
    f->BuildBatchGrid.MouseUp(mbRight);
    EXPECT_TRUE(f->BuildBatchGrid.HasOption(TStringGrid::goEditing));
    f->BuildBatchGrid.KeyUp(kKeyDelete);  // in a cell being edited Delete is a key like any other
    EXPECT_EQ(f->BuildBatchGrid.Cells(bcSource, 1), S);
    f->BuildBatchGrid.DoExit();
    EXPECT_TRUE(f->BuildBatchGrid.HasOption(TStringGrid::goRowSelect));
    dialogs.Expect("Are you sure you want to delete Row: 1?", mrYes);
    f->BuildBatchGrid.KeyUp(kKeyDelete);
    EXPECT_TRUE(f->BuildBatchGrid.Cells(bcSource, 1).empty());
}

TEST_F(ShortcutsTest, TheMainWindowsMenuKeys) {
    f->ShowOptionsButtonClick(f);
    f->KeyUp('E', ssCtrl);
    EXPECT_TRUE(f->ExpandOptions1->Checked.get());
    f->KeyUp('R', ssCtrl);
    EXPECT_TRUE(ReportForm1->Visible.get());
}
