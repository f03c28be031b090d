// The stop poll's state machine and the central error dialog's code table.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/stop_poll.h"
#include "platform/zip/xceed_zip.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"

using namespace vcl;

namespace {

const char kQuestion[] = "Are you sure you want to terminate the current operation?";

int CountAsked(const ScriptedAnswerer& d, const std::string& part) {
    int n = 0;
    for (const DialogRequest& r : d.Asked)
        if (r.text.find(part) != std::string::npos) ++n;
    return n;
}

// Answers like the script, and lets a test act while a question is up (as a timer or a click
// handled by the dialog's own loop would).
class ActingAnswerer : public DialogAnswerer {
public:
    explicit ActingAnswerer(ScriptedAnswerer& inner) : inner_(inner) {}
    DialogAnswer Answer(const DialogRequest& request) override {
        cursorsSeen.push_back(Screen->Cursor.get());
        if (whileAsked) whileAsked(request);
        return inner_.Answer(request);
    }
    std::function<void(const DialogRequest&)> whileAsked;
    std::vector<int> cursorsSeen;

private:
    ScriptedAnswerer& inner_;
};

class StopPollTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        f->UseReportForm.SetChecked(true);
    }
    // A click that arrives while the engine works: it runs in the next pump.
    void PostStopPress() {
        Application->ProcessMessages();  // nothing else pending
        app->Loop.Post([this] { f->StopButtonClick(&f->StopButton); });
    }
    TMainSyncForm* f = nullptr;
};

}  // namespace

TEST_F(StopPollTest, StateMachine) {
    enum Answer { None, Yes, No };
    struct Case {
        const char* name;
        int initial;
        int presses;      // Stop presses arriving in the poll's pump
        Answer answer;    // the user's answer to the question, when asked
        int expectReturn;
        int expectState;
        bool expectAsked;
        bool expectAbort;  // zip abort flag raised
    };
    const Case cases[] = {
        {"nothing pending", 0, 0, None, 0, 0, false, false},
        {"press then yes", 0, 1, Yes, 1, 2, true, true},
        {"press then no", 0, 1, No, 0, 0, true, false},
        {"two presses ask once", 0, 2, Yes, 1, 2, true, true},
        {"confirmed stays without asking", 2, 0, None, 2, 2, false, false},
        {"press after confirmed asks again, no withdraws", 2, 1, No, 0, 0, true, false},
        {"archive stop answered once", 25, 0, None, 1, 0, false, true},
        {"press left from an earlier pump", 1, 0, Yes, 1, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        app = std::make_unique<App>(true);
        f = MainSyncForm;
        f->FolderQue.Items.Add("3");
        f->MonitorSourceDriveCheck.OnClick = nullptr;  // the watch threads are not under test
        f->MonitorSourceDriveCheck.SetChecked(true);
        f->MonitorSourceDriveCheck.Tag = -1;
        f->ZipControl->Abort = false;
        app->StopState = c.initial;
        for (int i = 0; i < c.presses; ++i) app->Loop.Post([this] { f->StopButtonClick(&f->StopButton); });
        size_t askedBefore = dialogs.Asked.size();
        if (c.answer != None) dialogs.Expect(kQuestion, c.answer == Yes ? mrYes : mrNo);

        EXPECT_EQ(StopRequested(), c.expectReturn);
        EXPECT_EQ(app->StopState, c.expectState);
        EXPECT_EQ(dialogs.Asked.size() - askedBefore, c.expectAsked ? 1u : 0u);
        EXPECT_EQ(f->ZipControl->Abort.load(), c.expectAbort);
        EXPECT_EQ(f->StopButton.Tag, c.presses);
        // The watch queue is emptied whenever the question is asked, whatever the answer.
        EXPECT_EQ(f->FolderQue.Items.Count(), c.expectAsked ? 0 : 1);
        const bool confirmed = c.answer == Yes;
        EXPECT_EQ(f->MonitorSourceDriveCheck.Checked(), !confirmed);
        EXPECT_EQ(f->MonitorSourceDriveCheck.Tag, confirmed ? -33 : -1);
        if (c.expectAbort) {
            EXPECT_EQ(f->StatusPanel.Caption.get(), "Stopping..... Please Wait!");
        }
        EXPECT_TRUE(dialogs.Done());
    }
}

TEST_F(StopPollTest, ConfirmedStopAnswersEveryLaterPollUntilReset) {
    PostStopPress();
    dialogs.Expect(kQuestion, mrYes);
    EXPECT_EQ(StopRequested(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(StopRequested(), 2);
    EXPECT_EQ(CountAsked(dialogs, kQuestion), 1);
    app->StopState = 0;  // the end of the run
    EXPECT_EQ(StopRequested(), 0);
}

TEST_F(StopPollTest, ArchiveStopNeverReplacesAConfirmedStop) {
    app->StopState = 2;
    RequestArchiveStop();
    EXPECT_EQ(app->StopState, 2);
    EXPECT_EQ(StopRequested(), 2);
    EXPECT_EQ(StopRequested(), 2);

    app->StopState = 0;
    RequestArchiveStop();
    EXPECT_EQ(app->StopState, 25);
    EXPECT_EQ(StopRequested(), 1);
    EXPECT_EQ(StopRequested(), 0);  // the run goes on once the archive operation ends
}

// An archive stop ends the archive operation: the poll shows the normal cursor at once, but the
// busy count stays with the requests that hold it.
TEST_F(StopPollTest, AnArchiveStopRestoresTheNormalCursor) {
    MainSyncForm->SetCursor(crHourGlass);
    ASSERT_EQ(Screen->Cursor.get(), crHourGlass);
    RequestArchiveStop();
    EXPECT_EQ(StopRequested(), 1);
    EXPECT_EQ(Screen->Cursor.get(), crDefault);
    EXPECT_EQ(app->BusyCount, 1);
    MainSyncForm->SetCursor(crDefault);
    EXPECT_EQ(app->BusyCount, 0);
}

// A poll run inside another poll's pump (a timer that polls first thing) may ask and be told
// No: the outer poll then goes on too, instead of answering the press it saw before pumping.
TEST_F(StopPollTest, AnswerFollowsTheStateLeftByTheNestedPoll) {
    struct Row {
        int answer;
        int inner, outer, state;
    };
    for (Row r : {Row{mrNo, 0, 0, 0}, Row{mrYes, 1, 2, 2}}) {
        SCOPED_TRACE(r.answer);
        app->StopState = 1;  // a press picked up by an earlier direct pump
        int inner = -1;
        app->Loop.Post([&] { inner = StopRequested(); });
        dialogs.Expect(kQuestion, r.answer);
        EXPECT_EQ(StopRequested(), r.outer);
        EXPECT_EQ(inner, r.inner);
        EXPECT_EQ(app->StopState, r.state);
        app->StopState = 0;
    }
    EXPECT_EQ(CountAsked(dialogs, kQuestion), 2);  // once per row, never twice
}

// While the question is up, the dialog's loop runs a timer that presses Stop again and polls:
// that poll neither pumps nor asks a second question, and counts the pending stop as a stop.
TEST_F(StopPollTest, PollDuringTheQuestionNeitherPumpsNorAsks) {
    ActingAnswerer acting(dialogs);
    Application->SetAnswerer(&acting);
    int nested = -1;
    TTimer timer("TestTimer", 100);
    timer.OnTimer = [&](TObject*) {
        timer.SetEnabled(false);
        f->StopButtonClick(&f->StopButton);
        nested = StopRequested();
    };
    timer.SetEnabled(false);
    acting.whileAsked = [&](const DialogRequest& r) {
        if (r.text == kQuestion) {
            timer.SetEnabled(true);
            app->Loop.Advance(100);  // the modal loop runs the timer
        }
    };
    PostStopPress();
    dialogs.Expect(kQuestion, mrYes);

    EXPECT_EQ(StopRequested(), 1);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(CountAsked(dialogs, kQuestion), 1);
    EXPECT_EQ(app->StopState, 2);
    EXPECT_FALSE(app->StopPollNested);
    EXPECT_EQ(f->StopButton.Tag, 2);
    Application->SetAnswerer(&dialogs);
}

TEST_F(StopPollTest, NestedPollDoesNotPumpWhileTheQuestionIsUp) {
    ActingAnswerer acting(dialogs);
    Application->SetAnswerer(&acting);
    bool postedRan = false, ranInsideNested = true;
    int nested = -1;
    acting.whileAsked = [&](const DialogRequest& r) {
        if (r.text != kQuestion) return;
        app->Loop.Post([&] { postedRan = true; });
        nested = StopRequested();
        ranInsideNested = postedRan;
    };
    PostStopPress();
    dialogs.Expect(kQuestion, mrNo);
    EXPECT_EQ(StopRequested(), 0);
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(ranInsideNested);
    EXPECT_EQ(CountAsked(dialogs, kQuestion), 1);
    Application->ProcessMessages();
    EXPECT_TRUE(postedRan);
    Application->SetAnswerer(&dialogs);
}

// The busy count belongs to the paired cursor requests: a declined question or an archive
// stop leaves it, so the Stop button stays usable for the rest of the run.
TEST_F(StopPollTest, StopHandlingLeavesTheBusyCount) {
    f->SetCursor(crHourGlass);
    f->SetCursor(crHourGlass);
    ASSERT_EQ(app->BusyCount, 2);

    PostStopPress();
    dialogs.Expect(kQuestion, mrNo);
    EXPECT_EQ(StopRequested(), 0);
    EXPECT_EQ(app->BusyCount, 2);
    EXPECT_EQ(Screen->Cursor.get(), crHourGlass);

    RequestArchiveStop();
    EXPECT_EQ(StopRequested(), 1);
    EXPECT_EQ(app->BusyCount, 2);

    f->SetCursor(crDefault);
    EXPECT_TRUE(f->StopButton.Enabled);
    f->SetCursor(crDefault);
    EXPECT_FALSE(f->StopButton.Enabled);
}

TEST_F(StopPollTest, ErrorCodeTable) {
    const std::string CR = "\r";
    enum Batch { NoBatch, RowsLeft, LastRow };
    struct Case {
        int code;
        Batch batch;
        std::string text;
        std::string question;    // "" when no dialog is ever shown
        TMsgDlgButtons buttons;
        int userAnswer;          // what the scripted user presses
        int fixedAnswer;         // with error display off
        std::string recorded;    // the Messages line
    };
    const std::vector<Case> cases = {
        {2, NoBatch, "c2 missing", "c2 missing", mbAbort | mbIgnore, mrAbort, mrIgnore, "c2 missing"},
        {5, NoBatch, "c5 denied", "c5 denied" + CR + "Do you want to continue?", mbYes | mbCancel, mrCancel, mrYes,
         "c5 denied"},
        {15, NoBatch, "c15 drive", "c15 drive", mbOK, mrOk, mrOk, "c15 drive"},
        {53, NoBatch, "c53 //srv/x", "Network Path Error, Drive not available.", mbOK, mrOk, mrOk,
         "Network Path Error, Drive not available."},
        {101, RowsLeft, "c101 /mnt", "Disk full error, drive: c101 /mnt" + CR + "Do you want to continue batch processing?",
         mbYes | mbCancel, mrCancel, mrYes, "c101 /mnt"},
        {101, LastRow, "c101 last", "c101 last", mbOK, mrOk, mrOk, "c101 last"},
        {101, NoBatch, "c101 single", "c101 single", mbOK, mrOk, mrOk, "c101 single"},
        {112, NoBatch, "c112 full", "c112 full", mbAbortRetryIgnore, mrRetry, mrCancel, "c112 full"},
        {2500, NoBatch, "c2500 note", "", 0, mrOk, mrOk, "c2500 note"},
        {0, NoBatch, "c0 notice", "c0 notice", mbOK, mrOk, mrOk, "c0 notice"},
        {100, NoBatch, "c100 oops", "c100 oops", mbOK, mrOk, mrOk, "c100 oops"},
    };
    ActingAnswerer acting(dialogs);
    Application->SetAnswerer(&acting);
    for (bool display : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.code) + (display ? " display on" : " display off") + " " + c.text);
            app.reset();
            app = std::make_unique<App>(true);
            f = MainSyncForm;
            f->DisplayMessages->Checked = display;
            f->BatchSyncGrid.SetRowCount(4);
            f->RunBatchList.OnClick = nullptr;  // only the box's state matters here, not batch mode
            f->RunBatchList.SetChecked(c.batch != NoBatch);
            f->BatchSyncGrid.Row = c.batch == LastRow ? 3 : 1;
            Screen->Cursor = crHourGlass;
            acting.cursorsSeen.clear();
            size_t asked = dialogs.Asked.size();
            const bool dialog = display && !c.question.empty();
            if (dialog) dialogs.Expect(c.question, c.userAnswer);

            EXPECT_EQ(ReportError(c.text, c.code), dialog ? c.userAnswer : c.fixedAnswer);
            ASSERT_EQ(dialogs.Asked.size() - asked, dialog ? 1u : 0u);
            if (dialog) {
                EXPECT_EQ(dialogs.Asked.back().text, c.question);
                EXPECT_EQ(dialogs.Asked.back().buttons, c.buttons);
                EXPECT_EQ(dialogs.Asked.back().type, mtInformation);
                ASSERT_EQ(acting.cursorsSeen.size(), 1u);
                EXPECT_EQ(acting.cursorsSeen[0], crDefault);  // normal cursor while the dialog is up
            }
            EXPECT_EQ(Screen->Cursor.get(), crHourGlass);
            // The text passed in (or the replacement) is recorded, never the composed question.
            ASSERT_EQ(ReportForm1->MemoMessages.Items.Count(), 1);
            EXPECT_EQ(ReportForm1->MemoMessages.Items[0], c.recorded);
        }
    }
    EXPECT_TRUE(dialogs.Done());
    Application->SetAnswerer(&dialogs);
}

// Codes 101 and 2500 also write their line into the open synchronization log.
TEST_F(StopPollTest, DiskFullAndLogOnlyCodesWriteLogLines) {
    f->DisplayMessages->Checked = false;
    f->ReportFileErrorsCheck.SetChecked(true);
    f->LogFileName.SetText("StopPollTest");
    WriteLog("", lkOpenLog);
    EXPECT_EQ(ReportError("c101 /mnt/full", ecDiskFull), mrOk);
    EXPECT_EQ(ReportError("c2500 old date", ecLogOnly), mrOk);
    EXPECT_EQ(ReportError("c2 not logged", ecFileNotFound), mrIgnore);
    WriteLog("", lkCloseLog);
    std::string log;
    {
        std::ifstream in(LogFilePath("StopPollTest", "Fernhold.Log"), std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(log.find("Disk Full Error: c101 /mnt/full"), std::string::npos) << log;
    EXPECT_NE(log.find("c2500 old date"), std::string::npos) << log;
    EXPECT_EQ(log.find("c2 not logged"), std::string::npos) << log;
    EXPECT_TRUE(dialogs.Asked.empty());
}
