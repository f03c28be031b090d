// The main window's reporting controls: the report toggle, the Use Log File and Use Report
// Form boxes, the right-click shortcuts and the two View buttons.
#include <fstream>
#include <string>
#include <vector>

#include "reports/report_commands.h"
#include "reports/report_window.h"
#include "tests/support/app_fixture.h"

using namespace vcl;

namespace {

// Fixture that points the program folder at the test home and replaces the file viewer with a
// recorder. Each View click then appends the requested path to viewed instead of starting a
// program, and the recorder answers with whatever viewerStatus holds at that moment.
class ReportCommandsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        app->ProgramFolder = Home();
        MainSyncForm->UseReportForm.SetChecked(true);
        MainSyncForm->ListUnMatchedFiles.SetChecked(true);
        // The lambda captures this, so a test can change viewerStatus between clicks and the next
        // click sees the new value. TearDown clears the viewer before the fixture is destroyed, so
        // the lambda never outlives it.
        SetFileViewer([this](const std::string& path) {
            viewed.push_back(path);
            hostshell::ViewerResult r;
            r.status = viewerStatus;
            return r;
        });
    }
    void TearDown() override {
        SetFileViewer(nullptr);
        AppTest::TearDown();
    }

    TMainSyncForm& F() { return *MainSyncForm; }
    TReportForm1& R() { return *ReportForm1; }
    // Creates or overwrites a small file in the program folder so that View has an existing file
    // to open rather than a missing one.
    void Touch(const std::string& name) { std::ofstream(Home() + name) << "log\r\n"; }

    std::vector<std::string> viewed;
    hostshell::ViewerStatus viewerStatus = hostshell::ViewerStatus::Started;
};

// The toggle as a state machine: each step, then whether the window shows, the button's
// caption and the View menu item's check.
TEST_F(ReportCommandsTest, ReportToggle) {
    struct Step {
        const char* action;
        bool visible;
        const char* caption;
        bool checked;
    };
    // Each inner vector is one sequence of actions. The second shows that the button and the View
    // menu item drive the same toggle: the button shows the window, the menu hides it and the
    // button shows it again. The third does the same with the report window's own Close item.
    const std::vector<std::vector<Step>> sequences = {
        {{"menu", true, "Hide &Reports", true}, {"menu", false, "Display &Reports", false}},
        {{"button", true, "Hide &Reports", true}, {"menu", false, "Display &Reports", false},
         {"button", true, "Hide &Reports", true}},
        {{"button", true, "Hide &Reports", true}, {"close", false, "Display &Reports", false},
         {"button", true, "Hide &Reports", true}},
        // Shift+V shows the window without touching the toggle, so the next click shows it again.
        {{"shiftV", true, "Display &Reports", false}, {"button", true, "Hide &Reports", true},
         {"button", false, "Display &Reports", false}},
        {{"otherKey", false, "Display &Reports", false}, {"ctrlShiftV", false, "Display &Reports", false}},
    };
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        SCOPED_TRACE("sequence " + std::to_string(s));
        // Every sequence starts from the same state: window hidden, the "Display" caption on the
        // button and the menu item unchecked.
        R().Hide();
        F().DisplayReportFormButton.Caption = kDisplayReportsCaption;
        F().DisplayReportingForm1->Checked = false;
        for (const Step& step : sequences[s]) {
            SCOPED_TRACE(step.action);
            const std::string a = step.action;
            if (a == "menu") F().DisplayReportingForm1->Click();
            if (a == "button") F().DisplayReportFormButton.Click();
            if (a == "close") R().Close1->Click();
            if (a == "shiftV") F().UseLogFileCheckKeyUp(&F().UseLogFileCheck, 'V', kShiftDown);
            // A key other than V, or V with Ctrl added to Shift, must leave the window hidden and
            // the toggle untouched, as the last sequence expects.
            if (a == "otherKey") F().UseLogFileCheckKeyUp(&F().UseLogFileCheck, 'W', kShiftDown);
            if (a == "ctrlShiftV") F().UseLogFileCheckKeyUp(&F().UseLogFileCheck, 'V', kShiftDown | kCtrlDown);
            EXPECT_EQ(R().Visible.get(), step.visible);
            EXPECT_EQ(F().DisplayReportFormButton.Caption.get(), step.caption);
            EXPECT_EQ(F().DisplayReportingForm1->Checked.get(), step.checked);
        }
    }
}

// The Use Log File box must switch exactly the log-file controls, and must leave the four
// pre-report controls in whatever state they already had.
TEST_F(ReportCommandsTest, UseLogFileEnablesTheLogControlsOnly) {
    std::vector<TControl*> logControls = {
        &F().LogFileName, &F().ViewLog, &F().ReportLogOverwrite, &F().ReportEmptyFoldersCheck,
        &F().ReportUpdateFilesCheck, &F().ReportAddedFilesCheck, &F().ReportFileDateCheck, &F().ReportFileTimeCheck,
        &F().ReportFileSizeCheck, &F().ReportFileErrorsCheck, &F().ReportAppErrorsCheck,
        &F().ReportDirectoryCreationCheck};
    std::vector<TControl*> preReport = {&F().PreReportFileName, &F().ViewPreLog, &F().ReportPreLogOverwrite,
                                        &F().PreReportButton};
    F().ViewPreLog.Enabled = false;  // a state of their own that the box must not touch
    std::vector<bool> preBefore;
    for (TControl* c : preReport) preBefore.push_back(c->Enabled.get());

    // Alternating on and off twice checks that each state is set from the box every time, not
    // merely flipped from the previous state.
    for (bool on : {true, false, true, false}) {
        SCOPED_TRACE(on);
        F().UseLogFileCheck.SetChecked(on);
        for (TControl* c : logControls) EXPECT_EQ(c->Enabled.get(), on) << c->Name;
        for (std::size_t i = 0; i < preReport.size(); ++i) EXPECT_EQ(preReport[i]->Enabled.get(), preBefore[i]);
        EXPECT_EQ(app->UseLogFileFlag, on);  // the settings wrapper still runs with it
    }
}

// Unchecking Use Report Form hides a shown window, resets the toggle to "Display" with the menu
// item unchecked, and disables the three reporting controls. Checking it again re-enables the
// controls but does not show the window again.
TEST_F(ReportCommandsTest, UncheckingUseReportFormHidesTheWindowAndDisablesItsControls) {
    F().DisplayReportFormButton.Click();
    ASSERT_TRUE(R().Visible.get());
    F().UseReportForm.SetChecked(false);
    EXPECT_FALSE(R().Visible.get());
    EXPECT_EQ(F().DisplayReportFormButton.Caption.get(), "Display &Reports");
    EXPECT_FALSE(F().DisplayReportingForm1->Checked.get());
    for (TControl* c : std::vector<TControl*>{&F().ListUnMatchedFiles, &F().DisplayReportFormButton, F().DisplayReportingForm1})
        EXPECT_FALSE(c->Enabled.get()) << c->Name;

    F().UseReportForm.SetChecked(true);
    EXPECT_FALSE(R().Visible.get());
    for (TControl* c : std::vector<TControl*>{&F().ListUnMatchedFiles, &F().DisplayReportFormButton, F().DisplayReportingForm1})
        EXPECT_TRUE(c->Enabled.get()) << c->Name;
}

// Only a right click opens a page, and only while Use Report Form is checked. The status panel
// opens Messages only when its text ends in "There are messages!", and each counter opens its own
// page only when it is not "0".
TEST_F(ReportCommandsTest, RightClickShortcutsOpenTheirPage) {
    struct Case {
        const char* what;
        const char* control;  // "status", "added" or "updated"
        int button;
        bool useReportForm;
        const char* text;     // the status text or the counter
        int page;             // the page opened, -1 for nothing
    };
    const std::vector<Case> cases = {
        {"status with messages", "status", kRightButton, true, "Done: There are messages!", rlMessages},
        {"status done", "status", kRightButton, true, "Done!", -1},
        {"stopped with messages", "status", kRightButton, true, "Stopped: There are messages!", rlMessages},
        {"stopped", "status", kRightButton, true, "Stopped!", -1},
        {"status, left button", "status", kLeftButton, true, "Done: There are messages!", -1},
        {"status, reporting off", "status", kRightButton, false, "Done: There are messages!", -1},
        {"added counter", "added", kRightButton, true, "12", rlAdded},
        {"added counter at 0", "added", kRightButton, true, "0", -1},
        {"added, middle button", "added", kMiddleButton, true, "12", -1},
        {"updated counter", "updated", kRightButton, true, "3", rlUpdated},
        {"updated counter at 0", "updated", kRightButton, true, "0", -1},
        {"updated, reporting off", "updated", kRightButton, false, "3", -1},
    };
    // Each case runs with the window first hidden and then shown, so opening a page must both show
    // the window and set the toggle to "Hide" with the menu item checked, whichever state it
    // started from.
    for (bool shownBefore : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (shownBefore ? ", window shown" : ", window hidden"));
            F().UseReportForm.SetChecked(true);
            R().Hide();
            F().DisplayReportFormButton.Caption = kDisplayReportsCaption;
            F().DisplayReportingForm1->Checked = false;
            if (shownBefore) F().DisplayReportFormButton.Click();
            // Deletions is made active before each click, so a page index still at rlDeletions
            // afterwards means the click opened nothing.
            R().TabbedNotebook1.SetPageIndex(rlDeletions);
            // The box is set after the window may have been shown, so a case with reporting off
            // starts with the window already hidden by the uncheck.
            F().UseReportForm.SetChecked(c.useReportForm);
            // Visibility is read after the box is set; a case that opens nothing must leave it
            // exactly as it was.
            const bool visible = R().Visible.get();

            const std::string control = c.control;
            if (control == "status") {
                F().StatusPanel.Caption = c.text;
                F().StatusPanelMouseUp(&F().StatusPanel, c.button);
            } else if (control == "added") {
                F().TotFilesAdded.Caption = c.text;
                F().TotFilesAddedMouseUp(&F().TotFilesAdded, c.button);
            } else {
                F().TotFilesUpdated.Caption = c.text;
                F().TotFilesUpdatedMouseUp(&F().TotFilesUpdated, c.button);
            }
            if (c.page < 0) {
                EXPECT_EQ(R().TabbedNotebook1.PageIndex(), rlDeletions);
                EXPECT_EQ(R().Visible.get(), visible);
            } else {
                EXPECT_EQ(R().TabbedNotebook1.PageIndex(), c.page);
                EXPECT_TRUE(R().Visible.get());
                EXPECT_EQ(F().DisplayReportFormButton.Caption.get(), "Hide &Reports");
                EXPECT_TRUE(F().DisplayReportingForm1->Checked.get());
            }
        }
    }
}

// Whatever the name fields hold (they come from settings files and batch rows), View opens a
// log file in the program folder with the viewer, and nothing else.
TEST_F(ReportCommandsTest, ViewOpensOnlyALogFileInTheProgramFolder) {
    struct Case {
        const char* field;
        bool preReport;
        std::string opened;  // the file the viewer gets
    };
    // The name field is reduced to its last path part, with everything from its dot replaced by
    // ".Log". For example "MyRun.txt" gives "MyRun.Log", "../../etc/passwd" gives "passwd.Log" and
    // "cmd.exe -c evil" gives "cmd.Log". An empty field and ".." fall back to the box's default
    // name.
    const std::vector<Case> cases = {
        {"Fernhold.Log", false, "Fernhold.Log"},
        {"MyRun.txt", false, "MyRun.Log"},
        {"../../etc/passwd", false, "passwd.Log"},
        {"/bin/sh", false, "sh.Log"},
        {"cmd.exe -c evil", false, "cmd.Log"},
        {"tool.bat", true, "tool.Log"},
        {"", true, "PreSync.Log"},
        {"PreSync.Log", true, "PreSync.Log"},
        {"..", false, "Fernhold.Log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        viewed.clear();
        // The expected file is created first, because a missing file produces a dialog instead of
        // a call to the viewer.
        Touch(c.opened);
        if (c.preReport) {
            F().PreReportFileName.SetText(c.field);
            F().ViewPreLog.Click();
        } else {
            F().LogFileName.SetText(c.field);
            F().ViewLog.Click();
        }
        // Exactly one viewer call is expected, with the full path inside the program folder.
        EXPECT_EQ(viewed, std::vector<std::string>{Home() + c.opened});
        // LogPathForView, given the field and that box's default name, must give the same path
        // that the click passed to the viewer.
        EXPECT_EQ(LogPathForView(c.field, c.preReport ? "PreSync.Log" : "Fernhold.Log"), Home() + c.opened);
    }
    // None of the cases may let an error reach the application.
    EXPECT_TRUE(Application->ErrorsShown.empty());
}

// Each of the three failures ends in its own message dialog: a missing file, where the viewer is
// never called, then a viewer reporting Unavailable, then one reporting Failed.
TEST_F(ReportCommandsTest, ViewTellsWhenThereIsNothingToShowOrNoViewer) {
    F().LogFileName.SetText("Absent.Log");
    dialogs.Expect("Cannot find the file " + Home() + "Absent.Log", mrOk);
    F().ViewLog.Click();
    EXPECT_TRUE(viewed.empty());

    Touch("Fernhold.Log");
    F().LogFileName.SetText("Fernhold.Log");
    viewerStatus = hostshell::ViewerStatus::Unavailable;
    dialogs.Expect("There is no viewer on this computer to open " + Home() + "Fernhold.Log", mrOk);
    F().ViewLog.Click();
    // Changing viewerStatus changes what the recorder returns on the next click, so one fixture
    // covers both viewer outcomes.
    viewerStatus = hostshell::ViewerStatus::Failed;
    dialogs.Expect("The viewer could not be started", mrOk);
    F().ViewLog.Click();
    // Done confirms that all three expected dialogs were actually shown.
    EXPECT_TRUE(dialogs.Done());
}

}  // namespace
