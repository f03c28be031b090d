// The file and folder commands of the pane menus on real folders: what they delete, create,
// open and report, what they refuse, and that a failure leaves nothing half done.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archives.h"
#include "platform/shell/network_dialogs.h"
#include "platform/zip/xceed_zip.h"
#include "reports/report_commands.h"
#include "ui/file_commands.h"
#include "ui/panes_fixture.h"

using namespace vcl;
namespace fs = std::filesystem;

namespace {

// Fixture that swaps the file viewer and program starter for recorders, so each test can see which
// paths would be viewed or run without launching anything.
class FileCommands : public PanesTest {
protected:
    // The base setup runs first so the panes exist before the hooks go in. The fake viewer always
    // reports Started and the fake starter always reports ok, so every command takes its success
    // path.
    void SetUp() override {
        PanesTest::SetUp();
        SetFileViewer([this](const std::string& path) {
            viewed.push_back(path);
            hostshell::ViewerResult r;
            r.status = hostshell::ViewerStatus::Started;
            return r;
        });
        SetProgramStarter([this](const std::vector<std::string>& argv, const hostshell::StartOptions& o) {
            started.push_back(argv);
            // startedIn grows in step with started, so entry i of each belongs to the same launch.
            startedIn.push_back(o.working_dir);
            hostshell::StartResult r;
            r.ok = true;
            return r;
        });
    }
    // The hooks capture this fixture, so they are cleared before the base teardown and before the
    // fixture is gone.
    void TearDown() override {
        SetFileViewer(nullptr);
        SetProgramStarter(nullptr);
        PanesTest::TearDown();
    }
    // An effective user id of 0 means root, which can still remove entries from a read-only
    // folder; the permission tests skip in that case.
    static bool Root() { return ::geteuid() == 0; }
    // A zip archive of the folder with the given entries (the folder's own archive by name).
    static std::string ArchiveOf(const std::string& folder, const std::vector<std::string>& names) {
        // Entries are written into a staging folder beside the tested folder, not inside it, so
        // they never appear in its own listing. The staging folder is removed once Add has run.
        // Each entry holds "entry " plus its name, so b.txt holds "entry b.txt".
        const std::string archive = CompressedFileNameOf(folder);
        const std::string staging = folder + ".staging/";
        fs::create_directories(staging);
        zipc::TXceedZip z;
        z.ZipFileName = archive;
        for (const auto& n : names) {
            TempDir::WriteFile(staging + n, "entry " + n);
            z.FilesToProcess.push_back(staging + n);
        }
        // EXPECT rather than ASSERT, because gtest ASSERT macros can only be used in functions
        // returning void.
        EXPECT_EQ(z.Add(), zipc::xrSuccess);
        fs::remove_all(staging);
        return archive;
    }
    // Collects every entry name through the listing callback and sorts it. Byte order puts upper
    // case first, so {"c.txt", "A.TXT"} comes back as {"A.TXT", "c.txt"}.
    static std::vector<std::string> EntriesOf(const std::string& archive) {
        std::vector<std::string> names;
        zipc::TXceedZip z;
        z.ZipFileName = archive;
        z.OnListing = [&](TObject*, const zipc::TXcdFileStats& s) { names.push_back(s.FileName); };
        z.List();
        std::sort(names.begin(), names.end());
        return names;
    }
    // Paths handed to the viewer, in call order.
    std::vector<std::string> viewed;
    // The argument vector of each program start.
    std::vector<std::vector<std::string>> started;
    // The working folder of each program start, parallel to started.
    std::vector<std::string> startedIn;
};

// ---------------------------------------------------------------- open

TEST_F(FileCommands, LaunchRunsOnlyAnExecutableProgramFileAndViewsEverythingElse) {
    // The folder's own name carries a program extension, so only the file's own name may decide
    // whether it runs.
    const std::string dir = src.path() + "x.bat.d/";
    Make(dir);
    struct Case {
        std::string name;
        bool executable;
        bool runs;
    };
    // Only a program extension together with the executable bit runs, and the extension match
    // ignores case (Setup.EXE). script.sh is executable but is still viewed. The last name holds
    // shell characters and must arrive as one untouched path.
    const Case cases[] = {
        {"Setup.EXE", true, true},
        {"job.bat", true, true},
        {"plain.exe", false, false},     // not executable: viewed
        {"script.sh", true, false},      // no program name: viewed
        {"notes.exe.txt", false, false},
        {"a; rm -rf $(HOME) 'q'.txt", false, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir + c.name;
        ASSERT_TRUE(TempDir::WriteFile(path, "x"));
        ::chmod(path.c_str(), c.executable ? 0755 : 0644);
        // Cleared for each case, so each check sees only this one launch.
        viewed.clear();
        started.clear();
        EXPECT_TRUE(LaunchFile(path));
        if (c.runs) {
            ASSERT_EQ(started.size(), 1u) << c.name;
            EXPECT_EQ(started[0], std::vector<std::string>{path});  // the path alone, never a command line
            // The program starts in the file's own folder. The trailing separator is added so the
            // value compares with dir, which ends in "/".
            EXPECT_EQ(AddTrailingBackslash(startedIn[0]), dir);
            EXPECT_TRUE(viewed.empty());
        } else {
            EXPECT_TRUE(started.empty()) << c.name;
            EXPECT_EQ(viewed, std::vector<std::string>{path});
        }
    }
}

TEST_F(FileCommands, OpenFileTakesTheMenuSideAndEnterTheListItWasPressedIn) {
    Put(src.path() + "s.txt", "s", Dos(2022, 1, 1));
    Put(tgt.path() + "t.txt", "t", Dos(2022, 1, 1));
    ShowBoth();
    Pick(f->SourceFileList, {"s.txt"});
    Pick(f->TargetFileList, {"t.txt"});
    // Tag 2 points the menu at the target list, so t.txt is viewed first; Tag 1 then gives s.txt.
    f->FilePopUpMenu1.Tag = 2;
    f->OpenFile1->Click();
    f->FilePopUpMenu1.Tag = 1;
    f->OpenFile1->Click();
    // Enter in the target list while the mouse was last over the source pane.
    unsigned short enter = 13;
    // 13 is Enter. The Tag is still 1 (source) here, yet the target file is viewed, because a key
    // acts on the list it was pressed in.
    f->TargetFileList.KeyUp(enter);
    EXPECT_EQ(viewed, (std::vector<std::string>{tgt.path() + "t.txt", src.path() + "s.txt", tgt.path() + "t.txt"}));
    // The status panel is back to Ready after the commands.
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
}

TEST_F(FileCommands, OpenFileInArchiveViewExtractsTheOneEntryIntoAnEmptiedTempFolder) {
    ArchiveOf(tgt.path(), {"a.txt", "b.txt"});
    // The temp folder already exists and holds a stale file and a link before the command runs.
    const std::string temp = Home() + "FHTEMP00/run-test";
    fs::create_directories(temp);
    app->TempFolderPath = temp;
    TempDir::WriteFile(temp + "/old.txt", "last time");
    const std::string outside = src.path() + "keep.txt";
    TempDir::WriteFile(outside, "keep");
    // The link names a file outside the temp folder; emptying the folder must remove the link and
    // leave keep.txt as it is.
    fs::create_symlink(outside, temp + "/link.txt");
    app->RecoverFolderPath = src.path();  // the temp files never go there
    ShowTarget(tgt.path());
    f->TargetViewCompressed.SetChecked(true);
    // ASSERT, so the checks below only run in archive view.
    ASSERT_TRUE(panes::InArchiveView(f->TargetFileList));
    Pick(f->TargetFileList, {"b.txt"});
    f->FilePopUpMenu1.Tag = 2;
    f->OpenFile1->Click();
    // Only the picked entry b.txt is extracted and viewed; a.txt is not.
    EXPECT_EQ(viewed, std::vector<std::string>{temp + "/b.txt"});
    EXPECT_EQ(TempDir::ReadFile(temp + "/b.txt"), "entry b.txt");
    EXPECT_FALSE(Exists(temp + "/old.txt"));
    EXPECT_FALSE(Exists(temp + "/link.txt"));
    EXPECT_EQ(TempDir::ReadFile(outside), "keep");
    // Emptying the temp folder sends nothing to the recovery folder and writes no deletion lines.
    EXPECT_FALSE(Exists(src.path() + "old.txt"));
    EXPECT_EQ(LineCount(rlDeletions), 0);
}

// ---------------------------------------------------------------- delete files

TEST_F(FileCommands, DeleteOneFileAsksByNameAndRecordsTheDeletion) {
    Put(src.path() + "Keep.txt", "k", Dos(2022, 1, 1));
    Put(src.path() + "Gone.txt", "12345", Dos(2022, 3, 4, 5, 6, 8));
    ShowSource(src.path());
    Pick(f->SourceFileList, {"Gone.txt"});
    f->FilePopUpMenu1.Tag = 1;
    // Single-file deletion names the file and its attributes. Answering No leaves it on disk.
    dialogs.Expect("Are you sure you want to delete \n\tFile: Gone.txt\n\tAttr: a", mrNo);
    f->DeleteFile1->Click();
    EXPECT_TRUE(Exists(src.path() + "Gone.txt"));

    Pick(f->SourceFileList, {"Gone.txt"});  // the refused command listed the side again
    // The second time the answer is Yes.
    dialogs.Expect("File: Gone.txt", mrYes);
    f->DeleteFile1->Click();
    EXPECT_FALSE(Exists(src.path() + "Gone.txt"));
    EXPECT_TRUE(Exists(src.path() + "Keep.txt"));
    EXPECT_EQ(Names(f->SourceFileList), std::vector<std::string>{"Keep.txt"});
    // The deletion line holds the name, the folder, the size 5 (the five bytes of "12345") and the
    // time Dos(2022, 3, 4, 5, 6, 8) written as 03/04/2022 05:06:08.
    EXPECT_EQ(LinesWith(rlDeletions, {"Gone.txt", src.path(), "5", "03/04/2022 05:06:08"}).size(), 1u);
    EXPECT_EQ(Records(rlDeletions), std::vector<std::string>{"Gone.txt|File Deleted"});
    // After the command the busy state is undone: no operation is running, the busy count is back
    // at 0 and Sync is enabled again.
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(app->BusyCount, 0);
    EXPECT_TRUE(f->SyncButton.Enabled.get());
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
}

TEST_F(FileCommands, DeleteSeveralReportsTheOneThatFailedAndDeletesTheRest) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) Put(src.path() + n, n, Dos(2022, 1, 1));
    const std::string outside = tgt.path() + "target.txt";
    TempDir::WriteFile(outside, "linked content");
    // A link in the source folder names a file in the target folder.
    fs::create_symlink(outside, src.path() + "d-link.txt");
    ShowSource(src.path());
    Pick(f->SourceFileList, {"a.txt", "b.txt", "d-link.txt"});
    fs::remove(src.path() + "b.txt");  // gone before the delete: it cannot be erased
    f->FilePopUpMenu1.Tag = 1;
    // The count of 3 still includes b.txt, which is already gone.
    dialogs.Expect("Are you sure you want to delete these 3 files?", mrYes);
    f->DeleteFile1->Click();
    EXPECT_FALSE(Exists(src.path() + "a.txt"));
    EXPECT_FALSE(Exists(src.path() + "d-link.txt"));
    EXPECT_EQ(TempDir::ReadFile(outside), "linked content");  // the link went, not what it names
    EXPECT_TRUE(Exists(src.path() + "c.txt"));
    const auto failed = Messages();
    ASSERT_EQ(failed.size(), 1u);
    // The missing file gives exactly one message naming its full path; the others are deleted
    // anyway.
    EXPECT_NE(failed[0].find("Could not Delete File:    " + src.path() + "b.txt"), std::string::npos) << failed[0];
    EXPECT_TRUE(LinesWith(rlDeletions, {"b.txt"}).empty());
    // Two records remain: a.txt and the link.
    EXPECT_EQ(Records(rlDeletions).size(), 2u);
}

TEST_F(FileCommands, AFileThatCannotBeRemovedKeepsItsContent) {
    if (Root()) GTEST_SKIP() << "runs as root, which may remove files from a read-only folder";
    const std::string dir = src.path() + "locked/";
    Make(dir);
    Put(dir + "data.txt", "precious", Dos(2022, 1, 1));
    ShowSource(dir);
    ::chmod(dir.c_str(), 0555);
    Pick(f->SourceFileList, {"data.txt"});
    f->FilePopUpMenu1.Tag = 1;
    dialogs.Expect("File: data.txt", mrYes);
    f->DeleteFile1->Click();
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(TempDir::ReadFile(dir + "data.txt"), "precious");
    EXPECT_EQ(Messages().size(), 1u);
    // The failed deletion writes no deletion line.
    EXPECT_EQ(LineCount(rlDeletions), 0);
}

TEST_F(FileCommands, TheDeleteKeyActsOnTheListItWasPressedIn) {
    Put(src.path() + "s.txt", "s", Dos(2022, 1, 1));
    Put(tgt.path() + "t.txt", "t", Dos(2022, 1, 1));
    ShowBoth();
    Pick(f->SourceFileList, {"s.txt"});
    Pick(f->TargetFileList, {"t.txt"});
    f->TargetFileList.MouseMove(0, 1, 1);  // the mouse last crossed the target pane
    dialogs.Expect("File: s.txt", mrYes);
    // 46 is the Delete key code.
    unsigned short del = 46;
    // The key is pressed in the source list, so s.txt goes even though the mouse last crossed the
    // target pane.
    f->SourceFileList.KeyUp(del);
    EXPECT_FALSE(Exists(src.path() + "s.txt"));
    EXPECT_TRUE(Exists(tgt.path() + "t.txt"));
}

TEST_F(FileCommands, DeletedFilesGoToTheRecoveryFolderWhenOneIsSet) {
    const std::string recovery = Home() + "recovered/";
    Make(recovery);
    app->RecoverFolderPath = recovery;
    Put(tgt.path() + "r.txt", "again", Dos(2022, 1, 1));
    ShowTarget(tgt.path());
    Pick(f->TargetFileList, {"r.txt"});
    f->FilePopUpMenu1.Tag = 2;
    dialogs.Expect("File: r.txt", mrYes);
    f->DeleteFile1->Click();
    EXPECT_FALSE(Exists(tgt.path() + "r.txt"));
    // The file is moved into the recovery folder with its content intact, not just erased.
    EXPECT_EQ(TempDir::ReadFile(recovery + "r.txt"), "again");
}

TEST_F(FileCommands, AConfirmedStopDeletesNothingAndEndsWithTheCommand) {
    for (const char* n : {"a.txt", "b.txt"}) Put(src.path() + n, n, Dos(2022, 1, 1));
    ShowSource(src.path());
    Pick(f->SourceFileList, {"a.txt", "b.txt"});
    f->FilePopUpMenu1.Tag = 1;
    dialogs.Expect("these 2 files?", mrYes);
    // The stop is already set to 2 when the command starts. Nothing is deleted, and the command
    // clears the stop back to 0 and drops its busy state.
    app->StopState = 2;
    f->DeleteFile1->Click();
    EXPECT_TRUE(Exists(src.path() + "a.txt"));
    EXPECT_TRUE(Exists(src.path() + "b.txt"));
    EXPECT_EQ(app->StopState, 0);
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(app->BusyCount, 0);
}

TEST_F(FileCommands, DeletingArchiveEntriesRemovesThemAndAllOfThemRemovesTheArchive) {
    // a.txt and A.TXT differ only in case, so deleting a.txt must leave A.TXT.
    const std::string archive = ArchiveOf(tgt.path(), {"a.txt", "A.TXT", "b.txt", "c.txt"});
    ShowTarget(tgt.path());
    f->TargetViewCompressed.SetChecked(true);
    // Both case variants appear as separate list items.
    ASSERT_EQ(f->TargetFileList.Items.Count(), 4);
    f->FilePopUpMenu1.Tag = 2;
    Pick(f->TargetFileList, {"a.txt", "b.txt"});
    dialogs.Expect("these 2 files?", mrYes);
    f->DeleteFile1->Click();
    // Only the two picked entries left the archive; the list stays in archive view with the two
    // that remain.
    EXPECT_EQ(EntriesOf(archive), (std::vector<std::string>{"A.TXT", "c.txt"}));
    EXPECT_TRUE(panes::InArchiveView(f->TargetFileList));
    EXPECT_EQ(f->TargetFileList.Items.Count(), 2);
    EXPECT_EQ(LineCount(rlDeletions), 0);  // entries are no files on disk

    Pick(f->TargetFileList, {"A.TXT", "c.txt"});
    dialogs.Expect("these 2 files?", mrYes);
    f->DeleteFile1->Click();
    // Deleting the last entries removes the archive file and switches the target list out of
    // archive view.
    EXPECT_FALSE(Exists(archive));
    EXPECT_FALSE(f->TargetViewCompressed.Checked());
    EXPECT_FALSE(panes::InArchiveView(f->TargetFileList));
}

// ---------------------------------------------------------------- folders

TEST_F(FileCommands, DeleteFolderRefusesTheRootAndTheFirstEntryAndNoLeavesEverything) {
    Make(src.path() + "sub/inner");
    Put(src.path() + "sub/f.txt", "f", Dos(2022, 1, 1));
    ShowSource(src.path());
    TDirectoryListBox& tree = f->DirectoryListBox1;
    f->FilePopUpMenu1.Tag = 1;
    tree.ItemIndex = 0;  // the tree's first entry, the root
    // No question is scripted for the root, so none comes and the tree stays on the root.
    f->DeleteFolder1->Click();
    EXPECT_EQ(AddTrailingBackslash(tree.Directory()), src.path());

    tree.ItemIndex = tree.Items.IndexOfExact("sub");
    dialogs.Expect("Are you sure you want to delete:\nFolder: " + src.path() + "sub\nand all of its contents?", mrNo);
    f->DeleteFolder1->Click();
    // Declining still moves the tree to the picked folder; nothing on disk changes.
    EXPECT_EQ(tree.Directory(), src.path() + "sub");  // the tree moved to it, nothing else
    EXPECT_TRUE(Exists(src.path() + "sub/f.txt"));
    EXPECT_TRUE(Exists(src.path() + "sub/inner"));
    EXPECT_EQ(app->BusyCount, 0);
}

TEST_F(FileCommands, DeleteFolderEmptiesAndRemovesItWithoutFollowingLinks) {
    const std::string outside = tgt.path() + "outside/";
    Make(outside);
    Put(outside + "o.txt", "o", Dos(2022, 1, 1));
    Make(src.path() + "old/deep");
    Put(src.path() + "old/deep/d.txt", "d", Dos(2022, 1, 1));
    // A folder link inside old points at a folder outside it that holds o.txt.
    fs::create_directory_symlink(outside, src.path() + "old/to-outside");
    ShowSource(src.path());
    // The target tree shows the linked folder itself.
    ShowTarget(outside);
    TDirectoryListBox& tree = f->DirectoryListBox1;
    tree.ItemIndex = tree.Items.IndexOfExact("old");
    f->FilePopUpMenu1.Tag = 1;
    dialogs.Expect(src.path() + "old\n", mrYes);
    f->DeleteFolder1->Click();
    EXPECT_FALSE(Exists(src.path() + "old"));
    // The linked folder's content survives, so the deletion removed the link without following it.
    EXPECT_TRUE(Exists(outside + "o.txt"));
    // The tree goes back to the parent, and old drops out of its items.
    EXPECT_EQ(AddTrailingBackslash(tree.Directory()), src.path());
    EXPECT_LT(tree.Items.IndexOfExact("old"), 0);
    const auto deleted = Records(rlDeletions);
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), "d.txt|File Deleted"), deleted.end());
    // Besides one line per file, the folder gets a "Folder Deleted" record of its own.
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), "old|Folder Deleted"), deleted.end());  // its own line is kept
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(app->BusyCount, 0);
    EXPECT_TRUE(f->DirectoryListBox1.Enabled.get());
    // Both trees on one drive: the other side was read again and stays on its folder.
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox2.Directory()), outside);
    EXPECT_EQ(f->FilePopUpMenu1.Tag, 2);
}

TEST_F(FileCommands, DeleteFolderActsOnTheWholeLongPathAndMovesAnOtherTreeOutOfIt) {
    // The stem is padded with L characters to at least 80 characters (at least 10 of them). With a
    // 30-character source path that is 50 Ls. doomed and sibling then share their first 75
    // characters, so only the full path tells them apart.
    const std::string stem = src.path() + std::string(std::max<int>(10, 80 - static_cast<int>(src.path().size())), 'L');
    const std::string doomed = stem + "-doomed";
    const std::string sibling = stem + "-sibling";
    ASSERT_GT(doomed.size(), 75u);
    ASSERT_EQ(doomed.substr(0, 75), sibling.substr(0, 75));
    Make(doomed + "/in");
    Make(sibling);
    Put(sibling + "/s.txt", "s", Dos(2022, 1, 1));
    ShowSource(src.path());
    // The target tree's folder lies inside the doomed folder, so it must be moved out before that
    // folder is deleted.
    ShowTarget(doomed + "/in");  // the target tree shows a folder inside it
    TDirectoryListBox& tree = f->DirectoryListBox1;
    tree.ItemIndex = tree.Items.IndexOfExact(LastPathPart(doomed));
    f->FilePopUpMenu1.Tag = 1;
    dialogs.Expect(doomed, mrYes);
    f->DeleteFolder1->Click();
    EXPECT_FALSE(Exists(doomed));
    // The sibling with the same 75-character start is untouched.
    EXPECT_TRUE(Exists(sibling + "/s.txt"));
    // The target tree ends on the parent of the deleted folder.
    EXPECT_EQ(AddTrailingBackslash(f->DirectoryListBox2.Directory()), src.path());
}

TEST_F(FileCommands, AFolderThatCannotBeRemovedIsReportedAndTheTreeStaysOnIt) {
    if (Root()) GTEST_SKIP() << "runs as root, which may remove folders from a read-only folder";
    const std::string parent = src.path() + "ro/";
    Make(parent + "child");
    Put(parent + "child/c.txt", "c", Dos(2022, 1, 1));
    ShowSource(parent);
    ::chmod(parent.c_str(), 0555);
    TDirectoryListBox& tree = f->DirectoryListBox1;
    tree.ItemIndex = tree.Items.IndexOfExact("child");
    f->FilePopUpMenu1.Tag = 1;
    dialogs.Expect(parent + "child", mrYes);
    f->DeleteFolder1->Click();
    ::chmod(parent.c_str(), 0755);
    EXPECT_TRUE(Exists(parent + "child"));
    // c.txt is gone while the folder stays, and the tree is still on the folder.
    EXPECT_FALSE(Exists(parent + "child/c.txt"));
    EXPECT_EQ(tree.Directory(), parent + "child");
    const auto failed = Messages();
    ASSERT_EQ(failed.size(), 1u);
    // Exactly one message names the folder; the busy count is back at 0.
    EXPECT_NE(failed[0].find("Could Not Delete Folder:  " + parent + "child"), std::string::npos) << failed[0];
    EXPECT_EQ(app->BusyCount, 0);
}

TEST_F(FileCommands, DeleteFolderRefusesTheFolderThatHoldsTheProgramWithoutAsking) {
    std::string home = Home();
    // The trailing separator is dropped, so ParentFolder and LastPathPart act on the home folder
    // itself.
    home.pop_back();
    ShowSource(hostfs::ParentFolder(home));
    TDirectoryListBox& tree = f->DirectoryListBox1;
    tree.ItemIndex = tree.Items.IndexOfExact(LastPathPart(home));
    // ASSERT, because the click below needs the program's folder to be picked in the tree.
    ASSERT_GE(tree.ItemIndex, 0);
    f->FilePopUpMenu1.Tag = 1;
    f->DeleteFolder1->Click();  // no question is scripted: none may come
    EXPECT_TRUE(hostfs::FolderExists(home));
    const auto failed = Messages();
    ASSERT_EQ(failed.size(), 1u);
    // The refusal comes as one message naming the folder, and the folder still exists.
    EXPECT_NE(failed[0].find("Could Not Delete Folder:  " + home), std::string::npos) << failed[0];
}

TEST_F(FileCommands, AConfirmedStopDuringDeleteFolderRemovesNothingMore) {
    Make(src.path() + "half/in");
    Put(src.path() + "half/in/a.txt", "a", Dos(2022, 1, 1));
    ShowSource(src.path());
    TDirectoryListBox& tree = f->DirectoryListBox1;
    tree.ItemIndex = tree.Items.IndexOfExact("half");
    f->FilePopUpMenu1.Tag = 1;
    dialogs.Expect(src.path() + "half\n", mrYes);
    // The stop is set before the click. The confirmed folder keeps all its content, and the tree
    // stays on it.
    app->StopState = 2;
    f->DeleteFolder1->Click();
    EXPECT_TRUE(Exists(src.path() + "half/in/a.txt"));
    EXPECT_EQ(tree.Directory(), src.path() + "half");
    EXPECT_EQ(app->StopState, 0);
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(app->BusyCount, 0);
    // The command ends fully: the stop is cleared, no operation runs, the busy count is 0 and Sync
    // is enabled.
    EXPECT_TRUE(f->SyncButton.Enabled.get());
}

TEST_F(FileCommands, CreateFolderMakesTheMissingLevelsAfterAskingAndShowsTheNewFolder) {
    ShowBoth();
    f->FilePopUpMenu1.Tag = 2;
    // A relative name is taken within the target side's folder, so new/deeper is made under tgt.
    dialogs.ExpectInput("Create Folder", "new/deeper");
    // Yes to the question about the missing folder makes both missing levels at once.
    dialogs.Expect("does not exist", mrYes);
    f->CreateDirectory1->Click();
    EXPECT_TRUE(hostfs::FolderExists(tgt.path() + "new/deeper"));
    // The target tree then shows the new folder.
    EXPECT_EQ(f->DirectoryListBox2.Directory(), tgt.path() + "new/deeper");

    // Declined, cancelled, or a name a file holds: nothing is made.
    dialogs.ExpectInput("Create Folder", tgt.path() + "declined");
    dialogs.Expect("does not exist", mrNo);
    f->CreateDirectory1->Click();
    dialogs.ExpectInput("Create Folder", "", mrCancel);
    f->CreateDirectory1->Click();
    // A file named taken blocks taken/sub. No question is scripted for it, and it gives one of the
    // two messages.
    Put(tgt.path() + "taken", "file", Dos(2022, 1, 1));
    dialogs.ExpectInput("Create Folder", tgt.path() + "taken/sub");
    f->CreateDirectory1->Click();
    // A level that cannot be made takes back the levels made before it.
    dialogs.ExpectInput("Create Folder", tgt.path() + "made/first/" + std::string(300, 'n'));
    dialogs.Expect("does not exist", mrYes);
    f->CreateDirectory1->Click();
    EXPECT_FALSE(Exists(tgt.path() + "made"));
    EXPECT_FALSE(Exists(tgt.path() + "declined"));
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "taken"), "file");
    EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(FileCommands, RefreshFileListingReadsTheSideAgain) {
    ShowSource(src.path());
    Put(src.path() + "later.txt", "l", Dos(2022, 1, 1));
    Make(src.path() + "laterdir");
    f->FilePopUpMenu1.Tag = 1;
    f->RefreshFileListing1->Click();
    // The file list shows only the new file; the new folder appears in the tree instead.
    EXPECT_EQ(Names(f->SourceFileList), std::vector<std::string>{"later.txt"});
    EXPECT_GE(f->DirectoryListBox1.Items.IndexOfExact("laterdir"), 0);
}

TEST_F(FileCommands, TheNetworkDriveCommandsSayWhatToDoAndRebuildTheDriveList) {
    // The share entry goes into the source drive box before the commands.
    AddNetworkShareEntry("//server/share/x", &f->SourceDriveBox);
    // Each command only shows its instruction text, answered with OK.
    dialogs.Expect(hostshell::kConnectNetworkDriveText, mrOk);
    f->MapNetworkDrive1->Click();
    dialogs.Expect(hostshell::kDisconnectNetworkDriveText, mrOk);
    f->DisconnectNetworkDrive1->Click();
    // The rebuilt drive list holds the share root taken from the entry, plus "/", and the busy
    // count is back at 0.
    EXPECT_GE(f->SourceDriveBox.Items.IndexOfExact("//server/share"), 0);
    EXPECT_GE(f->SourceDriveBox.Items.IndexOfExact("/"), 0);
    EXPECT_EQ(app->BusyCount, 0);
}

}  // namespace
