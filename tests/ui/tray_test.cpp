// The notification-area icon's commands and the administrator password gate in front of Show
// and Exit, with the minimize and restore hooks.
#include <gtest/gtest.h>

#include <string>

#include "settings/passwords.h"
#include "support/app_fixture.h"
#include "ui/app.h"

using namespace vcl;

namespace {

// Fixture for each test: the main form with Tag 120 and the tray icon active; Park and Parked fake
// and detect the hidden state, and AnswerPrompt scripts the password dialog.
class TrayTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Show brings the window back to the Left held in Tag, so a shown window ends at 120, as
        // the second test expects.
        f = MainSyncForm;
        f->Tag = 120;
        f->TrayIcon1.Active = true;
    }
    void TearDown() override {
        // Fails the test when a scripted prompt was never shown, so a gate that skips the prompt
        // is caught.
        EXPECT_TRUE(dialogs.Done()) << "a scripted dialog was not asked";
        AppTest::TearDown();
    }
    // Hidden state: the window is moved 500 pixels past the screen's right edge, the taskbar
    // button is hidden and TrayMinimized is set.
    void Park() {
        f->Left = Screen->Width + 500;
        Application->HideTaskbarButton();
        app->TrayMinimized = true;
    }
    // Only this exact offset counts as parked; a restored Left of 120 does not.
    bool Parked() const { return f->Left.get() == Screen->Width + 500; }
    // The prompt is answered with each text in turn; the last one is followed by Cancel when
    // `cancelAtEnd`. Records whether the prompt stayed open with an empty field after each OK.
    void AnswerPrompt(std::vector<std::string> typed, bool cancelAtEnd) {
        // Captures `typed` by value because the handler runs later, when Show or Exit opens the
        // prompt modally.
        dialogs.ExpectModal("PasswordDlg", [this, typed, cancelAtEnd](TForm& form) {
            auto& d = static_cast<TPasswordDlg&>(form);
            for (const std::string& t : typed) {
                EXPECT_EQ(d.Password.Text(), "");
                d.Password.SetText(t);
                d.OKBtn.Click();
                EXPECT_EQ(d.Password.Text(), "") << "the typed text is cleared after OK";
                // A result of mrNone after OK means the text was refused and the prompt is still
                // waiting.
                stayedOpen.push_back(d.ModalResult() == mrNone);
            }
            // A prompt still open when none was expected is cancelled too: the test fails, not hangs.
            if (cancelAtEnd || d.ModalResult() == mrNone) d.CancelBtn.Click();
        });
    }

    TMainSyncForm* f = nullptr;
    // Grows across prompts within a test; the table loop clears it before each case.
    std::vector<bool> stayedOpen;
};

TEST_F(TrayTest, TheMenuHoldsShowRunNowAndExit) {
    ASSERT_EQ(f->TrayIcon1.PopupMenu, &f->TrayPopupMenu1);
    std::vector<std::string> captions;
    for (TMenuItem* m : f->TrayPopupMenu1.Items.Items) captions.push_back(m->Caption.get());
    EXPECT_EQ(captions, (std::vector<std::string>{"Show", "Run Now", "-", "Exit"}));
}

TEST_F(TrayTest, WithoutAnAdministratorPasswordShowActsAtOnce) {
    Park();
    f->Show1->Click();
    EXPECT_EQ(f->Left.get(), 120);
    EXPECT_TRUE(Application->TaskbarButtonVisible);
    EXPECT_FALSE(app->TrayMinimized);
    EXPECT_TRUE(f->TrayIcon1.Active.get());
}

// The administrator password matches in any case, while a master password must match exactly: with
// master "Master", "master" is refused because it matches neither.
TEST_F(TrayTest, PasswordGateTable) {
    struct Case {
        const char* admin;
        const char* master;
        const char* typed;
        bool accepted;
    } cases[] = {
        {"Secret", "", "Secret", true},   {"Secret", "", "secret", true}, {"Secret", "", "SECRET", true},
        {"Secret", "", "Secre", false},   {"Secret", "", "", false},
        {"Secret", "Master", "Master", true}, {"Secret", "Master", "master", false},
        {"Secret", "", "Master", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.admin) + "/" + c.master + "/" + c.typed);
        f->AdminPassWord.Caption = HashAdminPassword(c.admin);
        app->MasterPassword = c.master;
        Park();
        stayedOpen.clear();
        // A refused text leaves the prompt open, so Cancel is scripted to let Show return.
        AnswerPrompt({c.typed}, /*cancelAtEnd=*/!c.accepted);
        f->Show1->Click();
        ASSERT_EQ(stayedOpen.size(), 1u);
        EXPECT_EQ(stayedOpen[0], !c.accepted);
        // A refusal leaves the window parked and its taskbar button hidden.
        EXPECT_EQ(Parked(), !c.accepted);
        EXPECT_EQ(Application->TaskbarButtonVisible, c.accepted);
        // Accepted or not, Show clears the hidden flag.
        EXPECT_FALSE(app->TrayMinimized);
    }
}

TEST_F(TrayTest, AWrongPasswordKeepsThePromptOpenUntilTheRightOne) {
    f->AdminPassWord.Caption = HashAdminPassword("Secret");
    Park();
    AnswerPrompt({"wrong", "Secrets", "sECRET"}, false);
    f->Show1->Click();
    // "wrong" and "Secrets" keep the prompt open; "sECRET" matches "Secret" ignoring case and
    // closes it.
    EXPECT_EQ(stayedOpen, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(Parked());
}

TEST_F(TrayTest, ExitEndsTheProgramOnlyThroughTheGate) {
    f->AdminPassWord.Caption = HashAdminPassword("Secret");
    AnswerPrompt({"nope"}, true);
    // A cancelled prompt leaves the program running with no exit code set.
    f->Exit2->Click();
    EXPECT_FALSE(Application->ExitCode.has_value());
    AnswerPrompt({"Secret"}, false);
    // Once accepted, Exit ends the program by throwing ProgramExit with exit code 0.
    EXPECT_THROW(f->Exit2->Click(), ProgramExit);
    EXPECT_EQ(Application->ExitCode, 0);
}

TEST_F(TrayTest, MinimizeHidesTheTaskbarButtonOnlyWithTheIcon) {
    f->TrayIcon1.Active = false;
    // With the icon inactive the taskbar button stays, yet TrayMinimized is still set.
    Application->Minimize();
    EXPECT_TRUE(Application->TaskbarButtonVisible);
    EXPECT_TRUE(app->TrayMinimized);
    Application->Restore();
    EXPECT_FALSE(app->TrayMinimized);

    f->TrayIcon1.Active = true;
    Application->Minimize();
    EXPECT_FALSE(Application->TaskbarButtonVisible);
    EXPECT_TRUE(app->TrayMinimized);
    // An unarmed schedule timer is not started by the minimize.
    EXPECT_FALSE(f->SchedRunTimer.Enabled());
}

TEST_F(TrayTest, RestoreBringsBackTheTitleAndAParkedWindowOnlyThroughTheGate) {
    Application->Title = "17: Fernhold";
    // Restore resets the title, which had been changed to "17: Fernhold", and returns the window
    // to wsNormal.
    Application->Restore();
    EXPECT_EQ(Application->Title, "Fernhold v4.0.2 for Win95/NT");
    EXPECT_EQ(f->WindowState.get(), wsNormal);

    f->AdminPassWord.Caption = HashAdminPassword("Secret");
    Park();
    Application->Minimize();
    AnswerPrompt({"bad"}, true);
    // A cancelled prompt on Restore leaves the window parked, minimized and flagged as hidden.
    Application->Restore();
    EXPECT_TRUE(Parked());
    EXPECT_TRUE(Application->Minimized);
    EXPECT_TRUE(app->TrayMinimized);
    AnswerPrompt({"Secret"}, false);
    Application->Restore();
    EXPECT_FALSE(Parked());
    EXPECT_FALSE(app->TrayMinimized);
}

TEST_F(TrayTest, ThePromptIsNotAskedWhenThereIsNoAdministratorPassword) {
    Park();
    // With no administrator password Exit acts at once, and the empty Asked list shows that no
    // prompt appeared.
    EXPECT_THROW(f->Exit2->Click(), ProgramExit);
    EXPECT_TRUE(dialogs.Asked.empty());
}

}  // namespace
