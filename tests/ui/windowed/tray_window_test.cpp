// The notification-area icon and the main window's minimise and restore on Qt's offscreen
// platform: without a tray the window minimises to the task bar and is never hidden, the
// window's own minimise and restore reach the program's hooks, a parked window is hidden, and
// choosing the tray menu's entries clicks the model's items; its Exit waits, as File > Exit does, for
// every kind of running work.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QtTest/QTest>
#include <memory>

#include "platform/qt/binder.h"
#include "platform/qt/tray_binder.h"
#include "ui/windowed/window_fixture.h"
#include "ui/windowed/windowed_program.h"

using namespace vcl;

namespace {

class TrayWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        Settle();
    }
    // Opens the tray's menu as a right click on the icon does and clicks one of its entries.
    void ClickInTrayMenu(QMenu* menu, const char* name) {
        menu->popup(QPoint(200, 200));
        Settle();
        ASSERT_TRUE(menu->isVisible());
        QAction* a = Entry(menu, name);
        ASSERT_NE(a, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        Settle();  // the entry's command runs once the menu is done with the click
    }
    static QAction* Entry(QMenu* menu, const char* name) {
        for (QAction* a : menu->actions())
            if (a->objectName() == name) return a;
        ADD_FAILURE() << "no menu entry " << name;
        return nullptr;
    }
};

TEST_F(TrayWindowTest, WithoutATrayMinimisingKeepsTheWindowReachableAndTheHooksRun) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
    EXPECT_EQ(qtb::TrayIconWidget(), nullptr);
    f->TrayIcon1.Active = true;  // the setting asks for the tray, but there is none
    ASSERT_TRUE(main->isVisible());

    main->setWindowState(Qt::WindowMinimized);
    Settle();
    EXPECT_TRUE(Application->Minimized);
    EXPECT_TRUE(app->TrayMinimized);
    EXPECT_TRUE(main->isVisible()) << "minimised, not hidden: the task bar still reaches it";

    main->setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_FALSE(Application->Minimized);
    EXPECT_FALSE(app->TrayMinimized);
    EXPECT_FALSE(main->windowState() & Qt::WindowMinimized);
}

TEST_F(TrayWindowTest, TheMenusShowEntryBringsBackAMinimisedOrParkedWindow) {
    std::unique_ptr<QMenu> menu(qtb::BuildTrayMenu(f->TrayPopupMenu1, nullptr));
    QAction* show = Entry(menu.get(), "Show1");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text(), "Show");

    main->setWindowState(Qt::WindowMinimized);
    Settle();
    ASSERT_TRUE(Application->Minimized);
    show->trigger();
    Settle();
    EXPECT_FALSE(Application->Minimized);
    EXPECT_FALSE(main->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(main->isVisible());

    // An unattended run parks the window off-screen: the program still counts it as shown,
    // but nobody should see it until it is asked back. Where a tray icon can bring it back it
    // is hidden; elsewhere it waits on the task bar, minimised.
    f->Tag = f->Left;
    f->Left = Screen->Width + 500;
    Settle();
    if (qtb::TrayIconShown())
        EXPECT_FALSE(main->isVisible());
    else
        EXPECT_TRUE(main->isVisible() && (main->windowState() & Qt::WindowMinimized));
    show->trigger();
    Settle();
    EXPECT_NE(f->Left.get(), Screen->Width + 500);
    EXPECT_TRUE(main->isVisible());
}

TEST_F(TrayWindowTest, ChoosingRunNowAndExitClicksTheModelsItemsOnce) {
    int runNow = 0, exits = 0;
    f->RunNow1->OnClick = [&](TObject*) { ++runNow; };
    f->Exit2->OnClick = [&](TObject*) { ++exits; };
    std::unique_ptr<QMenu> menu(qtb::BuildTrayMenu(f->TrayPopupMenu1, nullptr));
    QAction* run = Entry(menu.get(), "RunNow1");
    QAction* exit = Entry(menu.get(), "Exit2");
    ASSERT_TRUE(run && exit);
    EXPECT_EQ(run->text(), "Run Now");
    EXPECT_EQ(exit->text(), "Exit");
    EXPECT_EQ(menu->actions().size(), 4);  // with the separator between them
    run->trigger();
    Settle();  // the entry's command runs once the menu is done with the click
    EXPECT_EQ(runNow, 1);
    EXPECT_EQ(exits, 0);
    exit->trigger();
    Settle();
    EXPECT_EQ(exits, 1);

    // An entry the program disables is disabled when the menu next opens.
    f->RunNow1->Enabled = false;
    emit menu->aboutToShow();
    run = Entry(menu.get(), "RunNow1");
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->isEnabled());
}

TEST_F(TrayWindowTest, ExitInTheTrayMenuAsksToStopAndWaitsForEveryKindOfRunningWork) {
    std::unique_ptr<QMenu> menu(qtb::BuildTrayMenu(f->TrayPopupMenu1, nullptr));
    // The queue consumer is running a monitored folder's row: no synchronization or file
    // command of its own, but work all the same.
    app->RealTimeSyncRunning = true;
    ++app->BusyCount;
    f->StopButton.Enabled = true;
    dialogs.Expect("Are you sure you want to terminate the current operation?", mrYes);
    try {
        ClickInTrayMenu(menu.get(), "Exit2");
        app->Loop.Advance(1000);
    } catch (const ProgramExit&) {
        ADD_FAILURE() << "the program ended while the work was still running";
    }
    EXPECT_TRUE(app->ExitPending);
    EXPECT_FALSE(Application->ExitCode.has_value());
    // The work winds down; the program ends on its own then.
    app->RealTimeSyncRunning = false;
    --app->BusyCount;
    f->StopButton.Enabled = false;
    try {
        app->Loop.Advance(1000);
        ADD_FAILURE() << "the program did not end";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
}

TEST_F(TrayWindowTest, ExitInTheTrayMenuAnsweredNoLeavesTheWorkAndTheProgramAlone) {
    std::unique_ptr<QMenu> menu(qtb::BuildTrayMenu(f->TrayPopupMenu1, nullptr));
    app->RealTimeSyncRunning = true;
    ++app->BusyCount;
    f->StopButton.Enabled = true;
    dialogs.Expect("Are you sure you want to terminate the current operation?", mrNo);
    ClickInTrayMenu(menu.get(), "Exit2");
    EXPECT_FALSE(app->ExitPending);
    EXPECT_EQ(app->StopState, 0);
    app->RealTimeSyncRunning = false;
    --app->BusyCount;
    f->StopButton.Enabled = false;
    app->Loop.Advance(1000);
    EXPECT_FALSE(Application->ExitCode.has_value());
}

// What command-line processing does for an automatic run with MIN.
void HideForAnUnattendedRun(TMainSyncForm* f, App* app) {
    f->Tag = f->Left;
    f->Left = Screen->Width + 500;
    Application->HideTaskbarButton();
    f->TrayIcon1.Active = true;
    app->TrayMinimized = true;
}

TEST_F(TrayWindowTest, WithoutATrayAnUnattendedRunHiddenByMinStaysOnTheTaskBarMinimisedWithItsProgress) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this desktop has a tray";
    HideForAnUnattendedRun(f, app.get());
    Settle();
    EXPECT_TRUE(main->isVisible()) << "no window and no icon would leave the program unreachable";
    EXPECT_TRUE(main->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(main->windowTitle().toStdString(), Application->Title.get());
    // The run's progress goes into the application's title, which the task bar shows.
    Application->Title = "3 of 10 folders: Fernhold";
    Settle();
    EXPECT_EQ(main->windowTitle(), "3 of 10 folders: Fernhold");
    // Restored from the task bar, as a person does: the program's restore brings it back.
    main->setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_NE(f->Left.get(), Screen->Width + 500);
    EXPECT_FALSE(app->TrayMinimized);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(main->windowTitle().toStdString(), f->Caption.get());
}

// Whether a window shows `tip` when the mouse rests on it (a tip that fades out keeps its text
// for a moment, so the test's tips are texts of their own).
bool ShowsTip(QWidget* w, const QString& tip) {
    QHelpEvent rest(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(w, &rest);
    return QToolTip::isVisible() && QToolTip::text() == tip;
}

// With hints off (the setting's default) the controls show no tips, but the tray icon's tip
// (the run's progress, the schedule's countdown) is no hint: the icon's own window, which
// lies outside the program's forms, shows it either way.
TEST_F(TrayWindowTest, WithHintsOffTheControlsShowNoTipButTheIconsOwnWindowShowsItsTip) {
    ASSERT_FALSE(Application->ShowHint);
    auto* grid = main->findChild<QWidget*>("BuildBatchGrid");
    ASSERT_NE(grid, nullptr);
    const QString hint = "Enter the folder pairs of this test";
    f->BuildBatchGrid.Hint = hint.toStdString();
    f->TabSet1.SetTabIndex(2);
    Settle();
    ASSERT_EQ(grid->toolTip(), hint) << "the grid carries its hint";
    EXPECT_FALSE(ShowsTip(grid, hint));
    QWidget icon;  // as the desktop's tray draws the icon: a window of its own
    icon.setToolTip("Fernhold Run in approx. 55 Secs");
    icon.show();
    Settle();
    EXPECT_TRUE(ShowsTip(&icon, "Fernhold Run in approx. 55 Secs"));
    // Hints on: the controls' tips show too.
    f->ShowHints1Click(f->ShowHints1);
    ASSERT_TRUE(Application->ShowHint);
    EXPECT_TRUE(ShowsTip(grid, hint));
    QToolTip::hideText();
}

// Under a desktop with a tray (the Xvfb run, with a tray of its own): the program lives there.
TEST_F(TrayWindowTest, WithATrayMinimisingHidesTheTaskBarEntryAndTheIconsTipShowsTheTitle) {
    if (QGuiApplication::platformName() == "offscreen")
        GTEST_SKIP() << "Qt's offscreen platform has no tray; the Xvfb run with a tray runs this";
    if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        GTEST_SKIP() << "no tray on this display";
    qtb::BindTray(f->TrayIcon1, main);
    f->TrayIcon1.Active = true;
    Settle();
    ASSERT_TRUE(qtb::TrayIconShown());
    main->setWindowState(Qt::WindowMinimized);  // the frame's minimise
    Settle();
    EXPECT_TRUE(Application->Minimized);
    EXPECT_FALSE(Application->TaskbarButtonVisible);
    EXPECT_FALSE(main->isVisible()) << "only the tray shows the program";
    Application->Title = "Copying 3 of 10: Fernhold";
    f->TrayIcon1.SetHint("Fernhold Auto Mode");
    Settle();
    EXPECT_EQ(qtb::TrayIconWidget()->toolTip(), "Copying 3 of 10: Fernhold\nFernhold Auto Mode");
    // The icon's window shows that tip with hints off (the setting's default).
    ASSERT_FALSE(Application->ShowHint);
    QWidget* iconWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->toolTip() == qtb::TrayIconWidget()->toolTip() && w->isVisible()) iconWindow = w;
    ASSERT_NE(iconWindow, nullptr) << "the tray draws the icon in a window of the program's";
    EXPECT_TRUE(ShowsTip(iconWindow, qtb::TrayIconWidget()->toolTip()));
    QToolTip::hideText();
    // The tray menu's Show brings the window back with its own title.
    std::unique_ptr<QMenu> menu(qtb::BuildTrayMenu(f->TrayPopupMenu1, nullptr));
    Entry(menu.get(), "Show1")->trigger();
    Settle();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->windowState() & Qt::WindowMinimized);
    EXPECT_EQ(main->windowTitle().toStdString(), f->Caption.get());

    // A start hidden by MIN lives in the tray only.
    HideForAnUnattendedRun(f, app.get());
    Settle();
    EXPECT_FALSE(main->isVisible());
}

}  // namespace
