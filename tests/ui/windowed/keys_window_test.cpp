// The keyboard on the real widgets, on Qt's offscreen platform: the Enter that closes a message
// box stays with the box, a question keeps the keys while another window of the program comes
// up, and the folder trees find an entry by typing and keep their indents as the cursor moves.
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qt/binder.h"
#include "platform/qt/item_models.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/window_picture.h"
#include "reports/report_commands.h"
#include "ui/windowed/window_fixture.h"

using namespace vcl;

namespace {

class KeysWindow : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        f->TabSet1.SetTabIndex(0);
        main->activateWindow();
        qtb::SettleWindows();
    }
    void TearDown() override {
        qtb::SetDialogShownHook(nullptr);
        SetFileViewer(nullptr);
        WindowFixture::TearDown();
    }
    QAbstractItemView* View(const char* name) { return main->findChild<QAbstractItemView*>(name); }
    static QPoint RowPoint(QAbstractItemView* v, int row) { return v->visualRect(v->model()->index(row, 0)).center(); }
    // Where a key typed now goes: the widget with the focus, or the active window.
    static QWidget* KeysGoTo() {
        if (QWidget* w = QApplication::focusWidget()) return w;
        return QApplication::activeWindow();
    }
    qtb::QtAnswerer windowAnswerer;
};

TEST_F(KeysWindow, TheEnterThatClosesTheNoViewerBoxNeverReachesTheListBelowIt) {
    TempDir::WriteFile(S + "/plain.txt", "p");
    f->DirectoryListBox1.SetDirectory(S);
    qtb::SettleWindows();
    SetFileViewer([](const std::string&) {
        hostshell::ViewerResult r;
        r.status = hostshell::ViewerStatus::Unavailable;
        return r;
    });
    QAbstractItemView* files = View("SourceFileList");
    ASSERT_NE(files, nullptr);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, RowPoint(files, 0));
    files->setFocus();
    qtb::SettleWindows();

    // A person presses Enter while the box is up: the box takes the press and closes, and the
    // release comes up in the list, which has the focus again.
    Application->SetAnswerer(&windowAnswerer);
    std::vector<std::string> boxes;
    qtb::SetDialogShownHook([&](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_NE(box, nullptr);
        boxes.push_back(box->text().toStdString());
        QTimer::singleShot(20, box, [box, files, n = boxes.size()] {
            if (n > 3) {  // the loop this test is about: ended by the mouse
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
                return;
            }
            QTest::keyPress(KeysGoTo()->window() == box ? KeysGoTo() : box, Qt::Key_Return);
            QTest::keyRelease(files, Qt::Key_Return);
        });
    });
    QTest::keyClick(files, Qt::Key_Return);
    qtb::SettleWindows();
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("There is no viewer on this computer to open"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes.size(), 1u) << "the box came up again";

    // Enter pressed and released in the list still opens the file: the key is the list's own.
    boxes.clear();
    qtb::SetDialogShownHook([&](QDialog* d) {
        boxes.push_back("box");
        QTimer::singleShot(20, d, [d] { d->accept(); });
    });
    files->setFocus();
    QTest::keyClick(files, Qt::Key_Return);
    qtb::SettleWindows();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(KeysWindow, AQuestionKeepsTheKeysWhileAnotherWindowOfTheProgramComesUpAndEnterAnswersIt) {
    Application->SetAnswerer(&windowAnswerer);
    QWidget* report = qtb::WindowOf(ReportForm1);
    ASSERT_NE(report, nullptr);
    bool answeredInBox = false;
    qtb::SetDialogShownHook([&](QDialog* d) {
        // The program shows its report window while the question waits (the window's showing is
        // drawn at a later pass, in the question's loop). The keys are tried once it is up and
        // what its coming up set off has settled, however long that takes on a loaded machine.
        QTimer::singleShot(20, d, [] { ReportForm1->Show(); });
        auto* poll = new QTimer(d);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        QObject::connect(poll, &QTimer::timeout, d, [&, d, poll, deadline] {
            if (!report->isVisible() && std::chrono::steady_clock::now() < deadline) return;
            poll->stop();
            qtb::SettleWindows();
            EXPECT_TRUE(report->isVisible());
            EXPECT_EQ(QApplication::activeWindow(), d);
            QWidget* keys = KeysGoTo();
            ASSERT_NE(keys, nullptr);
            answeredInBox = keys->window() == d;
            QTest::keyClick(keys, Qt::Key_Return);
            if (d->isVisible()) d->reject();  // the key went elsewhere: never leave the test waiting
        });
        poll->start(10);
    });
    EXPECT_EQ(MessageDlg("Go on?", mtConfirmation, mbYes | mbNo), mrYes);  // Yes is the default
    EXPECT_TRUE(answeredInBox);

    // Our own dialog windows take the keys too when they come up behind nothing.
    TPassWordCheckForm* dlg = app->PassWordCheck();
    QWidget* window = qtb::WindowOf(dlg);
    ASSERT_NE(window, nullptr);
    Application->SetAnswerer(&dialogs);
    dialogs.ExpectModal("PassWordCheckForm", [&](TForm&) {
        qtb::SettleWindows();
        EXPECT_EQ(QApplication::activeWindow(), window);
        QTest::keyClick(KeysGoTo(), Qt::Key_Escape);
    });
    EXPECT_EQ(dlg->ShowModal(), mrCancel);
    ReportForm1->Hide();
}

TEST_F(KeysWindow, TheFolderTreeFindsAnEntryByTypingAndKeepsItsIndentsAsTheCursorMoves) {
    for (const char* n : {"Alpha", "Beta", "Gamma"}) std::filesystem::create_directories(S + "/" + n);
    f->DirectoryListBox1.SetDirectory(S);
    qtb::SettleWindows();
    QAbstractItemView* tree = View("DirectoryListBox1");
    ASSERT_NE(tree, nullptr);
    QAbstractItemModel* m = tree->model();
    auto shown = [&] {
        std::vector<std::pair<std::string, int>> rows;
        for (int i = 0; i < m->rowCount(); ++i)
            rows.emplace_back(m->data(m->index(i, 0)).toString().toStdString(),
                              m->data(m->index(i, 0), qtb::kIndentRole).toInt());
        return rows;
    };
    const auto before = shown();
    const int gamma = f->DirectoryListBox1.Items.IndexOfExact("Gamma");
    ASSERT_GE(gamma, 1);
    // The entries show their names; their depth is drawn as an indent.
    EXPECT_EQ(before[gamma].first, "Gamma");
    EXPECT_EQ(before[gamma].second, before[gamma - 1].second) << "sub-folders share one level";
    EXPECT_EQ(before[0].second, 0);

    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Down);
    qtb::SettleWindows();
    EXPECT_EQ(shown(), before) << "moving the cursor changes no indent";

    QTest::keyClicks(tree, "Ga");
    qtb::SettleWindows();
    EXPECT_EQ(tree->currentIndex().row(), gamma);
    EXPECT_EQ(f->DirectoryListBox1.ItemIndex, gamma);
    EXPECT_EQ(f->DirectoryListBox1.Directory(), S) << "typing picks, it opens nothing";
    QTest::keyClick(tree, Qt::Key_Return);
    qtb::SettleWindows();
    EXPECT_EQ(f->DirectoryListBox1.Directory(), S + "/Gamma");
}

}  // namespace
