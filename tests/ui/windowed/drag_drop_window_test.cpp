// Drag and drop on the real main window, on Qt's offscreen platform: a drag of selected files
// from the source pane to the target pane, and a file manager's URI list dropped on the panes
// and trees. The drag starts from a real press and move on the source pane; the offscreen
// platform cannot carry a drag to another widget, so what it carries is then delivered to the
// target as the drag enter, move and drop events the toolkit would send there.
#include <QApplication>
#include <QDropEvent>
#include <QAbstractItemView>
#include <QMimeData>
#include <QUrl>
#include <QtTest/QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/binder.h"
#include "ui/windowed/window_fixture.h"
#include "ui/windowed/windowed_program.h"

namespace fs = std::filesystem;
using namespace vcl;

namespace {

class DragDropWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        f->DirectorySelections1Click(f);  // the Folder Selection page
        for (TLabel* l : {&f->TotFilesAdded, &f->TotFilesUpdated, &f->TotalFilesCheckedValue}) l->Caption = "0";
        Settle();
    }
    QAbstractItemView* View(const char* name) {
        auto* v = main->findChild<QAbstractItemView*>(name);
        EXPECT_NE(v, nullptr) << name;
        return v;
    }
    // The drag events the toolkit sends to the widget under the mouse, ending with a drop.
    // True when the widget took the drop; the drop itself then runs from the loop.
    static bool DragOnto(QWidget* target, const QMimeData* data, Qt::DropActions actions = Qt::CopyAction) {
        const QPoint p = target->rect().center();
        QDragEnterEvent enter(p, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(p + QPoint(1, 1), actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(p + QPoint(1, 1)), actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        const bool taken = enter.isAccepted() && move.isAccepted() && drop.isAccepted();
        if (taken) {
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction);  // never a move: the originals stay
        }
        return taken;
    }
    void RunPosted() {
        Application->ProcessMessages();
        Settle();
    }
    static std::unique_ptr<QMimeData> Uris(const std::vector<QUrl>& urls) {
        auto m = std::make_unique<QMimeData>();
        m->setUrls(QList<QUrl>(urls.begin(), urls.end()));
        return m;
    }
    static QUrl Local(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }
};

TEST_F(DragDropWindowTest, SelectedFilesDraggedFromTheSourcePaneToTheTargetPaneAreSynchronized) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) Put(S + "/" + n, n);
    ShowPair(S, T);
    const int a = f->SourceFileList.Items.IndexOfExact("a.txt"), c = f->SourceFileList.Items.IndexOfExact("c.txt");
    f->SourceFileList.SetSelected(a, true);
    f->SourceFileList.SetSelected(c, true);
    Settle();
    QAbstractItemView* source = View("SourceFileList");
    QAbstractItemView* target = View("TargetFileList");
    ASSERT_TRUE(source && target);
    ASSERT_TRUE(source->isVisible());
    int started = 0;
    f->SourceFileList.OnStartDrag = [&](TObject*) { ++started; };

    // A press on a selected line keeps the selection (it may be the start of a drag) and makes
    // the list's drag manual; moving far enough starts the drag.
    const QPoint at = source->visualRect(source->model()->index(a, 0)).center();
    QTest::mousePress(source->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(f->SourceFileList.DragMode, dmManual);
    EXPECT_EQ(f->SourceFileList.SelCount(), 2);
    // The view takes one move to see a drag coming and the next, far enough, to start it.
    QTest::mouseMove(source->viewport(), at + QPoint(0, 1));
    QTest::mouseMove(source->viewport(), at + QPoint(0, 4 * QApplication::startDragDistance()));
    Settle();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(f->SourceFileList.SelCount(), 2);
    QTest::mouseRelease(source->viewport(), Qt::LeftButton, {}, at);
    Settle();
    // The release that ended the drag reached the list: it is draggable again.
    EXPECT_EQ(f->SourceFileList.DragMode, dmAutomatic);

    // What the source pane's drag carries, hovering and dropped on the panes.
    QTest::mousePress(source->viewport(), Qt::LeftButton, {}, at);
    std::unique_ptr<QMimeData> data(source->model()->mimeData(source->selectionModel()->selectedIndexes()));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(DragOnto(source->viewport(), data.get()));  // taken, and nothing is done there
    RunPosted();
    EXPECT_TRUE(Tree(T).empty());

    dialogs.Expect("Are you sure you want to Synchronize the 2 selected Source files To " + T + "?", mrYes);
    EXPECT_TRUE(DragOnto(target->viewport(), data.get()));
    EXPECT_TRUE(Tree(T).empty());  // the drop waits until the drag is over
    RunPosted();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt", "c.txt"})) << Log();
    EXPECT_EQ(target->model()->rowCount(), 2);  // the target pane shows the new files
    EXPECT_EQ(app->BusyCount, 0);
    EXPECT_TRUE(f->SyncButton.Enabled.get());

    // Data that names no control of this program is refused.
    QMimeData forged;
    forged.setData("application/x-fernhold32-control", "0:1234");
    EXPECT_FALSE(DragOnto(target->viewport(), &forged));
    data.reset();
    QTest::mouseRelease(source->viewport(), Qt::LeftButton, {}, at);
}

TEST_F(DragDropWindowTest, TheSourceTreeDragsThePickedFolderOntoTheTargetPane) {
    Put(S + "/a.txt", "alpha");
    Put(S + "/sub/b.txt", "bravo");
    ShowPair(S, T);
    f->CreateSubFolder.SetChecked(false);  // the run then writes into the target folder itself
    Settle();
    QAbstractItemView* tree = View("DirectoryListBox1");
    QAbstractItemView* target = View("TargetFileList");
    ASSERT_TRUE(tree && target);
    int started = 0;
    f->DirectoryListBox1.OnStartDrag = [&](TObject*) { ++started; };
    const int sub = f->DirectoryListBox1.ItemIndex + 1;  // the sub-folder's entry below the folder shown
    ASSERT_EQ(f->DirectoryListBox1.ItemPath(sub), S + "/sub");
    const QPoint at = tree->visualRect(tree->model()->index(sub, 0)).center();

    // Pressed and moved: the entry is picked (the folder shown stays) and dragged.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseMove(tree->viewport(), at + QPoint(0, 1));
    QTest::mouseMove(tree->viewport(), at + QPoint(0, 4 * QApplication::startDragDistance()));
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    Settle();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(f->DirectoryListBox1.ItemIndex, sub);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), S);

    // What that drag carries, dropped on the target pane: the picked folder is synchronized.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
    std::unique_ptr<QMimeData> data(tree->model()->mimeData({tree->model()->index(sub, 0)}));
    ASSERT_NE(data, nullptr);
    dialogs.Expect("Are you sure you want to Synchronize folder " + S + "/sub To " + T + "?", mrYes);
    EXPECT_TRUE(DragOnto(target->viewport(), data.get()));
    RunPosted();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"b.txt"})) << Log();
    EXPECT_EQ(f->DirectoryListBox1.Directory(), S + "/sub");
    data.reset();
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
}

TEST_F(DragDropWindowTest, TheFolderDropQuestionNamesTheSubFolderTheFilesReallyGoTo) {
    Put(S + "/sub/b.txt", "bravo");
    ShowPair(S, T);
    f->CreateSubFolder.SetChecked(true);  // the run writes into the target's sub-folder "sub"
    Settle();
    QAbstractItemView* target = View("TargetFileList");
    ASSERT_TRUE(target);
    dialogs.Expect("Are you sure you want to Synchronize folder " + S + "/sub To " + T + "/sub?", mrYes);
    auto folder = Uris({Local(S + "/sub")});
    EXPECT_TRUE(DragOnto(target->viewport(), folder.get()));
    RunPosted();
    EXPECT_EQ(Read(T + "/sub/b.txt"), "bravo") << Log();
    EXPECT_FALSE(Exists(T + "/b.txt"));
}

TEST_F(DragDropWindowTest, AFileManagersUriListSetsATreeOrRunsTheDropOnTheTargetPane) {
    Put(S + "/a.txt", "alpha");
    Put(S + "/b.txt", "bravo");
    fs::create_directories(root + "other");
    ShowPair(S, T);
    Settle();
    QAbstractItemView* targetTree = View("DirectoryListBox2");
    QAbstractItemView* sourceTree = View("DirectoryListBox1");
    QAbstractItemView* target = View("TargetFileList");
    ASSERT_TRUE(targetTree && sourceTree && target);

    // A folder on the target tree sets the target side.
    auto folder = Uris({Local(root + "other")});
    EXPECT_TRUE(DragOnto(targetTree->viewport(), folder.get()));
    RunPosted();
    EXPECT_EQ(f->DirectoryListBox2.Directory(), root + "other");

    // Refused without action: a remote address, an address with a fragment, a file on a tree,
    // a drop offered as a move only, a path that does not exist.
    auto remote = Uris({QUrl("https://example.com/a.txt")});
    auto onHost = Uris({QUrl("file://server/share/a.txt")});
    auto file = Uris({Local(S + "/a.txt")});
    auto missing = Uris({Local(root + "missing")});
    QUrl withFragment = Local(S + "/a.txt");
    withFragment.setFragment("x");
    auto fragment = Uris({withFragment});
    EXPECT_FALSE(DragOnto(target->viewport(), fragment.get()));
    EXPECT_FALSE(DragOnto(target->viewport(), remote.get()));
    EXPECT_FALSE(DragOnto(target->viewport(), onHost.get()));
    EXPECT_FALSE(DragOnto(sourceTree->viewport(), file.get()));
    EXPECT_FALSE(DragOnto(sourceTree->viewport(), folder.get(), Qt::MoveAction));
    EXPECT_FALSE(DragOnto(sourceTree->viewport(), missing.get()));
    RunPosted();
    EXPECT_EQ(f->DirectoryListBox1.Directory(), S);

    // Files of the source folder on the target pane: the drop of those files.
    f->DirectoryListBox2.SetDirectory(T);
    Settle();
    dialogs.Expect("Are you sure you want to Synchronize Source file: b.txt To " + T + "?", mrYes);
    auto b = Uris({Local(S + "/b.txt")});
    EXPECT_TRUE(DragOnto(target->viewport(), b.get()));
    RunPosted();
    EXPECT_EQ(Tree(T), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(Read(T + "/b.txt"), "bravo");
}

}  // namespace
