// What a person sees of the windows, on Qt's offscreen platform: the first start shows the home
// folder, the program's windows keep their size (no resize handle beneath them), the Options
// button's arrow says which way the option area goes, the splash sits centred on the main
// window, a message box is as wide as its title, the Synchronize page opens no blank band and
// lines its gauges up, every underlined letter of a page is its own, and byte counts carry
// their unit.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engine/path_helpers.h"
#include "platform/qt/binder.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/window_picture.h"
#include "reports/report_window.h"
#include "ui/folder_trees.h"
#include "ui/windowed/window_fixture.h"

using namespace vcl;

namespace {

class LayoutWindow : public WindowFixture {
protected:
    void TearDown() override {
        qtb::SetDialogShownHook(nullptr);
        WindowFixture::TearDown();
    }
    template <typename W>
    W* Find(QWidget* in, const char* name) {
        W* w = in->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static bool Fixed(const QWidget* w) { return w->minimumSize() == w->maximumSize(); }
    qtb::QtAnswerer windowAnswerer;
};

TEST_F(LayoutWindow, AStartThatAsksForNoFolderShowsTheHomeFolderOnBothSides) {
    const std::string home = root + "home";
    std::filesystem::create_directories(home + "/Music");
    TempDir::WriteFile(home + "/todo.txt", "t");
    const char* was = std::getenv("HOME");
    const std::string saved = was ? was : "";
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(f->DirectoryListBox1.Directory().empty());
    panes::ShowHomeFolderOnEmptySides(*f);
    if (was) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
    qtb::SettleWindows();
    for (const char* side : {"1", "2"}) {
        SCOPED_TRACE(side);
        const bool source = side[0] == '1';
        auto* tree = Find<QAbstractItemView>(main, source ? "DirectoryListBox1" : "DirectoryListBox2");
        auto* drive = Find<QComboBox>(main, source ? "SourceDriveBox" : "TargetDriveBox");
        auto* files = Find<QAbstractItemView>(main, source ? "SourceFileList" : "TargetFileList");
        ASSERT_TRUE(tree && drive && files);
        EXPECT_EQ(tree->currentIndex().data().toString().toStdString(), "home");
        EXPECT_EQ(drive->currentText().toStdString(), DriveRootOf(home));
        ASSERT_EQ(files->model()->rowCount(), 1);
        EXPECT_EQ(files->model()->index(0, 0).data().toString().toStdString(), "todo.txt");
    }
    // A side that shows a folder keeps it.
    f->DirectoryListBox2.SetDirectory(T);
    panes::ShowHomeFolderOnEmptySides(*f);
    EXPECT_EQ(f->DirectoryListBox2.Directory(), T);
}

TEST_F(LayoutWindow, TheMainAndReportWindowsKeepTheirSizeAndTheOptionsArrowPointsWhereTheAreaGoes) {
    qtb::SettleWindows();
    EXPECT_TRUE(Fixed(main)) << "a sizeable main window gets a resize handle from the window manager";
    auto* options = Find<QToolButton>(main, "ShowOptionsButton");
    ASSERT_TRUE(options);
    const QSize icon = options->iconSize();
    auto shows = [&](QStyle::StandardPixmap which) {
        const QIcon::State state = options->isChecked() ? QIcon::On : QIcon::Off;
        return options->icon().pixmap(icon, QIcon::Normal, state).toImage() ==
               options->style()->standardIcon(which).pixmap(icon).toImage();
    };
    const bool open = f->ExpandOptions1->Checked.get();
    EXPECT_TRUE(shows(open ? QStyle::SP_TitleBarShadeButton : QStyle::SP_TitleBarUnshadeButton));
    const int before = main->height();
    QTest::mouseClick(options, Qt::LeftButton);
    qtb::SettleWindows();
    EXPECT_NE(f->ExpandOptions1->Checked.get(), open);
    EXPECT_NE(main->height(), before);
    EXPECT_TRUE(Fixed(main));
    EXPECT_TRUE(shows(open ? QStyle::SP_TitleBarUnshadeButton : QStyle::SP_TitleBarShadeButton))
        << "open: the arrow points up, where the area closes to";

    QWidget* report = qtb::WindowOf(ReportForm1);
    ASSERT_NE(report, nullptr);
    ReportForm1->Show();
    qtb::SettleWindows();
    EXPECT_TRUE(Fixed(report));
    ReportForm1->Hide();
}

TEST_F(LayoutWindow, TheSplashSitsCentredOnTheMainWindow) {
    f->Left = 60;
    f->Top = 80;
    qtb::SettleWindows();
    QWidget* splash = qtb::WindowOf(AboutBox);
    ASSERT_NE(splash, nullptr);
    AboutBox->Show();  // as at start: its showing places it
    qtb::SettleWindows();
    ASSERT_TRUE(splash->isVisible());
    EXPECT_NEAR(splash->frameGeometry().center().x(), main->frameGeometry().center().x(), 2)
        << "the splash's left edge at the main window's middle";
    EXPECT_EQ(splash->frameGeometry().top(), main->frameGeometry().top());
    AboutBox->Hide();
}

TEST_F(LayoutWindow, AMessageBoxIsAsWideAsItsTitle) {
    Application->SetAnswerer(&windowAnswerer);
    int width = 0, title = 0;
    qtb::SetDialogShownHook([&](QDialog* d) {
        QTimer::singleShot(20, d, [&, d] {
            QFont bold = d->font();
            bold.setBold(true);
            title = QFontMetrics(bold).horizontalAdvance(d->windowTitle());
            width = d->width();
            d->reject();
        });
    });
    MessageDlg("Go on?", mtConfirmation, mbYes | mbNo);
    ASSERT_GT(title, 0);
    EXPECT_GE(width, title + 100) << "the frame's title would be cut short";
}

// The drop question names two folders: each stays whole on its line, however the text wraps,
// and the box still holds the question's text as it was asked.
TEST_F(LayoutWindow, AQuestionKeepsEachPathWholeOnItsLine) {
    Application->SetAnswerer(&windowAnswerer);
    const std::string from = "/tmp/tmp.j1gDRMhscQ/Documents/Letters/2026/Clients/Harbour Office/Drafts/Final";
    const std::string to = "/tmp/tmp.j1gDRMhscQ/Backup/Documents/Letters/2026/Clients/Harbour Office/Drafts";
    const std::string question = "Are you sure you want to SYNCHRONIZE folder " + from + " To " + to + "/Final?";
    std::string asked;
    std::vector<std::string> broken;
    bool laidOut = false;
    qtb::SetDialogShownHook([&](QDialog* d) {
        QTimer::singleShot(20, d, [&, d] {
            auto* box = qobject_cast<QMessageBox*>(d);
            if (box) asked = box->text().toStdString();
            // The label that shows the text, laid out as it draws it.
            for (QLabel* l : d->findChildren<QLabel*>()) {
                if (!l->isVisible() || l->text().indexOf("SYNCHRONIZE") < 0) continue;
                QTextDocument doc;
                if (l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()))
                    doc.setHtml(l->text());
                else
                    doc.setPlainText(l->text());
                doc.setDefaultFont(l->font());
                doc.setDocumentMargin(0);
                doc.setTextWidth(l->contentsRect().width());
                doc.size();  // laid out
                laidOut = true;
                // What it shows, without the marks that only steer where lines break.
                QString plain = doc.toPlainText();
                plain.replace(QChar(0x00A0), QChar(' '));
                plain.replace(QChar(0x2060), QChar('\x01'));
                for (const std::string& path : {from, to + "/Final?"}) {
                    QString marked = QString::fromStdString(path);
                    marked.replace("/", "/\x01");
                    if (marked.endsWith('\x01')) marked.chop(1);
                    int start = plain.indexOf(marked);
                    const int length = start >= 0 ? static_cast<int>(marked.size()) : static_cast<int>(path.size());
                    if (start < 0) start = plain.indexOf(QString::fromStdString(path));
                    if (start < 0) {
                        broken.push_back("missing: " + path);
                        continue;
                    }
                    const int end = start + length - 1;
                    const QTextBlock block = doc.findBlock(start);
                    QTextLayout* layout = block.layout();
                    const int a = layout->lineForTextPosition(start - block.position()).lineNumber();
                    const int b = layout->lineForTextPosition(end - block.position()).lineNumber();
                    if (doc.findBlock(end) != block || a != b) broken.push_back(path);
                }
            }
            d->reject();
        });
    });
    MessageDlg(question, mtConfirmation, mbYes | mbNo);
    EXPECT_EQ(asked, question);
    EXPECT_TRUE(laidOut);
    EXPECT_TRUE(broken.empty()) << broken.front();
}

TEST_F(LayoutWindow, TheSynchronizePageOpensNoBlankBandAndLinesItsGaugesUp) {
    f->TabSet1.SetTabIndex(1);
    qtb::SettleWindows();
    auto* page = Find<QStackedWidget>(main, "Notebook1")->currentWidget();
    ASSERT_NE(page, nullptr);
    // The page's parts from top to bottom: its group boxes, then the row of buttons.
    std::vector<QRect> parts;
    for (QGroupBox* g : page->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        parts.push_back(g->geometry());
    auto* sync = Find<QPushButton>(page, "SyncButton");
    ASSERT_TRUE(sync);
    parts.push_back(QRect(sync->mapTo(page, QPoint(0, 0)), sync->size()));
    std::sort(parts.begin(), parts.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    ASSERT_EQ(parts.size(), 4u);
    // The groups take the page's spare room: between two parts there is the layout's spacing
    // only, and the buttons sit at the page's foot.
    for (size_t i = 1; i < parts.size(); ++i)
        EXPECT_LE(parts[i].top() - parts[i - 1].bottom(), 16) << "a blank band above part " << i;
    EXPECT_LE(page->height() - parts.back().bottom(), 16) << "a blank band under the buttons";
    // Nor does one open inside a group, under its last line.
    for (QGroupBox* g : page->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        int last = 0;
        for (QWidget* w : g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible()) last = std::max(last, w->geometry().bottom());
        EXPECT_LE(g->height() - last, 24) << "a blank band in " << g->title().toStdString();
    }
    // The fields keep the height of a line of text, however tall their rows grow.
    auto* added = Find<QLabel>(page, "TotFilesAdded");
    ASSERT_TRUE(added);
    EXPECT_LE(added->height(), added->sizeHint().height());

    std::vector<QRect> gauges;
    for (const char* g : {"FileGauge", "DirGauge", "FolderGauge"}) {
        auto* bar = Find<QProgressBar>(page, g);
        ASSERT_TRUE(bar);
        gauges.push_back(QRect(bar->mapTo(page, QPoint(0, 0)), bar->size()));
    }
    for (const QRect& g : gauges) {
        EXPECT_EQ(g.left(), gauges[0].left());
        EXPECT_EQ(g.width(), gauges[0].width());
    }
}

TEST_F(LayoutWindow, EveryUnderlinedLetterOfTheReportingPageIsItsOwn) {
    f->ShowOptionsButtonClick(&f->ShowOptionsButton);
    f->TabSet2.SetTabIndex(2);
    qtb::SettleWindows();
    std::map<QChar, std::vector<std::string>> keys;
    for (QAbstractButton* b : main->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        const QKeySequence k = QKeySequence::mnemonic(b->text());
        if (k.isEmpty()) continue;
        keys[k.toString().back().toUpper()].push_back(b->objectName().toStdString());
    }
    for (const auto& [key, buttons] : keys) EXPECT_EQ(buttons.size(), 1u) << "Alt+" << key.toLatin1();
}

TEST_F(LayoutWindow, TheOptionPagesShowTheirCaptionsAsWritten) {
    f->ShowOptionsButtonClick(&f->ShowOptionsButton);
    qtb::SettleWindows();
    // What stands beside a field: a text on the same line, just to its left or right.
    auto besides = [&](const char* field, const QString& text, bool right) {
        auto* w = Find<QWidget>(main, field);
        if (!w) return false;
        const QRect at(w->mapTo(main, QPoint(0, 0)), w->size());
        for (QLabel* l : main->findChildren<QLabel*>()) {
            if (l->text() != text) continue;
            const QRect r(l->mapTo(main, QPoint(0, 0)), l->size());
            const bool sameLine = r.center().y() >= at.top() && r.center().y() <= at.bottom();
            if (sameLine && (right ? r.left() >= at.right() && r.left() - at.right() < 40
                                   : r.right() <= at.left() && at.left() - r.right() < 40))
                return true;
        }
        return false;
    };
    f->TabSet2.SetTabIndex(2);
    qtb::SettleWindows();
    EXPECT_TRUE(besides("MaxLogFileSize", "bytes", true));
    auto* errors = Find<QAbstractButton>(main, "ReportFileErrorsCheck");
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->text(), "File I/O Errors");
    // The countdown reads its design text until a timer writes it.
    f->TabSet2.SetTabIndex(4);
    qtb::SettleWindows();
    auto* countdown = Find<QLabel>(main, "SyncEverCountDown");
    ASSERT_TRUE(countdown);
    EXPECT_EQ(countdown->text(), "Timer Status");
    // The From date's pattern is the field's.
    EXPECT_EQ(f->UseDateFrom.EditMask, "99/99/00");

    f->TabSet1.SetTabIndex(1);
    qtb::SettleWindows();
    EXPECT_TRUE(besides("PreFolderCount", "Folders remaining to be synchronized", false));
}

// Alt and a letter reach one thing on every pair of pages a person sees at once: no two buttons
// or boxes that can be pressed share it (two that do only take the focus in turn), and one that
// shares it with a menu of the bar is pressed, as the program's windows always had it.
TEST_F(LayoutWindow, EveryUnderlinedLetterOfEveryPairOfPagesIsItsOwn) {
    f->ShowOptionsButtonClick(&f->ShowOptionsButton);
    auto* bar = main->findChild<QMenuBar*>("MainMenu1");
    ASSERT_NE(bar, nullptr);
    for (int mainPage = 0; mainPage < 3; ++mainPage)
        for (int optionPage = 0; optionPage < 5; ++optionPage) {
            f->TabSet1.SetTabIndex(mainPage);
            f->TabSet2.SetTabIndex(optionPage);
            qtb::SettleWindows();
            std::map<QChar, std::vector<std::string>> keys;
            auto note = [&](const QString& text, const std::string& who) {
                const QKeySequence k = QKeySequence::mnemonic(text);
                if (!k.isEmpty()) keys[k.toString().back().toUpper()].push_back(who);
            };
            for (QAbstractButton* b : main->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->isEnabled()) note(b->text(), b->objectName().toStdString());
            for (const auto& [key, who] : keys) {
                std::string all;
                for (const std::string& w : who) all += w + " ";
                EXPECT_EQ(who.size(), 1u) << "pages " << mainPage << "/" << optionPage << ": Alt+"
                                          << key.toLatin1() << ": " << all;
            }
        }

    // The Reporting page's "Use Report &Form" under the File menu's F: Alt+F ticks the box.
    f->TabSet1.SetTabIndex(0);
    f->TabSet2.SetTabIndex(2);
    qtb::SettleWindows();
    auto* box = Find<QAbstractButton>(main, "UseReportForm");
    auto* file = main->findChild<QMenu*>("File1");
    ASSERT_TRUE(box && file);
    ASSERT_EQ(QKeySequence::mnemonic(bar->actions().front()->text()), QKeySequence::mnemonic(box->text()));
    const bool was = f->UseReportForm.Checked();
    main->activateWindow();
    QApplication::setActiveWindow(main);
    qtb::SettleWindows();
    QTest::keyClick(main, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] {  // the box shows itself pressed for a moment first
        qtb::SettleWindows();
        return f->UseReportForm.Checked() != was;
    }, 10000));
    EXPECT_FALSE(file->isVisible()) << "the File menu stays closed";
}

TEST_F(LayoutWindow, ByteCountsShowTheirUnit) {
    f->DirectoryListBox2.SetDirectory(T);  // an empty folder
    TReportForm1& r = *ReportForm1;
    app->OperationRunning = true;  // the window takes such lines during a run only
    AddReportItem("a.txt", S + "/", "12288", "01/02/2026 10:00:00", "Add", rlAdded);
    app->OperationRunning = false;
    ASSERT_EQ(r.SizeLabel(rlAdded)->Caption.get(), "12288");  // what report files carry
    f->AddByteValue.Caption = "2048";
    r.Show();
    f->ShowOptionsButtonClick(&f->ShowOptionsButton);
    qtb::SettleWindows();
    QWidget* report = qtb::WindowOf(ReportForm1);
    auto* size = Find<QLabel>(report, r.SizeLabel(rlAdded)->Name.c_str());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->text().toStdString(), FormatByteCount(12288));
    auto* empty = Find<QLabel>(main, "TargetDirSize");
    auto* add = Find<QLabel>(main, "AddByteValue");
    ASSERT_TRUE(empty && add);
    EXPECT_EQ(empty->text().toStdString(), "0 bytes");
    EXPECT_EQ(add->text().toStdString(), FormatByteCount(2048));
    // The page's footer names its figures as the window does.
    std::vector<std::string> texts;
    for (QLabel* l : report->findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Item Count:"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File Size Total:"), texts.end());
    r.Hide();
}

}  // namespace
