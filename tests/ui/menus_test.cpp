// The main window's menus and tab strips: a page reached by the View menu is the page reached
// by its tab, the check marks follow the pages and the toggles, the keyboard reaches both,
// File > Exit lets a run it stopped unwind before the program ends, and the Ovra Options
// boxes warn only when a person ticks them.
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "reports/report_commands.h"
#include "support/app_fixture.h"
#include "ui/app.h"
#include "ui/menus.h"

using namespace vcl;

namespace {

class MenusTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        // The tab strips as the window's creation leaves them.
        for (const char* t : {"Folder Selection", "Synchronize", "Build Batch Lists"}) f->TabSet1.Tabs.Add(t);
        for (const char* t : {"File Options", "Compression", "Reporting", "Run Batch Lists", "Ovra Options"})
            f->TabSet2.Tabs.Add(t);
    }
    void TearDown() override {
        EXPECT_TRUE(dialogs.Done()) << "a scripted dialog was not asked";
        AppTest::TearDown();
    }

    struct PageState {
        int tab, page, help;
        std::vector<bool> checks;
        bool operator==(const PageState&) const = default;
    };
    std::vector<TMenuItem*> MainItems() const { return {f->DirectorySelections1, f->Synchronization1, f->BuildBatchList1}; }
    std::vector<TMenuItem*> OptionItems() const {
        return {f->FileOptions1, f->Compression1, f->ReportingOptions1, f->RunBatchLists1, f->AdvOptions1};
    }
    static std::vector<bool> Checks(const std::vector<TMenuItem*>& items) {
        std::vector<bool> out;
        for (TMenuItem* m : items) out.push_back(m->Checked.get());
        return out;
    }
    PageState Main() const { return {f->TabSet1.TabIndex(), f->Notebook1.PageIndex(), f->HelpContext, Checks(MainItems())}; }
    PageState Option() const {
        return {f->TabSet2.TabIndex(), f->Notebook2.PageIndex(), f->HelpContext, Checks(OptionItems())};
    }
    std::string OptionPageName() const { return f->Notebook2.Pages[f->Notebook2.PageIndex()]; }

    TMainSyncForm* f = nullptr;
};

}  // namespace

TEST_F(MenusTest, APageChosenByTheViewMenuIsThePageItsTabShows) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        f->TabSet1.SetTabIndex(i == 0 ? 1 : 0);  // start elsewhere, so the tab really changes
        f->TabSet1.SetTabIndex(i);               // a click on the tab
        const PageState byTab = Main();
        f->TabSet1.SetTabIndex(i == 0 ? 1 : 0);
        MainItems()[i]->Click();
        EXPECT_EQ(Main(), byTab);
        EXPECT_EQ(byTab.page, i);
        EXPECT_EQ(byTab.help, kMainPageHelp[i]);
        EXPECT_TRUE(MainItems()[i]->Checked.get());
    }
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        f->TabSet2.SetTabIndex(i == 0 ? 1 : 0);
        f->TabSet2.SetTabIndex(i);
        const PageState byTab = Option();
        f->TabSet2.SetTabIndex(i == 0 ? 1 : 0);
        OptionItems()[i]->Click();
        EXPECT_EQ(Option(), byTab);
        EXPECT_EQ(OptionPageName(), f->TabSet2.Tabs[i]);
        EXPECT_EQ(byTab.help, kOptionPageHelp[i]);
    }
    // The Ovra Options page leaves every option item unchecked; the others check their own.
    EXPECT_EQ(Checks(OptionItems()), (std::vector<bool>{false, false, false, false, false}));
    f->ReportingOptions1->Click();
    EXPECT_EQ(Checks(OptionItems()), (std::vector<bool>{false, false, true, false, false}));
}

TEST_F(MenusTest, SavedOptionPageNumbersSelectTheirPages) {
    struct Case {
        int index;
        const char* page;
        bool ovraChecked;
    };
    const Case cases[] = {{-1, "File Options", false}, {0, "File Options", false}, {3, "Run Batch Lists", false},
                          {4, "Ovra Options", false},  {5, "Compression", true},   {6, "File Options", false},
                          {9, "File Options", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        f->TabSet2.SetTabIndex(2);
        f->SetTabs2AndMenus(c.index);
        EXPECT_EQ(OptionPageName(), c.page);
        EXPECT_EQ(f->AdvOptions1->Checked.get(), c.ovraChecked);
    }
    // A strip that lost its tabs falls back to the first page.
    f->TabSet1.Tabs.Delete(2);
    f->TabSet1.SetTabIndex(1);
    f->SetTabs1AndMenus(2);
    EXPECT_EQ(f->TabSet1.TabIndex(), 0);
    EXPECT_EQ(f->Notebook1.PageIndex(), 0);
}

TEST_F(MenusTest, TheMainTabsSetSortingAndLeaveBatchRunning) {
    f->RunBatchList.OnClick = nullptr;  // its own handler is not under test
    f->RunBatchList.SetChecked(true);
    f->TabSet1.SetTabIndex(1);
    EXPECT_FALSE(f->SortFileLists1->Enabled.get());
    EXPECT_TRUE(f->RunBatchList.Checked());
    f->TabSet1.SetTabIndex(0);
    EXPECT_TRUE(f->SortFileLists1->Enabled.get());
    f->Image1.Click();  // the picture on the first page goes to Synchronize
    EXPECT_EQ(f->TabSet1.TabIndex(), 1);
    f->BuildBatchList1->Click();
    EXPECT_FALSE(f->SortFileLists1->Enabled.get());
    EXPECT_FALSE(f->RunBatchList.Checked());
}

TEST_F(MenusTest, TheOptionTogglesCheckAndApply) {
    struct Case {
        TMenuItem* item;
        std::function<bool()> effect;
    };
    const Case cases[] = {
        {f->ShowHints1, [] { return Application->ShowHint; }},
        {f->EnablePopUpMenus1, [this] { return f->FilePopUpMenu1.AutoPopup && f->DirPopUpMenu1.AutoPopup; }},
        {f->SortFileLists1, [this] { return f->SourceFileList.Sorted() && f->TargetFileList.Sorted(); }},
        {f->SaveSettingsOnExit1, [this] { return f->SaveSettingsOnExit1->Checked.get(); }},
        {f->DisplayMessages, [this] { return f->DisplayMessages->Checked.get(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->Name);
        for (int round = 0; round < 2; ++round) {
            const bool was = c.item->Checked.get();
            c.item->Click();
            EXPECT_EQ(c.item->Checked.get(), !was);
            EXPECT_EQ(c.effect(), !was);
        }
    }
}

TEST_F(MenusTest, HintsGoToTheStatusLineOnlyWhileShown) {
    f->ShowHints1->Checked = false;
    f->ShowHints1->Click();
    ASSERT_TRUE(Application->OnHint);
    Application->Hint = "Pick the source folder";
    Application->OnHint(Application);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Pick the source folder");
    f->ShowHints1->Click();
    EXPECT_FALSE(Application->OnHint);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
}

TEST_F(MenusTest, CaptionsAndShortcutsOfTheMenus) {
    EXPECT_EQ(f->SaveSettings1->Caption.get(), "Save Settings");
    EXPECT_EQ(f->LoadSettings1->Caption.get(), "Load Settings");
    EXPECT_EQ(f->DirectorySelections1->Caption.get(), "F&older Selections");
    EXPECT_EQ(f->RunBatchLists1->Caption.get(), "R&un Batch Lists");
    EXPECT_EQ(f->AdvOptions1->Caption.get(), "&Ovra Options");
    EXPECT_EQ(f->DisplayMessages->Caption.get(), "&Display Errors During Operation");
    EXPECT_EQ(f->EnablePopUpMenus1->Caption.get(), "Enable PopUp &Menus");
    EXPECT_EQ(f->SortFileLists1->Caption.get(), "Sort &File Lists");
    EXPECT_EQ(f->SaveSettingsOnExit1->Caption.get(), "&Save Settings On Exit");
}

TEST_F(MenusTest, TheKeyboardReachesTheMenusAndPages) {
    f->ShowOptionsButtonClick(f);  // collapsed: the option pages' items are disabled
    // Ctrl+E belongs to "&Expand Options", which comes first; the error-display toggle keeps its check.
    EXPECT_TRUE(f->MainMenuKey('E', kCtrlDown));
    EXPECT_TRUE(f->ExpandOptions1->Checked.get());
    EXPECT_TRUE(f->DisplayMessages->Checked.get());
    // Alt+V opens the View menu, C its "&Compression".
    EXPECT_TRUE(f->MainMenuKey('V', kAltDown));
    EXPECT_TRUE(f->MainMenuKey('c', 0));
    EXPECT_EQ(OptionPageName(), "Compression");
    EXPECT_TRUE(f->MainMenuKey('V', kAltDown));
    EXPECT_TRUE(f->MainMenuKey('R', 0));
    EXPECT_EQ(OptionPageName(), "Reporting");
    EXPECT_TRUE(f->MainMenuKey('V', kAltDown));
    EXPECT_TRUE(f->MainMenuKey('S', 0));
    EXPECT_EQ(f->Notebook1.PageIndex(), 1);
    // Ctrl+R is the report toggle.
    EXPECT_TRUE(f->MainMenuKey('R', kCtrlDown));
    EXPECT_TRUE(ReportForm1->Visible.get());
    EXPECT_TRUE(f->DisplayReportingForm1->Checked.get());
    // Collapsed again, the option pages cannot be chosen.
    EXPECT_TRUE(f->MainMenuKey('E', kCtrlDown));
    EXPECT_FALSE(f->ExpandOptions1->Checked.get());
    EXPECT_TRUE(f->MainMenuKey('V', kAltDown));
    EXPECT_TRUE(f->MainMenuKey('F', 0));
    EXPECT_EQ(OptionPageName(), "Reporting");
    EXPECT_FALSE(f->MainMenuKey('Q', kCtrlDown));
}

TEST_F(MenusTest, ALetterTwoItemsUnderlineMovesBetweenThemAndEnterRunsTheOneReached) {
    // In the View menu "F&older Selections" and "&Ovra Options" both underline O.
    f->TabSet1.SetTabIndex(1);
    f->TabSet2.SetTabIndex(0);
    // Opened by its key, the menu highlights its first item; each O moves to the next item
    // after the highlighted one that underlines it.
    EXPECT_TRUE(f->MainMenuKey('V', kAltDown));
    EXPECT_EQ(f->MenuKeyItem, f->DirectorySelections1);
    EXPECT_TRUE(f->MainMenuKey('O', 0));
    EXPECT_EQ(f->MenuKeyItem, f->AdvOptions1);
    EXPECT_EQ(f->TabSet1.TabIndex(), 1);  // moved to, not run
    EXPECT_TRUE(f->MainMenuKey('O', 0));  // round again
    EXPECT_EQ(f->MenuKeyItem, f->DirectorySelections1);
    EXPECT_TRUE(f->MainMenuKey('O', 0));
    EXPECT_TRUE(f->MainMenuKey(kKeyEnter, 0));
    EXPECT_EQ(OptionPageName(), "Ovra Options");
    EXPECT_EQ(f->MenuOpenedByKey, nullptr);
    // Escape closes the menu with nothing run; a letter only one item underlines runs it at once.
    EXPECT_TRUE(f->MainMenuKey('V', kAltDown));
    EXPECT_TRUE(f->MainMenuKey('O', 0));
    EXPECT_TRUE(f->MainMenuKey(kKeyEscape, 0));
    EXPECT_EQ(f->TabSet1.TabIndex(), 1);
    EXPECT_EQ(f->MenuKeyItem, nullptr);
    EXPECT_TRUE(f->MainMenuKey('V', kAltDown));
    EXPECT_TRUE(f->MainMenuKey('B', 0));
    EXPECT_EQ(f->TabSet1.TabIndex(), 2);
}

TEST_F(MenusTest, CtrlSInTheReportWindowBringsTheMainWindowBack) {
    // "Focus on FH" is hidden; its shortcut still works.
    ASSERT_FALSE(ReportForm1->Hide1->Visible.get());
    f->Hide();
    EXPECT_TRUE(RunMenuShortCut(ReportForm1->MainMenu1.Items, 'S', kCtrlDown));
    EXPECT_TRUE(f->Visible.get());
}

TEST_F(MenusTest, ExitWhileIdleEndsTheProgram) {
    try {
        f->Exit1->Click();
        ADD_FAILURE() << "the program did not end";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
}

TEST_F(MenusTest, TheHelpMenu) {
    Application->HelpFile = Home() + "FHHelp32.HLP";
    dialogs.Expect("Cannot find the help file " + Home() + "FHHelp32.HLP", mrOk);
    f->FHHelpMnu2->Click();
    // The about box from the menu (of the main window, shown) shows its texts with its OK
    // button and no countdown; unlike the splash it leaves the program's quiet flag as it was,
    // open or closed, and no countdown starts the command line again.
    f->Show();
    f->AboutFernhold1->Click();
    EXPECT_TRUE(AboutBox->Visible.get());
    EXPECT_FALSE(AboutBox->SecCount.Visible.get());
    EXPECT_TRUE(AboutBox->CloseAboutDB.Enabled.get());
    EXPECT_EQ(f->QuietFlag(), 0);
    EXPECT_FALSE(AboutBox->Timer1.Enabled());
    AboutBox->CloseAboutDB.Click();
    EXPECT_FALSE(AboutBox->Visible.get());
    EXPECT_EQ(f->QuietFlag(), 0);
}

// The splash at start (the main window not shown yet) keeps the program quiet until it hides.
TEST_F(MenusTest, TheSplashAloneKeepsTheProgramQuiet) {
    ASSERT_FALSE(f->Visible.get());
    AboutBox->Show();
    EXPECT_EQ(f->QuietFlag(), 1);
    EXPECT_TRUE(AboutBox->Timer1.Enabled());
    EXPECT_EQ(AboutBox->SecCount.Caption.get(), "2");
    AboutBox->Hide();
    EXPECT_EQ(f->QuietFlag(), 0);
}

TEST_F(MenusTest, AlwaysOverwriteWarnsOnlyWhenAPersonTicksIt) {
    dialogs.Expect("Warning!  Using this option may cause loss of data. \n\n      Use With Caution!!!\n\n"
                   "(This setting does not get saved. \nTo use; you must manually select the option or \n"
                   "set the option with command line argument \"-O\".",
                   mrOk);
    f->AlwaysOverWrite.Click();
    EXPECT_TRUE(f->AlwaysOverWrite.Checked());
    f->AlwaysOverWrite.Click();  // unticking says nothing
    for (int quiet : {1, 2}) {
        f->SetQuietFlag(quiet);
        f->AlwaysOverWrite.SetChecked(true);
        f->AlwaysOverWrite.SetChecked(false);
    }
    f->SetQuietFlag(0);
}

TEST_F(MenusTest, PriorDeletionByHandNotesTheTwoPassesAndSwitchesDeletionOn) {
    dialogs.Expect("Note!  This option will run the sync operation twice. \n\nOnce without copying files, then again "
                   "copying\nthem, after UnMatched Target Files have been deleted.",
                   mrOk);
    dialogs.ExpectModal("ReplicateForm", [](TForm& form) { static_cast<TReplicateForm&>(form).Button1.Click(); });
    f->DeleteUnMatchPriorToSync.Click();
    EXPECT_TRUE(app->PreDeleteUnmatchedFlag);
    EXPECT_TRUE(f->DeleteUnmatched.Checked());
    EXPECT_TRUE(app->DeleteUnmatchedFlag);

    // Set by the program (a switch, a batch row, a settings file from the menu): no note, and
    // Delete Unmatched stays as it was.
    f->DeleteUnmatched.Tag = -2;
    f->DeleteUnmatched.SetChecked(false);
    f->DeleteUnmatched.Tag = 10;
    struct Case {
        int quiet, tag;
    };
    for (const Case c : {Case{1, 10}, Case{2, 10}, Case{0, -2}}) {
        SCOPED_TRACE(c.quiet);
        f->SetQuietFlag(c.quiet);
        f->DeleteUnmatched.Tag = c.tag;
        f->DeleteUnMatchPriorToSync.SetChecked(true);
        EXPECT_TRUE(app->PreDeleteUnmatchedFlag);
        EXPECT_FALSE(f->DeleteUnmatched.Checked());
        f->DeleteUnMatchPriorToSync.SetChecked(false);
        EXPECT_FALSE(app->PreDeleteUnmatchedFlag);
    }
    f->SetQuietFlag(0);
}

namespace {

// File > Exit in the middle of a real run.
class ExitDuringRunTest : public RunFixture {
protected:
    // Chooses File > Exit once the run is under way (its Stop button enabled).
    void ExitDuringTheRun() {
        vcl::SetChangeObserver([this](TComponent* c) {
            if (c == &f->StopButton && f->StopButton.Enabled.get() && !exitChosen) {
                exitChosen = true;
                app->Loop.Post([this] { f->Exit1->Click(); });
            }
        });
    }
    bool exitChosen = false;
};

}  // namespace

TEST_F(ExitDuringRunTest, ExitAnsweredNoKeepsTheRunAndTheWindow) {
    for (int i = 0; i < 5; ++i) Put(S + "/f" + std::to_string(i) + ".txt", "data");
    ShowPair(S, T);
    ExitDuringTheRun();
    dialogs.Expect("Are you sure you want to terminate the current operation?", mrNo);
    Sync();
    EXPECT_TRUE(exitChosen);
    EXPECT_EQ(Tree(T).size(), 5u);  // the run went on to the end
    EXPECT_EQ(app->StopState, 0);
    EXPECT_FALSE(app->ExitPending);
    app->Loop.Advance(1000);  // nothing ends the program later
    EXPECT_FALSE(Application->ExitCode.has_value());
}

TEST_F(ExitDuringRunTest, ClosingTheWindowDuringARunAsksFirst) {
    f->Show();
    f->StopButton.Enabled = true;  // an operation is under way
    dialogs.Expect("Are you sure you want to terminate the current operation?", mrNo);
    f->Close();
    EXPECT_TRUE(f->Visible.get());
    EXPECT_EQ(app->StopState, 0);
    f->StopButton.Enabled = false;
}

TEST_F(ExitDuringRunTest, ExitAnsweredYesStopsTheRunAndEndsOnceItUnwound) {
    for (int i = 0; i < 5; ++i) Put(S + "/f" + std::to_string(i) + ".txt", "data");
    ShowPair(S, T);
    ExitDuringTheRun();
    dialogs.Expect("Are you sure you want to terminate the current operation?", mrYes);
    Sync();  // returns: the program did not end inside the run
    EXPECT_TRUE(app->ExitPending);
    EXPECT_FALSE(app->SyncRunning);
    EXPECT_LT(Tree(T).size(), 5u);
    for (const std::string& name : Tree(T)) EXPECT_EQ(name.find(".fhtmp"), std::string::npos) << name;
    try {
        app->Loop.Advance(1000);
        ADD_FAILURE() << "the program did not end";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
}
