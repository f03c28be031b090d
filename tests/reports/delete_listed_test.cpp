// Deleting the files and folders that report lines name, on real files.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "reports/delete_listed.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The fixture drives the program's main and report forms and lists entries of its own folder `dir`
// on report pages, as a run would; `dialogs` holds the scripted answers for any question the code
// asks.
class DeleteListedTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        r = ReportForm1;
        dir = tmp.path() + "t/";
        fs::create_directories(dir);
        f->UseReportForm.SetChecked(true);
        f->ListUnMatchedFiles.SetChecked(true);
        f->DisplayMessages->Checked = true;
    }
    void TearDown() override {
        // This drops the observer set by the stop test; its lambda refers to that test's locals
        // and must not be called after the test ends.
        vcl::SetChangeObserver(nullptr);
        // Any answer queued with Expect and never asked fails the test here.
        EXPECT_TRUE(dialogs.Done()) << "a scripted dialog was not asked";
        AppTest::TearDown();
    }
    static void Put(const std::string& path, const std::string& bytes) {
        // Parent folders are made first so that nested paths such as "tree/x/y.txt" can be written
        // in one call.
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
    }
    static bool Exists(const std::string& path) {
        // lstat does not follow a link, so a link counts as existing even when its target is gone.
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0;
    }
    // Lists an entry of `dir` on a report page as a run would.
    void List(int page, const std::string& name, bool folder = false, const std::string& size = "1") {
        // OperationRunning is true only while the item is added, as during a run; it is reset
        // because a click on Delete1 does nothing while it is true (see
        // NoAnswerOrNothingToDoChangesNothing).
        app->OperationRunning = true;
        // Unmatched lines hold a folder as size "0" with the dashed marker in the date column;
        // lines on the other pages are marked "Add" or "Update" by their page.
        if (page == rlUnmatched)
            AddReportItem(name, dir, folder ? "0" : size, folder ? "Folder-------------" : "01/02/2020 10:00:00",
                          folder ? "UnMatched Folder" : "UnMatched Files", rlUnmatched);
        else
            AddReportItem(name, dir, size, "01/02/2020 10:00:00", page == rlAdded ? "Add" : "Update", page);
        app->OperationRunning = false;
    }
    void SelectAll(int page) {
        vcl::TListBox* l = r->List(page);
        for (int i = 0; i < l->Items.Count(); ++i) l->SetSelected(i, true);
    }
    bool Listed(int page, const std::string& name) const {
        vcl::TListBox* l = r->List(page);
        // Field 1 of a tab-separated line is the name passed to List, which is how lines are found
        // again after a deletion.
        for (int i = 0; i < l->Items.Count(); ++i)
            if (GetTabField(l->Items[i], 1) == name) return true;
        return false;
    }
    // Delete1 acts on the page that is open, so tests open a page before they click.
    void Open(int page) { r->TabbedNotebook1.SetPageIndex(page); }

    TempDir tmp;
    std::string dir;
    TMainSyncForm* f = nullptr;
    TReportForm1* r = nullptr;
};

}  // namespace

TEST_F(DeleteListedTest, DeletesWhatTheSelectedLinesNameAndKeepsTheLinesThatFailed) {
    Put(dir + "a.txt", "a");
    Put(dir + "tree/x/y.txt", "y");
    List(rlUnmatched, "a.txt", false, "5");
    List(rlUnmatched, "tree", true);
    // "missing.txt" is listed but never created, so deleting it fails and its error dialog is
    // expected below.
    List(rlUnmatched, "missing.txt", false, "7");
    List(rlUnmatched, "unselected.txt", false, "11");
    // This file is made after listing, and its line is deselected below, so it must survive.
    Put(dir + "unselected.txt", "u");
    Open(rlUnmatched);
    SelectAll(rlUnmatched);
    // Deselecting one line leaves 3 of the 4 selected, which matches the count in the question.
    for (int i = 0; i < r->MemoUnMatched.Items.Count(); ++i)
        if (GetTabField(r->MemoUnMatched.Items[i], 1) == "unselected.txt") r->MemoUnMatched.SetSelected(i, false);
    // Answers are queued before the click, in the order the questions come.
    dialogs.Expect("Are you sure you want to delete 3 file(s) and/or folder(s)?", vcl::mrYes);
    dialogs.Expect("Cannot Delete File " + dir + "missing.txt!", vcl::mrOk);
    r->Delete1->Click();
    EXPECT_FALSE(Exists(dir + "a.txt"));
    EXPECT_FALSE(Exists(dir + "tree"));
    EXPECT_TRUE(Exists(dir + "unselected.txt"));
    EXPECT_FALSE(Listed(rlUnmatched, "a.txt"));
    EXPECT_FALSE(Listed(rlUnmatched, "tree"));
    EXPECT_TRUE(Listed(rlUnmatched, "missing.txt"));  // could not be deleted: stays listed
    EXPECT_TRUE(Listed(rlUnmatched, "unselected.txt"));
    EXPECT_EQ(r->UnMatchedItemCount.Caption.get(), "2");
    // The two lines left are "missing.txt" (7) and "unselected.txt" (11): 7 + 11 = 18.
    EXPECT_EQ(r->UnMatchedFileSizeTotal.Caption.get(), "18");
    // A deleted entry moves to the Deletions page.
    EXPECT_TRUE(Listed(rlDeletions, "a.txt"));
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
}

// The recovery folder, listed as an unmatched folder of the target it lies in (or inside a
// listed folder), is neither deleted nor moved into itself: what it already holds stays.
TEST_F(DeleteListedTest, TheRecoveryFolderListedAsAFolderIsNeverDeletedNorMovedIntoItself) {
    Put(dir + "Recovered/earlier.txt", "recovered before");
    Put(dir + "Old/Recovered/earlier.txt", "recovered before, deeper");
    Put(dir + "gone.txt", "gone");
    struct Case {
        std::string recovery;
        std::string listed;
        std::string kept;
    };
    // First case: the recovery folder itself is listed. Second case: its parent "Old" is listed,
    // with the recovery folder inside it.
    const Case cases[] = {
        {dir + "Recovered/", "Recovered", dir + "Recovered/earlier.txt"},
        {dir + "Old/Recovered/", "Old", dir + "Old/Recovered/earlier.txt"},
    };
    for (const Case& c : cases) {
        // The lists are cleared for each case so the previous case's line is not selected and
        // deleted again.
        ClearReportLists();
        app->RecoverFolderPath = c.recovery;
        List(rlUnmatched, c.listed, true);
        Open(rlUnmatched);
        SelectAll(rlUnmatched);
        // Only the start of the question is given here, as in the other tests, so the count it
        // names is not checked.
        dialogs.Expect("Are you sure you want to delete", vcl::mrYes);
        r->Delete1->Click();
        EXPECT_TRUE(Exists(c.kept)) << c.listed;
        // For the first case this is dir + "Recovered/Recovered", the path a move of the folder
        // into itself would create.
        EXPECT_FALSE(Exists(c.recovery + c.listed)) << "the recovery folder was moved into itself";
    }
    // Reset so that the fixture's later clicks do not move files into this folder.
    app->RecoverFolderPath.clear();
}

// Of the four clicks below, only the last one asks a question, and its answer "No" leaves both the
// file and its line.
TEST_F(DeleteListedTest, NoAnswerOrNothingToDoChangesNothing) {
    Put(dir + "a.txt", "a");
    List(rlAdded, "a.txt");
    Open(rlAdded);
    // Nothing selected: no question.
    r->Delete1->Click();
    SelectAll(rlAdded);
    // The Messages page is never deleted from.
    Open(rlMessages);
    r->Delete1->Click();
    // An operation running: nothing happens.
    Open(rlAdded);
    app->OperationRunning = true;
    r->Delete1->Click();
    app->OperationRunning = false;
    dialogs.Expect("Are you sure you want to delete 1 file(s)", vcl::mrNo);
    r->Delete1->Click();
    EXPECT_TRUE(Exists(dir + "a.txt"));
    EXPECT_TRUE(Listed(rlAdded, "a.txt"));
}

// The recovery folder lies outside `dir` and already holds an "a.txt", so moving a.txt there would
// replace that file; b.txt has no such conflict and is moved.
TEST_F(DeleteListedTest, MovesIntoTheRecoveryFolderAndReportsAMoveThatWouldReplace) {
    const std::string recovery = tmp.path() + "recovered/";
    Put(dir + "a.txt", "new a");
    Put(dir + "b.txt", "b");
    Put(recovery + "a.txt", "earlier a");
    app->RecoverFolderPath = recovery;
    List(rlUpdated, "a.txt");
    List(rlUpdated, "b.txt");
    Open(rlUpdated);
    SelectAll(rlUpdated);
    dialogs.Expect("Are you sure you want to delete 2", vcl::mrYes);
    dialogs.Expect("Could Not Move File:", vcl::mrOk);
    r->Delete1->Click();
    // The refused move leaves both copies of a.txt as they were.
    EXPECT_EQ(TempDir::ReadFile(recovery + "a.txt"), "earlier a");
    EXPECT_EQ(TempDir::ReadFile(dir + "a.txt"), "new a");
    EXPECT_EQ(TempDir::ReadFile(recovery + "b.txt"), "b");
    EXPECT_FALSE(Exists(dir + "b.txt"));
    EXPECT_TRUE(Listed(rlUpdated, "a.txt"));
    EXPECT_FALSE(Listed(rlUpdated, "b.txt"));
    bool messaged = false;
    for (int i = 0; i < r->MemoMessages.Items.Count(); ++i)
        messaged = messaged || r->MemoMessages.Items[i].find("Could Not Move File:") == 0;
    EXPECT_TRUE(messaged);
}

TEST_F(DeleteListedTest, AConfirmedStopEndsTheLoopAndKeepsTheLinesNotReached) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
        Put(dir + n, n);
        List(rlAdded, n);
    }
    Open(rlAdded);
    SelectAll(rlAdded);
    bool pressed = false;
    // The observer sees every component change; when the status panel first shows b.txt being
    // deleted, it presses Stop once, and `pressed` keeps a later caption update from pressing it
    // again.
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (!pressed && c == &MainSyncForm->StatusPanel && MainSyncForm->StatusPanel.Caption.get() == "Deleting file: b.txt") {
            pressed = true;
            MainSyncForm->StopButtonClick(&MainSyncForm->StopButton);
        }
    });
    dialogs.Expect("Are you sure you want to delete 3", vcl::mrYes);
    // Stop asks for confirmation; "Yes" ends the deletion loop.
    dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
    r->Delete1->Click();
    EXPECT_TRUE(pressed);
    int deleted = 0;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) deleted += !Exists(dir + n);
    // Exactly one file is gone; the loop below does not depend on which one.
    EXPECT_EQ(deleted, 1);
    // Every line whose file is still there is still listed.
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(Listed(rlAdded, n), Exists(dir + n)) << n;
}

// Both directory trees are pointed at real folders before the deletion, and SavedTargetDir is
// cleared, so the check is that each tree shows its own folder again afterwards.
TEST_F(DeleteListedTest, BothTreesShowTheirFoldersAgainAfterwardsNeverADriveRoot) {
    Put(dir + "a.txt", "a");
    Put(tmp.path() + "s/keep.txt", "k");
    f->DirectoryListBox1.SetDirectory(tmp.path() + "s");
    f->DirectoryListBox2.SetDirectory(dir);
    app->SavedTargetDir.clear();
    List(rlAdded, "a.txt");
    Open(rlAdded);
    SelectAll(rlAdded);
    dialogs.Expect("Are you sure you want to delete 1", vcl::mrYes);
    r->Delete1->Click();
    EXPECT_EQ(f->DirectoryListBox1.Directory(), tmp.path() + "s");
    // Directory() returns the folder without its trailing separator, while `dir` ends in one, so
    // "/" is added before comparing.
    EXPECT_EQ(f->DirectoryListBox2.Directory() + "/", dir);
    EXPECT_FALSE(Exists(dir + "a.txt"));
}

TEST_F(DeleteListedTest, RefusesNamesAndFoldersThatCouldReachElsewhere) {
    // A record made to name a path outside the folder it was listed in is never followed.
    const std::string outside = tmp.path() + "outside/";
    Put(outside + "precious.txt", "p");
    // This name climbs out of `dir` with "../".
    List(rlUnmatched, "../outside/precious.txt");
    app->OperationRunning = true;
    // This line names a relative folder instead of an absolute one, so where it points depends on
    // the working folder.
    AddReportItem("precious.txt", "relative/", "1", "01/02/2020", "UnMatched Files", rlUnmatched);
    app->OperationRunning = false;
    Open(rlUnmatched);
    SelectAll(rlUnmatched);
    dialogs.Expect("Are you sure you want to delete", vcl::mrYes);
    r->Delete1->Click();
    EXPECT_TRUE(Exists(outside + "precious.txt"));
}

// Lines that reach protected folders under another name (a bind mount of the program folder's
// parent, in a private mount namespace): neither the program folder nor the temporary folder is
// emptied or removed, and a file of the program folder stays.
TEST_F(DeleteListedTest, AProtectedFolderReachedThroughABindMountKeepsEverything) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    const std::string home = Home();
    Put(home + "keep.txt", "the program's own");
    Put(home + "FHTEMP00/run/deep.txt", "the program's own");
    app->TempFolderPath = home + "FHTEMP00";
    // Home() ends in a separator, so the first parent_path only strips it; for "/x/prog/" this
    // gives "/x", and homeName is "prog".
    const std::string parent = fs::path(home).parent_path().parent_path().string();
    const std::string homeName = fs::path(home).parent_path().filename().string();
    fs::create_directories(dir + "m");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(parent.c_str(), (dir + "m").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        f->DisplayMessages->Checked = false;
        // `via` reaches the program folder under another name: dir/m/prog/ holds the same files as
        // /x/prog/.
        const std::string via = dir + "m/" + homeName + "/";
        app->OperationRunning = true;
        AddReportItem("keep.txt", via, "1", "01/02/2020 10:00:00", "UnMatched Files", rlUnmatched);
        AddReportItem("FHTEMP00", via, "0", "Folder-------------", "UnMatched Folder", rlUnmatched);
        // The third line names the program folder itself, listed as a folder inside the mount.
        AddReportItem(homeName, dir + "m/", "0", "Folder-------------", "UnMatched Folder", rlUnmatched);
        app->OperationRunning = false;
        std::vector<ReportRecord*> records;
        vcl::TListBox* l = r->List(rlUnmatched);
        // Records are taken from the list's object slots and passed straight to
        // DeleteListedRecords, which skips the Delete1 click and its question.
        for (int i = 0; i < l->Items.Count(); ++i) records.push_back(dynamic_cast<ReportRecord*>(l->Items.Objects(i)));
        DeleteListedRecords(nullptr, rlUnmatched, records, {});
        // Nothing may be deleted, so all three lines stay listed.
        const bool kept = Exists(home + "keep.txt") && Exists(home + "FHTEMP00/run/deep.txt") && l->Items.Count() == 3;
        ::_exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "something of the program folder was deleted through the mount";
    // The parent checks again at the real paths, outside the child's namespace, after the child's
    // mount is gone.
    EXPECT_EQ(TempDir::ReadFile(home + "keep.txt"), "the program's own");
    EXPECT_EQ(TempDir::ReadFile(home + "FHTEMP00/run/deep.txt"), "the program's own");
}
