// Deleting the files and folders that report lines name, on real files.
#include <sys/stat.h>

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
        vcl::SetChangeObserver(nullptr);
        EXPECT_TRUE(dialogs.Done()) << "a scripted dialog was not asked";
        AppTest::TearDown();
    }
    static void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
    }
    static bool Exists(const std::string& path) {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0;
    }
    // Lists an entry of `dir` on a report page as a run would.
    void List(int page, const std::string& name, bool folder = false, const std::string& size = "1") {
        app->OperationRunning = true;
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
        for (int i = 0; i < l->Items.Count(); ++i)
            if (GetTabField(l->Items[i], 1) == name) return true;
        return false;
    }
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
    List(rlUnmatched, "missing.txt", false, "7");
    List(rlUnmatched, "unselected.txt", false, "11");
    Put(dir + "unselected.txt", "u");
    Open(rlUnmatched);
    SelectAll(rlUnmatched);
    for (int i = 0; i < r->MemoUnMatched.Items.Count(); ++i)
        if (GetTabField(r->MemoUnMatched.Items[i], 1) == "unselected.txt") r->MemoUnMatched.SetSelected(i, false);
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
    EXPECT_EQ(r->UnMatchedFileSizeTotal.Caption.get(), "18");
    EXPECT_TRUE(Listed(rlDeletions, "a.txt"));
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
}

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
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (!pressed && c == &MainSyncForm->StatusPanel && MainSyncForm->StatusPanel.Caption.get() == "Deleting file: b.txt") {
            pressed = true;
            MainSyncForm->StopButtonClick(&MainSyncForm->StopButton);
        }
    });
    dialogs.Expect("Are you sure you want to delete 3", vcl::mrYes);
    dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
    r->Delete1->Click();
    EXPECT_TRUE(pressed);
    int deleted = 0;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) deleted += !Exists(dir + n);
    EXPECT_EQ(deleted, 1);
    // Every line whose file is still there is still listed.
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(Listed(rlAdded, n), Exists(dir + n)) << n;
}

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
    EXPECT_EQ(f->DirectoryListBox2.Directory() + "/", dir);
    EXPECT_FALSE(Exists(dir + "a.txt"));
}

TEST_F(DeleteListedTest, RefusesNamesAndFoldersThatCouldReachElsewhere) {
    // A record made to name a path outside the folder it was listed in is never followed.
    const std::string outside = tmp.path() + "outside/";
    Put(outside + "precious.txt", "p");
    List(rlUnmatched, "../outside/precious.txt");
    app->OperationRunning = true;
    AddReportItem("precious.txt", "relative/", "1", "01/02/2020", "UnMatched Files", rlUnmatched);
    app->OperationRunning = false;
    Open(rlUnmatched);
    SelectAll(rlUnmatched);
    dialogs.Expect("Are you sure you want to delete", vcl::mrYes);
    r->Delete1->Click();
    EXPECT_TRUE(Exists(outside + "precious.txt"));
}
