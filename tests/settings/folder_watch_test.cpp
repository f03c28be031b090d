// Real-time monitoring with real inotify watches and real worker threads. The test thread
// plays the user-interface thread: it waits (bounded, on the loop's condition variable) until
// a worker has handed something over, then runs it.
#include "settings/folder_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../engine/run_fixture.h"
#include "batch_rows.h"
#include "settings/batch_lists.h"
#include "settings/schedule_timers.h"
#include "support/watch_limit.h"

namespace fs = std::filesystem;

namespace {

class FolderWatchTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        app->StatusEcho = [this](const std::string& text) {
            if (text == "Done!" || text == "Done: There are messages!") ++runs;
        };
    }
    void TearDown() override {
        f->MonitorSourceDriveCheck.SetChecked(false);
        StopAllFolderWatches();
        RunFixture::TearDown();
    }
    // The messages that hold `text`.
    int MessagesWith(const std::string& text) const {
        int n = 0;
        const auto& items = ReportForm1->MemoMessages.Items;
        for (int i = 0; i < items.Count(); ++i)
            if (items[i].find(text) != std::string::npos) ++n;
        return n;
    }
    std::string ErrorLog() const { return Read(Home() + "FHError.LOG"); }
    std::vector<std::string> Queue() const { return f->FolderQue.Items.ToVector(); }
    std::vector<std::string> Watched() const { return f->FolderWatch.Items.ToVector(); }
    // Runs what the workers hand over until pred holds; false after `ms` of real time.
    bool PumpUntil(const std::function<bool()>& pred, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            app->Loop.ProcessMessages();
            if (pred()) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            // Re-checked at least every 50 ms: a thread can also end without handing anything over.
            app->Loop.WaitForPost(std::min<long long>(left.count(), 50));
        }
    }
    // Whether a worker hands anything over within `ms` (runs it when it does).
    bool HandsOverWithin(int ms) {
        bool posted = app->Loop.WaitForPost(ms);
        app->Loop.ProcessMessages();
        return posted;
    }
    void MonitorSingle(const std::string& source, const std::string& target) {
        ShowPair(source, target);
        f->MonitorSourceDriveCheck.SetChecked(true);
        ASSERT_TRUE(PumpUntil([&] { return Watched().size() == 1; }));
    }
    void LoadRows(const std::vector<BatchRow>& rows) {
        const std::string list = root + "rows.SNC";
        ASSERT_EQ(WriteBatchListFile(list, "rows", rows), 0);
        f->RunBatchFile(&f->OpenBatchForSync, list);
    }

    int runs = 0;
};

TEST_F(FolderWatchTest, AChangeInTheSourceQueuesThePairAndCounts) {
    MonitorSingle(S, T);
    EXPECT_EQ(Watched(), (std::vector<std::string>{S}));
    EXPECT_EQ(app->ArmedSource, S);
    Put(S + "/new.txt", "n");
    ASSERT_TRUE(PumpUntil([&] { return !Queue().empty(); }));
    EXPECT_EQ(Queue(), (std::vector<std::string>{"0"}));
    EXPECT_GE(f->FolderQue.Tag, 1);
    // The consumer runs it within its interval.
    app->Loop.Advance(600);
    EXPECT_EQ(Read(T + "/new.txt"), "n");
    EXPECT_EQ(runs, 1);
}

TEST_F(FolderWatchTest, WithSubFoldersOnChangesBelowTheSourceCountToo) {
    fs::create_directories(S + "/deep/er");
    MonitorSingle(S, T);
    Put(S + "/deep/er/x.txt", "x");
    ASSERT_TRUE(PumpUntil([&] { return !Queue().empty(); }));
}

TEST_F(FolderWatchTest, RowsSharingASourceShareOneWatchAndAllFollowIt) {
    fs::create_directories(root + "t1");
    fs::create_directories(root + "t2");
    fs::create_directories(root + "s3");
    fs::create_directories(root + "t3");
    LoadRows({batchtest::FullRow(1, S, root + "t1"), batchtest::FullRow(2, S + "/", root + "t2"),
              batchtest::FullRow(3, root + "s3", root + "t3")});
    f->MonitorSourceDriveCheck.SetChecked(true);
    EXPECT_FALSE(f->RunBatchList.Checked());
    ASSERT_TRUE(PumpUntil([&] { return Watched().size() == 2; }));
    EXPECT_EQ(RunningFolderWatches(), 2);
    EXPECT_TRUE(MessageWith("Monitoring Source Folder " + root + "s3"));
    Put(S + "/a.txt", "a");
    ASSERT_TRUE(PumpUntil([&] { return Queue().size() == 2; }));
    EXPECT_EQ(Queue(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(FolderWatchTest, SwitchingOffEndsEveryWatchAtOnceAndAQuickSwitchOnStaysOn) {
    MonitorSingle(S, T);
    QueueRow(0);
    f->MonitorSourceDriveCheck.SetChecked(false);
    EXPECT_TRUE(Watched().empty());
    EXPECT_TRUE(Queue().empty());
    f->MonitorSourceDriveCheck.SetChecked(true);
    ASSERT_TRUE(PumpUntil([&] { return Watched().size() == 1 && RunningFolderWatches() == 1; }, 3000));
    // The old thread's ending neither removes the new watch nor switches monitoring off.
    EXPECT_FALSE(HandsOverWithin(700));
    EXPECT_TRUE(f->MonitorSourceDriveCheck.Checked());
    EXPECT_EQ(Watched(), (std::vector<std::string>{S}));
    Put(S + "/b.txt", "b");
    ASSERT_TRUE(PumpUntil([&] { return Queue() == std::vector<std::string>{"0"}; }));
}

TEST_F(FolderWatchTest, AMissingOnlySourceSwitchesMonitoringOffAgain) {
    fs::create_directories(root + "t1");
    fs::create_directories(root + "gone");
    LoadRows({batchtest::FullRow(1, root + "gone", root + "t1")});
    fs::remove(root + "gone");
    f->MonitorSourceDriveCheck.SetChecked(true);
    ASSERT_TRUE(PumpUntil([&] { return !f->MonitorSourceDriveCheck.Checked(); }));
    EXPECT_TRUE(Watched().empty());
}

// A row whose source cannot be watched ends its own watch only: monitoring stays on for the
// rows that are watched, whichever of the two threads reaches the window first.
TEST_F(FolderWatchTest, ARowThatCannotBeWatchedLeavesTheOthersWatched) {
    fs::create_directories(root + "t1");
    fs::create_directories(root + "t2");
    LoadRows({batchtest::FullRow(1, root + "missing", root + "t1"), batchtest::FullRow(2, S, root + "t2")});
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        f->MonitorSourceDriveCheck.SetChecked(true);
        ASSERT_TRUE(PumpUntil([&] { return RunningFolderWatches() == 1 && Watched().size() == 1; }));
        EXPECT_TRUE(f->MonitorSourceDriveCheck.Checked());
        EXPECT_EQ(Watched(), (std::vector<std::string>{S}));
        f->MonitorSourceDriveCheck.SetChecked(false);
    }
    // Still watched: a change there queues its row.
    f->MonitorSourceDriveCheck.SetChecked(true);
    ASSERT_TRUE(PumpUntil([&] { return RunningFolderWatches() == 1 && Watched().size() == 1; }));
    Put(S + "/a.txt", "a");
    ASSERT_TRUE(PumpUntil([&] { return Queue() == std::vector<std::string>{"2"}; }));
    EXPECT_NE(Read(Home() + "FHError.LOG").find("Cannot watch " + root + "missing for changes"), std::string::npos);
}

TEST_F(FolderWatchTest, ASourceRemovedWhileWatchedEndsItsWatch) {
    const std::string src = root + "vanishing";
    fs::create_directories(src);
    MonitorSingle(src, T);
    fs::remove_all(src);
    ASSERT_TRUE(PumpUntil([&] { return !f->MonitorSourceDriveCheck.Checked(); }));
    EXPECT_TRUE(Watched().empty());
    EXPECT_TRUE(PumpUntil([&] { return RunningFolderWatches() == 0; }));
}

// Changes made while the program does unattended work are handed over once that work is
// done, not dropped.
TEST_F(FolderWatchTest, ChangesDuringUnattendedWorkAreHandedOverAfterIt) {
    MonitorSingle(S, T);
    f->SetQuietFlag(1);
    Put(S + "/quiet.txt", "q");
    EXPECT_FALSE(HandsOverWithin(400));
    EXPECT_TRUE(Queue().empty());
    f->SetQuietFlag(0);
    ASSERT_TRUE(PumpUntil([&] { return Queue() == std::vector<std::string>{"0"}; }));
}

// A change in the row being synchronized is not queued behind itself; the consumer runs that
// row once more afterwards, so a file saved during the run still arrives.
TEST_F(FolderWatchTest, AChangeDuringTheRowsOwnRunRunsItOnceMore) {
    MonitorSingle(S, T);
    app->RealTimeSyncRunning = true;
    f->MonitorSourceDriveCheck.Tag = 0;
    Put(S + "/during.txt", "d");
    ASSERT_TRUE(PumpUntil([&] { return app->ChangedDuringOwnRun; }));
    EXPECT_TRUE(Queue().empty());
    app->RealTimeSyncRunning = false;
    f->MonitorSourceDriveCheck.Tag = -1;
    app->ChangedDuringOwnRun = false;
}

TEST_F(FolderWatchTest, ABurstOfTenThousandChangesGivesABoundedNumberOfRuns) {
    MonitorSingle(S, T);
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(TempDir::WriteFile(S + "/f" + std::to_string(i), "x"));
    ASSERT_TRUE(PumpUntil([&] { return !Queue().empty(); }));
    // Consumer passes until nothing more comes: the queue empty and no hand-over for a while.
    for (int pass = 0; pass < 20; ++pass) {
        app->Loop.Advance(600);
        if (Queue().empty() && !HandsOverWithin(700) && Queue().empty()) break;
    }
    EXPECT_TRUE(Queue().empty());
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, 3);
    int copied = 0;
    for (auto& e : fs::directory_iterator(T)) (void)e, ++copied;
    EXPECT_EQ(copied, 10000);
}

TEST_F(FolderWatchTest, DoubleClickOnTheSourceTreeSwitchesSinglePairMonitoringOff) {
    MonitorSingle(S, T);
    f->DirectoryListBox1.OnDblClick(&f->DirectoryListBox1);
    EXPECT_FALSE(f->MonitorSourceDriveCheck.Checked());

    fs::create_directories(root + "t1");
    LoadRows({batchtest::FullRow(1, S, root + "t1")});
    f->MonitorSourceDriveCheck.SetChecked(true);
    f->DirectoryListBox1.OnDblClick(&f->DirectoryListBox1);
    EXPECT_TRUE(f->MonitorSourceDriveCheck.Checked());
}

// Out of watches part of the way down the tree: the folders that have a watch stay watched,
// and the user is told once, in the error log and the Messages list, how many folders have
// none and which setting to raise.
TEST_F(FolderWatchTest, OutOfWatchesTheProgramSaysOnceHowManyFoldersAreNotWatched) {
    for (int i = 0; i < 9; ++i) fs::create_directories(S + "/d" + std::to_string(i));
    const WatchLimit limit(4);
    MonitorSingle(S, T);
    const std::string said = S + " is watched only in part: 6 of its 10 folders are not watched for changes";
    ASSERT_TRUE(PumpUntil([&] { return MessageWith(said); })) << ErrorLog();
    EXPECT_TRUE(MessageWith("raise fs.inotify.max_user_watches"));
    EXPECT_EQ(Count(ErrorLog(), said), 1) << ErrorLog();
    EXPECT_NE(ErrorLog().find("raise fs.inotify.max_user_watches"), std::string::npos);
    EXPECT_TRUE(f->MonitorSourceDriveCheck.Checked());
    EXPECT_EQ(Watched(), (std::vector<std::string>{S}));
    // More folders without a watch are not said again; the folder itself is still watched.
    fs::create_directories(S + "/later");
    ASSERT_TRUE(PumpUntil([&] { return Queue() == std::vector<std::string>{"0"}; }));
    EXPECT_EQ(Count(ErrorLog(), "is watched only in part"), 1) << ErrorLog();
    // The run that the change starts empties the Messages list; the line stands there again.
    app->Loop.Advance(600);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(MessagesWith(said), 1);
}

TEST_F(FolderWatchTest, OutOfWatchesForTheSourceItselfNamesTheLimitToRaise) {
    const WatchLimit limit(0);
    ShowPair(S, T);
    f->MonitorSourceDriveCheck.SetChecked(true);
    ASSERT_TRUE(PumpUntil([&] { return !f->MonitorSourceDriveCheck.Checked(); }));
    EXPECT_NE(ErrorLog().find("Cannot watch " + S +
                              " for changes: the system's limit of inotify watches is reached; raise "
                              "fs.inotify.max_user_watches"),
              std::string::npos)
        << ErrorLog();
}

// A row whose source is missing is not listed as monitored: the Messages list says it is not
// watched, and says it again after each run that the other rows' changes start.
TEST_F(FolderWatchTest, ARowThatCannotBeWatchedSaysSoInTheMessagesAndKeepsSayingIt) {
    fs::create_directories(root + "t1");
    fs::create_directories(root + "t2");
    const std::string missing = root + "missing";
    LoadRows({batchtest::FullRow(1, S, root + "t1"), batchtest::FullRow(2, missing, root + "t2")});
    f->MonitorSourceDriveCheck.SetChecked(true);
    const std::string notWatched = "Cannot watch " + missing + " for changes: No such file or directory";
    ASSERT_TRUE(PumpUntil([&] { return Watched().size() == 1 && MessageWith(notWatched); }));
    EXPECT_TRUE(MessageWith("Monitoring Source Folder " + S));
    EXPECT_FALSE(MessageWith("Monitoring Source Folder " + missing));
    EXPECT_TRUE(f->MonitorSourceDriveCheck.Checked());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        Put(S + "/f" + std::to_string(run) + ".txt", "x");
        ASSERT_TRUE(PumpUntil([&] { return Queue() == std::vector<std::string>{"1"}; }));
        app->Loop.Advance(600);
        EXPECT_EQ(runs, run);
        EXPECT_EQ(Read(root + "t1/f" + std::to_string(run) + ".txt"), "x");
        EXPECT_EQ(MessagesWith(notWatched), 1);
    }
    // A run started by hand empties the list as well; within a second of its end the line is back.
    ShowPair(S, root + "t1");
    Sync();
    EXPECT_EQ(MessagesWith(notWatched), 0);
    app->Loop.Advance(1000);
    EXPECT_EQ(MessagesWith(notWatched), 1);
    // Switched off, nothing is said to be unwatched any more.
    f->MonitorSourceDriveCheck.SetChecked(false);
    ReportForm1->MemoMessages.Items.Clear();
    RestateWatchProblems();
    EXPECT_FALSE(MessageWith(notWatched));
}

// Monitoring asked for by the saved settings waits until there is a folder to watch: an empty
// name is never watched, nor reported as a folder that cannot be watched.
TEST_F(FolderWatchTest, MonitoringSavedOnWaitsForAFolderAndNeverWatchesAnEmptyName) {
    // A fresh window: the trees show no folder yet.
    ASSERT_TRUE(f->DirectoryListBox1.Directory().empty());
    // Switched on with no folder shown: there is nothing to watch, and nothing is reported.
    f->MonitorSourceDriveCheck.SetChecked(true);
    f->RunSourcemonitor("", true, 0, 1);
    EXPECT_EQ(RunningFolderWatches(), 0);
    EXPECT_FALSE(HandsOverWithin(300));
    f->MonitorSourceDriveCheck.SetChecked(false);

    // Asked for by the settings: the queue pass leaves it to be switched on later.
    f->MonitorSourceDriveCheck.Tag = -33;
    app->Loop.Advance(2500);
    EXPECT_FALSE(f->MonitorSourceDriveCheck.Checked());
    EXPECT_EQ(f->MonitorSourceDriveCheck.Tag, -33) << "still to be switched on";
    EXPECT_EQ(RunningFolderWatches(), 0);
    EXPECT_FALSE(HandsOverWithin(300));

    fs::create_directories(root + "t1");
    fs::create_directories(root + "s2");
    fs::create_directories(root + "t2");
    LoadRows({batchtest::FullRow(1, S, root + "t1"), batchtest::FullRow(2, root + "s2", root + "t2")});
    app->Loop.Advance(600);
    EXPECT_TRUE(f->MonitorSourceDriveCheck.Checked());
    ASSERT_TRUE(PumpUntil([&] { return Watched().size() == 2; }));
    EXPECT_FALSE(HandsOverWithin(300));
    EXPECT_TRUE(f->MonitorSourceDriveCheck.Checked());
    EXPECT_EQ(ErrorLog().find("Cannot watch "), std::string::npos) << ErrorLog();
    EXPECT_EQ(ErrorLog().find("Monitoring switched off"), std::string::npos) << ErrorLog();
}

}  // namespace
