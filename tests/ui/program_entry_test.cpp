// What an interrupt signal does to the work under way, on the virtual clock: the handler the
// program's signal thread posts is called at chosen points of a run.
#include "ui/program_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../engine/run_fixture.h"
#include "../settings/batch_rows.h"
#include "settings/batch_lists.h"
#include "settings/command_line.h"
#include "support/stderr_capture.h"
#include "ui/app.h"
#include "ui/terminal_output.h"

namespace fs = std::filesystem;

namespace {

class InterruptTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        SetCommandLine({"fernhold32"});
        // The program ending while a run is still on the stack: it was not let unwind.
        vcl::Application->OnHalt = [this] { endedAtOnce = endedAtOnce || app->SyncRunning; };
    }
    void TearDown() override {
        vcl::Application->OnHalt = nullptr;
        RunFixture::TearDown();
    }
    // Runs the command line; the exit status the program ends with, or would end with.
    int RunUnattended(const std::vector<std::string>& params) {
        SetCommandLine(params);
        try {
            ProcessCommandLine(nullptr);
        } catch (const vcl::ProgramExit& e) {
            return e.code;
        }
        return UnattendedExitStatus();
    }
    // A settings file that runs the pair straight into the target.
    std::string PlainSettings() {
        const std::string cfg = Home() + "PLAIN.CFG";
        TempDir::WriteFile(cfg, "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\n"
                                "CreateSubFolderOption=0\r\n");
        return "-C:" + cfg;
    }
    // Calls `then` once, when a run has written its summary (its work is done; the run, and a
    // queue pass that started it, are still on).
    void AtTheNextSummary(std::function<void()> then) {
        auto echo = app->StatusEcho;
        app->StatusEcho = [this, echo, then, done = false](const std::string& text) mutable {
            if (echo) echo(text);
            if (done || text.rfind("Done", 0) != 0) return;
            done = true;
            summaryWhileQueuePass = app->RealTimeSyncRunning;
            then();
        };
    }
    static std::string LastLine(const std::string& text) {
        std::string t = text;
        if (!t.empty() && t.back() == '\n') t.pop_back();
        return t.substr(t.rfind('\n') + 1);
    }
    bool endedAtOnce = false;
    bool summaryWhileQueuePass = false;
};

}  // namespace

// Nobody can answer the deletion countdown of an unattended run: an interrupt answers it as
// Cancel, at once. Nothing is deleted, the run unwinds and ends as stopped. The countdown
// comes between the folder pass and the deletion, where the long-operation flag is off while
// the run is on: the interrupt must not be taken for one that finds nothing running.
TEST_F(InterruptTest, DuringTheDeletionCountdownItKeepsEverythingAtOnce) {
    Put(S + "/keep.txt", "k");
    Put(T + "/extra.txt", "e");
    TempDir::WriteFile(Home() + "DEL.CFG",
                       "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\nCreateSubFolderOption=0\r\n"
                       "DeleteUnmatched=1\r\nDeleteUnmatchedWarningDelay=30\r\n");
    std::int64_t shownAt = -1;
    dialogs.ExpectModal("FileDelTimer", [&](vcl::TForm&) {
        shownAt = app->Loop.NowMs();
        InterruptProgram();
    });
    EXPECT_EQ(RunUnattended({"fernhold32", S, T, "-C:" + Home() + "DEL.CFG"}), 2);
    EXPECT_FALSE(endedAtOnce) << "the run must unwind, not end the program under it";
    ASSERT_GE(shownAt, 0);
    EXPECT_LT(app->Loop.NowMs() - shownAt, 1000) << "the countdown ran on";
    EXPECT_TRUE(Exists(T + "/extra.txt"));
    EXPECT_EQ(Read(T + "/keep.txt"), "k");
    EXPECT_NE(Log().find("Synchronization Stopped"), std::string::npos) << Log();
}

// In a batch list the item whose countdown was interrupted is the last one: the rows after it
// are not run.
TEST_F(InterruptTest, DuringABatchItemsCountdownItEndsTheBatchThere) {
    for (const char* d : {"s1", "t1", "s2", "t2"}) fs::create_directories(root + d);
    Put(root + "s1/a.txt", "a");
    Put(root + "t1/extra.txt", "e");
    Put(root + "s2/b.txt", "b");
    BatchRow r1 = batchtest::FullRow(1, root + "s1", root + "t1");
    r1[bcDeleteUnmatched] = "-1";
    r1[bcWarnSeconds] = "20";
    BatchRow r2 = batchtest::FullRow(2, root + "s2", root + "t2");
    ASSERT_EQ(WriteBatchListFile(root + "LIST.SNC", "two", {r1, r2}), 0);
    std::int64_t shownAt = -1;
    dialogs.ExpectModal("FileDelTimer", [&](vcl::TForm&) {
        shownAt = app->Loop.NowMs();
        InterruptProgram();
    });
    EXPECT_EQ(RunUnattended({"fernhold32", root + "LIST.SNC", "AUTORUN"}), 2);
    EXPECT_FALSE(endedAtOnce);
    ASSERT_GE(shownAt, 0);
    EXPECT_LT(app->Loop.NowMs() - shownAt, 1000) << "the countdown ran on";
    EXPECT_TRUE(Exists(root + "t1/extra.txt"));
    EXPECT_FALSE(Exists(root + "t2/b.txt")) << "the row after the interrupted one ran";
}

// An interrupt while a run is on, between two files of the folder pass: the run unwinds
// through its stop polls and ends with status 2, also in a program that would stay resident
// afterwards, which must not take it for an interrupt between two runs.
TEST_F(InterruptTest, BetweenTwoFileOperationsTheRunUnwindsWithStatusTwo) {
    struct Case {
        const char* what;
        std::vector<std::string> extra;  // switches after the pair
    } cases[] = {{"a single run", {}}, {"a resident program's first run", {"-S30"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(T);
        fs::create_directories(T);
        fs::remove(Home() + "Fernhold.Log");
        for (int i = 0; i < 20; ++i) Put(S + "/f" + std::to_string(i) + ".txt", std::string(1000, 'a' + i));
        Put(T + "/extra.txt", "e");
        TempDir::WriteFile(Home() + "DEL.CFG",
                           "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\n"
                           "CreateSubFolderOption=0\r\nDeleteUnmatched=1\r\nDeleteUnmatchedWarningDelay=0\r\n");
        // After the first copied file, between it and the next.
        bool sent = false;
        vcl::SetChangeObserver([&](vcl::TComponent* changed) {
            if (!sent && changed == &f->TotFilesAdded && f->TotFilesAdded.Caption.get() == "1") {
                sent = true;
                app->Loop.Post(InterruptProgram);
            }
        });
        std::vector<std::string> params{"fernhold32", S, T, "-C:" + Home() + "DEL.CFG"};
        params.insert(params.end(), c.extra.begin(), c.extra.end());
        endedAtOnce = false;
        const int status = RunUnattended(params);
        vcl::SetChangeObserver(nullptr);
        ASSERT_TRUE(sent);
        EXPECT_EQ(status, 2);
        EXPECT_FALSE(endedAtOnce);
        EXPECT_TRUE(app->Interrupted);
        EXPECT_LT(Tree(T).size(), 21u) << "the run went on to its end";
        EXPECT_TRUE(Exists(T + "/extra.txt")) << "a stopped run deletes nothing";
        EXPECT_NE(Log().find("Synchronization Stopped"), std::string::npos) << Log();
        for (const std::string& name : Tree(T)) EXPECT_EQ(name.find(".fhtmp"), std::string::npos) << name;
        // A fresh start for the next case.
        app->Interrupted = false;
        app->StopState = 0;
        f->RunSyncSched.SetChecked(false);
    }
}

// An interrupt that comes once a scheduled run of a resident program has done its work, while
// the queue pass that started it is still on: it stopped nothing, so the program ends as it
// does between two runs, with status 0, and its last line says so.
TEST_F(InterruptTest, OnceAScheduledRunsWorkIsDoneItEndsTheProgramAsBetweenRuns) {
    Put(S + "/a.txt", "a");
    StderrCapture err;
    StartTerminalOutput(false);
    ASSERT_EQ(RunUnattended({"fernhold32", S, T, PlainSettings(), "-S1"}), 0);
    ASSERT_TRUE(StayResident());
    Put(S + "/b.txt", "b");
    AtTheNextSummary(InterruptProgram);
    const int status = RunResident(*app, 0);
    StopTerminalOutput();
    const std::string text = err.Text();
    err.Restore();
    EXPECT_TRUE(summaryWhileQueuePass);
    EXPECT_EQ(Read(T + "/b.txt"), "b") << "the scheduled run did not run\n" << text;
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(LastLine(text), "Status: Ended between runs") << text;
    EXPECT_EQ(Count(text, "Status: Stopped"), 0) << text;
}

// An interrupt that comes after the first run of a resident program, while its monitoring is
// being switched on: the run is over, nothing is stopped, and the program ends as between two
// runs.
TEST_F(InterruptTest, WhileMonitoringIsSwitchedOnAfterTheFirstRunItEndsAsBetweenRuns) {
    Put(S + "/a.txt", "a");
    StderrCapture err;
    StartTerminalOutput(false);
    AtTheNextSummary([this] { app->Loop.Post(InterruptProgram); });
    const int status = RunUnattended({"fernhold32", S, T, PlainSettings(), "-R"});
    StopTerminalOutput();
    const std::string text = err.Text();
    err.Restore();
    EXPECT_TRUE(app->Interrupted) << "the interrupt was not taken while monitoring was switched on";
    EXPECT_EQ(Read(T + "/a.txt"), "a");
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(LastLine(text), "Status: Ended between runs") << text;
}

// An interrupt that stops a resident program's scheduled run ends the program as that run
// ended: stopped, with status 2.
TEST_F(InterruptTest, DuringAScheduledRunItEndsTheProgramWithTwo) {
    Put(S + "/a.txt", "a");
    StderrCapture err;
    StartTerminalOutput(false);
    ASSERT_EQ(RunUnattended({"fernhold32", S, T, PlainSettings(), "-S1"}), 0);
    for (int i = 0; i < 5; ++i) Put(S + "/f" + std::to_string(i) + ".txt", "f");
    bool sent = false;
    vcl::SetChangeObserver([&](vcl::TComponent* changed) {
        if (!sent && changed == &f->TotFilesAdded && f->TotFilesAdded.Caption.get() == "1") {
            sent = true;
            app->Loop.Post(InterruptProgram);
        }
    });
    const int status = RunResident(*app, 0);
    vcl::SetChangeObserver(nullptr);
    StopTerminalOutput();
    const std::string text = err.Text();
    err.Restore();
    ASSERT_TRUE(sent) << text;
    EXPECT_LT(Tree(T).size(), 6u) << "the run went on to its end";
    EXPECT_EQ(status, 2) << text;
    EXPECT_EQ(LastLine(text), "Status: Stopped") << text;
}
