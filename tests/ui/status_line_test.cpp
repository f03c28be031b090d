// The status line, the busy count with the Stop button, the Stop and Skip requests, the
// elapsed time, the delta page reset and the locking of the window's controls.
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/stop_poll.h"
#include "support/app_fixture.h"

using namespace vcl;

namespace {

// The exact question the Stop confirmation must ask. dialogs.Expect matches on this text in
// SetCursorPollsForAStopFirst, so a change to the wording has to be made here as well.
const char kQuestion[] = "Are you sure you want to terminate the current operation?";

// Fixture that gives each test the main form as f. It clears the click handlers of the option
// boxes whose checked state the locking tests set directly.
class StatusLineTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        // These tests set option boxes only as the state the locking reads; the boxes' own
        // click handlers (batch mode, compression, dates) are not under test here.
        for (TControl* c : std::initializer_list<TControl*>{&f->RunBatchList, &f->UseReportForm, &f->UseCompression,
                                                            &f->UseDatesFromTo, &f->UseDatesNoDays, &f->UseDatesAll})
            c->OnClick = nullptr;
    }
    void TearDown() override {
        // Drops any change observer before the base teardown, so no lambda that captures a
        // finished test's locals is left installed for the next test.
        vcl::SetChangeObserver(nullptr);
        AppTest::TearDown();
    }
    TMainSyncForm* f = nullptr;
};

}  // namespace

// Each case sets the panel's previous caption, the quiet flag and whether an operation runs. It
// then checks that StatusMsg either replaced the caption with one repaint and one echo, or left
// all three alone. For example, quiet 2 keeps "Waiting" with no repaint and no echo.
TEST_F(StatusLineTest, StatusMsgGates) {
    struct Case {
        const char* name;
        int quiet;
        bool operation;
        std::string before, text;
        bool shown;
    };
    const Case cases[] = {
        {"plain", 0, false, "Waiting", "Copying", true},
        {"quiet 1 still shows", 1, false, "Waiting", "Copying", true},
        {"settings file loading shows nothing", 2, false, "Waiting", "Copying", false},
        {"same text is not repainted", 0, false, "Copying", "Copying", false},
        {"Ready during an operation is ignored", 0, true, "Working.....", "Ready", false},
        {"Ready otherwise", 0, false, "Working.....", "Ready", true},
        {"other texts during an operation", 0, true, "Working.....", "Copying", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f->StatusPanel.Caption = c.before;
        f->SetQuietFlag(c.quiet);
        app->OperationRunning = c.operation;
        // The cursor is set to the hourglass before every case so the last check can tell whether
        // StatusMsg restored it. Only the "Ready otherwise" case expects crDefault afterwards.
        Screen->Cursor = crHourGlass;
        int repaints = 0;
        std::vector<std::string> echoed;
        // Collects every text that StatusMsg forwards to the echo, so a shown text must appear
        // exactly once and a suppressed one not at all.
        app->StatusEcho = [&](const std::string& s) { echoed.push_back(s); };
        // Counts change notifications for the status panel only. Changes reported for any other
        // component do not affect the repaint count.
        vcl::SetChangeObserver([&](TComponent* changed) {
            if (changed == &f->StatusPanel) ++repaints;
        });
        f->StatusMsg(c.text);
        // Removed before the checks, so the observer only sees what StatusMsg itself changed.
        vcl::SetChangeObserver(nullptr);
        EXPECT_EQ(f->StatusPanel.Caption.get(), c.shown ? c.text : c.before);
        EXPECT_EQ(repaints, c.shown ? 1 : 0);
        EXPECT_EQ(echoed, c.shown ? std::vector<std::string>{c.text} : std::vector<std::string>{});
        // Only a shown "Ready" gives the default cursor back.
        EXPECT_EQ(Screen->Cursor.get(), c.shown && c.text == "Ready" ? crDefault : crHourGlass);
    }
}

// Quiet flag 2, which hides StatusMsg texts in the table above, does not stop a hint from reaching
// the status line.
TEST_F(StatusLineTest, HintGoesStraightToTheStatusLine) {
    f->SetQuietFlag(2);
    Application->Hint = "Synchronize the folders";
    f->DisplayHint(Application);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Synchronize the folders");
}

// Each case starts from a busy count of 0, a disabled Stop button and a chosen cursor, then calls
// SetCursor step by step. The hourglass raises the count and crDefault lowers it but not below 0.
// Stop stays enabled while the count is above 0. In "nested pair" the count goes 1, 2, 1, 0, and
// the hourglass stays shown until 0.
TEST_F(StatusLineTest, BusyCountPairsWithTheStopButton) {
    struct Step {
        int cursor;
        int count;
        bool stop;
        int shown;
    };
    struct Case {
        const char* name;
        int startCursor;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"nested pair", crDefault,
         {{crHourGlass, 1, true, crHourGlass},
          {crHourGlass, 2, true, crHourGlass},
          {crDefault, 1, true, crHourGlass},
          {crDefault, 0, false, crDefault}}},
        {"unmatched default stays at 0", crDefault, {{crDefault, 0, false, crDefault}, {crHourGlass, 1, true, crHourGlass}}},
        {"arrow is kept while busy", crArrow, {{crHourGlass, 1, true, crArrow}, {crDefault, 0, false, crDefault}}},
        {"other cursors leave the count", crDefault,
         {{crHourGlass, 1, true, crHourGlass}, {crDrag, 1, true, crHourGlass}, {crDefault, 0, false, crDefault}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Count, button and cursor are reset per case, because SetCursor's effects carry over
        // between calls.
        app->BusyCount = 0;
        f->StopButton.Enabled = false;
        Screen->Cursor = c.startCursor;
        for (const Step& s : c.steps) {
            f->SetCursor(s.cursor);
            EXPECT_EQ(app->BusyCount, s.count);
            EXPECT_EQ(f->StopButton.Enabled.get(), s.stop);
            EXPECT_EQ(Screen->Cursor.get(), s.shown);
        }
    }
}

// Two Stop clicks before a poll raise the Tag to 2 but leave only one pending request (StopState
// 1). The next SetCursor asks once. Declining returns StopState to 0 while still counting that
// call, which gives a busy count of 2.
TEST_F(StatusLineTest, SetCursorPollsForAStopFirst) {
    f->SetCursor(crHourGlass);
    f->StopButton.Click();
    f->StopButton.Click();  // two presses before the next poll
    EXPECT_EQ(f->StopButton.Tag, 2);
    EXPECT_EQ(app->StopState, 1);
    dialogs.Expect(kQuestion, mrNo);
    f->SetCursor(crHourGlass);
    EXPECT_EQ(dialogs.Asked.size(), 1u);
    EXPECT_EQ(app->StopState, 0);
    // The declined stop left the busy count: the run can still be stopped after the inner
    // operation's release.
    EXPECT_EQ(app->BusyCount, 2);
    // Releasing the inner operation takes the count from 2 to 1, so Stop must still be enabled.
    f->SetCursor(crDefault);
    EXPECT_TRUE(f->StopButton.Enabled);
    f->StopButton.Click();
    EXPECT_EQ(f->StopButton.Tag, 3);
    EXPECT_EQ(app->StopState, 1);
    // This time the stop is confirmed: StopState becomes 2 and the Stop button is disabled on the
    // same SetCursor call.
    dialogs.Expect(kQuestion, mrYes);
    f->SetCursor(crDefault);
    EXPECT_EQ(app->StopState, 2);
    EXPECT_FALSE(f->StopButton.Enabled);
}

// One click sets the Tag to 1 and hides the button, so a second click cannot be made on the same
// file.
TEST_F(StatusLineTest, SkipRequest) {
    f->SkipFileButton.Enabled = true;  // the copy loop enables it while a file is copied
    f->SkipFileButton.Click();
    EXPECT_EQ(f->SkipFileButton.Tag, 1);
    EXPECT_FALSE(f->SkipFileButton.Visible);
}

TEST_F(StatusLineTest, ElapsedTime) {
    // Starting 5000 ms into the loop shows that the time is measured from StartTimingEvent, not
    // from the loop's zero.
    app->Loop.Advance(5000);  // the run does not start at the loop's zero
    f->StartTimingEvent();
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Working.....");
    EXPECT_EQ(f->ElapsedTime.Caption.get(), "0:00:00");
    EXPECT_TRUE(f->Timer2.Enabled());
    struct {
        std::int64_t advance;
        const char* shown;
    } ticks[] = {{1000, "0:00:01"}, {59000, "0:01:00"}, {3665000, "1:02:05"}, {86400000, "25:02:05"}};
    for (const auto& t : ticks) {
        app->Loop.Advance(t.advance);
        EXPECT_EQ(f->ElapsedTime.Caption.get(), t.shown);
    }
}

// Labels are preset to "17", the gauges to nonzero values and the grid to six rows with text.
// Clicking then re-enables Update, zeroes labels and gauges, and leaves the grid as one fixed
// header row plus one empty row.
TEST_F(StatusLineTest, ClearDeltaPage) {
    f->UpdateButton.Enabled = false;
    for (TLabel* l : {&f->UpdateByteValue, &f->AddByteValue, &f->DeltaCount, &f->CurrentFileNo, &f->DirFileCount})
        l->Caption = "17";
    f->FileGauge.Progress = 40;
    f->DirGauge.Progress = 60;
    f->TargetDeltaGrid.SetRowCount(6);
    f->TargetDeltaGrid.SetCell(0, 1, "old.txt");
    f->TargetDeltaGrid.SetCell(5, 1, "No Match");
    f->ClearDeltaButton.Click();
    EXPECT_TRUE(f->UpdateButton.Enabled);
    for (TLabel* l : {&f->UpdateByteValue, &f->AddByteValue, &f->DeltaCount, &f->CurrentFileNo, &f->DirFileCount})
        EXPECT_EQ(l->Caption.get(), "0") << l->Name;
    EXPECT_EQ(f->FileGauge.Progress.get(), 0);
    EXPECT_EQ(f->DirGauge.Progress.get(), 0);
    EXPECT_EQ(f->TargetDeltaGrid.RowCount(), 2);
    EXPECT_EQ(f->TargetDeltaGrid.FixedRows, 1);
    // Every column of row 1 is checked, so the "old.txt" put in column 0 must be gone too.
    for (int col = 0; col < f->TargetDeltaGrid.ColCount(); ++col) EXPECT_EQ(f->TargetDeltaGrid.Cells(col, 1), "");
}

TEST_F(StatusLineTest, EnableRunControls) {
    struct Case {
        const char* name;
        bool e, batchChecked, rowSource, rowTarget, replicate, delUnmatched, useReport;
        // Each case lists only the controls it checks. Each of them is preset to the opposite of
        // its expected value, so a control that EnableRunControls never touches fails the check.
        std::map<std::string, bool> expect;  // by control name; controls preset the other way
    };
    const std::vector<Case> cases = {
        {"locked for a run", false, false, true, true, false, false, true,
         {{"SyncButton", false}, {"RunBatchList", false}, {"IncludeSubFolderOption", false}, {"CreateSubFolder", false},
          {"DeleteUnmatched", false}, {"CheckNormal", false}, {"SourceFileList", false}, {"PreReportButton", false},
          {"ListUnMatchedFiles", false}, {"UseReportForm", false}}},
        {"unlocked, empty first run row", true, false, false, false, false, false, true,
         {{"SyncButton", true}, {"RunBatchList", false}, {"IncludeSubFolderOption", true}, {"CheckNormal", true},
          {"DeleteUnmatched", true}, {"UseCompression", true}, {"ViewLog", true}, {"DisplayReportFormButton", true},
          {"ListUnMatchedFiles", true}, {"UseReportForm", true}}},
        {"first row without a target", true, false, true, false, false, false, false,
         {{"RunBatchList", false}, {"ListUnMatchedFiles", false}, {"DisplayReportFormButton", false}}},
        {"first row complete", true, false, true, true, false, false, true, {{"RunBatchList", true}}},
        {"batch list checked", true, true, true, true, false, false, true,
         {{"IncludeSubFolderOption", false}, {"CreateSubFolder", false}, {"DeleteUnmatched", false},
          {"ReplicateFolders", false}, {"SyncOptReplicate", false}, {"UseCompression", false}, {"SyncButton", true}}},
        {"replicate on", true, false, false, false, true, false, true,
         {{"IncludeSubFolderOption", true}, {"SyncOptIncludeSub", true}, {"CreateSubFolder", true},
          {"DeleteUnmatched", true}}},
        {"delete unmatched on", true, false, false, false, false, true, true,
         {{"ListUnMatchedFiles", false}, {"DisplayReportFormButton", true}}},
    };
    // at() throws on a name missing from this map, so a misspelt name in a case stops the test
    // rather than passing unchecked. The map is rebuilt on each call.
    auto byName = [this](const std::string& n) -> TControl* {
        std::map<std::string, TControl*> all = {
            {"SyncButton", &f->SyncButton}, {"RunBatchList", &f->RunBatchList},
            {"IncludeSubFolderOption", &f->IncludeSubFolderOption}, {"CreateSubFolder", &f->CreateSubFolder},
            {"DeleteUnmatched", &f->DeleteUnmatched}, {"ReplicateFolders", &f->ReplicateFolders},
            {"SyncOptReplicate", &f->SyncOptReplicate}, {"SyncOptIncludeSub", &f->SyncOptIncludeSub},
            {"UseCompression", &f->UseCompression}, {"CheckNormal", &f->CheckNormal},
            {"SourceFileList", &f->SourceFileList}, {"PreReportButton", &f->PreReportButton}, {"ViewLog", &f->ViewLog},
            {"ListUnMatchedFiles", &f->ListUnMatchedFiles}, {"UseReportForm", &f->UseReportForm},
            {"DisplayReportFormButton", &f->DisplayReportFormButton},
        };
        return all.at(n);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f->RunBatchList.SetChecked(c.batchChecked);
        // Columns 1 and 3 of the first run row hold the source and target. "first row without a
        // target" fills only the source, and RunBatchList must then stay disabled.
        f->BatchSyncGrid.SetCell(1, 1, c.rowSource ? "/src" : "");
        f->BatchSyncGrid.SetCell(3, 1, c.rowTarget ? "/tgt" : "");
        app->ReplicateFoldersFlag = c.replicate;
        app->DeleteUnmatchedFlag = c.delUnmatched;
        f->UseReportForm.SetChecked(c.useReport);
        // Presets each named control to the opposite of its expected value before the call.
        for (const auto& [name, on] : c.expect) byName(name)->Enabled = !on;
        f->EnableRunControls(c.e);
        for (const auto& [name, on] : c.expect) EXPECT_EQ(byName(name)->Enabled.get(), on) << name;
    }
}

// Whether the report button and its menu item start enabled or disabled, locking with false leaves
// them as they were.
TEST_F(StatusLineTest, LockingLeavesTheReportWindowReachable) {
    for (bool before : {true, false}) {
        f->DisplayReportFormButton.Enabled = before;
        f->DisplayReportingForm1->Enabled = before;
        f->EnableRunControls(false);
        EXPECT_EQ(f->DisplayReportFormButton.Enabled.get(), before);
        EXPECT_EQ(f->DisplayReportingForm1->Enabled.get(), before);
    }
}

// With the batch list checked, or with replicate set, unlocking leaves CheckNormal and MaxFileSize
// disabled if they were disabled.
TEST_F(StatusLineTest, BatchAndReplicateLeaveTheFileOptionsAlone) {
    for (auto [batch, replicate] : {std::pair{true, false}, std::pair{false, true}}) {
        f->RunBatchList.SetChecked(batch);
        app->ReplicateFoldersFlag = replicate;
        f->CheckNormal.Enabled = false;
        f->MaxFileSize.Enabled = false;
        f->EnableRunControls(true);
        EXPECT_FALSE(f->CheckNormal.Enabled);
        EXPECT_FALSE(f->MaxFileSize.Enabled);
    }
}

// The date mode decides which date fields are enabled, and compression decides the compression
// controls. Everything is disabled when e is false. The compression panels are preset to !e and
// change only while an operation runs; otherwise they keep the preset.
TEST_F(StatusLineTest, EnableFileOptionsDependents) {
    struct Case {
        const char* name;
        bool e;
        int dates;  // 0 from-to, 1 past days, 2 all
        bool compression, operation;
        bool fromTo, pastDays, compressExpand;
    };
    const Case cases[] = {
        {"from-to dates", true, 0, false, false, true, false, false},
        {"past days", true, 1, false, false, false, true, false},
        {"all dates, compression", true, 2, true, true, false, false, true},
        {"locked", false, 0, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRadioButton* dates[] = {&f->UseDatesFromTo, &f->UseDatesNoDays, &f->UseDatesAll};
        // Picks the case's date radio by index (0 from-to, 1 past days, 2 all). Its click handler
        // was cleared in SetUp, so only EnableFileOptions reacts to the choice.
        dates[c.dates]->SetChecked(true);
        f->UseCompression.SetChecked(c.compression);
        app->OperationRunning = c.operation;
        // Preset against e so the last two checks can tell whether EnableFileOptions set the
        // panels or left them alone.
        f->TargetCompPanel.Enabled = !c.e;
        f->SourceCompPanel.Enabled = !c.e;
        f->EnableFileOptions(c.e);
        for (TControl* x : {(TControl*)&f->UseDateFrom, (TControl*)&f->UseDateTo, (TControl*)&f->TodayFrom})
            EXPECT_EQ(x->Enabled.get(), c.fromTo) << x->Name;
        EXPECT_EQ(f->PastDaysCount.Enabled.get(), c.pastDays);
        EXPECT_EQ(f->UseDatesNoDays.Enabled.get(), c.e);
        EXPECT_EQ(f->CheckHidden.Enabled.get(), c.e);
        EXPECT_EQ(f->CompressExpand.Enabled.get(), c.compressExpand);
        for (TControl* x : {(TControl*)&f->CompressionSpeed, (TControl*)&f->PasswordEncrypt,
                            (TControl*)&f->CompressedFileExt, (TControl*)&f->ChgPassWordButton})
            EXPECT_EQ(x->Enabled.get(), c.compressExpand) << x->Name;
        // The compression panels follow only while an operation runs.
        EXPECT_EQ(f->TargetCompPanel.Enabled.get(), c.operation ? c.e : !c.e);
        EXPECT_EQ(f->SourceCompPanel.Enabled.get(), c.operation ? c.e : !c.e);
    }
}
