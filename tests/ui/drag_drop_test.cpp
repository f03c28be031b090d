// Drag and drop on the Folder Selection page, headless: the mode table, the refusals, the
// folder drop that runs the Synchronize command, the drop of selected files that runs one
// pass over them only, and drops from a file manager, on real folders with scripted dialogs.
#include <filesystem>
#include <functional>
#include <set>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/archives.h"
#include "engine/run_fixture.h"
#include "platform/zip/xceed_zip.h"
#include "support/unzip_tools.h"
#include "ui/drag_drop.h"

namespace fs = std::filesystem;
using namespace vcl;

namespace {

TEST(DropModeTable, TheFirstRowThatAppliesDecidesTheModeAndTheSettings) {
    using M = DropMode;
    struct Case {
        const char* what;
        DropSides sides;
        int row;
        const char* mode;
        M::Set useCompression;
        int compressExpand;
        M::Set sourceView, targetView;
        bool drawTargetRed;
    };
    // sides: sourceRed, targetRed, sourceChecked, sourceEnabled, targetChecked, targetEnabled,
    // useCompression, compressExpand
    const Case cases[] = {
        {"source in archive view", {true, false, true, true, false, false, false, 0}, 1, "EXPAND", M::On,
         kExpandSource, M::On, M::Keep, false},
        {"target in archive view", {false, true, false, false, true, true, false, 1}, 2, "COMPRESS", M::On,
         kCompressTarget, M::Keep, M::On, false},
        {"source box checked with an archive", {false, false, true, true, true, true, false, 0}, 3, "EXPAND",
         M::On, kExpandSource, M::Keep, M::Off, false},
        {"target box checked with an archive", {false, false, false, true, true, true, false, 1}, 4, "COMPRESS",
         M::On, kCompressTarget, M::Off, M::Keep, false},
        {"compress into a target with no archive yet", {false, false, false, true, false, false, true, 0}, 5,
         "COMPRESS", M::Keep, -1, M::Keep, M::On, false},
        {"target has an archive, not viewed", {false, false, false, false, false, true, true, 1}, 6, "Synchronize",
         M::Off, -1, M::Keep, M::Keep, false},
        {"source has an archive, not viewed", {false, false, false, true, true, false, true, 1}, 7, "Synchronize",
         M::Off, -1, M::Keep, M::Keep, false},
        {"expand a source with no archive", {false, false, false, false, true, false, true, 1}, 8, "EXPAND",
         M::Keep, -1, M::On, M::Keep, false},
        {"compress, target box checked but disabled", {false, false, false, false, true, false, true, 0}, 5,
         "COMPRESS", M::Keep, -1, M::Keep, M::On, false},
        {"no compression, no archives", {false, false, false, false, false, false, false, 0}, 10, "Synchronize",
         M::Off, -1, M::Keep, M::Keep, false},
        {"no compression, archives present", {false, false, false, true, false, true, false, 0}, 10, "Synchronize",
         M::Off, -1, M::Keep, M::Keep, false},
    };
    for (const Case& c : cases) {
        const DropMode m = DecideDropMode(c.sides);
        EXPECT_EQ(m.row, c.row) << c.what;
        EXPECT_EQ(m.mode, c.mode) << c.what;
        EXPECT_EQ(m.useCompression, c.useCompression) << c.what;
        EXPECT_EQ(m.compressExpand, c.compressExpand) << c.what;
        EXPECT_EQ(m.sourceView, c.sourceView) << c.what;
        EXPECT_EQ(m.targetView, c.targetView) << c.what;
        EXPECT_EQ(m.drawTargetRed, c.drawTargetRed) << c.what;
    }
}

class DragDropTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        for (TLabel* l : {&f->TotFilesAdded, &f->TotFilesUpdated, &f->TotalFilesCheckedValue}) l->Caption = "0";
    }
    void SelectSource(const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            const int i = f->SourceFileList.Items.IndexOfExact(n);
            ASSERT_GE(i, 0) << n;
            f->SourceFileList.SetSelected(i, true);
        }
    }
    void DropFiles() { f->TargetFileList.DragDrop(&f->SourceFileList, 5, 5); }
    void DropFolder() { f->TargetFileList.DragDrop(&f->DirectoryListBox1, 5, 5); }
    // What a drop must leave as it found it.
    void ExpectWindowBack() {
        EXPECT_EQ(app->BusyCount, 0);
        EXPECT_TRUE(f->SyncButton.Enabled.get());
        EXPECT_TRUE(f->TargetFileList.Enabled.get());
        EXPECT_FALSE(f->Timer2.Enabled());
        EXPECT_FALSE(app->SyncRunning);
        EXPECT_FALSE(app->OperationRunning);
        EXPECT_EQ(app->LogOpen, 0);
        EXPECT_EQ(app->StopState, 0);
    }
    static TDroppedFiles Paths(std::vector<std::string> paths) {
        TDroppedFiles d;
        d.Paths = std::move(paths);
        return d;
    }
};

TEST_F(DragDropTest, RefusedDropsChangeNothing) {
    Put(S + "/a.txt", "alpha");
    ShowPair(S, T);
    SelectSource({"a.txt"});
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* message;  // nullptr: refused silently
    };
    const Case cases[] = {
        {"Synchronize button disabled", [&] { f->SyncButton.Enabled = false; }, nullptr},
        {"a long operation running", [&] { app->OperationRunning = true; }, nullptr},
        {"Delete Unmatched checked", [&] { DeleteUnmatched(); },
         "Please disable the \"Delete Unmatched\" feature prior to drag-drop operation"},
        {"both lists in archive view",
         [&] {
             f->SourceFileList.FontColor = clRed;
             f->TargetFileList.FontColor = clRed;
         },
         "You cannot synchronize compressed data to compressed data.\n\nUncheck \"View Compressed\" for source "
         "or target files then try again."},
    };
    for (const Case& c : cases) {
        f->UseCompression.SetChecked(true);
        f->CompressExpand.SetItemIndex(kExpandSource);
        c.arrange();
        for (bool files : {true, false}) {
            if (c.message) dialogs.Expect(c.message, mrOk);
            files ? DropFiles() : DropFolder();
            EXPECT_TRUE(dialogs.Done()) << c.what;
            EXPECT_TRUE(f->UseCompression.Checked()) << c.what;
            EXPECT_EQ(f->CompressExpand.ItemIndex(), kExpandSource) << c.what;
            EXPECT_FALSE(f->SourceViewCompressed.Checked()) << c.what;
            EXPECT_FALSE(f->TargetViewCompressed.Checked()) << c.what;
            EXPECT_TRUE(Tree(T).empty()) << c.what;
            EXPECT_FALSE(Exists(Home() + "Fernhold.Log")) << c.what;
        }
        // Back to a window that takes drops.
        f->SyncButton.Enabled = true;
        app->OperationRunning = false;
        f->SetQuietFlag(1);
        f->DeleteUnmatched.SetChecked(false);
        f->SetQuietFlag(0);
        app->DeleteUnmatchedFlag = false;
        f->SourceFileList.FontColor = clBlack;
        f->TargetFileList.FontColor = clBlack;
    }
}

TEST_F(DragDropTest, DroppedFilesAreCopiedAloneIntoTheTargetFolderItself) {
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) Put(S + "/" + n, std::string("text of ") + n);
    Put(S + "/sub/e.txt", "echo");
    // Options a whole run would use to go deeper or elsewhere: the drop uses none of them.
    f->CreateSubFolder.SetChecked(true);
    ASSERT_TRUE(app->CreateSubFolderFlag);
    app->PreDeleteUnmatchedFlag = true;  // left on by a prior-deletion run
    f->TotFilesAdded.Caption = "2";      // earlier work since the last reset
    ShowPair(S, T);
    SelectSource({"a.txt", "c.txt", "d.txt"});

    dialogs.Expect("Are you sure you want to Synchronize the 3 selected Source files To " + T + "?", mrYes);
    DropFiles();

    EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt", "c.txt", "d.txt"}));
    EXPECT_EQ(Read(T + "/c.txt"), "text of c.txt");
    const std::string log = Log();
    const std::string tail = std::string(55, '-') + "\r\n     0 Files updated.\r\n     5 Files added.\r\n";
    EXPECT_NE(log.find(tail), std::string::npos) << log;
    EXPECT_NE(log.find(" Files checked."), std::string::npos);
    EXPECT_EQ(Count(log, "Synchronization Completed"), 1);

    // Every option back as it was, the window unlocked.
    EXPECT_TRUE(f->IncludeSubFolderOption.Checked());
    EXPECT_TRUE(app->IncludeSubFoldersFlag);
    EXPECT_TRUE(app->CreateSubFolderFlag);
    EXPECT_TRUE(app->PreDeleteUnmatchedFlag);
    EXPECT_FALSE(f->UseCompression.Checked());
    ExpectWindowBack();
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
    EXPECT_EQ(f->DirFileCount.Caption.get(), "0");
    // Both listings rebuilt.
    EXPECT_EQ(f->TargetFileList.Items.Count(), 3);
    EXPECT_EQ(f->SourceFileList.Items.IndexOfExact("b.txt") >= 0, true);
}

TEST_F(DragDropTest, OneFileIsNamedAndANoLeavesTheOptionsAsTheyWere) {
    Put(S + "/a.txt", "alpha");
    ShowPair(S, T);
    SelectSource({"a.txt"});
    // Compress Target into a target with no archive yet: the target's box is checked before
    // the question and stays so after a No; the two options go back.
    f->UseCompression.SetChecked(true);
    f->CompressExpand.SetItemIndex(kCompressTarget);
    dialogs.Expect("Are you sure you want to COMPRESS Source file: a.txt To " + T + "?", mrNo);
    DropFiles();
    EXPECT_TRUE(f->TargetViewCompressed.Checked());
    EXPECT_TRUE(f->UseCompression.Checked());
    EXPECT_EQ(f->CompressExpand.ItemIndex(), kCompressTarget);
    EXPECT_TRUE(Tree(T).empty());
    EXPECT_FALSE(Exists(Home() + "Fernhold.Log"));
    ExpectWindowBack();
}

TEST_F(DragDropTest, AFailureInThePassPutsEverythingBack) {
    Put(S + "/a.txt", "alpha");
    ShowPair(S, T);
    SelectSource({"a.txt"});
    f->UseCompression.SetChecked(false);
    bool armed = true;
    // The pass names the file it works on; that is where it fails.
    SetChangeObserver([&](TComponent* c) {
        if (armed && c == &f->CurrentFileName) {
            armed = false;
            throw std::runtime_error("failure inside the pass");
        }
    });
    dialogs.Expect("Are you sure you want to Synchronize Source file: a.txt To " + T + "?", mrYes);
    DropFiles();
    SetChangeObserver(nullptr);
    EXPECT_FALSE(armed);
    EXPECT_TRUE(f->IncludeSubFolderOption.Checked());
    EXPECT_FALSE(f->UseCompression.Checked());
    EXPECT_EQ(Count(Log(), "Synchronization "), 2);  // opened and closed
    ExpectWindowBack();
}

TEST_F(DragDropTest, DroppedFilesGoIntoTheTargetArchiveWhenTheDropCompresses) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) Put(S + "/" + n, n);
    ShowPair(S, T);
    SelectSource({"a.txt", "c.txt"});
    f->UseCompression.SetChecked(true);
    f->CompressExpand.SetItemIndex(kCompressTarget);
    dialogs.Expect("Are you sure you want to COMPRESS the 2 selected Source files To " + T + "?", mrYes);
    DropFiles();
    const UnzipListing l = UnzipL(T + "/tgt.ZIP");
    EXPECT_TRUE(l.ok);
    EXPECT_EQ(l.names, (std::set<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"tgt.ZIP"}));
    EXPECT_TRUE(f->UseCompression.Checked());
    EXPECT_EQ(f->CompressExpand.ItemIndex(), kCompressTarget);
    ExpectWindowBack();
}

TEST_F(DragDropTest, AStopDuringTheFilesDropIsUsedUpWithIt) {
    for (const char* n : {"a.txt", "b.txt"}) Put(S + "/" + n, n);
    ShowPair(S, T);
    SelectSource({"a.txt", "b.txt"});
    bool pressed = false;
    SetChangeObserver([&](TComponent* c) {
        if (!pressed && c == &f->CurrentFileName) {
            pressed = true;
            app->Loop.Post([this] { f->StopButtonClick(&f->StopButton); });
        }
    });
    dialogs.Expect("Are you sure you want to Synchronize the 2 selected Source files To " + T + "?", mrYes);
    dialogs.Expect("Are you sure you want to terminate the current operation?", mrYes);
    DropFiles();
    SetChangeObserver(nullptr);
    ASSERT_TRUE(pressed);
    EXPECT_LT(Tree(T).size(), 2u);
    EXPECT_EQ(Count(Log(), "Synchronization Stopped"), 1);
    ExpectWindowBack();
    // The next run is not stopped by it.
    Sync();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(DragDropTest, AFolderDropLeavesBatchModeAndRunsThePairItNames) {
    Put(S + "/a.txt", "alpha");
    ShowPair(S, T);
    // A batch list whose first row names other folders.
    fs::create_directories(root + "rowsrc");
    fs::create_directories(root + "rowtgt");
    Put(root + "rowsrc/r.txt", "row");
    f->BatchSyncGrid.SetCell(1, 1, root + "rowsrc/");
    f->BatchSyncGrid.SetCell(3, 1, root + "rowtgt/");
    f->SetQuietFlag(1);
    f->RunBatchList.SetChecked(true);
    f->SetQuietFlag(0);
    dialogs.Expect("Are you sure you want to Synchronize folder " + S + " To " + T + "?", mrYes);
    DropFolder();
    EXPECT_FALSE(f->RunBatchList.Checked());
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt"}));
    EXPECT_TRUE(Tree(root + "rowtgt").empty());
}

// Answers every question with Yes, after taking the dropped folder away.
class RemovingAnswerer : public DialogAnswerer {
public:
    explicit RemovingAnswerer(std::string folder) : folder_(std::move(folder)) {}
    DialogAnswer Answer(const DialogRequest& request) override {
        asked.push_back(request.text);
        fs::remove_all(folder_);
        DialogAnswer a;
        a.result = mrYes;
        return a;
    }
    std::vector<std::string> asked;

private:
    std::string folder_;
};

TEST_F(DragDropTest, AFolderThatCannotBeOpenedAfterTheQuestionRunsNothing) {
    Put(S + "/a.txt", "alpha");
    fs::create_directories(root + "gone");
    Put(root + "gone/g.txt", "gone");
    ShowPair(S, T);
    RemovingAnswerer answerer(root + "gone");
    Application->SetAnswerer(&answerer);
    TDroppedFiles folder = Paths({root + "gone"});
    f->TargetFileList.DragDrop(&folder, 1, 1);
    Application->SetAnswerer(&dialogs);
    ASSERT_EQ(answerer.asked.size(), 1u);
    EXPECT_NE(answerer.asked[0].find("folder " + root + "gone To "), std::string::npos);
    // The tree still shows the old source; that pair was never confirmed, so nothing ran.
    EXPECT_EQ(f->DirectoryListBox1.Directory(), S);
    EXPECT_TRUE(Tree(T).empty());
    EXPECT_FALSE(Exists(Home() + "Fernhold.Log"));
    ExpectWindowBack();
}

TEST_F(DragDropTest, AFolderDropRunsTheSynchronizeCommand) {
    Put(S + "/a.txt", "alpha");
    Put(S + "/sub/b.txt", "bravo");
    ShowPair(S, T);
    dialogs.Expect("Are you sure you want to Synchronize folder " + S + " To " + T + "?", mrYes);
    DropFolder();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt"}));
    EXPECT_FALSE(f->UseCompression.Checked());
    EXPECT_EQ(Count(Log(), "Synchronization Completed"), 1);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
    ExpectWindowBack();
}

TEST_F(DragDropTest, ASourceInArchiveViewExpandsAndTheOptionsComeBack) {
    Put(S + "/a.txt", "alpha");
    Put(S + "/z.txt", "zulu");
    ShowPair(S, T);
    CompressFolder(&f->SourceViewCompressed, &f->SourceFileList, &f->DirectoryListBox1);
    fs::remove(S + "/z.txt");  // from now on only the archive holds it
    f->BuildFileListing(&f->DirectoryListBox1);
    ASSERT_TRUE(f->SourceViewCompressed.Enabled.get());
    f->SourceViewCompressed.SetChecked(true);
    ASSERT_EQ(f->SourceFileList.FontColor.get(), clRed);
    ASSERT_FALSE(f->UseCompression.Checked());
    const int mode = f->CompressExpand.ItemIndex();

    dialogs.Expect("Are you sure you want to EXPAND folder " + S + " To " + T + "?", mrYes);
    DropFolder();
    // Expanded from the archive: the file that only the archive holds is there.
    EXPECT_EQ(Read(T + "/z.txt"), "zulu");
    EXPECT_EQ(Read(T + "/a.txt"), "alpha");
    EXPECT_FALSE(f->UseCompression.Checked());
    EXPECT_EQ(f->CompressExpand.ItemIndex(), mode);
    ExpectWindowBack();
}

TEST_F(DragDropTest, AFolderIsNeverDroppedOntoItselfOrIntoItsOwnTree) {
    fs::create_directories(S + "/sub");
    fs::create_directories(T + "/inner");
    Put(S + "/a.txt", "alpha");
    Put(S + "/sub/b.txt", "bravo");
    Put(T + "/inner/c.txt", "charlie");
    struct Case {
        std::string source, target, why;
    };
    const Case cases[] = {
        {S, S, "the source itself"},
        {S, S + "/sub", "inside the source"},
        {T + "/inner", T, "holds the source"},
    };
    for (const Case& c : cases) {
        const auto before = Tree(root);
        ShowPair(c.source, c.target);
        dialogs.Expect("The folder " + c.target + " cannot be the target of " + c.source + " (" + c.why + ").", mrOk);
        DropFolder();
        EXPECT_TRUE(dialogs.Done()) << c.target;
        EXPECT_EQ(Tree(root), before) << c.target;
        EXPECT_FALSE(Exists(Home() + "Fernhold.Log")) << c.target;
    }
    // Files may go into a sub-folder of their own folder (no sub-folder is entered), but not
    // back into that folder.
    ShowPair(S, S);
    SelectSource({"a.txt"});
    dialogs.Expect("(the source itself)", mrOk);
    DropFiles();
    ShowPair(S, S + "/sub");
    SelectSource({"a.txt"});
    dialogs.Expect("Are you sure you want to Synchronize Source file: a.txt To " + S + "/sub?", mrYes);
    DropFiles();
    EXPECT_EQ(Read(S + "/sub/a.txt"), "alpha");
    EXPECT_FALSE(Exists(S + "/sub/sub"));
}

// Files dropped onto a protected folder (the program folder, a folder that holds it, the
// temporary folder) are refused before anything is asked or written.
TEST_F(DragDropTest, FilesAreNeverDroppedOntoAProtectedFolder) {
    Put(S + "/a.txt", "alpha");
    fs::create_directories(Home() + "FHTEMP00");
    app->TempFolderPath = Home() + "FHTEMP00";
    // The program folder lies two levels down in the test's own folder, so that the folder
    // holding it is one of the test's too (never the real temporary folder above it).
    const std::string program = Home() + "holder/program";
    fs::create_directories(program);
    app->ProgramFolder = program + "/";
    struct Case {
        std::string target, why;
    };
    const Case cases[] = {
        {program, "the program folder"},
        {Home() + "holder", "holds the program folder"},
        {Home() + "FHTEMP00", "holds the temporary folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ShowPair(S, c.target);
        SelectSource({"a.txt"});
        dialogs.Expect("(" + c.why + ")", mrOk);
        DropFiles();
        EXPECT_TRUE(dialogs.Done());
        EXPECT_FALSE(Exists(c.target + "/a.txt"));
    }
}

TEST_F(DragDropTest, BothListsTakeAListOrATreeAndOnlyTheTargetListActs) {
    Put(S + "/a.txt", "alpha");
    ShowPair(S, T);
    SelectSource({"a.txt"});
    for (TListBox* list : {&f->SourceFileList, &f->TargetFileList}) {
        EXPECT_TRUE(list->DragOver(&f->SourceFileList, 1, 1, dsDragMove));
        EXPECT_TRUE(list->DragOver(&f->DirectoryListBox1, 1, 1, dsDragMove));
        EXPECT_FALSE(list->DragOver(&f->SyncButton, 1, 1, dsDragMove));
    }
    // A drop on the source list, of either source, does nothing (no question is asked).
    f->SourceFileList.DragDrop(&f->SourceFileList, 1, 1);
    f->SourceFileList.DragDrop(&f->DirectoryListBox1, 1, 1);
    EXPECT_TRUE(Tree(T).empty());
    // The trees take nothing from inside the window.
    EXPECT_FALSE(f->DirectoryListBox2.DragOver(&f->DirectoryListBox1, 1, 1, dsDragMove));
    // A press makes the source list's drag manual; the release makes it automatic again.
    f->SourceFileList.MouseDown(mbLeft);
    EXPECT_EQ(f->SourceFileList.DragMode, dmManual);
    f->SourceFileList.MouseUp(mbLeft);
    EXPECT_EQ(f->SourceFileList.DragMode, dmAutomatic);
    EXPECT_EQ(f->DirectoryListBox1.DragMode, dmAutomatic);
}

TEST_F(DragDropTest, AFolderFromAFileManagerSetsTheSideItIsDroppedOn) {
    fs::create_directories(root + "other");
    Put(root + "other/x.txt", "x-ray");
    ShowPair(S, T);
    f->RunBatchList.SetChecked(false);
    TDroppedFiles folder = Paths({root + "other"});
    EXPECT_TRUE(f->DirectoryListBox2.DragOver(&folder, 1, 1, dsDragMove));
    f->DirectoryListBox2.DragDrop(&folder, 1, 1);
    EXPECT_EQ(f->DirectoryListBox2.Directory(), root + "other");
    EXPECT_EQ(f->TargetFileList.Items.IndexOfExact("x.txt"), 0);
    f->DirectoryListBox1.DragDrop(&folder, 1, 1);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), root + "other");
    ShowPair(S, T);
    f->SourceFileList.DragDrop(&folder, 1, 1);  // the source list takes a folder as its tree does
    EXPECT_EQ(f->DirectoryListBox1.Directory(), root + "other");

    // Refused without action: a file, two folders, a relative path, a network path, a path
    // that does not exist.
    ShowPair(S, T);
    const std::vector<std::vector<std::string>> refused = {
        {root + "other/x.txt"}, {S, T}, {"other"}, {"//server/share"}, {root + "missing"}, {}};
    for (const auto& paths : refused) {
        TDroppedFiles d = Paths(paths);
        for (TControl* c : std::initializer_list<TControl*>{&f->DirectoryListBox1, &f->DirectoryListBox2,
                                                             &f->SourceFileList}) {
            EXPECT_FALSE(c->DragOver(&d, 1, 1, dsDragMove)) << c->Name << " " << paths.size();
            c->DragDrop(&d, 1, 1);
        }
        EXPECT_EQ(f->DirectoryListBox1.Directory(), S);
        EXPECT_EQ(f->DirectoryListBox2.Directory(), T);
    }
}

TEST_F(DragDropTest, FilesFromAFileManagerOnTheTargetListAreTheFilesDrop) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) Put(S + "/" + n, n);
    Put(root + "elsewhere.txt", "elsewhere");
    ShowPair(S, T);
    // Not files of the source folder, or mixed with a folder: refused.
    for (const auto& paths : std::vector<std::vector<std::string>>{
             {root + "elsewhere.txt"}, {S + "/a.txt", root + "elsewhere.txt"}, {S + "/a.txt", T},
             {S + "/missing.txt"}}) {
        TDroppedFiles d = Paths(paths);
        EXPECT_FALSE(f->TargetFileList.DragOver(&d, 1, 1, dsDragMove)) << paths.back();
        f->TargetFileList.DragDrop(&d, 1, 1);
    }
    EXPECT_TRUE(Tree(T).empty());

    TDroppedFiles two = Paths({S + "/a.txt", S + "/c.txt"});
    EXPECT_TRUE(f->TargetFileList.DragOver(&two, 1, 1, dsDragMove));
    dialogs.Expect("Are you sure you want to Synchronize the 2 selected Source files To " + T + "?", mrYes);
    f->TargetFileList.DragDrop(&two, 1, 1);
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt", "c.txt"}));

    // A folder dropped on the target list is the folder drop, with that folder as source.
    fs::create_directories(root + "photos");
    Put(root + "photos/p.jpg", "picture");
    TDroppedFiles folder = Paths({root + "photos"});
    dialogs.Expect("Are you sure you want to Synchronize folder " + root + "photos To " + T + "?", mrYes);
    f->TargetFileList.DragDrop(&folder, 1, 1);
    EXPECT_EQ(Read(T + "/p.jpg"), "picture");
    EXPECT_EQ(f->DirectoryListBox1.Directory(), root + "photos");
    ExpectWindowBack();
}

}  // namespace
