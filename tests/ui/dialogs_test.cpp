// The deletion countdown and the replicate notice, on the virtual clock.
#include <string>

#include "platform/vcl/vcl.h"
#include "support/temp_dir.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"
#include "ui/dialogs.h"

namespace {

// Each test scripts the modal windows it expects through the fixture's dialogs; TearDown fails a
// test that left a scripted window unasked, before the fixture itself is torn down.
class DialogsTest : public AppTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(dialogs.Done()) << "a scripted dialog was not asked";
        AppTest::TearDown();
    }
    // Clicks the button named by a member pointer of Form, after casting the form handed to a
    // script callback to that type; the form must really be a Form.
    template <typename Form>
    static void Press(vcl::TForm& form, vcl::TButton Form::*button) {
        (static_cast<Form&>(form).*button).Click();
    }
};

}  // namespace

TEST_F(DialogsTest, TheCountdownClosesWithOkAfterExactlyItsSeconds) {
    // Each length runs on the virtual clock, so the elapsed time must equal it exactly: Tag 3
    // gives 3000 ms, with the countdown label ending at "0". Nothing is clicked, so only the
    // countdown can end the dialog.
    for (int seconds : {1, 3, 10}) {
        MainSyncForm->DeleteUnmatched.Tag = seconds;
        dialogs.ExpectModalRun("FileDelTimer");
        const auto start = app->Loop.NowMs();
        EXPECT_EQ(FileDelTimerDialog()->ShowModal(), vcl::mrOk) << seconds;
        EXPECT_EQ(app->Loop.NowMs() - start, seconds * 1000) << seconds;
        EXPECT_EQ(FileDelTimerDialog()->Label4.Caption.get(), "0");
    }
}

TEST_F(DialogsTest, ContinueAndCancelCloseAtOnce) {
    struct Case {
        vcl::TButton TFileDelTimer::*button;
        int result;
    };
    // Button1 must end the dialog with mrOk and Button2 with mrCancel, both without the virtual
    // clock moving, although ten seconds were set.
    const Case cases[] = {{&TFileDelTimer::Button1, vcl::mrOk}, {&TFileDelTimer::Button2, vcl::mrCancel}};
    MainSyncForm->DeleteUnmatched.Tag = 10;
    for (const Case& c : cases) {
        dialogs.ExpectModal("FileDelTimer", [&](vcl::TForm& form) { Press<TFileDelTimer>(form, c.button); });
        const auto start = app->Loop.NowMs();
        EXPECT_EQ(FileDelTimerDialog()->ShowModal(), c.result);
        EXPECT_EQ(app->Loop.NowMs(), start);
    }
    // A later showing counts from the start again.
    dialogs.ExpectModalRun("FileDelTimer");
    // The Tag is set after the script but before the showing, and the countdown must follow it: 2
    // seconds give exactly 2000 ms.
    MainSyncForm->DeleteUnmatched.Tag = 2;
    const auto start = app->Loop.NowMs();
    EXPECT_EQ(FileDelTimerDialog()->ShowModal(), vcl::mrOk);
    EXPECT_EQ(app->Loop.NowMs() - start, 2000);
}

TEST_F(DialogsTest, ManualDeletionAsksToStopAndOpensTheUnmatchedListAllSelected) {
    MainSyncForm->UseReportForm.SetChecked(true);
    MainSyncForm->ListUnMatchedFiles.SetChecked(true);
    app->OperationRunning = true;
    AddReportItem("a.txt", "/t/", "1", "01/01/2020", "UnMatched Files", rlUnmatched);
    AddReportItem("b.txt", "/t/", "1", "01/01/2020", "UnMatched Files", rlUnmatched);
    app->OperationRunning = false;
    MainSyncForm->DeleteUnmatched.Tag = 5;
    // The manual button must end the dialog with mrCancel and set StopState to 1. It must also
    // show the report window on its unmatched page with both lines selected, while Label5 shows
    // the count of unmatched items, 2.
    dialogs.ExpectModal("FileDelTimer", [](vcl::TForm& form) { Press<TFileDelTimer>(form, &TFileDelTimer::ManualDeleteUnMatched); });
    EXPECT_EQ(FileDelTimerDialog()->ShowModal(), vcl::mrCancel);
    EXPECT_EQ(app->StopState, 1);
    EXPECT_TRUE(ReportForm1->Visible);
    EXPECT_EQ(ReportForm1->TabbedNotebook1.PageIndex(), rlUnmatched);
    EXPECT_EQ(ReportForm1->MemoUnMatched.SelCount(), 2);
    EXPECT_EQ(FileDelTimerDialog()->Label5.Caption.get(), "2");
}

TEST_F(DialogsTest, DuringABatchListTheManualDeletionIsDisabled) {
    // The batch-list box is checked while the quiet flag is 1, and the flag goes back to 0 before
    // the dialog is shown.
    MainSyncForm->SetQuietFlag(1);
    MainSyncForm->RunBatchList.SetChecked(true);
    MainSyncForm->SetQuietFlag(0);
    MainSyncForm->DeleteUnmatched.Tag = 3;
    bool enabled = true;
    dialogs.ExpectModal("FileDelTimer", [&](vcl::TForm& form) {
        auto& d = static_cast<TFileDelTimer&>(form);
        enabled = d.ManualDeleteUnMatched.Enabled;
        d.ManualDeleteUnMatched.Click();  // does nothing while disabled
        d.Button1.Click();
    });
    EXPECT_EQ(FileDelTimerDialog()->ShowModal(), vcl::mrOk);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(app->StopState, 0);
}

TEST_F(DialogsTest, TheReplicateNoticeStoresTheWarningLength) {
    // The notice's edit box proposes 10 while the Tag is 10; accepting 25 with Button1 writes 25
    // into the Tag, which the next countdown then uses (25000 ms).
    TReplicateForm* n = ReplicateNoticeDialog();
    EXPECT_EQ(n->Caption.get(), "Replicate Notice");
    EXPECT_EQ(n->Label2.Caption.get(),
              "Any Files or folders that are found in the target folder that do not have a matching file in the "
              "source folder will be deleted.");
    std::string shown;
    dialogs.ExpectModal("ReplicateForm", [&](vcl::TForm& form) {
        auto& d = static_cast<TReplicateForm&>(form);
        shown = d.Edit1.Text();
        d.Edit1.SetText("25");
        d.Button1.Click();
    });
    EXPECT_EQ(n->ShowModal(), vcl::mrOk);
    EXPECT_EQ(shown, "10");
    EXPECT_EQ(MainSyncForm->DeleteUnmatched.Tag, 25);

    // The next countdown starts from 25; the next notice still proposes 10.
    dialogs.ExpectModalRun("FileDelTimer");
    const auto start = app->Loop.NowMs();
    FileDelTimerDialog()->ShowModal();
    EXPECT_EQ(app->Loop.NowMs() - start, 25000);
    dialogs.ExpectModal("ReplicateForm", [&](vcl::TForm& form) {
        auto& d = static_cast<TReplicateForm&>(form);
        shown = d.Edit1.Text();
        d.Button2.Click();
    });
    EXPECT_EQ(n->ShowModal(), vcl::mrCancel);
    // Though the Tag is now 25, the notice proposes 10 again, and Button2 cancels without touching
    // the Tag.
    EXPECT_EQ(shown, "10");
    EXPECT_EQ(MainSyncForm->DeleteUnmatched.Tag, 25);
}

// Text that is not a usable number of seconds (a negative one would switch the warning off, -2
// is the program's own marker) raises the conversion error and keeps the notice open.
TEST_F(DialogsTest, TheReplicateNoticeRefusesTextThatIsNotALength) {
    // For each text, Button1 must leave the modal result at mrNone and raise the scripted error
    // box, answered with mrOk; Button2 then closes with mrCancel, and the Tag stays 10.
    for (const char* text : {"abc", "-2", "", "99999999"}) {
        SCOPED_TRACE(text);
        MainSyncForm->DeleteUnmatched.Tag = 10;
        bool stillOpen = false;
        dialogs.ExpectModal("ReplicateForm", [&](vcl::TForm& form) {
            auto& d = static_cast<TReplicateForm&>(form);
            d.Edit1.SetText(text);
            d.Button1.Click();
            stillOpen = d.ModalResult() == vcl::mrNone;
            d.Button2.Click();
        });
        dialogs.Expect("is not a valid integer value", vcl::mrOk);
        EXPECT_EQ(ReplicateNoticeDialog()->ShowModal(), vcl::mrCancel);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(MainSyncForm->DeleteUnmatched.Tag, 10);
    }
}

TEST_F(DialogsTest, TheCustomTextWindowClosesWithOk) {
    // The list box is filled before the menu item is clicked; the item opens the window modally,
    // the script closes it with Button1, and the window must end hidden.
    TfrmCustomText* w = app->CustomText();
    w->ListBox1.Items.Add("line one");
    dialogs.ExpectModal("frmCustomText", [](vcl::TForm& form) { static_cast<TfrmCustomText&>(form).Button1.Click(); });
    MainSyncForm->mnuCustom1->Click();
    EXPECT_FALSE(w->Visible);
}

// The main window's showing does its work without a display as well: the custom Help item from
// "Custom1.TXT", and the Normal box checked for settings of revision 0 (the program's first
// start or a file written before the revision was kept); one of a later revision is kept as saved.
TEST_F(DialogsTest, ShowingTheMainWindowTakesCustom1AndChecksNormalOnlyForRevisionZero) {
    TMainSyncForm* f = MainSyncForm;
    // ProgramFolder points at the test's home, so FormCreate reads FHDef.CFG and the showing reads
    // Custom1.TXT from there.
    app->ProgramFolder = Home();
    ASSERT_TRUE(TempDir::WriteFile(Home() + "Custom1.TXT", "Site Notes\r\nsecond line\r\n"));
    ASSERT_TRUE(TempDir::WriteFile(Home() + "FHDef.CFG", "[Misc Options]\r\nCompile Date=July 23, 1997\r\n"
                                                         "[File Options]\r\nCheckNormal=0\r\n"));
    f->FormCreate(f);
    ASSERT_FALSE(f->CheckNormal.Checked()) << "as loaded";
    f->Show();
    EXPECT_TRUE(f->CheckNormal.Checked());
    EXPECT_TRUE(app->CheckNormalFlag) << "its click handler ran";
    EXPECT_TRUE(f->mnuCustom0->Visible.get());
    EXPECT_TRUE(f->mnuCustom1->Visible.get());
    // The first line of Custom1.TXT becomes the menu caption, and both lines, split at CRLF, fill
    // the custom text list.
    EXPECT_EQ(f->mnuCustom1->Caption.get(), "Site Notes");
    EXPECT_EQ(app->CustomText()->ListBox1.Items.Count(), 2);
}

TEST_F(DialogsTest, ShowingTheMainWindowKeepsTheNormalBoxOfALaterRevision) {
    TMainSyncForm* f = MainSyncForm;
    app->ProgramFolder = Home();
    // The same settings with Revision Code=2 must leave the loaded, unchecked Normal box as it is
    // after the showing.
    ASSERT_TRUE(TempDir::WriteFile(Home() + "FHDef.CFG", "[Misc Options]\r\nCompile Date=July 23, 1997\r\n"
                                                         "Revision Code=2\r\n[File Options]\r\nCheckNormal=0\r\n"));
    f->FormCreate(f);
    f->Show();
    EXPECT_FALSE(f->CheckNormal.Checked());
    EXPECT_FALSE(f->mnuCustom1->Visible.get()) << "no Custom1.TXT";
}
