// Building the folder-pair queue and removing the folders a run created, on real folders.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/folder_pass.h"
#include "engine/folder_queue.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Fixture over the application's main form, with a fresh temporary folder whose path is used as a
// prefix, as in root + "A".
class FolderQueueTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        root = tmp.path();
        // Every test here starts with DisplayMessages unchecked.
        f->DisplayMessages->Checked = false;
    }
    // One queue entry: a source, its target and the batch row it came from; the defaulted == lets
    // whole queues be compared in one EXPECT_EQ.
    struct Entry {
        std::string source, target;
        int row;
        bool operator==(const Entry&) const = default;
    };
    // Pairs item i of SourceDirList with item i of TargetDirList and QueuedBatchRow(i), so it
    // relies on both lists having the same count.
    std::vector<Entry> Queue() const {
        std::vector<Entry> out;
        for (int i = 0; i < f->SourceDirList.Items.Count(); ++i)
            out.push_back({f->SourceDirList.Items[i], f->TargetDirList.Items[i], QueuedBatchRow(i)});
        return out;
    }
    TempDir tmp;
    std::string root;
    TMainSyncForm* f = nullptr;
};

}  // namespace

// Four folders are expected: A, A/B, A/B/C and the hidden A/.H; elsewhere/inner would be a fifth
// if the link were followed.
TEST_F(FolderQueueTest, ASourceTreeIsQueuedFolderBeforeSubFoldersWithMirroredTargets) {
    fs::create_directories(root + "A/B/C");
    fs::create_directories(root + "A/.H");
    fs::create_directories(root + "T");
    fs::create_directories(root + "elsewhere/inner");
    fs::create_directory_symlink(root + "elsewhere", root + "A/link");  // never walked into
    f->DirectoryListBox1.SetDirectory(root + "A");
    f->DirectoryListBox2.SetDirectory(root + "T");
    f->IncludeSubFolderOption.SetChecked(true);
    BuildFolderQueue(&f->SyncButton);
    std::vector<Entry> q = Queue();
    ASSERT_EQ(q.size(), 4u);
    // The root pair comes first and carries row 0, as this is not a batch run.
    EXPECT_EQ(q[0], (Entry{root + "A", root + "T", 0}));
    // Sub-folders come in the file system's order; pre-order holds whatever that order is.
    std::vector<std::pair<std::string, std::string>> rest;
    for (size_t i = 1; i < q.size(); ++i) rest.push_back({q[i].source, q[i].target});
    // Gives the index of a source in rest, or rest.size() (3) when it is absent, so the ASSERT_LT
    // checks below prove presence.
    auto at = [&](const std::string& s) {
        return std::find_if(rest.begin(), rest.end(), [&](auto& p) { return p.first == s; }) - rest.begin();
    };
    ASSERT_LT(at(root + "A/B"), 3);
    ASSERT_LT(at(root + "A/B/C"), 3);
    ASSERT_LT(at(root + "A/.H"), 3);
    // Pre-order puts C directly after its parent B, wherever B falls among its siblings.
    EXPECT_EQ(at(root + "A/B/C"), at(root + "A/B") + 1);
    EXPECT_EQ(rest[at(root + "A/B/C")].second, root + "T/B/C");
    EXPECT_EQ(rest[at(root + "A/.H")].second, root + "T/.H");
    EXPECT_EQ(f->PreFolderCount.Caption.get(), "4");
    // The total gauge counts the folders done, in hundredths of a folder: none yet.
    EXPECT_EQ(f->FolderGauge.MaxValue.get(), 4 * kTotalGaugeUnitsPerFolder);
    EXPECT_EQ(f->FolderGauge.Progress.get(), 0);

    // Building again replaces the queue rather than adding to it, leaving only the root pair.
    f->IncludeSubFolderOption.SetChecked(false);
    BuildFolderQueue(&f->SyncButton);
    EXPECT_EQ(Queue(), (std::vector<Entry>{{root + "A", root + "T", 0}}));
    EXPECT_EQ(f->PreFolderCount.Caption.get(), "1");
}

// Every entry carries its batch row; a blank row queues nothing (not even a marker) and is
// reported; a row that cannot be made current queues a lone marker.
TEST_F(FolderQueueTest, BatchRowsQueueTheirPairsAndAMarkerThatKnowTheirRow) {
    // Grid column 1 holds sources and column 3 targets; row 2 lacks a target, row 4's source does
    // not exist and row 5 stays blank.
    for (const char* d : {"s1", "t1", "s3", "t3", "t4"}) fs::create_directories(root + d);
    vcl::TStringGrid& g = f->BatchSyncGrid;
    g.SetRowCount(6);
    g.SetCell(1, 1, root + "s1");
    g.SetCell(3, 1, root + "t1");
    g.SetCell(1, 2, root + "s2-has-no-target");
    g.SetCell(1, 3, root + "s3");
    g.SetCell(3, 3, root + "t3");
    g.SetCell(1, 4, root + "missing");
    g.SetCell(3, 4, root + "t4");
    f->SetQuietFlag(1);
    f->RunBatchList.SetChecked(true);
    f->SetQuietFlag(0);
    f->IncludeSubFolderOption.SetChecked(false);
    BuildFolderQueue(&f->SyncButton);
    // Each "Next" marker carries the row of the pair before it; row 4 gets a marker alone, and
    // rows 2 and 5 add nothing.
    EXPECT_EQ(Queue(), (std::vector<Entry>{{root + "s1", root + "t1", 1},
                                           {"Next", "Next", 1},
                                           {root + "s3", root + "t3", 3},
                                           {"Next", "Next", 3},
                                           {"Next", "Next", 4}}));
    bool reported = false;
    for (int i = 0; i < ReportForm1->MemoMessages.Items.Count(); ++i)
        reported = reported || ReportForm1->MemoMessages.Items[i].find("Batch Row Skipped:") == 0;
    EXPECT_TRUE(reported);
}

TEST_F(FolderQueueTest, AnEmptyQueueEndsAtOnce) {
    EXPECT_EQ(ProcessFolderQueue(&f->SyncButton), 0);
    EXPECT_FALSE(app->OperationRunning);
}

// Emptiness is judged at removal time, so made goes once child is gone, while full keeps its file
// and stays.
TEST_F(FolderQueueTest, RemovingCreatedFoldersTakesOnlyTheEmptyOnesNewestFirst) {
    fs::create_directories(root + "T/made/child");
    fs::create_directories(root + "T/full");
    TempDir::WriteFile(root + "T/full/f.txt", "f");
    // child is listed after its parent, so removing from the newest entry first empties made
    // before it is reached.
    for (const char* d : {"T/made", "T/made/child", "T/full"}) f->DirDelList.Items.Add(root + d);
    app->SavedTargetDir = root + "T";
    RemoveCreatedFolders();
    EXPECT_FALSE(fs::exists(root + "T/made"));
    EXPECT_TRUE(fs::exists(root + "T/full/f.txt"));
    EXPECT_EQ(f->DirDelList.Items.Count(), 0);
    // The target folder list is left showing SavedTargetDir.
    EXPECT_EQ(f->DirectoryListBox2.Directory(), root + "T");
}
