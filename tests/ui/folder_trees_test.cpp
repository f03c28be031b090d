// The Folder Selection page: drive boxes and their share entries, the pane menus' captions and
// the popup side, file details, Swap Source and Target, recent folder pairs, key routing.
#include <filesystem>
#include <string>

#include "engine/archives.h"
#include "platform/zip/xceed_zip.h"
#include "ui/panes_fixture.h"

using namespace vcl;

namespace {

using FolderTrees = PanesTest;

// AddNetworkShareEntry returns -1 for a path that is not on a share. For a share path it cuts the
// entry down to server and share, adds it with the network glyph to both drive boxes, and returns
// its index. A later path on the same share, even in another letter case, returns that index and
// adds nothing.
TEST_F(FolderTrees, AShareEntryEntersBothBoxesOnceWithTheGlyphAndIsSelected) {
    // Both boxes must start with this same count, since the last checks expect each to hold
    // exactly one more entry.
    const int before = f->SourceDriveBox.Items.Count();
    EXPECT_EQ(AddNetworkShareEntry(src.path() + "x", &f->SourceDriveBox), -1);  // a local path
    // The deeper folders "/a/b" are dropped, so the entry reads "//server/share".
    const int i = AddNetworkShareEntry("//server/share/a/b", &f->TargetDriveBox);
    ASSERT_GE(i, 0);
    EXPECT_EQ(f->TargetDriveBox.Items[i], "//server/share");
    EXPECT_EQ(f->TargetDriveBox.Items.Objects(i), panes::NetworkGlyph());
    EXPECT_EQ(f->SourceDriveBox.Items.Count(), before + 1);
    // The source box gets the entry too, appended at index before, even though only the target box
    // was passed.
    EXPECT_EQ(f->SourceDriveBox.Items.Objects(before), panes::NetworkGlyph());
    // The same share again, in another case, adds nothing.
    EXPECT_EQ(AddNetworkShareEntry("//SERVER/Share/c", &f->SourceDriveBox), before);
    EXPECT_EQ(f->SourceDriveBox.Items.Count(), before + 1);
    EXPECT_EQ(f->TargetDriveBox.Items.Count(), before + 1);

    // A folder on the share shows the share's entry, never the drive that holds the path.
    panes::ShowDriveOf(*f, f->SourceDriveBox, "//server/share/a/b");
    // The folder "//server/share/a/b" lies on the share added above, so the box shows that entry
    // at index before.
    EXPECT_EQ(f->SourceDriveBox.Drive(), "//server/share");
    EXPECT_EQ(f->SourceDriveBox.ItemIndex, before);

    // A rebuild of the drive list keeps the share and the entry shown.
    ShowTarget(tgt.path());
    // The drive shown before the rebuild is kept here, so the selection after the refresh can be
    // compared with it.
    const std::string shown = f->TargetDriveBox.Drive();
    // The target box is named as the drive popup's component before Refresh Drive List is clicked,
    // so the rebuild acts on that box.
    f->DrivePopupMenu1.PopupComponent = &f->TargetDriveBox;
    f->RefreshDriveList1->Click();
    EXPECT_GE(f->TargetDriveBox.Items.IndexOfExact("//server/share"), 0);
    ASSERT_GE(f->TargetDriveBox.ItemIndex, 0);
    EXPECT_EQ(f->TargetDriveBox.Items[f->TargetDriveBox.ItemIndex], shown);
}

TEST_F(FolderTrees, ADriveChosenInTheBoxMovesItsTreeToThatDrive) {
    ShowSource(src.path());
    const std::string root = DriveRootOf(src.path());
    ASSERT_GE(f->SourceDriveBox.Items.IndexOfExact(root), 0) << "the drive list holds the mounted volumes";
    // Emptying the box first makes the next SetDrive a real change, even if the box already showed
    // root.
    f->SourceDriveBox.SetDrive("");
    f->SourceDriveBox.SetDrive(root);
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox1.Directory()), root);
    // A share that cannot be entered leaves the tree where it is.
    ShowSource(src.path());
    // An unreachable share name, so entering it fails.
    f->SourceDriveBox.SetDrive("//nowhere-host/none");
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox1.Directory()), src.path());
    EXPECT_EQ(f->SourceDriveBox.Drive(), root);  // and the box shows the tree's drive again
}

// The file popup's Tag holds the side the mouse last crossed: 1 for the source, 2 for the target.
TEST_F(FolderTrees, MouseMovesSetThePopupSideAndPanelsSplitAtTheTargetTree) {
    EXPECT_EQ(f->FilePopUpMenu1.Tag, 0);
    f->TargetFileList.MouseMove(0, 5, 5);
    EXPECT_EQ(f->FilePopUpMenu1.Tag, 2);
    EXPECT_FALSE(f->DeleteFile1->Enabled.get());  // no current item there
    f->DirectoryListBox1.MouseMove(0, 1, 1);
    EXPECT_EQ(f->FilePopUpMenu1.Tag, 1);
    // Moving the target tree to x 400 sets where the panels split. The status panel at x 450 lies
    // right of it and gives 2; the notebook at x 120 lies left of it and gives 1.
    f->DirectoryListBox2.Left = 400;
    f->StatusPanel.MouseMove(0, 450, 3);
    EXPECT_EQ(f->FilePopUpMenu1.Tag, 2);
    f->Notebook1.MouseMove(0, 120, 3);
    EXPECT_EQ(f->FilePopUpMenu1.Tag, 1);

    // The cursor over panels and buttons during an operation.
    app->BusyCount = 1;
    // While BusyCount is nonzero, buttons show the arrow and panels the hourglass. At zero both go
    // back to the default cursor.
    f->CloseButton.MouseMove(0, 1, 1);
    EXPECT_EQ(Screen->Cursor.get(), crArrow);
    f->StatusPanel.MouseMove(0, 1, 1);
    EXPECT_EQ(Screen->Cursor.get(), crHourGlass);
    app->BusyCount = 0;
    f->StatusPanel.MouseMove(0, 1, 1);
    EXPECT_EQ(Screen->Cursor.get(), crDefault);
    f->CloseButton.MouseMove(0, 1, 1);
    EXPECT_EQ(Screen->Cursor.get(), crDefault);
}

TEST_F(FolderTrees, TheFileMenuCaptionsFollowTheSelection) {
    // The name is 84 characters long, and the captions below keep only its first 75.
    const std::string longName = std::string(80, 'n') + ".txt";
    for (const char* n : {"run.BAT", "notes.txt", "a.txt", "b.txt"}) Put(src.path() + n, "x", Dos(2022, 1, 1));
    Put(src.path() + longName, "x", Dos(2022, 1, 1));
    for (const char* n : {"tool.Exe", "t.txt"}) Put(tgt.path() + n, "x", Dos(2022, 1, 1));
    ShowBoth();
    // side 1 is the source list and 2 the target; picked is the selection made before the right
    // click.
    struct Case {
        int side;
        std::vector<std::string> picked;
        std::string open, del;
        bool openOn, delOn, detailsOn;
    };
    // .BAT and .Exe names get "Launch:", other names "View:". With three files picked, Delete
    // counts them and Open and Details are disabled, while Open still names notes.txt.
    const Case cases[] = {
        {1, {"run.BAT"}, "Launch: run.BAT", "Delete File: run.BAT", true, true, true},
        {1, {"notes.txt"}, "View: notes.txt", "Delete File: notes.txt", true, true, true},
        {1, {"a.txt", "b.txt", "notes.txt"}, "View: notes.txt", "Delete 3 Files", false, true, false},
        {1, {longName}, "View: " + longName.substr(0, 75), "Delete File: " + longName.substr(0, 75), true, true, true},
        {2, {"tool.Exe"}, "Launch: tool.Exe", "Delete File: tool.Exe", true, true, true},
        // Nothing current: the source list puts its plain captions back, the target leaves them.
        {1, {}, "Open File", "Delete File", false, false, false},
        {2, {}, "Open File", "Delete File", false, false, false},
    };
    for (const Case& c : cases) {
        TListBox& list = c.side == 1 ? f->SourceFileList : f->TargetFileList;
        // Every selection and the current item are cleared, so each case starts with nothing
        // picked and no earlier case adds to the count.
        for (int i = 0; i < list.Items.Count(); ++i) list.SetSelected(i, false);
        list.SetItemIndex(-1);
        for (const std::string& n : c.picked) list.SetSelected(list.Items.IndexOfExact(n), true);
        // Each right click must raise the popup exactly once.
        const int popups = f->FilePopUpMenu1.PopupCount;
        list.MouseUp(mbRight, 0, 10, 10);
        // A label for failures: the side and the last picked name.
        const std::string what = std::to_string(c.side) + " " + (c.picked.empty() ? "none" : c.picked.back());
        EXPECT_EQ(f->FilePopUpMenu1.PopupCount, popups + 1) << what;
        EXPECT_TRUE(f->FilePopUpMenu1.AutoPopup) << what;
        EXPECT_EQ(f->OpenFile1->Caption.get(), c.open) << what;
        EXPECT_EQ(f->DeleteFile1->Caption.get(), c.del) << what;
        EXPECT_EQ(f->OpenFile1->Enabled.get(), c.openOn) << what;
        EXPECT_EQ(f->DeleteFile1->Enabled.get(), c.delOn) << what;
        EXPECT_EQ(f->ShowFileDetails1->Enabled.get(), c.detailsOn) << what;
        EXPECT_EQ(f->ExpandFolder1->Enabled.get(), false) << what;  // no archive in these folders
    }
    // With the pop-up menus switched off a right click shows nothing; a left one never does.
    f->FilePopUpMenu1.AutoPopup = false;
    f->SourceFileList.MouseUp(mbRight, 0, 1, 1);
    f->FilePopUpMenu1.AutoPopup = true;
    // The count is taken only after AutoPopup is back on, so just the left click is measured.
    const int popups = f->FilePopUpMenu1.PopupCount;
    f->SourceFileList.MouseUp(mbLeft, 0, 1, 1);
    EXPECT_EQ(f->FilePopUpMenu1.PopupCount, popups);
}

TEST_F(FolderTrees, TheFolderMenuNamesTheEntryItWillDelete) {
    Make(src.path() + "Letters");
    ShowSource(src.path());
    TDirectoryListBox& tree = f->DirectoryListBox1;
    // Letters is made the tree's current entry, and the right click names it in the Delete
    // caption.
    tree.ItemIndex = tree.Items.IndexOfExact("Letters");
    tree.MouseUp(mbRight, 0, 4, 4);
    EXPECT_EQ(f->DeleteFolder1->Caption.get(), "Delete: Letters");
    EXPECT_EQ(f->DirPopUpMenu1.PopupCount, 1);
    EXPECT_TRUE(f->DirPopUpMenu1.AutoPopup);
}

TEST_F(FolderTrees, FileDetailsShowTheRecordLineByLine) {
    // 2048 bytes shows as "2.00 KB" (2048 / 1024 = 2.00). The date 2022-03-04 05:06:08 shows as
    // 03/04/2022 and 05:06:08.
    Put(src.path() + "report.doc", std::string(2048, 'x'), Dos(2022, 3, 4, 5, 6, 8));
    ShowSource(src.path());
    f->SourceFileList.SetSelected(0, true);
    // Tag 1 makes the details item read the source list.
    f->FilePopUpMenu1.Tag = 1;
    dialogs.Expect("Detail File Information:", mrOk);
    f->ShowFileDetails1->Click();
    ASSERT_FALSE(dialogs.Asked.empty());
    const std::string disk = dialogs.Asked.back().text;
    // The heading is padded with spaces, then a rule of 61 dashes follows, and the fields are
    // separated by carriage returns. Attr is checked against the record's own letters.
    EXPECT_EQ(disk, "Detail File Information:             \r" + std::string(61, '-') +
                        "\rName: \treport.doc\rSize: \t2.00 KB\rDate: \t03/04/2022\rTime: \t05:06:08\rAttr: \t" +
                        FileDataOf(f->SourceFileList.Items, 0)->AttrLetters.str());

    // An archive entry shows its compressed size after an empty line; a size of 0 shows none.
    f->TargetFileList.Items.AddObject("e.txt", new TFileData("e.txt", 100, Dos(2022, 1, 1), 40, "a", tgt.path(), "x.ZIP"));
    // The same entry with 0 in that place shows no compressed line.
    f->TargetFileList.Items.AddObject("z.txt", new TFileData("z.txt", 100, Dos(2022, 1, 1), 0, "a", tgt.path(), "x.ZIP"));
    f->FilePopUpMenu1.Tag = 2;
    f->TargetFileList.SetSelected(0, true);
    dialogs.Expect("e.txt", mrOk);
    f->ShowFileDetails1->Click();
    EXPECT_NE(dialogs.Asked.back().text.find("Attr: \ta\r\rCompressed Size: 40 bytes"), std::string::npos);
    f->TargetFileList.SetSelected(0, false);
    f->TargetFileList.SetSelected(1, true);
    dialogs.Expect("z.txt", mrOk);
    f->ShowFileDetails1->Click();
    EXPECT_EQ(dialogs.Asked.back().text.find("Compressed"), std::string::npos);
    // No current item: nothing is shown.
    f->TargetFileList.Clear();
    // With the list cleared, the click must not add a dialog.
    const auto asked = dialogs.Asked.size();
    f->ShowFileDetails1->Click();
    EXPECT_EQ(dialogs.Asked.size(), asked);
}

TEST_F(FolderTrees, SwapExchangesFoldersAndArchiveViewsButOnTheBuilderOnlyTheRowCells) {
    Put(src.path() + "s.txt", "s", Dos(2022, 1, 1));
    Put(tgt.path() + "t.txt", "t", Dos(2022, 1, 1));
    // The target holds its own archive and shows it.
    const std::string archive = CompressedFileNameOf(tgt.path());
    {
        // The archive object lives only in this block, so it is gone before the panes are shown.
        // The archive holds t.txt from the target.
        zipc::TXceedZip z;
        z.ZipFileName = archive;
        z.FilesToProcess = {tgt.path() + "t.txt"};
        ASSERT_EQ(z.Add(), zipc::xrSuccess);
    }
    ShowBoth();
    // The check box must be enabled before the archive view can be switched on.
    ASSERT_TRUE(f->TargetViewCompressed.Enabled.get());
    f->TargetViewCompressed.SetChecked(true);
    ASSERT_TRUE(panes::InArchiveView(f->TargetFileList));

    // On the first tab, Swap exchanges the two trees, the archive-view checks and the lists shown.
    f->TabSet1.SetTabIndex(0);
    f->SwapSourceandTarget1->Click();
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox1.Directory()), tgt.path());
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox2.Directory()), src.path());
    EXPECT_TRUE(f->SourceViewCompressed.Checked());
    EXPECT_FALSE(f->TargetViewCompressed.Checked());
    EXPECT_TRUE(panes::InArchiveView(f->SourceFileList));
    // The source now shows t.txt from the archive view that moved over with the folder.
    EXPECT_EQ(Names(f->SourceFileList), std::vector<std::string>{"t.txt"});
    EXPECT_EQ(Names(f->TargetFileList), std::vector<std::string>{"s.txt"});

    // The builder: the current row's folder cells, and the panes stay as they are.
    f->TabSet1.SetTabIndex(2);
    // Columns 1 and 3 of row 1 hold that row's folders. On the builder tab, Swap exchanges only
    // these two cells.
    f->BuildBatchGrid.SetCell(1, 1, "/a");
    f->BuildBatchGrid.SetCell(3, 1, "/b");
    f->BuildBatchGrid.Row = 1;
    f->SwapSourceandTarget1->Click();
    EXPECT_EQ(f->BuildBatchGrid.Cells(1, 1), "/b");
    EXPECT_EQ(f->BuildBatchGrid.Cells(3, 1), "/a");
    EXPECT_EQ(Names(f->TargetFileList), std::vector<std::string>{"s.txt"});
    // The tree keeps the folder from the first swap.
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox1.Directory()), tgt.path());
}

TEST_F(FolderTrees, SwapWithAFolderGoneChangesNothing) {
    Make(src.path() + "gone");
    ShowSource(src.path() + "gone");
    ShowTarget(tgt.path());
    // The folder is removed after the tree shows it, so the swap meets a folder that no longer
    // exists.
    std::filesystem::remove(src.path() + "gone");
    f->SwapSourceandTarget1->Click();
    EXPECT_EQ(f->DirectoryListBox1.Directory(), src.path() + "gone");
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox2.Directory()), tgt.path());
}

TEST_F(FolderTrees, ARecentPairSetsBothTrees) {
    Make(src.path() + "A");
    Make(tgt.path() + "B b");
    // The caption is split at " >> ", so the space inside "B b" stays in the target name.
    f->RecentFolder2->Caption = src.path() + "A >> " + tgt.path() + "B b";
    f->RecentFolder2->Click();
    EXPECT_EQ(f->DirectoryListBox1.Directory(), src.path() + "A");
    EXPECT_EQ(f->DirectoryListBox2.Directory(), tgt.path() + "B b");
    // A caption without a pair, or naming a folder that is gone, changes nothing.
    f->RecentFolder3->Caption = "nothing here";
    f->RecentFolder3->Click();
    f->RecentFolder4->Caption = src.path() + "missing >> " + tgt.path();
    f->RecentFolder4->Click();
    // Neither bad caption moved the source tree from the pair set first.
    EXPECT_EQ(f->DirectoryListBox1.Directory(), src.path() + "A");
}

TEST_F(FolderTrees, TheAlternateFolderPickerIsTitledBySideAndMovesThatTree) {
    Make(tgt.path() + "other");
    ShowBoth();
    f->FilePopUpMenu1.Tag = 0;  // before the mouse crossed a pane: the target
    // The scripted input dialog must carry the target title and answers with the "other" folder.
    dialogs.ExpectInput("Target Folder Selection", tgt.path() + "other");
    f->SelectAlternateDrive1->Click();
    EXPECT_EQ(f->DirectoryListBox2.Directory(), tgt.path() + "other");
    f->FilePopUpMenu1.Tag = 1;
    // A cancelled picker leaves the source tree where it was.
    dialogs.ExpectInput("Source Folder Selection", "", mrCancel);
    f->SelectAlternateDriveFolder1->Click();
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox1.Directory()), src.path());
}

TEST_F(FolderTrees, ATreeClickEndsTheBatchToggleAndShowsADriveInAnEmptyBox) {
    ShowSource(src.path());
    // With no change handler, emptying the box does not move the tree, so the box stays empty
    // until the tree click.
    f->SourceDriveBox.OnChange = nullptr;
    f->SourceDriveBox.SetDrive("");
    f->RunBatchList.Enabled = true;
    f->RunBatchList.SetChecked(true);
    f->DirectoryListBox1.Click();
    // The tree click fills the empty box with the tree's drive root and clears the batch toggle.
    EXPECT_EQ(f->SourceDriveBox.Drive(), DriveRootOf(src.path()));
    EXPECT_FALSE(f->RunBatchList.Checked());
}

}  // namespace
