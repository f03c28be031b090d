// The windowed answerer's file dialogs: the model's filter becomes Qt's name filters, the dialog
// opens in the model's starting folder, shows the files its filter takes (without regard to
// case, as the filters are written) and hands the chosen file back. Runs on Qt's offscreen
// platform.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/qt/qt_dialogs.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

using namespace vcl;

namespace {

TEST(NameFiltersTest, TheModelsFiltersBecomeQtsNameFilters) {
    struct Case {
        const char* filter;
        QStringList want;
    };
    const Case cases[] = {
        // The text already names its patterns: it stays as it is.
        {"Configuration files (*.CFG)|*.CFG|Text files (*.TXT)|*.TXT",
         {"Configuration files (*.CFG)", "Text files (*.TXT)"}},
        // The same pattern in two cases is one pattern: the dialog matches without regard to case.
        {"Fernhold Batch Files (*.SNC)|*.SNC;*.snc", {"Fernhold Batch Files (*.SNC)"}},
        // No parentheses in the text: the patterns are added, as Qt reads them.
        {"EXE and BAT files|*.EXE;*.BAT", {"EXE and BAT files (*.EXE *.BAT)"}},
        // "*.*" is every file, also one without a dot.
        {"All files (*.*)|*.*", {"All files (*)"}},
        {"All files (*)|*", {"All files (*)"}},
        // Parentheses that name other patterns than the entry has are replaced.
        {"Reports (*.TXT)|*.FHR", {"Reports (*.FHR)"}},
        // A text without a pattern part, an empty text, an empty filter.
        {"Lonely text", {}},
        {"|*.LOG", {"*.LOG (*.LOG)"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(qtb::NameFilters(c.filter), c.want) << c.filter;
}

class FileDialogTest : public AppTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "qt_dialogs_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    // The names the dialog lists as choosable in its folder, once it has read the folder.
    static std::set<std::string> Choosable(QFileDialog* d, const std::set<std::string>& expected) {
        auto* model = d->findChild<QFileSystemModel*>();
        std::set<std::string> names;
        if (!model) return names;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QModelIndex root = model->index(d->directory().absolutePath());
            names.clear();
            for (int i = 0; i < model->rowCount(root); ++i) {
                QModelIndex ix = model->index(i, 0, root);
                if (model->flags(ix) & Qt::ItemIsEnabled) names.insert(model->fileName(ix).toStdString());
            }
            if (names == expected) break;
        }
        return names;
    }
    // Runs `act` on the file dialog once it is up; a dialog `act` leaves open is cancelled, so
    // that a failing check never leaves the test waiting for a person.
    static void WhenUp(std::function<void(QFileDialog*)> act) {
        Loop().Post([act] {
            QFileDialog* d = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* fd = qobject_cast<QFileDialog*>(w); fd && fd->isVisible()) d = fd;
            ASSERT_NE(d, nullptr) << "no file dialog came up";
            act(d);
            if (d->isVisible()) d->reject();
        });
    }
    qtb::QtAnswerer answerer;
    TempDir tmp;
};

TEST_F(FileDialogTest, TheDialogOpensInTheStartingFolderWithTheFilterAndHandsTheChoiceBack) {
    const std::string folder = tmp.path();
    for (const char* n : {"notes.txt", "LIST.TXT", "other.dat"}) ASSERT_TRUE(TempDir::WriteFile(folder + n, "x"));
    DialogRequest req;
    req.kind = DialogRequest::OpenFile;
    req.caption = "Load Settings";
    req.filter = "Text files (*.TXT)|*.TXT|All files (*.*)|*.*";
    req.folder = folder;
    bool looked = false;
    WhenUp([&](QFileDialog* d) {
        // The dialog is up now: look at it as a person would, then choose.
        looked = true;
        EXPECT_EQ(d->windowTitle(), "Load Settings");
        EXPECT_EQ(d->nameFilters(), (QStringList{"Text files (*.TXT)", "All files (*)"}));
        EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(QString::fromStdString(folder)).canonicalPath());
        const std::set<std::string> text = {"LIST.TXT", "notes.txt"};
        EXPECT_EQ(Choosable(d, text), text);
        d->selectNameFilter("All files (*)");
        const std::set<std::string> all = {"LIST.TXT", "notes.txt", "other.dat"};
        EXPECT_EQ(Choosable(d, all), all);
        // The name typed, as a person types it.
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->clear();
        QTest::keyClicks(name, "notes.txt");
        static_cast<QDialog*>(d)->accept();  // as its Open button does
    });
    DialogAnswer a = answerer.Answer(req);
    EXPECT_TRUE(looked);
    EXPECT_EQ(a.result, mrOk);
    EXPECT_EQ(QDir(QString::fromStdString(a.value)).canonicalPath(),
              QDir(QString::fromStdString(folder + "notes.txt")).canonicalPath());
}

TEST_F(FileDialogTest, ASaveDialogLeavesTheReplaceQuestionToTheModelAndCancelGivesNothing) {
    const std::string folder = tmp.path();
    DialogRequest req;
    req.kind = DialogRequest::SaveFile;
    req.filter = "Fernhold Batch Files (*.SNC)|*.SNC";
    req.folder = folder;
    req.value = "list.SNC";
    WhenUp([&](QFileDialog* d) {
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        // The model asks, on the name it will write, only when its options say so.
        EXPECT_TRUE(d->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(d->nameFilters(), QStringList{"Fernhold Batch Files (*.SNC)"});
        d->reject();
    });
    DialogAnswer a = answerer.Answer(req);
    EXPECT_EQ(a.result, mrCancel);
}

TEST_F(FileDialogTest, AFolderPickerThatMayNameANewFolderStillTakesAnExistingOneAndCancelGivesNothing) {
    const std::string folder = tmp.path();
    std::filesystem::create_directories(folder + "Existing");
    DialogRequest req;
    req.kind = DialogRequest::PickFolder;
    req.caption = "Create Folder";
    req.value = folder;
    req.newFolder = true;
    WhenUp([&](QFileDialog* d) {
        EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->clear();
        QTest::keyClicks(name, "Existing");
        static_cast<QDialog*>(d)->accept();  // as its Choose button does
    });
    DialogAnswer a = answerer.Answer(req);
    EXPECT_EQ(a.result, mrOk);
    EXPECT_EQ(QDir(QString::fromStdString(a.value)).canonicalPath(),
              QDir(QString::fromStdString(folder + "Existing")).canonicalPath());

    WhenUp([&](QFileDialog* d) {
        auto* name = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, "Not yet");
        d->reject();
    });
    a = answerer.Answer(req);
    EXPECT_EQ(a.result, mrCancel);
    EXPECT_FALSE(std::filesystem::exists(folder + "Not yet")) << "the picker itself makes nothing";
}

}  // namespace
