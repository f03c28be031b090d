// The administrator password prompt in front of the tray menu's Show, typed into and answered on
// its real window on Qt's offscreen platform: the password is taken in any mix of letter case,
// a wrong one keeps the prompt open with its field emptied.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>
#include <string>

#include "platform/qt/binder.h"
#include "platform/qt/tray_binder.h"
#include "settings/passwords.h"
#include "ui/windowed/window_fixture.h"

using namespace vcl;

namespace {

class AdminPasswordWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        f->AdminPassWord.Caption = HashAdminPassword("Secret");
        Settle();
    }
    void Park() {
        f->Tag = f->Left;
        f->Left = Screen->Width + 500;
        Settle();
    }
    bool Parked() const { return f->Left.get() == Screen->Width + 500; }
    // The prompt answered on its window: each text typed into the field and OK clicked; when the
    // prompt is still open after the last one, Cancel. Records whether each OK left it open.
    void TypeIntoPrompt(std::vector<std::string> texts) {
        dialogs.ExpectModal("PasswordDlg", [this, texts](TForm& form) {
            Settle();
            QWidget* window = qtb::WindowOf(&form);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(window->isVisible());
            auto* field = window->findChild<QLineEdit*>("Password");
            auto* ok = window->findChild<QPushButton*>("OKBtn");
            auto* cancel = window->findChild<QPushButton*>("CancelBtn");
            ASSERT_TRUE(field && ok && cancel);
            EXPECT_EQ(field->echoMode(), QLineEdit::Password);
            for (const std::string& t : texts) {
                field->setFocus();
                QTest::keyClicks(field, QString::fromStdString(t));
                QTest::mouseClick(ok, Qt::LeftButton);
                Settle();
                stayedOpen.push_back(form.ModalResult() == mrNone);
                EXPECT_TRUE(field->text().isEmpty()) << "the typed text is cleared after OK";
            }
            if (form.ModalResult() == mrNone) QTest::mouseClick(cancel, Qt::LeftButton);
        });
    }
    // The tray menu's Show chosen.
    void ChooseShow() {
        std::unique_ptr<QMenu> menu(qtb::BuildTrayMenu(f->TrayPopupMenu1, nullptr));
        for (QAction* a : menu->actions())
            if (a->objectName() == "Show1") a->trigger();
        Settle();
    }
    std::vector<bool> stayedOpen;
};

}  // namespace

TEST_F(AdminPasswordWindowTest, ShowTakesTheAdministratorPasswordInAnyMixOfLetterCase) {
    for (const char* typed : {"secret", "SECRET", "sEcReT", "Secret"}) {
        SCOPED_TRACE(typed);
        Park();
        stayedOpen.clear();
        TypeIntoPrompt({typed});
        ChooseShow();
        EXPECT_EQ(stayedOpen, std::vector<bool>{false});
        EXPECT_FALSE(Parked()) << "the window is back";
    }
}

TEST_F(AdminPasswordWindowTest, AWrongPasswordKeepsThePromptOpenAndCancelLeavesTheWindowHidden) {
    Park();
    TypeIntoPrompt({"Secrets", "secre"});
    ChooseShow();
    EXPECT_EQ(stayedOpen, (std::vector<bool>{true, true}));
    EXPECT_TRUE(Parked());
}
