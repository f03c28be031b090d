// The scheduler window bound to its form: a click on the real widgets reaches the model once and
// the model's answer shows in the window. Runs on Qt's offscreen platform.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QtTest/QTest>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/qt/binder.h"
#include "scheduler/scheduler_fixture.h"
#include "scheduler/window/scheduler_window.h"

namespace {

class SchedulerWindowTest : public SchedulerTest {
protected:
    void SetUp() override {
        SchedulerTest::SetUp();
        ASSERT_TRUE(schedwin::OpenSchedulerWindows(*form, *loop));
        vcl::Application->SetAnswerer(&dialogs);  // the script answers, not a person
        window = qtb::WindowOf(form.get());
        ASSERT_NE(window, nullptr);
        form->FormCreate(Params());
        form->Show();
        Settle();
    }
    // The utility's command line.
    virtual std::vector<std::string> Params() const { return {"vkrschdl"}; }
    bool Minimised() const { return window->isVisible() && (window->windowState() & Qt::WindowMinimized); }
    void TearDown() override {
        schedwin::CloseSchedulerWindows(*loop);
        SchedulerTest::TearDown();
    }
    static void Settle() {
        qtb::Refresh();
        QApplication::processEvents();
        qtb::Refresh();
    }
    template <typename W>
    W* Find(const char* name) {
        W* w = window->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Where a person clicks a check box or radio button: on its indicator.
    template <typename B>
    static QPoint Indicator(B* box) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        const auto element = std::is_same_v<B, QRadioButton> ? QStyle::SE_RadioButtonIndicator
                                                             : QStyle::SE_CheckBoxIndicator;
        return box->style()->subElementRect(element, &opt, box).center();
    }
    QWidget* window = nullptr;
};

TEST_F(SchedulerWindowTest, TimerOnAndTheScheduleRadiosReachTheModelOnceAndShowItsAnswer) {
    auto* timer = Find<QCheckBox>("RunTimer");
    auto* now = Find<QLabel>("CurrentDateTime");
    ASSERT_TRUE(timer && now);
    ASSERT_TRUE(form->RunTimer.Checked());  // no argument: the timer starts on
    EXPECT_TRUE(timer->isChecked());

    QTest::mouseClick(timer, Qt::LeftButton, {}, Indicator(timer));
    Settle();
    // Once: a second dispatch would have switched it on again.
    EXPECT_FALSE(form->RunTimer.Checked());
    EXPECT_FALSE(timer->isChecked());
    EXPECT_EQ(now->text().toStdString(), "Paused");

    // The weekday radio turns the mode fields over, in the model and on the screen (with no
    // settings file the utility starts in interval mode).
    auto* weekday = Find<QRadioButton>("RunEveryRadio2");
    auto* day = Find<QComboBox>("IntervalDay");
    auto* count = Find<QLineEdit>("IntervalCount");
    ASSERT_TRUE(weekday && day && count);
    ASSERT_TRUE(form->RunEveryRadio1.Checked());
    EXPECT_FALSE(day->isEnabled());
    EXPECT_TRUE(count->isEnabled());
    QTest::mouseClick(weekday, Qt::LeftButton, {}, Indicator(weekday));
    Settle();
    EXPECT_TRUE(form->RunEveryRadio2.Checked());
    EXPECT_FALSE(form->RunEveryRadio1.Checked());
    EXPECT_TRUE(form->IntervalDay.Enabled);
    EXPECT_FALSE(form->IntervalCount.Enabled);
    EXPECT_TRUE(day->isEnabled());
    EXPECT_FALSE(count->isEnabled());
    EXPECT_FALSE(Find<QRadioButton>("RunEveryRadio1")->isChecked());
}

TEST_F(SchedulerWindowTest, AClickOnTheVersionLineRunsItsHandlerOnce) {
    int clicks = 0;
    form->VersionNumber.OnClick = [&clicks](vcl::TObject*) { ++clicks; };  // the about box is modal
    auto* version = Find<QLabel>("VersionNumber");
    ASSERT_NE(version, nullptr);
    EXPECT_FALSE(version->text().isEmpty());
    QTest::mouseClick(version, Qt::LeftButton);
    Settle();
    EXPECT_EQ(clicks, 1);
}

TEST_F(SchedulerWindowTest, SaveMinMinimisesTheCountdownGoesToTheTitleAndARestoreByTheFrameBringsItBack) {
    form->IntervalCount.SetText("5");
    QTest::mouseClick(Find<QPushButton>("Button4"), Qt::LeftButton);  // Save-Min
    Settle();
    EXPECT_TRUE(form->RunMinimized);
    EXPECT_TRUE(vcl::Application->Minimized);
    EXPECT_TRUE(Minimised()) << "minimised, on the task bar";
    Advance(1);
    Settle();
    EXPECT_EQ(window->windowTitle().toStdString().rfind("Run In: ", 0), 0u) << window->windowTitle().toStdString();
    EXPECT_EQ(window->windowTitle().toStdString(), vcl::Application->Title.get());
    // Restored by the frame (or the task bar), as a person does.
    window->setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_FALSE(form->RunMinimized);
    EXPECT_FALSE(vcl::Application->Minimized);
    EXPECT_FALSE(Minimised());
    EXPECT_EQ(vcl::Application->Title.get(), "VKR Scheduler Utility32");
    Advance(1);
    Settle();
    EXPECT_EQ(window->windowTitle().toStdString().rfind("VKR Scheduler Utility32, Run In: ", 0), 0u)
        << window->windowTitle().toStdString();
}

TEST_F(SchedulerWindowTest, MinimisingByTheFrameIsTheStateTheUtilityKeepsAndActivatingMinimisesAgain) {
    window->setWindowState(Qt::WindowMinimized);
    Settle();
    EXPECT_TRUE(form->RunMinimized);
    EXPECT_TRUE(vcl::Application->Minimized);
    // While it runs minimised, the window brought up without a restore goes back down.
    vcl::Application->Minimized = false;
    window->activateWindow();
    QApplication::setActiveWindow(window);
    Settle();
    loop->ProcessMessages();
    Settle();
    EXPECT_TRUE(vcl::Application->Minimized);
    EXPECT_TRUE(Minimised());
}

TEST_F(SchedulerWindowTest, ThePictureShowsTheAboutBoxWithoutBlocking) {
    auto* picture = Find<QToolButton>("Image1");
    ASSERT_NE(picture, nullptr);
    ASSERT_TRUE(picture->isVisible());
    QTest::mouseClick(picture, Qt::LeftButton);
    Settle();
    EXPECT_TRUE(form->AboutBox->Visible.get());
    EXPECT_FALSE(form->AboutBox->Modal());
    QWidget* about = qtb::WindowOf(form->AboutBox.get());
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    QTest::mouseClick(about->findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(about->isVisible());
}

class SchedulerStartedWithMin : public SchedulerWindowTest {
protected:
    std::vector<std::string> Params() const override { return {"vkrschdl", "MIN"}; }
};

TEST_F(SchedulerStartedWithMin, TheWindowComesUpMinimisedWithTheCountdownInItsTitle) {
    EXPECT_TRUE(form->RunMinimized);
    loop->ProcessMessages();
    Settle();
    // On a display with a window manager the window is iconified by that other process: its
    // answer comes when it comes, later on a loaded machine.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Settle();
            return Minimised();
        },
        10000));
    Advance(1);
    Settle();
    EXPECT_EQ(window->windowTitle().toStdString(), vcl::Application->Title.get());
}

}  // namespace
