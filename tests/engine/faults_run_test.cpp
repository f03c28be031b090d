// Runs that meet faults while they work, in-process and deterministic: a source folder that
// vanishes at a chosen moment of the run (the change notifications of the folder trees and file
// lists say when), with Delete Unmatched on. Nothing of the vanished folder's target may go.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/run_driver.h"
#include "platform/fs/fs.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class FaultsRunTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // S and T sit side by side under the temp dir, so a renamed source folder moved to
        // tmp/"moved" leaves the target untouched.
        f = MainSyncForm;
        S = tmp.path() + "src";
        T = tmp.path() + "tgt";
        fs::create_directories(S);
        fs::create_directories(T);
        f->UseDatesAll.SetChecked(true);
        f->IncludeString.SetText("*.*");
        f->IncludeSubFolderOption.SetChecked(true);
        app->IncludeSubFoldersFlag = true;
        f->UseReportForm.SetChecked(true);
        f->ListUnMatchedFiles.SetChecked(true);
        app->MaxFileSizeText = "0";
        app->MinFileSizeText = "0";
        f->DisplayMessages->Checked = false;
        // Delete Unmatched without a countdown.
        app->DeleteUnmatchedFlag = true;
        // The quiet flag is raised only around the checkbox change, and DeleteUnmatchedFlag is set
        // again afterwards, so whatever the checkbox handler does, the run starts with the flag
        // true and Tag at 0.
        f->SetQuietFlag(1);
        f->DeleteUnmatched.SetChecked(true);
        f->SetQuietFlag(0);
        app->DeleteUnmatchedFlag = true;
        f->DeleteUnmatched.Tag = 0;
    }
    void TearDown() override {
        vcl::SetChangeObserver(nullptr);
        AppTest::TearDown();
    }
    // Seconds become nanoseconds for SetModifiedTime; 1600000000 s gives 1.6e18 ns, which still
    // fits in int64 (maximum about 9.2e18).
    static void Put(const std::string& path, const std::string& bytes, std::int64_t secs = 1600000000) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
        ASSERT_TRUE(hostfs::SetModifiedTime(path, secs * 1000000000LL).ok());
    }
    // lstat does not follow links, so a dangling symlink still counts as present.
    static bool Exists(const std::string& path) {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0;
    }
    // Points the source tree at S and the target tree at T, then starts the run by clicking the
    // Sync button, so every case drives the same entry path as a user would.
    void Sync() {
        f->DirectoryListBox1.SetDirectory(S);
        f->DirectoryListBox2.SetDirectory(T);
        f->SyncButton.Click();
    }

public:  // the table of cases below reaches them
    // Public so that the predicates and actions in the case table can reach tmp, S, T and the form
    // through a FaultsRunTest reference.
    TempDir tmp;
    std::string S, T;
    TMainSyncForm* f = nullptr;
};

TEST_F(FaultsRunTest, ASourceFolderThatVanishesMidRunDeletesNothingOfItsTarget) {
    struct Case {
        const char* what;
        // When it happens: the change notification that sets it off.
        std::function<bool(FaultsRunTest&, vcl::TComponent*)> when;
        std::function<void(FaultsRunTest&)> act;
        std::vector<std::string> mustStay;  // target entries (relative) that must survive
    };
    // Builds a predicate that is true when the source tree control reports a change and now shows
    // S + rel; treeEntered("/sub1") fires as the run moves into sub1.
    auto treeEntered = [](const std::string& rel) {
        return [rel](FaultsRunTest& t, vcl::TComponent* c) {
            return c == &t.f->DirectoryListBox1 && t.f->DirectoryListBox1.Directory() == t.S + rel;
        };
    };
    const Case cases[] = {
        {"a later folder is removed after the first folder pass", treeEntered("/sub1"),
         [](FaultsRunTest& t) { fs::remove_all(t.S + "/sub2"); },
         {"sub2/s2.txt", "sub2/extra2.txt", "sub2/deep/y.txt"}},
        {"a later folder is renamed after the first folder pass", treeEntered("/sub1"),
         [](FaultsRunTest& t) { fs::rename(t.S + "/sub2", t.tmp.path() + "moved"); },
         {"sub2/s2.txt", "sub2/extra2.txt", "sub2/deep/y.txt"}},
        {"the folder is removed while its own listing runs",
         [](FaultsRunTest& t, vcl::TComponent* c) {
             // Fires on the first item added to the source file list while sub1 is shown, so sub1
             // goes while its listing is still only partly read.
             return c == &t.f->SourceFileList && t.f->DirectoryListBox1.Directory() == t.S + "/sub1" &&
                    t.f->SourceFileList.Items.Count() == 1;
         },
         [](FaultsRunTest& t) { fs::remove_all(t.S + "/sub1"); },
         {"sub1/s1.txt", "sub1/extra1.txt", "sub1/deep/x.txt"}},
        {"the folder is removed after its own pass, before the deletion", treeEntered("/sub2"),
         [](FaultsRunTest& t) { fs::remove_all(t.S + "/sub1"); },
         {"sub1/s1.txt", "sub1/extra1.txt", "sub1/deep/x.txt"}},
        {"the source root is renamed after the first folder pass", treeEntered("/sub1"),
         [](FaultsRunTest& t) { fs::rename(t.S, t.tmp.path() + "moved"); },
         {"root-extra.txt", "sub1/s1.txt", "sub1/extra1.txt", "sub1/deep/x.txt", "sub2/s2.txt", "sub2/extra2.txt",
          "sub2/deep/y.txt"}},
    };
    // Each case rebuilds both trees from scratch and clears tmp/"moved", where the rename cases
    // put the source.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(S);
        fs::remove_all(tmp.path() + "moved");
        fs::remove_all(T);
        fs::create_directories(T);
        Put(S + "/root.txt", "root");
        // The four m files give sub1 more entries than the one the listing case waits for, so
        // entries remain unread when it vanishes.
        for (int i = 0; i < 4; ++i) Put(S + "/sub1/m" + std::to_string(i) + ".txt", "m");
        // The source copies are newer (1700000000 against 1500000000 in the target), so s1 and s2
        // are real copy work, and the extra files exist only in the target.
        Put(S + "/sub1/s1.txt", "s1 new", 1700000000);
        Put(S + "/sub1/deep/x.txt", "x");
        Put(S + "/sub2/s2.txt", "s2 new", 1700000000);
        Put(S + "/sub2/deep/y.txt", "y");
        Put(T + "/root-extra.txt", "target only");
        Put(T + "/sub1/s1.txt", "s1 old", 1500000000);
        Put(T + "/sub1/extra1.txt", "target only");
        Put(T + "/sub1/deep/x.txt", "x");
        Put(T + "/sub2/s2.txt", "s2 old", 1500000000);
        Put(T + "/sub2/extra2.txt", "target only");
        Put(T + "/sub2/deep/y.txt", "y");

        bool fired = false;
        FaultsRunTest& self = *this;
        // The observer acts at most once, and only while SyncRunning is true, so changes made
        // while the test sets up its trees are ignored.
        vcl::SetChangeObserver([&](vcl::TComponent* changed) {
            if (fired || !app->SyncRunning || !c.when(self, changed)) return;
            fired = true;
            c.act(self);
        });
        Sync();
        // The observer captures the loop locals fired and c by reference, so it is removed before
        // they go out of scope.
        vcl::SetChangeObserver(nullptr);
        EXPECT_TRUE(fired) << "the moment never came";
        for (const std::string& rel : c.mustStay) EXPECT_TRUE(Exists(T + "/" + rel)) << rel << " was deleted";
        // Whatever was kept for a missing source is said on the Messages page.
        bool said = false;
        // Either message counts, because a folder can be missing outright or can vanish partway
        // through its own listing.
        for (const std::string& m : ReportForm1->MemoMessages.Items.ToVector())
            if (m.find("Source Not Accessible:") != std::string::npos || m.find("Source Listing Incomplete:") != std::string::npos)
                said = true;
        EXPECT_TRUE(said) << "no message names the missing source";
        // Both run flags must be cleared after a run that met a fault.
        EXPECT_FALSE(app->SyncRunning);
        EXPECT_FALSE(app->OperationRunning);
    }
}

// The same run without anything vanishing deletes what is really unmatched: the cases above
// keep files because the source went, not because deletion never runs.
TEST_F(FaultsRunTest, WithoutAVanishingFolderTheUnmatchedTargetsGo) {
    Put(S + "/root.txt", "root");
    Put(S + "/sub1/s1.txt", "s1");
    Put(T + "/root-extra.txt", "target only");
    Put(T + "/sub1/extra1.txt", "target only");
    // gone has no counterpart in the source, so the whole folder is expected to be removed; s1.txt
    // has a counterpart and stays.
    Put(T + "/gone/z.txt", "target only");
    Sync();
    EXPECT_FALSE(Exists(T + "/root-extra.txt"));
    EXPECT_FALSE(Exists(T + "/sub1/extra1.txt"));
    EXPECT_FALSE(Exists(T + "/gone"));
    EXPECT_TRUE(Exists(T + "/sub1/s1.txt"));
}

}  // namespace
