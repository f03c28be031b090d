// The main window driven as a person drives it, on Qt's offscreen platform: menu clicks toggle
// their options and the check marks follow, a page reached by the View menu is the page its
// tab shows, typing in the File Options fields reaches the next listing, a batch list is built
// by clicks and typing in the grid, guarded by the unsaved-changes question, saved, reopened
// and run, and the keyboard reaches the menus, the shared shortcuts and the recent-list box.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/binder.h"
#include "platform/qt/qt_dialogs.h"
#include "settings/batch_lists.h"
#include "ui/windowed/window_fixture.h"
#include "ui/windowed/windowed_program.h"

using namespace vcl;

namespace {

class MainWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        f->ShowOptionsButtonClick(&f->ShowOptionsButton);  // the option area open
        Settle();
        main->activateWindow();
        QApplication::setActiveWindow(main);
        Settle();
    }
    void TearDown() override {
        qtb::SetDialogShownHook(nullptr);
        EXPECT_TRUE(answers.empty()) << answers.size() << " scripted window dialog(s) never came up";
        WindowFixture::TearDown();
    }
    template <typename W>
    W* Find(const char* name, QWidget* in = nullptr) {
        W* w = (in ? in : main)->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The real dialogs of the windowed answerer, each answered on its widgets by the next step.
    void UseWindowDialogs() {
        Application->SetAnswerer(&windowAnswerer);
        qtb::SetDialogShownHook([this](QDialog* d) {
            if (auto* box = qobject_cast<QMessageBox*>(d)) shown.push_back(box->text().toStdString());
            else shown.push_back(d->windowTitle().toStdString());
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected window dialog: " << shown.back();
                d->reject();
                return;
            }
            auto step = std::move(answers.front());
            answers.pop_front();
            step(d);
        });
    }
    // A message box answered by a click on one of its buttons.
    void ClickInBox(QMessageBox::StandardButton which) {
        answers.push_back([which](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            ASSERT_NE(box, nullptr) << "not a message box: " << d->windowTitle().toStdString();
            ASSERT_NE(box->button(which), nullptr);
            QTest::mouseClick(box->button(which), Qt::LeftButton);
        });
    }
    // A file dialog answered with a file name.
    void ChooseFile(const std::string& path) {
        answers.push_back([path](QDialog* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            ASSERT_NE(files, nullptr) << "not a file dialog: " << d->windowTitle().toStdString();
            files->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(files)->accept();  // the dialog's own accept: as its Save/Open button
        });
    }

    // A main-menu item clicked through its menu: the menu opened from the bar, then the item.
    void ClickMenuItem(const char* name) {
        auto* item = Find<QAction>(name);
        ASSERT_TRUE(item);
        QMenu* menu = nullptr;
        for (QObject* o : item->associatedObjects())
            if ((menu = qobject_cast<QMenu*>(o))) break;
        ASSERT_NE(menu, nullptr) << name;
        auto* bar = Find<QMenuBar>("MainMenu1");
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        Settle();
        ASSERT_TRUE(menu->isVisible()) << name;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        Settle();
    }
    void ClickTab(const char* strip, int index) {
        auto* tabs = Find<QTabBar>(strip);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        Settle();
    }
    void Click(const char* button) {
        QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
        Settle();
    }
    // What a person sees of the pages: each tab strip's tab, each notebook's page, the View
    // menu's check marks.
    struct Seen {
        int mainTab, mainPage, optionTab, optionPage;
        std::vector<bool> viewChecks;
        bool operator==(const Seen&) const = default;
    };
    Seen Look() {
        Seen s{Find<QTabBar>("TabSet1")->currentIndex(), Find<QStackedWidget>("Notebook1")->currentIndex(),
               Find<QTabBar>("TabSet2")->currentIndex(), Find<QStackedWidget>("Notebook2")->currentIndex(), {}};
        for (const char* v : {"DirectorySelections1", "Synchronization1", "BuildBatchList1", "FileOptions1",
                              "Compression1", "ReportingOptions1", "RunBatchLists1", "AdvOptions1"})
            s.viewChecks.push_back(Find<QAction>(v)->isChecked());
        return s;
    }
    // The lines the source file list shows.
    std::vector<std::string> SourceShown() {
        QAbstractItemModel* m = Find<QListView>("SourceFileList")->model();
        std::vector<std::string> out;
        for (int i = 0; i < m->rowCount(); ++i) out.push_back(m->data(m->index(i, 0)).toString().toStdString());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> Items(const TComboBox& c) const { return c.Items.ToVector(); }
    static std::string NoSlash(std::string p) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    }

    qtb::QtAnswerer windowAnswerer;
    std::deque<std::function<void(QDialog*)>> answers;
    std::vector<std::string> shown;  // every window dialog that came up, in order
};

TEST_F(MainWindowTest, MenuTogglesClickedInTheirMenuChangeTheirOptionAndShowTheirCheck) {
    struct Case {
        const char* item;
        std::function<bool()> option;  // what the toggle drives, read from the program
    };
    const Case cases[] = {
        {"DisplayMessages", [&] { return f->DisplayMessages->Checked.get(); }},
        {"ShowHints1", [&] { return Application->ShowHint; }},
        {"EnablePopUpMenus1", [&] { return f->FilePopUpMenu1.AutoPopup && f->DirPopUpMenu1.AutoPopup; }},
        {"SortFileLists1", [&] { return f->SourceFileList.Sorted() && f->TargetFileList.Sorted(); }},
        {"SaveSettingsOnExit1", [&] { return f->SaveSettingsOnExit1->Checked.get(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        auto* action = Find<QAction>(c.item);
        for (int round = 0; round < 2; ++round) {
            const bool before = c.option();
            ClickMenuItem(c.item);
            EXPECT_EQ(c.option(), !before);
            EXPECT_EQ(action->isChecked(), !before) << "the check mark follows";
        }
    }
}

TEST_F(MainWindowTest, APageChosenInTheViewMenuIsThePageItsTabShows) {
    struct Case {
        const char* item;
        const char* strip;
        int tab;
    };
    const Case cases[] = {{"Synchronization1", "TabSet1", 1},  {"BuildBatchList1", "TabSet1", 2},
                          {"DirectorySelections1", "TabSet1", 0}, {"Compression1", "TabSet2", 1},
                          {"ReportingOptions1", "TabSet2", 2},  {"RunBatchLists1", "TabSet2", 3},
                          {"AdvOptions1", "TabSet2", 4},         {"FileOptions1", "TabSet2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // From another page each time, so that both ways make a real change.
        ClickTab(c.strip, c.tab == 0 ? 1 : 0);
        ClickMenuItem(c.item);
        const Seen byMenu = Look();
        EXPECT_EQ(std::string(c.strip) == "TabSet1" ? byMenu.mainPage : byMenu.optionPage, c.tab);
        ClickTab(c.strip, c.tab == 0 ? 1 : 0);
        ClickTab(c.strip, c.tab);
        EXPECT_EQ(Look(), byMenu);
    }
    // The Ovra Options page shows with no option item checked, by either way.
    EXPECT_EQ(Find<QStackedWidget>("Notebook2")->currentIndex(), 0);
    ClickMenuItem("AdvOptions1");
    EXPECT_TRUE(Find<QStackedWidget>("Notebook2")->widget(4)->isVisible());
    const Seen ovra = Look();
    EXPECT_EQ(std::count(ovra.viewChecks.begin() + 3, ovra.viewChecks.end(), true), 0);
}

TEST_F(MainWindowTest, ThePictureOnTheFolderSelectionPageTurnsToTheSynchronizePage) {
    ClickTab("TabSet1", 0);
    auto* picture = Find<QToolButton>("Image1");
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->isVisible());
    QTest::mouseClick(picture, Qt::LeftButton);
    Settle();
    EXPECT_EQ(f->TabSet1.TabIndex(), 1);
    EXPECT_EQ(Look().mainTab, 1);
    EXPECT_EQ(Look().mainPage, 1);
    EXPECT_TRUE(Find<QAction>("Synchronization1")->isChecked());
}

TEST_F(MainWindowTest, WhatIsTypedInTheFileOptionsFieldsReachesTheListing) {
    Put(S + "/a.txt", "aaaaa");
    Put(S + "/b.doc", "bbbbb");
    Put(S + "/c.tmp", "ccccc");
    Put(S + "/big.txt", std::string(500, 'x'));
    Dispatch([&] { ShowPair(S, T); });
    ClickTab("TabSet2", 0);
    ASSERT_EQ(SourceShown().size(), 4u);
    const std::vector<std::string> excludeItems = Items(f->ExcludeString);

    struct Case {
        const char* field;     // a line edit, or the editable part of a combo
        const char* typed;     // replaces what the field held; Enter follows
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"IncludeString", "*.txt", {"a.txt", "big.txt"}},
        {"IncludeString", "*.*", {"a.txt", "b.doc", "big.txt", "c.tmp"}},
        {"ExcludeString", ".TMP; .doc", {"a.txt", "big.txt"}},
        {"ExcludeString", "", {"a.txt", "b.doc", "big.txt", "c.tmp"}},
        {"MaxFileSize", "100", {"a.txt", "b.doc", "c.tmp"}},
        {"MaxFileSize", "0", {"a.txt", "b.doc", "big.txt", "c.tmp"}},
        {"MinFileSize", "100", {"big.txt"}},
        {"MinFileSize", "0", {"a.txt", "b.doc", "big.txt", "c.tmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.typed);
        QWidget* w = Find<QWidget>(c.field);
        QLineEdit* edit = qobject_cast<QLineEdit*>(w);
        if (auto* combo = qobject_cast<QComboBox*>(w)) edit = combo->lineEdit();
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (*c.typed)
            QTest::keyClicks(edit, c.typed);
        else
            QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Return);
        Settle();
        EXPECT_EQ(SourceShown(), c.listed);
    }
    // Enter put the typed exclusions into the drop-down list; typing "." (the Delete key's
    // number as a character) never acted as Delete on the way.
    std::vector<std::string> expected = excludeItems;
    expected.push_back(".TMP; .doc");
    EXPECT_EQ(Items(f->ExcludeString), expected);
    EXPECT_EQ(f->ExcludeString.Text(), "");

    // An entry chosen from the exclusions' drop-down list takes effect at once, with no Enter.
    auto* exclude = Find<QComboBox>("ExcludeString");
    QTest::mouseClick(exclude, Qt::LeftButton, {}, QPoint(exclude->width() - 6, exclude->height() / 2));
    Settle();
    QAbstractItemView* list = exclude->view();
    ASSERT_TRUE(list->isVisible()) << "the drop-down list opened";
    EXPECT_TRUE(f->ExcludeDropDownOpened);
    ASSERT_EQ(exclude->findText(".TMP; .doc"), exclude->count() - 1);
    QTest::keyClick(list, Qt::Key_End);  // the last entry, then Enter takes it
    QTest::keyClick(list, Qt::Key_Return);
    Settle();
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(f->ExcludeString.Text(), ".TMP; .doc");
    EXPECT_EQ(SourceShown(), (std::vector<std::string>{"a.txt", "big.txt"}));
    EXPECT_FALSE(f->ExcludeDropDownOpened);
}

TEST_F(MainWindowTest, ABatchListIsBuiltEditedSavedReopenedAndRunFromTheWindow) {
    for (const char* d : {"s1", "t1", "s2", "t2", "t3"}) std::filesystem::create_directories(root + d);
    Put(root + "s1/one.txt", "1");
    Put(root + "s2/two.txt", "2");
    f->AddFilesOption.SetChecked(true);
    f->UpdateFilesOption.SetChecked(true);
    f->CreateSubFolder.SetChecked(false);  // each source's files straight into its target
    UseWindowDialogs();
    ClickTab("TabSet1", 2);
    ClickTab("TabSet2", 0);
    auto* grid = Find<QTableView>("BuildBatchGrid");
    TStringGrid& g = f->BuildBatchGrid;

    // Two rows added by clicks on Add, each from the pair the folder lists show.
    for (const auto& [s, t] : {std::pair{"s1", "t1"}, std::pair{"s2", "t2"}}) {
        Dispatch([&] { ShowPair(root + s, root + t); });
        Click("AddBatchItem");
    }
    EXPECT_EQ(NoSlash(g.Cells(bcSource, 1)), root + "s1");
    EXPECT_EQ(NoSlash(g.Cells(bcSource, 2)), root + "s2");
    ASSERT_EQ(g.Row.get(), 2);
    EXPECT_EQ(grid->currentIndex().row(), 1);

    // The right button on a cell puts the grid into cell editing with the editor up on that
    // cell; the target of row 2 is typed over.
    QModelIndex target2 = grid->model()->index(1, bcTarget);
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->visualRect(target2).center());
    Settle();
    ASSERT_TRUE(g.HasOption(TStringGrid::goEditing));
    EXPECT_EQ(g.Col.get(), bcTarget) << "the clicked cell is current";
    auto* cell = qobject_cast<QLineEdit*>(grid->indexWidget(target2));
    ASSERT_NE(cell, nullptr) << "the cell editor is up";
    cell->setFocus();
    QTest::keyClick(cell, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cell, QString::fromStdString(root + "t3"));
    Settle();
    EXPECT_EQ(g.Cells(bcTarget, 2), root + "t3");
    EXPECT_FALSE(f->UpdateBatchItem.Enabled.get()) << "the keys wrote the window's options into the row";

    // An option changed and the row left: the question comes up; Yes writes the row first.
    QTest::mouseClick(Find<QCheckBox>("UpdateFilesOption"), Qt::LeftButton, {},
                      QPoint(8, Find<QCheckBox>("UpdateFilesOption")->height() / 2));
    Settle();
    EXPECT_FALSE(g.HasOption(TStringGrid::goEditing)) << "focus left the grid";
    ASSERT_TRUE(f->UpdateBatchItem.Enabled.get());
    ClickInBox(QMessageBox::Yes);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    Settle();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Changes have not been saved for current row.\n\nDo you want to save them now?");
    EXPECT_EQ(g.Row.get(), 1);
    const std::vector<BatchRow> built = GridBatchRows(g);
    ASSERT_GE(built.size(), 2u);
    EXPECT_EQ(built[1][bcUpdateFiles], g.Cells(bcUpdateFiles, 2));
    EXPECT_NE(g.Cells(bcUpdateFiles, 1), g.Cells(bcUpdateFiles, 2)) << "row 2 keeps its own Update Files";
    EXPECT_TRUE(f->UpdateFilesOption.Checked()) << "row 1's options are in the window again";

    // Saved under a name typed into the page, then saved again over itself: asked once.
    const std::string file = Home() + "Mine.SNC";
    auto* name = Find<QLineEdit>("OpenBatchFileEdit");
    name->setFocus();
    QTest::keyClicks(name, "Mine");
    ChooseFile(file);
    Click("SaveBatchFile");
    ASSERT_TRUE(Exists(file));
    ChooseFile(file);
    ClickInBox(QMessageBox::Yes);
    Click("SaveBatchFile");
    EXPECT_EQ(shown.size(), 4u) << "the row question, then file, file and one replace question";
    EXPECT_NE(shown.back().find("already exists"), std::string::npos);

    // Reopened for editing after New: the rows come back.
    Click("NewBatchFile");
    EXPECT_TRUE(g.Cells(bcSource, 1).empty());
    ChooseFile(file);
    Click("OpenBatchFile");
    for (int r = 1; r <= 2; ++r)
        for (int c = 0; c < kBatchColumns; ++c)
            if (c != bcWarnSeconds) {
                EXPECT_EQ(g.Cells(c, r), built[r - 1][c]) << "row " << r << " col " << c;
            }

    // Opened for running on the Run Batch Lists page and run by the Synchronize button.
    ClickTab("TabSet2", 3);
    ChooseFile(file);
    Click("OpenBatchForSync");
    ASSERT_TRUE(f->RunBatchList.Checked());
    ClickTab("TabSet1", 1);
    Click("SyncButton");
    EXPECT_EQ(Tree(root + "t1"), std::vector<std::string>{"one.txt"});
    EXPECT_EQ(Tree(root + "t3"), std::vector<std::string>{"two.txt"}) << "the typed target";
    EXPECT_TRUE(Tree(root + "t2").empty());
}

TEST_F(MainWindowTest, TheBuildGridsCellEditorAndCursorKeys) {
    for (const char* d : {"s1", "t1", "s2", "t2"}) std::filesystem::create_directories(root + d);
    f->UpdateFilesOption.SetChecked(true);
    UseWindowDialogs();
    ClickTab("TabSet1", 2);
    for (const auto& [s, t] : {std::pair{"s1", "t1"}, std::pair{"s2", "t2"}}) {
        Dispatch([&] { ShowPair(root + s, root + t); });
        Click("AddBatchItem");
    }
    TStringGrid& g = f->BuildBatchGrid;
    auto* grid = Find<QTableView>("BuildBatchGrid");
    const std::string before = g.Cells(bcUpdateFiles, 2);

    // Cell editing on the direction cell: a double click turns its marker, in the cell and in
    // its editor, without marking the row changed.
    QModelIndex marker2 = grid->model()->index(1, bcDirection);
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, grid->visualRect(marker2).center());
    Settle();
    auto* markerCell = qobject_cast<QLineEdit*>(grid->indexWidget(marker2));
    ASSERT_NE(markerCell, nullptr);
    QTest::mouseDClick(markerCell, Qt::LeftButton);
    Settle();
    EXPECT_EQ(g.Cells(bcDirection, 2), "<");
    EXPECT_EQ(markerCell->text(), "<");
    EXPECT_FALSE(f->UpdateBatchItem.Enabled.get());

    // In the target cell's editor, Left and Right move the caret: the row keeps what it holds.
    QModelIndex target2 = grid->model()->index(1, bcTarget);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(target2).center());
    Settle();
    auto* cell = qobject_cast<QLineEdit*>(grid->indexWidget(target2));
    ASSERT_NE(cell, nullptr);
    Dispatch([&] { f->UpdateFilesOption.SetChecked(false); });  // the window now differs from row 2
    Settle();
    ASSERT_TRUE(f->UpdateBatchItem.Enabled.get());
    cell->setFocus();
    for (Qt::Key k : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Shift}) QTest::keyClick(cell, k);
    Settle();
    EXPECT_EQ(g.Cells(bcUpdateFiles, 2), before);
    EXPECT_TRUE(f->UpdateBatchItem.Enabled.get());

    // Up in row-select mode moves to row 1 as a click there would: the question first.
    cell->clearFocus();  // leaving the editor leaves the grid's editing mode too
    Settle();
    EXPECT_FALSE(g.HasOption(TStringGrid::goEditing));
    grid->setFocus();
    ClickInBox(QMessageBox::No);
    QTest::keyClick(grid, Qt::Key_Up);
    Settle();
    EXPECT_EQ(g.Row.get(), 1);
    EXPECT_EQ(shown, std::vector<std::string>{"Changes have not been saved for current row.\n\nDo you want to save them now?"});
    EXPECT_EQ(g.Cells(bcUpdateFiles, 2), before) << "answered No";
}

TEST_F(MainWindowTest, TheBuildGridShowsTheNumberTheTwoFoldersAndTheMarkerOnly) {
    for (const char* d : {"s1", "t1"}) std::filesystem::create_directories(root + d);
    ClickTab("TabSet1", 2);
    Dispatch([&] { ShowPair(root + "s1", root + "t1"); });
    Click("AddBatchItem");
    auto* grid = Find<QTableView>("BuildBatchGrid");
    ASSERT_TRUE(grid);
    ASSERT_EQ(f->BuildBatchGrid.Cells(bcAttrMask, 1).empty(), false) << "the row holds its options";
    std::vector<int> shown;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (!grid->isColumnHidden(c)) shown.push_back(c);
    EXPECT_EQ(shown, (std::vector<int>{bcRowNumber, bcSource, bcDirection, bcTarget}));
    // The marker is a sliver between two folder columns of one width.
    EXPECT_EQ(grid->columnWidth(bcDirection), 2);
    EXPECT_EQ(grid->columnWidth(bcSource), grid->columnWidth(bcTarget));
    // Each folder column is as wide as half the grid, less the number, the marker and 2.
    EXPECT_EQ(f->BuildBatchGrid.Width.get(), grid->width()) << "the model knows the grid's width";
    EXPECT_EQ(grid->columnWidth(bcSource),
              std::lround(grid->width() / 2.01) - grid->columnWidth(bcRowNumber) - 2 - 2);
    EXPECT_LE(grid->columnWidth(bcRowNumber) + grid->columnWidth(bcSource) * 2 + 2, grid->viewport()->width());
    EXPECT_EQ(grid->model()->headerData(bcSource, Qt::Horizontal).toString(), "Source Folder");
    EXPECT_EQ(grid->model()->headerData(bcTarget, Qt::Horizontal).toString(), "Target Folder");
    // Rows of 17 pixels, or of a line of the grid's font where that is taller.
    EXPECT_EQ(grid->rowHeight(0), std::max(17, grid->fontMetrics().height() + 2));
    // The run grid has the same four columns, and shows no more than them.
    auto* run = Find<QTableView>("BatchSyncGrid");
    for (int c = 0; c <= bcTarget; ++c) EXPECT_EQ(run->columnWidth(c), grid->columnWidth(c)) << c;
    for (int c = bcTarget + 1; c < kBatchColumns; ++c) EXPECT_TRUE(run->isColumnHidden(c)) << c;
    EXPECT_EQ(run->rowHeight(0), grid->rowHeight(0));
}

TEST_F(MainWindowTest, ARowDraggedInTheBuildGridMovesThereAndTheRowsAreNumberedAgain) {
    for (const char* d : {"s1", "t1", "s2", "t2", "s3", "t3"}) std::filesystem::create_directories(root + d);
    ClickTab("TabSet1", 2);
    for (const auto& [s, t] : {std::pair{"s1", "t1"}, std::pair{"s2", "t2"}, std::pair{"s3", "t3"}}) {
        Dispatch([&] { ShowPair(root + s, root + t); });
        Click("AddBatchItem");
    }
    TStringGrid& g = f->BuildBatchGrid;
    auto* grid = Find<QTableView>("BuildBatchGrid");
    ASSERT_TRUE(grid);
    auto source = [&](int row) { return NoSlash(g.Cells(bcSource, row)); };
    ASSERT_EQ(source(1), NoSlash(root + "s1"));
    ASSERT_EQ(source(3), NoSlash(root + "s3"));
    const std::string options = g.Cells(bcAttrMask, 1);
    Dispatch([&] { g.SelectCell(bcSource, 1); });
    Settle();
    UseWindowDialogs();  // a drag asks nothing

    // Row 1 taken by its number and dropped on row 3, as a person drags it.
    QWidget* port = grid->viewport();
    const QPoint from = grid->visualRect(grid->model()->index(0, bcRowNumber)).center();
    const QPoint to = grid->visualRect(grid->model()->index(2, bcSource)).center();
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(port, from + (to - from) * step / 4);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    Settle();
    EXPECT_EQ(source(1), NoSlash(root + "s2"));
    EXPECT_EQ(source(2), NoSlash(root + "s3"));
    EXPECT_EQ(source(3), NoSlash(root + "s1"));
    EXPECT_EQ(g.Cells(bcAttrMask, 3), options) << "the row moves whole";
    EXPECT_EQ(g.Row.get(), 3) << "the dragged row is still the current one";
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(g.Cells(bcRowNumber, r), std::to_string(r));
    EXPECT_EQ(grid->model()->data(grid->model()->index(2, bcSource)).toString().toStdString(),
              g.Cells(bcSource, 3));
    EXPECT_TRUE(f->UpdateBatchItem.Enabled.get()) << "the row is marked changed";
    EXPECT_TRUE(shown.empty());

    // Saved, and opened for running: each grid shows its numbered rows only, and the run grid
    // no option column beside its folders.
    const std::string file = Home() + "Moved.SNC";
    ChooseFile(file);
    Click("SaveBatchFile");
    ASSERT_TRUE(Exists(file));
    ClickTab("TabSet2", 3);
    ChooseFile(file);
    Click("OpenBatchForSync");
    auto* run = Find<QTableView>("BatchSyncGrid");
    ASSERT_TRUE(run);
    for (QTableView* view : {grid, run}) {
        SCOPED_TRACE(view->objectName().toStdString());
        QAbstractItemModel* m = view->model();
        EXPECT_EQ(m->rowCount(), 6);
        for (int r = 0; r < m->rowCount(); ++r)
            EXPECT_EQ(m->data(m->index(r, bcRowNumber)).toString().toStdString(), std::to_string(r + 1));
    }
    EXPECT_EQ(NoSlash(f->BatchSyncGrid.Cells(bcSource, 3)), NoSlash(root + "s1"));
    EXPECT_FALSE(f->BatchSyncGrid.Cells(bcAttrMask, 3).empty());
    int right = 0;  // the right edge of what the run grid shows
    for (int c = 0; c < kBatchColumns; ++c)
        if (!run->isColumnHidden(c)) right = std::max(right, run->columnViewportPosition(c) + run->columnWidth(c));
    EXPECT_EQ(right, run->columnViewportPosition(bcTarget) + run->columnWidth(bcTarget))
        << "an option column shows beside the target";
}

TEST_F(MainWindowTest, TheKeyboardReachesMenusSharedShortcutsAndTheRecentListsBox) {
    // Ctrl+E belongs to two items; "&Expand Options" comes first and takes it.
    const bool displayErrors = f->DisplayMessages->Checked.get();
    QTest::keyClick(main, Qt::Key_E, Qt::ControlModifier);
    Settle();
    EXPECT_FALSE(f->ExpandOptions1->Checked.get());
    EXPECT_FALSE(Find<QStackedWidget>("Notebook2")->isVisible());
    EXPECT_EQ(f->DisplayMessages->Checked.get(), displayErrors);
    QTest::keyClick(main, Qt::Key_E, Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(Find<QStackedWidget>("Notebook2")->isVisible());

    // Alt+V opens the View menu at its first item; O, which two items underline, moves to the
    // next of them each time; Enter runs the one reached.
    QTest::keyClick(main, Qt::Key_V, Qt::AltModifier);
    Settle();
    auto* view = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(view, nullptr) << "a menu opened";
    EXPECT_EQ(view->objectName(), "View1");
    EXPECT_EQ(view->activeAction(), Find<QAction>("DirectorySelections1"));
    QTest::keyClick(view, Qt::Key_O);
    EXPECT_EQ(view->activeAction(), Find<QAction>("AdvOptions1"));
    QTest::keyClick(view, Qt::Key_O);
    EXPECT_EQ(view->activeAction(), Find<QAction>("DirectorySelections1"));
    QTest::keyClick(view, Qt::Key_O);
    QTest::keyClick(view, Qt::Key_Return);
    Settle();
    EXPECT_EQ(f->Notebook2.Pages[f->Notebook2.PageIndex()], "Ovra Options");
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Delete in the recent batch lists box forgets the list shown.
    ClickTab("TabSet2", 3);
    f->BatchFileLoadList.Items.Clear();
    for (const char* e : {"/lists/a.SNC", "/lists/b.SNC"}) f->BatchFileLoadList.Items.Add(e);
    f->BatchFileLoadList.SetItemIndex(1);
    Settle();
    auto* recent = Find<QComboBox>("BatchFileLoadList");
    recent->setFocus();
    QTest::keyClick(recent, Qt::Key_Delete);
    Settle();
    EXPECT_EQ(Items(f->BatchFileLoadList), std::vector<std::string>{"/lists/a.SNC"});
    EXPECT_EQ(recent->count(), 1);

    // Ctrl+S in the report window is its hidden "Focus on FH": the main window comes back.
    QWidget* report = qtb::WindowOf(ReportForm1);
    ReportForm1->Show();
    f->Hide();
    Settle();
    ASSERT_FALSE(main->isVisible());
    report->activateWindow();
    QApplication::setActiveWindow(report);
    QTest::keyClick(report, Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_TRUE(f->Visible.get());
    EXPECT_TRUE(main->isVisible());
}

TEST_F(MainWindowTest, EnterAndEscapeInADialogPressItsDefaultAndCancelButtons) {
    TPassWordCheckForm* dlg = app->PassWordCheck();
    QWidget* window = qtb::WindowOf(dlg);
    ASSERT_NE(window, nullptr);
    const std::pair<Qt::Key, int> cases[] = {{Qt::Key_Return, mrOk}, {Qt::Key_Enter, mrOk}, {Qt::Key_Escape, mrCancel}};
    for (const auto& [key, result] : cases) {
        SCOPED_TRACE(key);
        dialogs.ExpectModal("PassWordCheckForm", [&](TForm&) {
            Settle();
            ASSERT_TRUE(window->isVisible());
            // The key goes where the focus is and climbs to the window, as a person's does.
            QWidget* at = QApplication::focusWidget();
            if (!at || at->window() != window) at = window;
            QTest::keyClick(at, key);
        });
        EXPECT_EQ(dlg->ShowModal(), result);
        Settle();
        EXPECT_FALSE(window->isVisible());
    }
}

// The about box opened from the Help menu is only a picture with texts: a Synchronize pressed
// while it is open copies what it should and says so, and the box's OK closes it.
TEST_F(MainWindowTest, ASynchronizeWhileTheHelpMenusAboutBoxIsOpenCopiesAndSaysDone) {
    Put(S + "/one.txt", "one");
    f->CreateSubFolder.SetChecked(false);
    ShowPair(S, T);
    ClickMenuItem("AboutFernhold1");
    QWidget* about = qtb::WindowOf(AboutBox);
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(about->isVisible());
    ClickTab("TabSet1", 1);
    Click("SyncButton");
    EXPECT_EQ(Read(T + "/one.txt"), "one");
    EXPECT_EQ(Find<QLabel>("StatusPanel")->text().toStdString(), "Done!");
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), "1");
    QTest::mouseClick(Find<QPushButton>("CloseAboutDB", about), Qt::LeftButton);
    Settle();
    EXPECT_FALSE(about->isVisible());
}

// Polling has no place in the window: its box and seconds are hidden on the automation page,
// and only a settings file (loaded and saved through the File menu) switches it on.
TEST_F(MainWindowTest, PollingIsHiddenOnTheAutomationPageAndSetThroughTheSettings) {
    ClickTab("TabSet2", 4);
    for (const char* name : {"MonitorSourceDriveCheck", "RunSyncSched"})
        EXPECT_TRUE(Find<QCheckBox>(name)->isVisible()) << name;
    auto hidden = [&] {
        EXPECT_FALSE(Find<QCheckBox>("PoleEvery")->isVisible());
        EXPECT_FALSE(Find<QLineEdit>("PoleSecs")->isVisible());
        EXPECT_FALSE(Find<QLabel>("Label22")->isVisible()) << "the polling row's unit";
    };
    hidden();

    const std::string in = Home() + "POLL.CFG", out = Home() + "SAVED.CFG";
    ASSERT_TRUE(TempDir::WriteFile(in, "[Misc Options]\r\nCompile Date=July 23, 1997\r\n"
                                       "[Ovra Options]\r\nPole Source=1\r\nPole Source Every=5\r\n"));
    UseWindowDialogs();
    ChooseFile(in);
    ClickMenuItem("LoadSettings1");
    EXPECT_TRUE(f->PoleEvery.Checked());
    EXPECT_EQ(f->PoleSecs.Text(), "5");
    EXPECT_TRUE(f->CheckDiskSpaceTimer.Enabled());
    EXPECT_EQ(f->CheckDiskSpaceTimer.Interval(), 5000);
    hidden();
    ChooseFile(out);
    ClickMenuItem("SaveSettings1");
    const std::string saved = Read(out);
    EXPECT_NE(saved.find("Pole Source=1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Pole Source Every=5"), std::string::npos) << saved;
}

}  // namespace
