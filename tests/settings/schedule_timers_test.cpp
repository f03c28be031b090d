// The schedule, polling and queue timers on the virtual clock: what each tick queues, what the
// consumer runs (and on which folders), and what every handler does while a run is going on.
#include "settings/schedule_timers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../engine/run_fixture.h"
#include "batch_rows.h"
#include "engine/path_helpers.h"
#include "settings/batch_lists.h"
#include "settings/command_line.h"

namespace fs = std::filesystem;

namespace {

class ScheduleTimersTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        // Every status text of a run; the probe runs once inside the next run's folder pass,
        // where a timer firing in the stop poll would run.
        app->StatusEcho = [this](const std::string& text) {
            if (text == "Done!" || text == "Done: There are messages!") runs.push_back(f->MonitorSourceDriveCheck.Tag);
            if (probe && app->OperationRunning) {
                auto p = std::move(probe);
                probe = nullptr;
                p();
            }
        };
    }
    std::vector<std::string> Queue() const { return f->FolderQue.Items.ToVector(); }
    void Schedule(const std::string& minutes) {
        f->RunSyncEveryMin.SetText(minutes);
        f->RunSyncSched.SetChecked(true);
    }
    // A batch list of rows whose folders exist, loaded into the run grid.
    void LoadRows(const std::vector<BatchRow>& rows) {
        const std::string list = root + "rows.SNC";
        ASSERT_EQ(WriteBatchListFile(list, "rows", rows), 0);
        f->RunBatchFile(&f->OpenBatchForSync, list);
        ASSERT_TRUE(BatchListLoaded());
    }
    BatchRow Row(int n, const std::string& s, const std::string& t) {
        fs::create_directories(s);
        fs::create_directories(t);
        return batchtest::FullRow(n, s, t);
    }

    std::vector<int> runs;  // the queue entry each finished run was started for
    std::function<void()> probe;
};

TEST_F(ScheduleTimersTest, TimersStartWithTheirIntervalsAndStates) {
    EXPECT_TRUE(f->Timer1.Enabled());
    EXPECT_EQ(f->Timer1.Interval(), 1000);
    EXPECT_FALSE(f->SchedRunTimer.Enabled());
    EXPECT_EQ(f->SchedRunTimer.Interval(), 1000);
    EXPECT_FALSE(f->CheckDiskSpaceTimer.Enabled());
    EXPECT_EQ(f->CheckDiskSpaceTimer.Interval(), 3000);
    EXPECT_TRUE(f->QueCheckTimer.Enabled());
    EXPECT_EQ(f->QueCheckTimer.Interval(), 600);
}

TEST_F(ScheduleTimersTest, CountdownTextTable) {
    struct Case {
        long long ms;
        bool running;
        const char* text;
    } cases[] = {
        {61 * 60000LL, false, " Run in 1 Hrs"},
        {150 * 60000LL, false, " Run in 2 Hrs"},  // half an hour rounds to the even hour
        {210 * 60000LL, false, " Run in 4 Hrs"},
        {30 * 60000LL + 30000, false, " Run in 31 Mins"},
        {60 * 60000LL, false, " Run in 61 Mins"},
        {30000, false, " Run in approx. 30 Secs"},
        {60000, false, " Run in approx. 60 Secs"},
        {0, false, ""},
        {-1000, false, ""},
        {30000, true, " Running"},
    };
    for (const Case& c : cases) EXPECT_EQ(CountdownText(c.ms, c.running), c.text) << c.ms;
}

TEST_F(ScheduleTimersTest, TheCountdownFollowsTheScheduleOnTheLabelAndTheTrayTip) {
    app->Loop.Advance(1000);
    EXPECT_EQ(f->SyncEverCountDown.Caption.get(), "Timer not active.");
    f->TrayIcon1.Active = true;
    app->Loop.Advance(1000);
    EXPECT_EQ(f->TrayIcon1.Hint.get(), "Fernhold Timer not active.");

    ShowPair(S, T);
    Schedule("10");
    EXPECT_EQ(f->SchedRunTimer.Interval(), 600000);
    EXPECT_EQ(f->SchedRunTimer.Tag, 600000);
    app->Loop.Advance(1000);
    EXPECT_EQ(f->SyncEverCountDown.Caption.get(), " Run in 10 Mins");
    EXPECT_EQ(f->TrayIcon1.Hint.get(), "Fernhold Run in 10 Mins");
    app->Loop.Advance(9 * 60000 + 30000 - 1000);
    EXPECT_EQ(f->SyncEverCountDown.Caption.get(), " Run in approx. 30 Secs");
    // Polling's tip is left alone.
    f->TrayIcon1.SetHint("Fernhold Auto Mode");
    app->Loop.Advance(1000);
    EXPECT_EQ(f->TrayIcon1.Hint.get(), "Fernhold Auto Mode");
    // A pending stop or unattended work holds the countdown.
    const int tag = f->SchedRunTimer.Tag;
    f->SetQuietFlag(1);
    f->Timer1Timer(&f->Timer1);
    app->StopState = 2;
    f->SetQuietFlag(0);
    f->Timer1Timer(&f->Timer1);
    EXPECT_EQ(f->SchedRunTimer.Tag, tag);
    app->StopState = 0;
}

TEST_F(ScheduleTimersTest, ScheduleTicksQueueEveryRowWithASourceOnce) {
    LoadRows({Row(1, root + "s1", root + "t1"), Row(2, root + "s2", root + "t2"), Row(3, root + "s3", root + "t3"),
              Row(4, root + "s4", root + "t4")});
    f->BatchSyncGrid.SetCell(bcSource, 3, "");  // a row without a source
    Schedule("5");
    f->SchedRunTimer.Tag = 1234;
    f->SchedRunTimerTimer(&f->SchedRunTimer);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"1", "2", "4"}));
    EXPECT_EQ(f->SchedRunTimer.Tag, 300000);  // the countdown starts again
    EXPECT_TRUE(f->RunBatchList.Checked());
    f->SchedRunTimerTimer(&f->SchedRunTimer);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"1", "2", "4"}));
}

TEST_F(ScheduleTimersTest, AFirstRowWithoutASourceLeavesTheListLoadedAndItsOtherRowsQueued) {
    LoadRows({Row(1, root + "s1", root + "t1"), Row(2, root + "s2", root + "t2")});
    f->BatchSyncGrid.SetCell(bcSource, 1, "");
    ASSERT_TRUE(BatchListLoaded());
    f->EnableRunControls(true);
    EXPECT_TRUE(f->RunBatchList.Enabled);
    Schedule("5");
    f->SchedRunTimerTimer(&f->SchedRunTimer);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"2"}));
    EXPECT_TRUE(f->RunBatchList.Checked());
}

TEST_F(ScheduleTimersTest, RunNowQueuesNothingWhileTheScheduleIsOff) {
    LoadRows({Row(1, root + "s1", root + "t1")});
    f->RunBatchList.SetChecked(false);
    f->RunNow1->Click();
    EXPECT_TRUE(Queue().empty());
    EXPECT_TRUE(f->RunBatchList.Checked());
    Schedule("5");
    f->RunNow1->Click();
    EXPECT_EQ(Queue(), (std::vector<std::string>{"1"}));
}

TEST_F(ScheduleTimersTest, TheScheduleSynchronizesThePairAndTheCountdownRestarts) {
    Put(S + "/a.txt", "a");
    ShowPair(S, T);
    Schedule("1");
    app->Loop.Advance(59000);
    EXPECT_FALSE(Exists(T + "/a.txt"));
    app->Loop.Advance(1000 + 600);  // the tick queues, the next consumer pass runs it
    EXPECT_EQ(Read(T + "/a.txt"), "a");
    EXPECT_EQ(runs, (std::vector<int>{0}));
    EXPECT_EQ(f->MonitorSourceDriveCheck.Tag, -1);
    EXPECT_FALSE(app->RealTimeSyncRunning);
    Put(S + "/b.txt", "b");
    app->Loop.Advance(60000 + 600);
    EXPECT_EQ(Read(T + "/b.txt"), "b");
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(ScheduleTimersTest, ARowQueuedAgainDuringItsOwnRunRunsAgainAtOnce) {
    LoadRows({Row(1, root + "s1", root + "t1"), Row(2, root + "s2", root + "t2")});
    Put(root + "s1/a.txt", "a");
    Schedule("5");
    QueueRow(1);
    QueueRow(2);
    probe = [] { QueueRow(1); };
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_EQ(runs, (std::vector<int>{1, 1}));
    EXPECT_EQ(Queue(), (std::vector<std::string>{"2"}));
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_EQ(runs, (std::vector<int>{1, 1, 2}));
    EXPECT_TRUE(Queue().empty());
}

TEST_F(ScheduleTimersTest, TicksDuringARunDoNothing) {
    Put(S + "/a.txt", "a");
    ShowPair(S, T);
    Schedule("5");
    f->PoleSecs.SetText("3");
    QueueRow(0);
    bool probed = false;
    probe = [&] {
        probed = true;
        EXPECT_TRUE(Queue().empty());
        f->SchedRunTimerTimer(&f->SchedRunTimer);
        f->CheckDiskSpaceTimerTimer(&f->CheckDiskSpaceTimer);
        EXPECT_TRUE(Queue().empty());
        QueueRow(5);  // a consumer tick meanwhile must not start a second run
        f->RunRealTimeSync(&f->QueCheckTimer);
        f->QueCheckTimerTimer(&f->QueCheckTimer);
        EXPECT_EQ(Queue(), (std::vector<std::string>{"5"}));
        f->FolderQue.Items.Clear();
    };
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_TRUE(probed);
    EXPECT_EQ(runs, (std::vector<int>{0}));
}

TEST_F(ScheduleTimersTest, AnotherLongOperationKeepsTheQueueAsItIs) {
    ShowPair(S, T);
    Schedule("5");
    QueueRow(0);
    app->OperationRunning = true;
    f->RunRealTimeSync(&f->QueCheckTimer);
    app->OperationRunning = false;
    EXPECT_EQ(Queue(), (std::vector<std::string>{"0"}));
    EXPECT_TRUE(runs.empty());
}

TEST_F(ScheduleTimersTest, WithEveryAutomationSwitchOffTheQueueIsCleared) {
    QueueRow(0);
    QueueRow(3);
    app->Loop.Advance(600);
    EXPECT_TRUE(Queue().empty());
    EXPECT_TRUE(runs.empty());
}

TEST_F(ScheduleTimersTest, RowsOfAThousandAndMoreNeverBlockTheQueue) {
    EXPECT_FALSE(QueueRow(1000));
    ShowPair(S, T);
    Schedule("5");
    f->FolderQue.Items.Add("1000");
    f->FolderQue.Items.Add("0");
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"0"}));
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_EQ(runs, (std::vector<int>{0}));
}

TEST_F(ScheduleTimersTest, MonitoringSavedInTheSettingsComesBackWithNothingElseOn) {
    ShowPair(S, T);
    f->MonitorSourceDriveCheck.Tag = -33;
    app->Loop.Advance(600);
    EXPECT_TRUE(f->MonitorSourceDriveCheck.Checked());
    EXPECT_EQ(f->MonitorSourceDriveCheck.Tag, -1);
    EXPECT_EQ(app->ArmedSource, S);
    f->MonitorSourceDriveCheck.SetChecked(false);
}

TEST_F(ScheduleTimersTest, AStopConfirmedDuringAConsumerRunLeavesMonitoringOff) {
    Put(S + "/a.txt", "a");
    Put(S + "/b.txt", "b");
    ShowPair(S, T);
    f->MonitorSourceDriveCheck.SetChecked(true);
    QueueRow(0);
    dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
    probe = [&] { f->StopButtonClick(&f->StopButton); };
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_FALSE(f->MonitorSourceDriveCheck.Checked());
    EXPECT_EQ(f->MonitorSourceDriveCheck.Tag, -1);
    EXPECT_FALSE(app->RealTimeSyncRunning);
    EXPECT_EQ(app->StopState, 0);
    app->Loop.Advance(1200);
    EXPECT_FALSE(f->MonitorSourceDriveCheck.Checked());
}

TEST_F(ScheduleTimersTest, MonitoringAloneOnOneFolderOnlyRefreshesTheListings) {
    ShowPair(S, S);
    // Made before the watch starts: a change seen by the watcher would queue the row again,
    // at a moment the kernel chooses.
    Put(S + "/new.txt", "n");
    f->MonitorSourceDriveCheck.SetChecked(true);
    QueueRow(0);
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(Queue().empty());
    EXPECT_GE(f->SourceFileList.Items.IndexOf("new.txt"), 0);
    f->MonitorSourceDriveCheck.SetChecked(false);
}

TEST_F(ScheduleTimersTest, SwitchValuesOutsideTheRangeShowTheMessageAndLeaveTheSwitchOff) {
    for (const char* text : {"0", "abc", "40000", "-5", ""}) {
        for (bool schedule : {true, false}) {
            vcl::TEdit& edit = schedule ? f->RunSyncEveryMin : f->PoleSecs;
            vcl::TCheckBox& box = schedule ? f->RunSyncSched : f->PoleEvery;
            vcl::TTimer& timer = schedule ? f->SchedRunTimer : f->CheckDiskSpaceTimer;
            dialogs.Expect("Value must be between 1 and 32767.", vcl::mrOk);
            edit.SetText(text);
            box.SetChecked(true);
            EXPECT_FALSE(box.Checked()) << text;
            EXPECT_EQ(edit.Text(), "0");
            EXPECT_TRUE(edit.Enabled.get());
            EXPECT_FALSE(timer.Enabled());
        }
    }
    EXPECT_TRUE(dialogs.Done());
    // Unattended work shows no message.
    f->SetQuietFlag(1);
    f->RunSyncEveryMin.SetText("abc");
    f->RunSyncSched.SetChecked(true);
    f->SetQuietFlag(0);
    EXPECT_FALSE(f->RunSyncSched.Checked());
}

TEST_F(ScheduleTimersTest, ScheduleAndPollingExcludeEachOther) {
    f->PoleSecs.SetText("5");
    f->PoleEvery.SetChecked(true);
    EXPECT_TRUE(f->CheckDiskSpaceTimer.Enabled());
    EXPECT_EQ(f->CheckDiskSpaceTimer.Interval(), 5000);
    EXPECT_FALSE(f->PoleSecs.Enabled.get());
    Schedule("32767");
    EXPECT_TRUE(f->SchedRunTimer.Enabled());
    EXPECT_EQ(f->SchedRunTimer.Interval(), 32767 * 60000);
    EXPECT_FALSE(f->PoleEvery.Checked());
    EXPECT_FALSE(f->CheckDiskSpaceTimer.Enabled());
    EXPECT_EQ(f->CheckDiskSpaceTimer.Interval(), 0);
    EXPECT_TRUE(f->PoleSecs.Enabled.get());
    f->RunSyncSched.SetChecked(false);
    EXPECT_FALSE(f->SchedRunTimer.Enabled());
    EXPECT_TRUE(f->RunSyncEveryMin.Enabled.get());
}

TEST_F(ScheduleTimersTest, SavedScheduleAndPollingResumeAtStart) {
    const std::string cfg = Home() + "auto.CFG";
    vcl::TIniFile ini(cfg);
    ini.WriteString("Ovra Options", "Sched Sync Every", "15");
    ini.WriteBool("Ovra Options", "Sched Sync", true);
    ini.UpdateFile();
    f->LoadAutomationSettings(cfg);
    EXPECT_TRUE(f->RunSyncSched.Checked());
    EXPECT_TRUE(f->SchedRunTimer.Enabled());
    EXPECT_EQ(f->SchedRunTimer.Interval(), 15 * 60000);

    vcl::TIniFile poll(Home() + "poll.CFG");
    poll.WriteString("Ovra Options", "Pole Source Every", "7");
    poll.WriteBool("Ovra Options", "Pole Source", true);
    poll.UpdateFile();
    f->RunSyncSched.SetChecked(false);
    f->LoadAutomationSettings(Home() + "poll.CFG");
    EXPECT_TRUE(f->PoleEvery.Checked());
    EXPECT_EQ(f->CheckDiskSpaceTimer.Interval(), 7000);
    EXPECT_TRUE(f->CheckDiskSpaceTimer.Enabled());
}

TEST_F(ScheduleTimersTest, TheFirstPollQueuesEveryRowAndRowsPastFifteenAreSafe) {
    std::vector<BatchRow> rows;
    for (int n = 1; n <= 20; ++n) rows.push_back(Row(n, root + "s" + std::to_string(n), root + "t" + std::to_string(n)));
    LoadRows(rows);
    f->PoleSecs.SetText("3");
    f->PoleEvery.SetChecked(true);
    f->CheckDiskSpaceTimerTimer(&f->CheckDiskSpaceTimer);
    ASSERT_EQ(Queue().size(), 20u);
    EXPECT_EQ(Queue().back(), "20");
    EXPECT_EQ(f->TrayIcon1.Hint.get(), "Fernhold Auto Mode");
    EXPECT_FALSE(f->RunBatchList.Checked());
    EXPECT_EQ(app->PollFreeSpaceByRow.count(20), 1u);
}

TEST_F(ScheduleTimersTest, AnUnreadableSourceVolumeCountsAsAChange) {
    ShowPair(S, T);
    f->PoleSecs.SetText("3");
    f->PoleEvery.SetChecked(true);
    app->ArmedSource = root + "gone";  // cannot be read: -1
    app->PollFreeSpace = 12345;
    // The root of a path that does not exist is still a volume; what cannot be read is -1.
    if (GetDiskFreeBytes(DriveRootOf(app->ArmedSource)) != -1) {
        app->PollFreeSpace = GetDiskFreeBytes(DriveRootOf(app->ArmedSource)) + 1;
    }
    f->CheckDiskSpaceTimerTimer(&f->CheckDiskSpaceTimer);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"0"}));
}

// The run's own writes to a target on the polled volume are no change of the source: after
// the run the poll starts again from what the volume holds then.
TEST_F(ScheduleTimersTest, PollingIsNotTriggeredByTheRunsOwnWrites) {
    Put(S + "/big.bin", std::string(8 << 20, 'x'));
    ShowPair(S, T);
    f->PoleSecs.SetText("3");
    f->PoleEvery.SetChecked(true);
    f->CheckDiskSpaceTimerTimer(&f->CheckDiskSpaceTimer);
    ASSERT_EQ(Queue(), (std::vector<std::string>{"0"}));
    const std::int64_t before = app->PollFreeSpace;
    f->RunRealTimeSync(&f->QueCheckTimer);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_TRUE(Exists(T + "/big.bin"));
    const std::int64_t now = GetDiskFreeBytes(DriveRootOf(S));
    // The remembered value is the one after the 8 MB copy, not the one before it.
    EXPECT_LT(std::llabs(app->PollFreeSpace - now), std::llabs(before - now));
}

// The single pair that was armed is the pair that runs, whatever the trees show later; the
// trees go back to what the user was looking at.
TEST_F(ScheduleTimersTest, TheArmedPairRunsWhateverTheTreesShowLater) {
    Put(S + "/a.txt", "a");
    const std::string other = root + "other", elsewhere = root + "elsewhere";
    Put(other + "/o.txt", "o");
    fs::create_directories(elsewhere);
    Put(elsewhere + "/keep.txt", "keep");
    ShowPair(S, T);
    Schedule("5");
    DeleteUnmatched();
    ShowPair(other, elsewhere);
    QueueRow(0);
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_EQ(Read(T + "/a.txt"), "a");
    EXPECT_EQ(Tree(elsewhere), (std::vector<std::string>{"keep.txt"}));
    EXPECT_EQ(f->DirectoryListBox1.Directory(), other);
    EXPECT_EQ(f->DirectoryListBox2.Directory(), elsewhere);
}

// A queued row whose target cannot be made current is skipped: it never runs on the folders
// another row left in the trees (where Delete Unmatched would remove that row's files).
TEST_F(ScheduleTimersTest, ARowRunsOnItsOwnFoldersOrNotAtAll) {
    Put(root + "s1/a.txt", "a");
    Put(root + "s2/b.txt", "b");
    Put(root + "t1/t1only.txt", "mine");
    Put(root + "blocker", "a file, so no folder can be made below it");
    BatchRow r1 = Row(1, root + "s1", root + "t1");
    BatchRow r2 = batchtest::FullRow(2, root + "s2", root + "blocker/t2");
    r2[bcDeleteUnmatched] = "-1";
    BatchRow r3 = batchtest::FullRow(3, root + "s2", root + "new/t3");  // a target still to be made
    fs::create_directories(root + "new");
    LoadRows({r1, r2, r3});
    Schedule("5");
    QueueRow(1);
    f->RunRealTimeSync(&f->QueCheckTimer);
    ASSERT_EQ(Read(root + "t1/a.txt"), "a");
    QueueRow(2);
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_EQ(runs, (std::vector<int>{1}));
    EXPECT_EQ(Tree(root + "t1"), (std::vector<std::string>{"a.txt", "t1only.txt"}));
    EXPECT_TRUE(MessageWith("Not Synchronized:"));
    QueueRow(3);
    f->RunRealTimeSync(&f->QueCheckTimer);
    EXPECT_EQ(Read(root + "new/t3/b.txt"), "b");
    EXPECT_EQ(Tree(root + "t1"), (std::vector<std::string>{"a.txt", "t1only.txt"}));
}

// Exit from the tray during a run asks to stop it, lets it unwind, and only then ends.
TEST_F(ScheduleTimersTest, ExitDuringARunStopsItFirstThenEnds) {
    Put(S + "/a.txt", "a");
    Put(S + "/b.txt", "b");
    ShowPair(S, T);
    dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
    probe = [&] {
        f->Exit2->Click();
        EXPECT_FALSE(vcl::Application->ExitCode.has_value()) << "not in the middle of the run";
    };
    f->SyncButton.Click();
    EXPECT_FALSE(vcl::Application->ExitCode.has_value());
    EXPECT_FALSE(app->SyncRunning);
    EXPECT_THROW(app->Loop.Advance(200), vcl::ProgramExit);
    EXPECT_EQ(vcl::Application->ExitCode, 0);
}

}  // namespace

// A scheduled run is one nobody watches: a source that came back empty deletes nothing of its
// backup and says so; once the source is back, the next scheduled run deletes as ever.
TEST_F(ScheduleTimersTest, AScheduledRunDeletesNothingForASourceThatCameBackEmpty) {
    Put(T + "/backup.txt", "b");
    DeleteUnmatched(0);
    ShowPair(S, T);
    Schedule("1");
    app->Loop.Advance(60000 + 600);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Read(T + "/backup.txt"), "b");
    EXPECT_TRUE(MessageWith("Source Empty:"));
    Put(S + "/new.txt", "n");
    app->Loop.Advance(60000 + 600);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(Exists(T + "/backup.txt"));
    EXPECT_EQ(Read(T + "/new.txt"), "n");
}
