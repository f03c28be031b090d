// The panes of the Folder Selection page on real widgets: a right click opens the pane menus
// with the captions of the item under the mouse, a menu command acts on that pane, the mouse
// over a pane sets the side, and Delete in a list asks about that list's file. Runs on Qt's
// offscreen platform.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <string>

#include "platform/qt/binder.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/window_picture.h"
#include "ui/windowed/window_fixture.h"
#include "ui/windowed/windowed_program.h"

using namespace vcl;

namespace {

// Each test starts with the source folder S holding two files and the target folder T holding one,
// on the first tab, with the pane menus switched on and set to pop up on a right click. TearDown
// clears the dialog hook before the base fixture goes, because the hook captures `this` and must
// not run after the fixture is gone.
class PanesWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // When the base setup failed fatally, the steps below would use a window and folders that
        // are not there.
        if (HasFatalFailure()) return;
        // Each file holds its own name as its content. The case test later reads a file back to
        // check it was left alone.
        for (const char* n : {"alpha.txt", "beta.txt"}) TempDir::WriteFile(S + "/" + n, n);
        TempDir::WriteFile(T + "/gamma.txt", "g");
        f->TabSet1.SetTabIndex(0);
        f->DirectoryListBox1.SetDirectory(S);
        f->DirectoryListBox2.SetDirectory(T);
        // The tests expect a right click alone to open a pane menu, so the menus are enabled and
        // set to pop up on their own.
        f->EnablePopUpMenus1->Checked = true;
        f->FilePopUpMenu1.AutoPopup = true;
        f->DirPopUpMenu1.AutoPopup = true;
        qtb::SettleWindows();
    }
    void TearDown() override {
        // The hook lambdas capture `this` or locals of a test body, so they are dropped before
        // anything else is torn down.
        qtb::SetDialogShownHook(nullptr);
        qtb::CloseMenus();
        WindowFixture::TearDown();
    }
    // Questions go to the real message boxes; each is answered by a click on `button` a little
    // later, once our loop has run inside the box as it does while a person reads it.
    void AnswerInRealBoxes(QMessageBox::StandardButton button) {
        Application->SetAnswerer(&windowAnswerer);
        // Every message box shown from now on is recorded in `asked`, so a test can count the
        // questions and read their text.
        qtb::SetDialogShownHook([this, button](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            ASSERT_NE(box, nullptr);
            asked.push_back(box->text().toStdString());
            // The timer takes the box as its context object, so it is dropped if the box is
            // destroyed before the 30 ms pass.
            QTimer::singleShot(30, box, [box, button] { QTest::mouseClick(box->button(button), Qt::LeftButton); });
        });
    }
    qtb::QtAnswerer windowAnswerer;
    std::vector<std::string> asked;
    // The widget is looked up by object name anywhere under the main window. The result is null
    // when there is no such widget, and callers assert on that.
    QAbstractItemView* View(const char* name) { return main->findChild<QAbstractItemView*>(name); }
    // The center of the row's cell is in viewport coordinates, which are the coordinates the mouse
    // events sent to viewport() take.
    QPoint RowPoint(QAbstractItemView* v, int row) {
        return v->visualRect(v->model()->index(row, 0)).center();
    }
    // Pop-up menus are top-level widgets, so the first visible QMenu among them is the menu that
    // is open.
    static QMenu* OpenMenu() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) return m;
        return nullptr;
    }
    // Actions are found by object name rather than caption, because the captions change with the
    // item under the mouse.
    static QAction* ActionNamed(QMenu* m, const char* name) {
        for (QAction* a : m->actions())
            if (a->objectName() == name) return a;
        return nullptr;
    }
};

TEST_F(PanesWindow, ARightClickOnAFileOpensTheFileMenuForItAndItsCommandActsOnThatPane) {
    QAbstractItemView* files = View("SourceFileList");
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->model()->rowCount(), 2);
    // The mouse first moves over the row, so the pane side is set by hovering before the clicks.
    QTest::mouseMove(files->viewport(), RowPoint(files, 1));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, RowPoint(files, 1));
    QTest::mouseClick(files->viewport(), Qt::RightButton, {}, RowPoint(files, 1));
    qtb::SettleWindows();
    // A Tag of 1 marks the source pane; the hover test below sees 2 after the mouse moves over the
    // target pane.
    EXPECT_EQ(f->FilePopUpMenu1.Tag, 1);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    QAction* open = ActionNamed(menu, "OpenFile1");
    ASSERT_NE(open, nullptr);
    const std::string name = f->SourceFileList.Items[1];  // listing order, as the view shows it
    EXPECT_EQ(open->text().toStdString(), "View: " + name);
    EXPECT_TRUE(open->isEnabled());
    QAction* details = ActionNamed(menu, "ShowFileDetails1");
    ASSERT_NE(details, nullptr);
    // The details box is expected to carry the file's name line and is answered with OK.
    dialogs.Expect("Name: \t" + name, mrOk);
    details->trigger();
    qtb::SettleWindows();
    // Done() confirms that every dialog queued with Expect was actually shown.
    EXPECT_TRUE(dialogs.Done());
}

TEST_F(PanesWindow, DeleteFileChosenInThePaneMenuAndAnsweredInItsBoxThenACtrlClickInThePane) {
    QAbstractItemView* files = View("SourceFileList");
    ASSERT_NE(files, nullptr);
    // The binding count is taken before any menu opens, so the later checks show that the menus
    // released every binding they made.
    const int before = qtb::BindingCount();
    const std::string name = f->SourceFileList.Items[1];
    // The mouse comes over the pane (the cursor may have been left where the line is).
    QTest::mouseMove(files->viewport(), RowPoint(files, 0));
    QTest::mouseMove(files->viewport(), RowPoint(files, 1));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, RowPoint(files, 1));
    QTest::mouseClick(files->viewport(), Qt::RightButton, {}, RowPoint(files, 1));
    qtb::SettleWindows();
    // A QPointer turns null when the menu is destroyed, which the check after the delete relies
    // on.
    QPointer<QMenu> menu = OpenMenu();
    ASSERT_TRUE(menu);
    QAction* del = ActionNamed(menu, "DeleteFile1");
    ASSERT_NE(del, nullptr);
    AnswerInRealBoxes(QMessageBox::Yes);
    // The command is chosen by a real click inside the menu, as a person would choose it, not by
    // calling trigger().
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(del).center());
    qtb::SettleWindows();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(hostfs::FileExists(S + "/" + name));
    // The view drops the deleted file's row, leaving the single file that remains.
    ASSERT_EQ(files->model()->rowCount(), 1);
    // The closed menu went while the question was up, and its bindings went with it.
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(qtb::BindingCount(), before);

    // A Ctrl+click in the pane chooses the line that is left; the menus' items refresh with it.
    QTest::mouseMove(files->viewport(), RowPoint(files, 0));
    // A Ctrl-click could toggle the row off; the test expects the row to end up selected, both in
    // the program's list and in the view's selection model.
    QTest::mouseClick(files->viewport(), Qt::LeftButton, Qt::ControlModifier, RowPoint(files, 0));
    qtb::SettleWindows();
    EXPECT_TRUE(f->SourceFileList.Selected(0));
    EXPECT_TRUE(files->selectionModel()->isSelected(files->model()->index(0, 0)));

    // A menu closed without a command leaves nothing behind either.
    QTest::mouseClick(files->viewport(), Qt::RightButton, {}, RowPoint(files, 0));
    qtb::SettleWindows();
    ASSERT_NE(OpenMenu(), nullptr);
    // This closes the menu without running any command.
    qtb::CloseMenus();
    qtb::SettleWindows();
    EXPECT_EQ(qtb::BindingCount(), before);
}

TEST_F(PanesWindow, DeleteOnALineAsksAboutThatFileByItsExactNameBesideOneThatDiffersInCase) {
    // The two names differ only in case, so a lookup that ignores case could pick the wrong one.
    for (const char* n : {"note.txt", "NOTE.TXT"}) TempDir::WriteFile(S + "/" + n, n);
    // The folder is rescanned and the listing rebuilt, so both new files appear as rows.
    f->DirectoryListBox1.Update();
    f->BuildFileListing(&f->DirectoryListBox1);
    qtb::SettleWindows();
    QAbstractItemView* files = View("SourceFileList");
    ASSERT_NE(files, nullptr);
    // IndexOfExact finds the lower-case line, not the upper-case one beside it.
    const int row = f->SourceFileList.Items.IndexOfExact("note.txt");
    ASSERT_GE(row, 0);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, RowPoint(files, row));
    AnswerInRealBoxes(QMessageBox::Yes);
    // The key goes to the view itself, the widget that holds keyboard focus, rather than to its
    // viewport.
    QTest::keyClick(files, Qt::Key_Delete);
    qtb::SettleWindows();
    ASSERT_EQ(asked.size(), 1u);
    // The newline after the name shows that the question names exactly "note.txt", with nothing
    // following it.
    EXPECT_NE(asked[0].find("File: note.txt\n"), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].find("NOTE.TXT"), std::string::npos) << asked[0];
    EXPECT_FALSE(hostfs::FileExists(S + "/note.txt"));
    // The other file is still on disk with its original content.
    EXPECT_EQ(TempDir::ReadFile(S + "/NOTE.TXT"), "NOTE.TXT");
    EXPECT_EQ(f->SourceFileList.Items.IndexOfExact("NOTE.TXT") >= 0, true);
}

TEST_F(PanesWindow, AnAmpersandInANameIsShownAsItselfInThePaneMenusNotAsAKey) {
    TempDir::WriteFile(S + "/R&D notes.txt", "x");
    std::filesystem::create_directories(S + "/Tom & Jerry");
    f->DirectoryListBox1.Update();
    f->BuildFileListing(&f->DirectoryListBox1);
    qtb::SettleWindows();
    QAbstractItemView* files = View("SourceFileList");
    const int row = f->SourceFileList.Items.IndexOfExact("R&D notes.txt");
    ASSERT_GE(row, 0);
    QTest::mouseMove(files->viewport(), RowPoint(files, row) + QPoint(1, 0));
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, RowPoint(files, row));
    QTest::mouseClick(files->viewport(), Qt::RightButton, {}, RowPoint(files, row));
    qtb::SettleWindows();
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    for (const char* item : {"OpenFile1", "DeleteFile1"}) {
        QAction* a = ActionNamed(menu, item);
        ASSERT_NE(a, nullptr);
        // "&&" is how a menu shows one "&": no letter of the name is underlined as a key.
        EXPECT_NE(a->text().indexOf("R&&D notes.txt"), -1) << a->text().toStdString();
        // An empty mnemonic means the caption gives no Alt key to any letter of the name.
        EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
    }
    qtb::CloseMenus();

    // The same check is made for a folder name in the source tree's menu.
    QAbstractItemView* tree = View("DirectoryListBox1");
    const int entry = f->DirectoryListBox1.Items.IndexOfExact("Tom & Jerry");
    ASSERT_GE(entry, 0);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, RowPoint(tree, entry));
    qtb::SettleWindows();
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    QAction* del = ActionNamed(menu, "DeleteFolder1");
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->text().toStdString(), "Delete: Tom && Jerry");
}

TEST_F(PanesWindow, TheMouseOverAPaneSetsTheSideAndDeleteInAListAsksAboutThatListsFile) {
    QAbstractItemView* target = View("TargetFileList");
    QAbstractItemView* source = View("SourceFileList");
    ASSERT_TRUE(target && source);
    // Hovering alone, with no click, moves the side to the target pane.
    QTest::mouseMove(target->viewport(), RowPoint(target, 0));
    qtb::SettleWindows();
    EXPECT_EQ(f->FilePopUpMenu1.Tag, 2);
    QTest::mouseClick(source->viewport(), Qt::LeftButton, {}, RowPoint(source, 0));
    // The mouse ends over the target pane while the key goes to the source list, so the list that
    // has the key decides which file is asked about.
    QTest::mouseMove(target->viewport(), RowPoint(target, 0));  // the mouse ends over the other pane
    const std::string name = f->SourceFileList.Items[0];
    dialogs.Expect("File: " + name + "\n", mrYes);
    QTest::keyClick(source, Qt::Key_Delete);
    qtb::SettleWindows();
    EXPECT_FALSE(hostfs::FileExists(S + "/" + name));
    // The target pane's file is untouched, even though the mouse was over that pane.
    EXPECT_TRUE(hostfs::FileExists(T + "/gamma.txt"));
    EXPECT_EQ(source->model()->rowCount(), 1);

    // Over the panels the cursor shows the busy state, over the buttons the arrow.
    app->BusyCount = 1;
    auto* status = main->findChild<QWidget*>("StatusPanel");
    ASSERT_NE(status, nullptr);
    QTest::mouseMove(status, QPoint(5, 5));
    qtb::SettleWindows();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The button's own MouseMove handler is called directly, with no shift keys, at point (5, 5).
    f->CloseButton.MouseMove(0, 5, 5);
    qtb::SettleWindows();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    app->BusyCount = 0;
    // Resetting the screen cursor to the default removes the override cursor entirely, as the next
    // check expects.
    Screen->Cursor = crDefault;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PanesWindow, ARightClickOnATreeEntryNamesItAndTheDriveBoxOpensItsOwnMenu) {
    std::filesystem::create_directories(S + "/Sub Folder");
    f->DirectoryListBox1.Update();
    qtb::SettleWindows();
    QAbstractItemView* tree = View("DirectoryListBox1");
    ASSERT_NE(tree, nullptr);
    const int row = f->DirectoryListBox1.Items.IndexOfExact("Sub Folder");
    ASSERT_GE(row, 0);
    // The right click alone also makes the entry the tree's current item, as the ItemIndex check
    // shows.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, RowPoint(tree, row));
    qtb::SettleWindows();
    EXPECT_EQ(f->DirectoryListBox1.ItemIndex, row);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    QAction* del = ActionNamed(menu, "DeleteFolder1");
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->text().toStdString(), "Delete: Sub Folder");
    qtb::CloseMenus();

    auto* drives = main->findChild<QComboBox*>("TargetDriveBox");
    ASSERT_NE(drives, nullptr);
    // The context-menu signal is emitted directly, at a point inside the box.
    emit drives->customContextMenuRequested(QPoint(5, 5));
    qtb::SettleWindows();
    // PopupComponent records which drive box asked for the menu.
    EXPECT_EQ(f->DrivePopupMenu1.PopupComponent, &f->TargetDriveBox);
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(ActionNamed(menu, "RefreshDriveList1"), nullptr);
    // The box is filled with the mounted volumes, so it holds at least one.
    EXPECT_GT(drives->count(), 0);  // the mounted volumes
}

TEST_F(PanesWindow, CreateFolderTakesATypedNewFolderAsksAndMakesEveryMissingLevel) {
    QAbstractItemView* tree = View("DirectoryListBox2");
    ASSERT_NE(tree, nullptr);
    Application->SetAnswerer(&windowAnswerer);
    std::vector<std::string> seen;
    // The hook answers the folder picker and the question box; any other dialog fails the test and
    // is rejected.
    qtb::SetDialogShownHook([&](QDialog* d) {
        if (auto* picker = qobject_cast<QFileDialog*>(d)) {
            seen.push_back("picker: " + picker->windowTitle().toStdString());
            // Typed into the name field and chosen with the dialog's button, as a person does.
            QTimer::singleShot(30, picker, [picker] {
                // These are the object names of the widgets inside Qt's own file dialog. They are
                // checked for null before use.
                auto* name = picker->findChild<QLineEdit*>("fileNameEdit");
                auto* buttons = picker->findChild<QDialogButtonBox*>("buttonBox");
                if (!name || !buttons) {
                    ADD_FAILURE() << "no name field or buttons";
                    picker->reject();
                    return;
                }
                name->setFocus();
                QTest::keyClicks(name, "Reports 2027/January");
                // The first button of the dialog's button box is taken as the choose button.
                QPushButton* choose = qobject_cast<QPushButton*>(buttons->buttons().value(0));
                ASSERT_NE(choose, nullptr);
                EXPECT_TRUE(choose->isEnabled()) << "a new name can be chosen";
                QTest::mouseClick(choose, Qt::LeftButton);
                // A picker that refused the name is closed, so that the test ends either way.
                QTimer::singleShot(2000, picker, [picker] { picker->reject(); });
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(d)) {
            seen.push_back(box->text().toStdString());
            QTimer::singleShot(30, box, [box] { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); });
        } else {
            ADD_FAILURE() << "unexpected dialog " << d->windowTitle().toStdString();
            d->reject();
        }
    });
    // The target tree's menu, opened by a right click on its folder, and Create Folder chosen.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, RowPoint(tree, f->DirectoryListBox2.ItemIndex));
    qtb::SettleWindows();
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    QAction* create = ActionNamed(menu, "CreateDirectory1");
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(create).center());
    qtb::SettleWindows();
    // The typed name has two levels, so creating it needs both the outer and the inner folder to
    // be made under T.
    const std::string made = T + "/Reports 2027/January";
    // Exactly two dialogs come up, in this order: first the picker, then the question about the
    // missing folder.
    EXPECT_EQ(seen, (std::vector<std::string>{"picker: Create Folder",
                                              "The folder " + made + " does not exist. Do you want to create it?"}));
    EXPECT_TRUE(std::filesystem::is_directory(made));
    // After the folders are created, the target tree moves to the new inner folder.
    EXPECT_EQ(f->DirectoryListBox2.Directory(), made);
}

}  // namespace
