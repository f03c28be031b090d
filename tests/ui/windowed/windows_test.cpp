// The windows bound to the forms: clicks and typing on the real widgets reach the models once,
// model changes show without echoing back, the tab strips turn their pages, big lists go
// through the item models, Stop acts in the middle of a copy and a countdown runs out inside
// its window. Runs on Qt's offscreen platform.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/copy.h"
#include "engine/path_helpers.h"
#include "platform/qt/binder.h"
#include "platform/qt/qt_loop.h"
#include "platform/shell/clipboard.h"
#include "reports/report_window.h"
#include "ui/windowed/window_fixture.h"
#include "ui/windowed/windowed_program.h"

using namespace vcl;

namespace {

class WindowsTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        f->ShowOptionsButtonClick(&f->ShowOptionsButton);  // the option area open
        Settle();
    }
    template <typename W>
    W* Find(QWidget* window, const char* name) {
        W* w = window->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Where a person clicks a check box: on its indicator.
    static QPoint Indicator(QCheckBox* box) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box).center();
    }
};

TEST_F(WindowsTest, ACheckBoxClickRunsItsHandlerOnceAndAModelChangeShowsWithoutASecondRun) {
    f->TabSet2.SetTabIndex(0);
    Settle();
    QCheckBox* box = Find<QCheckBox>(main, "CheckHidden");
    ASSERT_TRUE(box && box->isVisible());
    int runs = 0;
    auto handler = f->CheckHidden.OnClick;
    f->CheckHidden.OnClick = [&](TObject* s) {
        ++runs;
        if (handler) handler(s);
    };
    bool before = f->CheckHidden.Checked();
    QTest::mouseClick(box, Qt::LeftButton, {}, Indicator(box));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(f->CheckHidden.Checked(), !before);
    EXPECT_EQ(box->isChecked(), !before);
    EXPECT_EQ(app->CheckHiddenFlag, !before);  // the page's own handler ran

    // From code: the handler runs once (the click-on-set rule), the widget follows, and the
    // widget's change never comes back as a person's click.
    f->CheckHidden.SetChecked(before);
    Settle();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(box->isChecked(), before);
    f->CheckHidden.Caption = "Hidden Files";
    f->CheckHidden.Enabled = false;
    Settle();
    EXPECT_EQ(box->text(), "Hidden Files");
    EXPECT_FALSE(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton, {}, Indicator(box));
    EXPECT_EQ(runs, 2);  // a disabled box takes no click
}

TEST_F(WindowsTest, TypingInAnEditRunsItsChangeHandlerPerKeyAndNeverEchoes) {
    f->TabSet2.SetTabIndex(0);
    Settle();
    QLineEdit* edit = Find<QLineEdit>(main, "MaxFileSize");
    ASSERT_TRUE(edit);
    int changes = 0;
    auto handler = f->MaxFileSize.OnChange;
    f->MaxFileSize.OnChange = [&](TObject* s) {
        ++changes;
        if (handler) handler(s);
    };
    edit->selectAll();
    QTest::keyClicks(edit, "250");
    Settle();
    EXPECT_EQ(f->MaxFileSize.Text(), "250");
    EXPECT_EQ(app->MaxFileSizeText, "250");
    EXPECT_EQ(changes, 3);
    f->MaxFileSize.SetText("7");
    Settle();
    EXPECT_EQ(edit->text(), "7");
    EXPECT_EQ(changes, 4);
}

TEST_F(WindowsTest, ATabClickTurnsTheNotebookPage) {
    QTabBar* tabs = Find<QTabBar>(main, "TabSet1");
    auto* pages = Find<QStackedWidget>(main, "Notebook1");
    ASSERT_TRUE(tabs && pages);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), "Build Batch Lists");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    Settle();
    EXPECT_EQ(f->TabSet1.TabIndex(), 2);
    EXPECT_EQ(f->Notebook1.PageIndex(), 2);
    EXPECT_EQ(pages->currentIndex(), 2);

    // The option strip likewise; a page set from code shows too.
    QTabBar* options = Find<QTabBar>(main, "TabSet2");
    QTest::mouseClick(options, Qt::LeftButton, {}, options->tabRect(2).center());
    Settle();
    EXPECT_EQ(f->Notebook2.PageIndex(), 2);
    EXPECT_EQ(Find<QStackedWidget>(main, "Notebook2")->currentIndex(), 2);
    f->TabSet1.SetTabIndex(1);
    Settle();
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(pages->currentIndex(), 1);
}

TEST_F(WindowsTest, AHundredThousandLinesGoThroughTheListAdapter) {
    QWidget* report = qtb::WindowOf(ReportForm1);
    ASSERT_NE(report, nullptr);
    auto* view = Find<QListView>(report, "MemoAdded");
    ASSERT_TRUE(view);
    TListBox& list = ReportForm1->MemoAdded;
    for (int i = 0; i < 100000; ++i) list.Items.Insert(0, "line " + std::to_string(i));
    Settle();
    QAbstractItemModel* model = view->model();
    ASSERT_EQ(model->rowCount(), 100000);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "line 99999");
    EXPECT_EQ(model->data(model->index(99999, 0)).toString(), "line 0");
    // A few single changes reach the view as those deltas, in order, at the next refresh.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    list.Items.Insert(0, "newest");
    list.Items.Delete(100000);
    EXPECT_EQ(inserted.count(), 0);  // nothing yet: the view is told once per refresh
    Settle();
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 100000);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model->rowCount(), 100000);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "newest");
    // A burst becomes one reset.
    for (int i = 0; i < 1000; ++i) list.Items.Insert(0, "burst");
    Settle();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model->rowCount(), 101000);
    for (int i = 0; i < 1000; ++i) list.Items.Delete(0);
    Settle();
    // Selection both ways.
    list.SetSelected(3, true);
    Settle();
    EXPECT_TRUE(view->selectionModel()->isSelected(model->index(3, 0)));
    view->selectionModel()->select(model->index(7, 0), QItemSelectionModel::Select);
    EXPECT_TRUE(list.Selected(7));
    // Removed again from the top.
    while (list.Items.Count() > 10) list.Items.Delete(0);
    Settle();
    EXPECT_EQ(model->rowCount(), 10);
    EXPECT_EQ(model->data(model->index(9, 0)).toString(), "line 1");  // "line 0" went above
    list.Items.Clear();
    Settle();
    EXPECT_EQ(model->rowCount(), 0);
}

// The status line says so too: a person who stopped the run must not read "Done!".
TEST_F(WindowsTest, StopPressedDuringACopyStopsItWithinABlockAndTheStatusLineSaysStopped) {
    const int blocks = 64;
    Put(S + "/big.bin", std::string(blocks * CopyBufferSize, 'x'));
    ShowPair(S, T);
    auto* stop = Find<QPushButton>(main, "StopButton");
    ASSERT_TRUE(stop);
    qtb::QtLoopPlug* plug = qtb::InstallQtLoop(app->Loop);
    // Every poll delivers the input and shows the models (the Stop button the run enables):
    // the test counts blocks.
    plug->SetMinPumpGap(0);
    plug->SetShowGap(0);
    int progressAfterPress = -1;
    bool pressed = false;
    int id = AddChangeObserver([&](const ChangeNotice& n) {
        if (n.component != &f->FileGauge || !n.Is("Progress")) return;
        if (pressed) {
            ++progressAfterPress;
            return;
        }
        if (f->FileGauge.Progress.get() > 0) {
            // A person's click, queued like any other input of the window system.
            QPoint at = stop->rect().center();
            QCoreApplication::postEvent(stop, new QMouseEvent(QEvent::MouseButtonPress, at, stop->mapToGlobal(at),
                                                              Qt::LeftButton, Qt::LeftButton, {}));
            QCoreApplication::postEvent(stop, new QMouseEvent(QEvent::MouseButtonRelease, at, stop->mapToGlobal(at),
                                                              Qt::LeftButton, Qt::NoButton, {}));
            pressed = true;
            progressAfterPress = 0;
        }
    });
    dialogs.Expect("terminate the current operation", mrYes);
    Sync();
    RemoveChangeObserver(id);
    plug->SetMinPumpGap(10);
    plug->SetShowGap(100);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(f->StopButton.Tag, 1);
    EXPECT_LE(progressAfterPress, 2) << "blocks copied after the press";
    EXPECT_FALSE(Exists(T + "/big.bin"));
    EXPECT_TRUE(app->LastRunEndedEarly);
    Settle();
    EXPECT_EQ(Find<QLabel>(main, "StatusPanel")->text().toStdString(), "Stopped!");
}

TEST_F(WindowsTest, DuringALargeCopyTheFolderAndTotalGaugesShowTheBytesDoneAndBytesShowsTheRunsBytes) {
    const std::int64_t big = 100 * CopyBufferSize;
    Put(S + "/big.bin", std::string(big, 'x'));
    Put(S + "/note.txt", "ten bytes!");
    ShowPair(S, T);
    f->TabSet1.SetTabIndex(1);
    Settle();
    auto* file = Find<QProgressBar>(main, "FileGauge");
    auto* folder = Find<QProgressBar>(main, "DirGauge");
    auto* total = Find<QProgressBar>(main, "FolderGauge");
    ASSERT_TRUE(file && folder && total);
    // What the three bars show once the big file is a third copied.
    int seenFile = -1, seenFolder = -1, seenTotal = -1;
    std::string seenBytes;
    int id = AddChangeObserver([&](const ChangeNotice& n) {
        if (n.component != &f->FileGauge || !n.Is("Progress") || seenFile >= 0) return;
        if (f->CurrentFileName.Caption.get() != "big.bin" || f->FileGauge.Progress.get() < 30) return;
        qtb::Refresh();
        seenFile = file->value() / 10;
        seenFolder = folder->value() / 10;
        seenTotal = total->value() / 10;
        seenBytes = f->TotFileSize.Caption.get();
    });
    Sync();
    RemoveChangeObserver(id);
    ASSERT_GE(seenFile, 30);
    EXPECT_LT(seenFile, 40);
    // The other file has ten bytes: the folder is as far as the big file, whichever came first.
    EXPECT_NEAR(seenFolder, seenFile, 1);
    EXPECT_NEAR(seenTotal, seenFolder, 1) << "one folder: the total is that folder";
    // "Bytes:" follows the copy too: a third of the big file is in it, whether or not the note
    // was copied first, and the run's end figure is not there yet.
    EXPECT_FALSE(seenBytes.empty());
    for (std::int64_t notYet : {std::int64_t{0}, std::int64_t{10}, big, big + 10})
        EXPECT_NE(seenBytes, FormatByteCount(notYet));
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "2");
    Settle();
    auto* bytes = Find<QLabel>(main, "TotFileSize");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->text().toStdString(), FormatByteCount(big + 10));
}

TEST_F(WindowsTest, AModalCountdownRunsOutInsideItsWindow) {
    TFileDelTimer* countdown = app->FileDelTimer();
    QWidget* window = qtb::WindowOf(countdown);
    ASSERT_NE(window, nullptr);
    auto* seconds = Find<QLabel>(window, "Label4");
    std::vector<std::string> shown;
    bool modalWindow = true;
    int id = AddChangeObserver([&](const ChangeNotice& n) {
        if (n.component == &countdown->Label4 && n.Is("Caption")) {
            Settle();
            shown.push_back(seconds->text().toStdString());
            modalWindow = modalWindow && window->isVisible() && window->windowModality() == Qt::ApplicationModal;
        }
    });
    f->DeleteUnmatched.Tag = 3;
    dialogs.ExpectModalRun("FileDelTimer");
    std::int64_t start = app->Loop.NowMs();
    EXPECT_EQ(countdown->ShowModal(), mrOk);
    RemoveChangeObserver(id);
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1", "0"}));
    EXPECT_TRUE(modalWindow);
    EXPECT_GE(app->Loop.NowMs() - start, 3000);  // three ticks of the virtual clock
    Settle();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowsTest, ThePasswordChangeDialogsButtonsCloseIt) {
    TPassWordCheckForm* dlg = app->PassWordCheck();
    QWidget* window = qtb::WindowOf(dlg);
    ASSERT_NE(window, nullptr);
    for (const char* button : {"Button1", "Button2"}) {
        auto* b = Find<QPushButton>(window, button);
        dialogs.ExpectModal("PassWordCheckForm", [&](TForm&) {
            Settle();
            EXPECT_TRUE(window->isVisible());
            QTest::mouseClick(b, Qt::LeftButton);
        });
        int r = dlg->ShowModal();
        EXPECT_EQ(r, std::string(button) == "Button1" ? mrOk : mrCancel) << button;
        Settle();
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(WindowsTest, TheOptionAreaCollapsesAndExpandsWithItsButton) {
    auto* book = Find<QStackedWidget>(main, "Notebook2");
    ASSERT_TRUE(book);
    EXPECT_TRUE(f->ExpandOptions1->Checked);
    EXPECT_TRUE(book->isVisible());
    // The window itself takes the model's height, or what its controls need when that is more.
    auto shownHeight = [&](int modelHeight) { return std::max(modelHeight, main->minimumSizeHint().height()); };
    const int expandedWindow = main->height();
    EXPECT_EQ(expandedWindow, shownHeight(app->ExpandedHeight));
    QTest::mouseClick(Find<QWidget>(main, "ShowOptionsButton"), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(f->ExpandOptions1->Checked);
    EXPECT_FALSE(book->isVisible());
    EXPECT_EQ(f->Height, app->CollapsedHeight);
    EXPECT_FALSE(Find<QWidget>(main, "TabSet2")->isVisible());
    EXPECT_LT(app->CollapsedHeight, app->ExpandedHeight);
    EXPECT_EQ(main->height(), shownHeight(app->CollapsedHeight));
    EXPECT_LT(main->height(), expandedWindow);
    QTest::mouseClick(Find<QWidget>(main, "ShowOptionsButton"), Qt::LeftButton);
    Settle();
    EXPECT_TRUE(book->isVisible());
    EXPECT_EQ(f->Height, app->ExpandedHeight);
    EXPECT_EQ(main->height(), expandedWindow);
}

// Counters change their texts without laying the window out again, yet a text that needs
// more room still gets it, and a label the program hides leaves no gap.
TEST_F(WindowsTest, AValueLabelGrowsForALongerTextAndAHiddenOneLeavesNoRoom) {
    f->TabSet1.SetTabIndex(1);  // the Synchronize page with the run's counters
    Settle();
    auto* added = Find<QLabel>(main, "TotFilesAdded");
    ASSERT_TRUE(added && added->isVisible());
    const int narrow = added->width();
    for (const char* text : {"7", "8", "123,456,789,012,345,678"}) {
        f->TotFilesAdded.Caption = text;
        Settle();
        Settle();  // the window's own layout comes one pass after the label's
        EXPECT_EQ(added->text(), text);
        EXPECT_GE(added->width(), added->sizeHint().width()) << text;
    }
    EXPECT_GT(added->width(), narrow);

    QWidget* room = added->parentWidget();  // what the layout places for the label
    f->TotFilesAdded.Visible = false;
    Settle();
    EXPECT_FALSE(added->isVisible());
    EXPECT_FALSE(room->isVisibleTo(main));
    f->TotFilesAdded.Visible = true;
    Settle();
    EXPECT_TRUE(added->isVisible());
    EXPECT_EQ(added->geometry(), room->rect());
}

TEST_F(WindowsTest, CopiedReportLinesReachTheDesktopsClipboardAndBack) {
    QClipboard* desktop = QGuiApplication::clipboard();
    ASSERT_NE(desktop, nullptr);
    app->OperationRunning = true;
    for (int i = 0; i < 10; ++i)
        AddReportItem("file" + std::to_string(i) + ".txt", "/data/", "150", "01/02/2003 04:05:06", "Add", rlAdded);
    app->OperationRunning = false;
    ReportForm1->Show();
    ReportForm1->TabbedNotebook1.SetPageIndex(rlAdded);
    Settle();
    QWidget* report = qtb::WindowOf(ReportForm1);
    auto* view = Find<QListView>(report, "MemoAdded");
    ASSERT_TRUE(view);
    // Two lines chosen on the real list, then Edit, Copy.
    QAbstractItemModel* model = view->model();
    view->selectionModel()->select(model->index(2, 0), QItemSelectionModel::Select);
    view->selectionModel()->select(model->index(7, 0), QItemSelectionModel::Select);
    auto* copy = report->findChild<QAction*>("Copy1");
    ASSERT_NE(copy, nullptr);
    desktop->setText("old contents");
    copy->trigger();
    Settle();  // the command runs once the toolkit is done with the menu's event
    const TStringList& items = ReportForm1->MemoAdded.Items;
    EXPECT_EQ(desktop->text().toStdString(), items[2] + "\r\n" + items[7] + "\r\n");
    EXPECT_EQ(hostshell::TheClipboard().GetText(), desktop->text().toStdString());
    // What another program put there is what the program reads.
    desktop->setText("from elsewhere");
    EXPECT_EQ(hostshell::TheClipboard().GetText(), "from elsewhere");
    ReportForm1->Hide();
}

}  // namespace

namespace {

// The report window's commands stand in a File, an Edit and a View menu, and no two things a
// person reaches by Alt and a letter share it: Alt+C presses the Close button.
TEST_F(WindowsTest, TheReportWindowsMenusHoldItsCommandsAndAltCPressesItsCloseButton) {
    ReportForm1->Show();
    f->DisplayReportFormButton.Caption = "Hide &Reports";
    Settle();
    QWidget* report = qtb::WindowOf(ReportForm1);
    ASSERT_NE(report, nullptr);
    auto* bar = Find<QMenuBar>(report, "MainMenu1");
    ASSERT_TRUE(bar);
    std::vector<std::string> top;
    for (QAction* a : bar->actions()) top.push_back(a->text().toStdString());
    EXPECT_EQ(top, (std::vector<std::string>{"&File", "&Edit", "&View"}));
    const std::pair<const char*, std::vector<std::string>> menus[] = {
        {"File1", {"&Close", "&Print Current List", "&Load Report", "&Save Report"}},
        {"Edit1", {"&Select All", "&UnSelect All", "Clear &List", "&Copy", "&Delete"}},
        {"View1", {"&Font"}},
    };
    for (const auto& [name, items] : menus) {
        SCOPED_TRACE(name);
        auto* menu = Find<QMenu>(report, name);
        ASSERT_TRUE(menu);
        std::vector<std::string> shown;
        for (QAction* a : menu->actions())
            if (a->isVisible()) shown.push_back(a->text().toStdString());
        EXPECT_EQ(shown, items);
    }
    // The letters of the bar and of the window's buttons are each their own.
    std::vector<QChar> letters;
    for (QAction* a : bar->actions()) letters.push_back(QKeySequence::mnemonic(a->text()).toString().back());
    for (QPushButton* b : report->findChildren<QPushButton*>())
        if (b->isVisible()) letters.push_back(QKeySequence::mnemonic(b->text()).toString().back());
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(std::adjacent_find(letters.begin(), letters.end()), letters.end());

    report->activateWindow();
    QApplication::setActiveWindow(report);
    Settle();
    QTest::keyClick(report, Qt::Key_C, Qt::AltModifier);
    // The button shows itself pressed for a moment before it clicks.
    EXPECT_TRUE(QTest::qWaitFor([] {
        Settle();
        return !ReportForm1->Visible.get();
    }, 10000)) << "Alt+C closed the window";
    EXPECT_EQ(f->DisplayReportFormButton.Caption.get(), "Display &Reports");
}

// "Manually Delete From List" in the deletion countdown of a run opens the report window on its
// unmatched list for the person to delete from: it comes to the front, whether it was hidden or
// already up behind the main window.
TEST_F(WindowsTest, TheManualDeletionOfARunBringsTheReportWindowToTheFront) {
    QWidget* report = qtb::WindowOf(ReportForm1);
    ASSERT_NE(report, nullptr);
    f->UseReportForm.SetChecked(true);
    f->ListUnMatchedFiles.SetChecked(true);
    for (bool upBefore : {false, true}) {
        SCOPED_TRACE(upBefore ? "up behind the main window" : "hidden");
        if (upBefore) ReportForm1->Show();
        else ReportForm1->Hide();
        Settle();
        main->raise();
        main->activateWindow();
        QApplication::setActiveWindow(main);
        Settle();
        ASSERT_EQ(QApplication::activeWindow(), main);
        app->OperationRunning = true;
        AddReportItem("old.txt", T + "/", "1", "01/01/2020", "UnMatched Files", rlUnmatched);
        app->OperationRunning = false;
        f->DeleteUnmatched.Tag = 5;
        dialogs.ExpectModal("FileDelTimer", [](TForm& form) {
            static_cast<TFileDelTimer&>(form).ManualDeleteUnMatched.Click();
        });
        EXPECT_EQ(app->FileDelTimer()->ShowModal(), mrCancel);
        app->StopState = 0;
        Settle();
        EXPECT_TRUE(report->isVisible());
        // The window system hands the activation over in its own time.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            Settle();
            return QApplication::activeWindow() == report;
        }, 10000)) << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
    }
    ReportForm1->Hide();
}

TEST_F(WindowsTest, ClosingTheMainWindowEndsTheProgramAlsoWhenSavingTheSettingsFails) {
    f->SaveSettingsOnExit1->Checked = true;
    f->RunBatchList.SetChecked(false);
    app->DefaultConfigPath = root + "no such folder/FHDef.CFG";  // cannot be written
    dialogs.Always("", mrOk);  // whatever the failure says is acknowledged
    f->OnClose = [this](TObject* s, TCloseAction&) { f->FormClose(s); };
    try {
        main->close();  // the window's frame, as a person closes it
        ADD_FAILURE() << "the program did not end";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(Application->ExitCode, 0);
    Application->ErrorsShown.clear();
}

}  // namespace
