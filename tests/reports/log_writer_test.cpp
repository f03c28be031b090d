// The log writer: exact bytes of the blocks and lines, the gates, name correction, overwrite and
// append, the error log, buffering and flushing, the size limit. Real files in the test's own
// program folder.
#include "reports/log_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports/report_window.h"
#include "support/app_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kNow = "03/04/2021 05:06:07";
const std::string kEq49(49, '=');
const std::string kEq55(55, '=');

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

const std::string kSyncOpen = Lines({" ", kEq49, "Synchronization Started: " + kNow});
const std::string kSyncDone = Lines({"Synchronization Completed: " + kNow, kEq49, " "});

class LogWriterTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        SetLogClock([] { return hostfs::CivilTime{2021, 3, 4, 5, 6, 7}; });
        f = MainSyncForm;
        // The delta row the folder pass is working on.
        f->TargetDeltaGrid.SetRowCount(3);
        f->TargetDeltaGrid.SetRow(2, {"a.txt", "1234", "03/01/2021", "10:11:12"});
        f->TargetDeltaGrid.Row = 2;
    }
    void TearDown() override {
        CloseAllLogs();
        SetLogClock({});
        AppTest::TearDown();
    }
    std::string SyncLog() const { return ReadAll(Home() + "Fernhold.Log"); }
    TMainSyncForm* f = nullptr;
};

TEST_F(LogWriterTest, OpeningAddedUpdatedAndClosingAreExactBytes) {
    struct Case {
        bool size, date, time, enabled;
        std::string columns;  // what follows the padded text and its TAB
    };
    const std::vector<Case> cases = {
        {false, false, false, true, ""},
        {true, false, false, true, "\t     1234"},
        {false, true, false, true, "\t03/01/2021"},
        {false, false, true, true, "\t    10:11:12"},
        {true, true, false, true, "\t     1234\t03/01/2021"},
        {true, false, true, true, "\t     1234\t    10:11:12"},
        {true, true, true, true, "\t     1234\t03/01/2021\t    10:11:12"},
        // Disabled boxes (Use Log File off) count as unchecked.
        {true, true, true, false, ""},
    };
    f->ReportAddedFilesCheck.SetChecked(true);
    f->ReportUpdateFilesCheck.SetChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        f->ReportFileSizeCheck.SetChecked(c.size);
        f->ReportFileDateCheck.SetChecked(c.date);
        f->ReportFileTimeCheck.SetChecked(c.time);
        for (vcl::TCheckBox* b : {&f->ReportFileSizeCheck, &f->ReportFileDateCheck, &f->ReportFileTimeCheck})
            b->Enabled = c.enabled;
        app->LogOverwriteFlag = true;
        WriteLog("ignored", lkOpenLog);
        WriteLog("  Added: a.txt", lkAdded);
        WriteLog("Updated: a-much-longer-name.txt", lkUpdated);
        WriteLog("ignored", lkCloseLog);
        const std::string expected = kSyncOpen + "  Added: a.txt \t" + c.columns + "\r\n" +
                                     "Updated: a-much-longer-name.txt\t" + c.columns + "\r\n" + kSyncDone;
        EXPECT_EQ(SyncLog(), expected);
    }
}

TEST_F(LogWriterTest, ClosingBlocksSayStoppedOrCompleted) {
    struct Case {
        int open, close, stopState;
        std::string file, expected;
    };
    const std::vector<Case> cases = {
        {lkOpenLog, lkCloseLog, 0, "Fernhold.Log",
         kSyncOpen + Lines({"Synchronization Completed: " + kNow, kEq49, " "})},
        {lkOpenLog, lkCloseLog, 2, "Fernhold.Log",
         kSyncOpen + Lines({"Synchronization Stopped: " + kNow, kEq49, " "})},
        {lkOpenPreReport, lkClosePreReport, 0, "PreSync.Log",
         Lines({" ", kEq55, "Pre-Synchronization Report Started: " + kNow, "Pre-Synchronization Report Completed: " + kNow,
                kEq55, " "})},
        {lkOpenPreReport, lkClosePreReport, 1, "PreSync.Log",
         Lines({" ", kEq55, "Pre-Synchronization Report Started: " + kNow, "Pre-Synchronization Report Stopped: " + kNow,
                kEq55, " "})},
    };
    app->LogOverwriteFlag = true;
    f->ReportPreLogOverwrite.SetChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " stop " + std::to_string(c.stopState));
        app->StopState = 0;
        WriteLog("", c.open);
        EXPECT_EQ(app->LogOpen, 1);
        app->StopState = c.stopState;
        WriteLog("", c.close);
        EXPECT_EQ(app->LogOpen, 0);
        EXPECT_EQ(ReadAll(Home() + c.file), c.expected);
    }
}

TEST_F(LogWriterTest, FileNamesAreBareNamesInTheProgramFolder) {
    struct Case {
        std::string field, corrected;
    };
    const std::vector<Case> cases = {
        {"", "Fernhold.Log"},
        {"Daily.txt", "Daily.Log"},
        {"Daily", "Daily.Log"},
        {"Daily.", "Daily.Log"},
        {"a.b\\c", "c.Log"},
        {"C:\\Logs\\run.txt", "run.Log"},
        {"../../outside.doc", "outside.Log"},
        {"/tmp/elsewhere/x.y.z", "x.y.Log"},
        {"sub/", "Fernhold.Log"},
        {"..", "Fernhold.Log"},
        {"  spaced.txt  ", "spaced.Log"},
    };
    app->LogOverwriteFlag = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(CorrectLogFileName(c.field, "Fernhold.Log"), c.corrected);
        EXPECT_EQ(LogFilePath(c.field, "Fernhold.Log"), Home() + c.corrected);
        f->LogFileName.SetText(c.field);
        WriteLog("", lkOpenLog);
        WriteLog("", lkCloseLog);
        EXPECT_EQ(f->LogFileName.Text(), c.corrected);
        EXPECT_TRUE(fs::exists(Home() + c.corrected));
    }

    f->PreReportFileName.SetText("");
    WriteLog("", lkOpenPreReport);
    WriteLog("", lkClosePreReport);
    EXPECT_EQ(f->PreReportFileName.Text(), "PreSync.Log");
    f->PreReportFileName.SetText("../Report.txt");
    WriteLog("", lkOpenPreReport);
    WriteLog("", lkClosePreReport);
    EXPECT_EQ(f->PreReportFileName.Text(), "Report.Log");
    EXPECT_TRUE(fs::exists(Home() + "Report.Log"));
}

TEST_F(LogWriterTest, OverwriteOrAppend) {
    // Sync log: LogOverwriteFlag decides; pre-sync report: its box at the moment of opening.
    const std::string old = "old line\r\n";
    WriteAll(Home() + "Fernhold.Log", old);
    app->LogOverwriteFlag = false;
    WriteLog("", lkOpenLog);
    WriteLog("", lkCloseLog);
    EXPECT_EQ(SyncLog(), old + kSyncOpen + kSyncDone);

    app->LogOverwriteFlag = true;
    WriteLog("", lkOpenLog);
    WriteLog("", lkCloseLog);
    EXPECT_EQ(SyncLog(), kSyncOpen + kSyncDone);

    // Overwrite off and no file yet: the file is created.
    fs::remove(Home() + "Fernhold.Log");
    app->LogOverwriteFlag = false;
    WriteLog("", lkOpenLog);
    WriteLog("", lkCloseLog);
    EXPECT_EQ(SyncLog(), kSyncOpen + kSyncDone);

    WriteAll(Home() + "PreSync.Log", old);
    f->ReportPreLogOverwrite.SetChecked(false);
    app->LogOverwriteFlag = true;  // does not count for the report
    WriteLog("", lkOpenPreReport);
    WriteLog("", lkClosePreReport);
    EXPECT_EQ(ReadAll(Home() + "PreSync.Log").substr(0, old.size()), old);
    f->ReportPreLogOverwrite.SetChecked(true);
    WriteLog("", lkOpenPreReport);
    WriteLog("", lkClosePreReport);
    EXPECT_EQ(ReadAll(Home() + "PreSync.Log").substr(0, 3), " \r\n");
}

TEST_F(LogWriterTest, GatesOfTheLineKinds) {
    struct Case {
        int kind;
        vcl::TCheckBox* box;  // the box that gates it, nullptr when none
        std::string text;
    };
    const std::vector<Case> cases = {
        {lkPlain, nullptr, "plain"},
        {lkSummary, nullptr, "summary"},
        {lkError, &f->ReportFileErrorsCheck, "File Access Error: x"},
        {lkFolderCreation, &f->ReportDirectoryCreationCheck, "Creating Folder: /t/x"},
        {lkAdded, &f->ReportAddedFilesCheck, "  Added: a"},
        {lkUpdated, &f->ReportUpdateFilesCheck, "Updated: a"},
        {lkAppError, &f->ReportAppErrorsCheck, "Could not create folder: /t/y"},
        {12, nullptr, "twelve"},
        {-1, nullptr, "minus one"},
    };
    app->LogOverwriteFlag = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (bool on : {false, true}) {
            if (!c.box && !on) continue;
            if (c.box) c.box->SetChecked(on);
            WriteLog("", lkOpenLog);
            WriteLog(c.text, c.kind);
            WriteLog("", lkCloseLog);
            const bool written = SyncLog().find(c.text) != std::string::npos;
            EXPECT_EQ(written, on);
        }
    }
}

TEST_F(LogWriterTest, NothingIsWrittenWhileNoLogIsOpen) {
    for (int kind : {lkPlain, lkSummary, lkAdded, lkUpdated, lkError, lkFolderCreation, lkCloseLog, lkClosePreReport})
        WriteLog("dropped", kind);
    EXPECT_EQ(app->LogOpen, 0);
    EXPECT_FALSE(fs::exists(Home() + "Fernhold.Log"));
    EXPECT_FALSE(fs::exists(Home() + "PreSync.Log"));
}

TEST_F(LogWriterTest, ApplicationErrorsAlwaysReachTheErrorLog) {
    app->LogOverwriteFlag = true;
    f->ReportAppErrorsCheck.SetChecked(false);
    WriteLog("", lkOpenLog);
    WriteLog("first problem", lkAppError);
    WriteLog("", lkCloseLog);
    EXPECT_EQ(SyncLog(), kSyncOpen + kSyncDone);
    WriteLog("second problem", lkAppError);  // no log open: the error log still takes it
    const std::string entry1 = "Error Reported: " + kNow + "\r\nfirst problem\r\n\r\n";
    const std::string entry2 = "Error Reported: " + kNow + "\r\nsecond problem\r\n\r\n";
    EXPECT_EQ(ReadAll(Home() + "FHError.LOG"), entry1 + entry2);
}

TEST_F(LogWriterTest, LinesAreBufferedAndFlushedAtSummaryAndClose) {
    app->LogOverwriteFlag = true;
    WriteLog("", lkOpenLog);
    WriteLog("one", lkPlain);
    WriteLog("a summary line", lkSummary);
    EXPECT_EQ(SyncLog(), kSyncOpen + "one\r\na summary line\r\n");
    WriteLog("two", lkPlain);
    CloseAllLogs();  // the program calls it before ending at once
    EXPECT_EQ(SyncLog(), kSyncOpen + "one\r\na summary line\r\ntwo\r\n");
}

TEST_F(LogWriterTest, SummaryLinesWrittenTogetherReachTheLogAsTheyWouldOneByOne) {
    // The folder pair's two lines go out as one block: the same lines, escaped the same way, in
    // the same order, on the file at once; nothing when no log is open.
    WriteLogSummary({"From: /nowhere", "  To: /nowhere"});
    app->LogOverwriteFlag = true;
    WriteLog("", lkOpenLog);
    WriteLog("one", lkPlain);
    WriteLogSummary({"From: /S/Tab\there", "  To: /T/x"});
    EXPECT_EQ(SyncLog(), kSyncOpen + "one\r\nFrom: /S/Tab\\there\r\n  To: /T/x\r\n");
    WriteLog("", lkCloseLog);
    EXPECT_EQ(SyncLog(), kSyncOpen + "one\r\nFrom: /S/Tab\\there\r\n  To: /T/x\r\n" + kSyncDone);
}

TEST_F(LogWriterTest, EndingAtOnceFlushesTheOpenLog) {
    app->LogOverwriteFlag = true;
    WriteLog("", lkOpenLog);
    WriteLog("last words", lkPlain);
    EXPECT_THROW(vcl::Application->Halt(3), vcl::ProgramExit);
    EXPECT_EQ(SyncLog(), kSyncOpen + "last words\r\n");
}

TEST_F(LogWriterTest, ALogThatCannotBeOpenedLosesItsLinesAndSaysSo) {
    // A folder where the log file should be: the open fails, even for a privileged user.
    fs::create_directory(Home() + "Fernhold.Log");
    app->LogOverwriteFlag = false;
    EXPECT_NO_THROW(WriteLog("", lkOpenLog));
    EXPECT_EQ(app->LogOpen, 1);
    // The run does not end as if its record were kept: the Messages list says it, with why.
    const std::string said = "Log Not Written:          " + Home() + "Fernhold.Log";
    ASSERT_EQ(ReportForm1->MemoMessages.Items.Count(), 1);
    EXPECT_EQ(ReportForm1->MemoMessages.Items[0], said);
    EXPECT_EQ(MessageReason(said), std::strerror(EISDIR));
    EXPECT_NO_THROW(WriteLog("lost", lkSummary));
    EXPECT_NO_THROW(WriteLog("", lkCloseLog));
    EXPECT_EQ(app->LogOpen, 0);
    // The next run tries again.
    fs::remove(Home() + "Fernhold.Log");
    WriteLog("", lkOpenLog);
    WriteLog("", lkCloseLog);
    EXPECT_EQ(SyncLog(), kSyncOpen + kSyncDone);
}

TEST_F(LogWriterTest, OpeningAgainClosesTheOpenLogFirst) {
    app->LogOverwriteFlag = true;
    f->ReportPreLogOverwrite.SetChecked(true);
    WriteLog("", lkOpenLog);
    WriteLog("in the sync log", lkPlain);
    WriteLog("", lkOpenPreReport);
    WriteLog("in the report", lkPlain);
    WriteLog("", lkClosePreReport);
    EXPECT_EQ(SyncLog(), kSyncOpen + "in the sync log\r\n");
    EXPECT_NE(ReadAll(Home() + "PreSync.Log").find("in the report"), std::string::npos);
}

TEST_F(LogWriterTest, SizeLimitDeletesOnlyALargerLogInTheProgramFolder) {
    struct Case {
        std::size_t bytes;
        std::int64_t limit;
        bool deleted;
    };
    const std::vector<Case> cases = {
        {101, 100, true}, {100, 100, false}, {99, 100, false}, {5000, 0, false}, {5000, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " vs " + std::to_string(c.limit));
        WriteAll(Home() + "Daily.Log", std::string(c.bytes, 'x'));
        EXPECT_EQ(DeleteLogIfLarger("Daily.txt", "Fernhold.Log", c.limit), c.deleted);
        EXPECT_EQ(fs::exists(Home() + "Daily.Log"), !c.deleted);
    }
    // A name with a folder part never reaches outside the program folder.
    const fs::path outside = fs::path(Home()).parent_path().parent_path() /
                             ("fh_outside_" + std::to_string(::getpid()));
    fs::create_directories(outside);
    WriteAll((outside / "victim.Log").string(), std::string(500, 'x'));
    EXPECT_FALSE(DeleteLogIfLarger((outside / "victim.doc").string(), "Fernhold.Log", 1));
    EXPECT_TRUE(fs::exists(outside / "victim.Log"));
    fs::remove_all(outside);
    EXPECT_FALSE(DeleteLogIfLarger("missing.Log", "Fernhold.Log", 1));
}

TEST_F(LogWriterTest, TheProgramFolderOfTheAppWins) {
    const std::string other = Home() + "other/";
    fs::create_directories(other);
    app->ProgramFolder = other;
    EXPECT_EQ(LogFolder(), other);
    app->LogOverwriteFlag = true;
    WriteLog("", lkOpenLog);
    WriteLog("", lkCloseLog);
    EXPECT_TRUE(fs::exists(other + "Fernhold.Log"));
    EXPECT_FALSE(fs::exists(Home() + "Fernhold.Log"));
}

}  // namespace

namespace {

// Two runs with one program folder write one log at the same time (the other run is another
// program, simulated here by its own appends between this run's writes): both keep every line,
// also when the log did not exist before and when this run writes it fresh.
TEST_F(LogWriterTest, TwoRunsWritingOneLogKeepEachOthersLines) {
    const std::string other = "another run's line\r\n";
    auto appendOther = [&] {
        std::ofstream out(Home() + "Fernhold.Log", std::ios::binary | std::ios::app);
        out << other;
    };
    for (bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "overwrite" : "append");
        fs::remove(Home() + "Fernhold.Log");
        app->LogOverwriteFlag = overwrite;
        WriteLog("", lkOpenLog);
        appendOther();  // the other run, after this one opened the log
        WriteLog("", lkCloseLog);
        appendOther();
        EXPECT_EQ(SyncLog(), other + kSyncOpen + kSyncDone + other);
    }
}

}  // namespace

// A control character in a caller's text (a name may hold a line break or a TAB) is written
// escaped, as standard error shows it: one line of the log stays one line, and no name adds a
// column. Letter case is kept.
TEST_F(LogWriterTest, ControlCharactersAreEscapedAndLetterCaseIsKept) {
    f->ReportAddedFilesCheck.SetChecked(true);
    f->ReportFileSizeCheck.SetChecked(false);
    f->ReportFileDateCheck.SetChecked(false);
    f->ReportFileTimeCheck.SetChecked(false);
    f->ReportAppErrorsCheck.SetChecked(true);
    app->LogOverwriteFlag = true;
    WriteLog("ignored", lkOpenLog);
    WriteLog("  Added: new\nline", lkAdded);
    WriteLog("From: /Home/Me/Tab\there", lkSummary);
    WriteLog("Could not create/goto folder: /T/a\rb", lkAppError);
    WriteLog("ignored", lkCloseLog);
    EXPECT_EQ(SyncLog(), kSyncOpen + "  Added: new\\nline\t\r\n" + "From: /Home/Me/Tab\\there\r\n" +
                             "Could not create/goto folder: /T/a\\rb\r\n" + kSyncDone);
    EXPECT_NE(ReadAll(Home() + "FHError.LOG").find("\r\nCould not create/goto folder: /T/a\\rb\r\n"),
              std::string::npos);
}

// What a load said that belongs to every run of its settings opens each run's log and
// pre-synchronization report, and enters the Messages list; another App's lines do not.
TEST_F(LogWriterTest, StandingMessagesOpenEveryLogAndTheMessagesList) {
    SetStandingMessages({"Setting Not Read:         MaxFileSize=1e9 in x (read as 0)"});
    app->LogOverwriteFlag = true;
    WriteLog("", lkOpenLog);
    WriteLog("", lkCloseLog);
    EXPECT_EQ(SyncLog(), kSyncOpen + Lines({"Setting Not Read:         MaxFileSize=1e9 in x (read as 0)"}) + kSyncDone);
    ASSERT_EQ(ReportForm1->MemoMessages.Items.Count(), 1);
    EXPECT_EQ(ReportForm1->MemoMessages.Items[0], "Setting Not Read:         MaxFileSize=1e9 in x (read as 0)");
    ReportForm1->MemoMessages.Items.Clear();
    SetStandingMessages({});
    WriteLog("", lkOpenLog);
    WriteLog("", lkCloseLog);
    EXPECT_EQ(ReportForm1->MemoMessages.Items.Count(), 0);
    EXPECT_EQ(SyncLog(), kSyncOpen + kSyncDone);
}
