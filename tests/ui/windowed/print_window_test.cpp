// Print Current List in the report window on real widgets: the command opens the toolkit's
// print dialog, which prints to a PDF file where no printer is set up; Cancel prints nothing.
// Runs on Qt's offscreen platform.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/qt/binder.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_printer.h"
#include "reports/report_window.h"
#include "ui/windowed/window_fixture.h"
#include "ui/windowed/windowed_program.h"

using namespace vcl;

namespace {

class PrintWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        app->OperationRunning = true;
        for (int i = 0; i < 10; ++i)
            AddReportItem("file" + std::to_string(i) + ".txt", "/data/", "150", "01/02/2003 04:05:06", "Add", rlAdded);
        app->OperationRunning = false;
        ReportForm1->Show();
        ReportForm1->TabbedNotebook1.SetPageIndex(rlAdded);
        Settle();
        report = qtb::WindowOf(ReportForm1);
        ASSERT_NE(report, nullptr);
        Application->SetAnswerer(&windowAnswerer);
    }
    void TearDown() override {
        qtb::SetDialogShownHook(nullptr);
        ReportForm1->Hide();
        WindowFixture::TearDown();
    }
    // Print Current List clicked in the report window's File menu.
    void ClickPrint() {
        auto* item = report->findChild<QAction*>("Print1");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "&Print Current List");
        auto* bar = report->findChild<QMenuBar*>("MainMenu1");
        auto* menu = report->findChild<QMenu*>("File1");
        ASSERT_TRUE(bar && menu);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        Settle();
        ASSERT_TRUE(menu->isVisible());
        const QRect at = menu->actionGeometry(item);
        ASSERT_FALSE(at.isEmpty()) << "the command is in the File menu";
        QTest::mouseClick(menu, Qt::LeftButton, {}, at.center());
        Settle();  // the command runs once the menu is done with the click
    }
    // The print dialog answered by `act`; the warning about no printer acknowledged on the way.
    void WhenThePrintDialogComesUp(std::function<void(QPrintDialog*)> act) {
        qtb::SetDialogShownHook([this, act](QDialog* d) {
            if (auto* box = qobject_cast<QMessageBox*>(d)) {
                shown.push_back(box->text().toStdString());
                QTimer::singleShot(20, box, [box] { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
                return;
            }
            auto* print = qobject_cast<QPrintDialog*>(d);
            if (!print) {
                ADD_FAILURE() << "not a print dialog: " << d->windowTitle().toStdString();
                d->reject();
                return;
            }
            shown.push_back("print dialog");
            QTimer::singleShot(20, print, [print, act] {
                act(print);
                // A dialog the step left open is closed, so that the test ends either way.
                QTimer::singleShot(2000, print, [print] { print->reject(); });
            });
        });
    }
    static QPushButton* PrintButton(QPrintDialog* d) {
        auto* buttons = d->findChild<QDialogButtonBox*>();
        return buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
    }
    QWidget* report = nullptr;
    qtb::QtAnswerer windowAnswerer;
    std::vector<std::string> shown;
};

TEST_F(PrintWindowTest, PrintCurrentListOpensThePrintDialogAndPrintsToAPdfFileWithoutAPrinter) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) GTEST_SKIP() << "this machine has a printer set up";
    const std::string pdf = root + "printed list.pdf";
    WhenThePrintDialogComesUp([&](QPrintDialog* d) {
        EXPECT_TRUE(d->testOption(QAbstractPrintDialog::PrintToFile));
        EXPECT_EQ(d->printer()->outputFormat(), QPrinter::PdfFormat) << "printing to a file is chosen";
        auto* name = d->findChild<QLineEdit*>("filename");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text().toStdString(), qtb::DefaultPdfFile());
        name->selectAll();
        QTest::keyClicks(name, QString::fromStdString(pdf));
        QPushButton* print = PrintButton(d);
        ASSERT_NE(print, nullptr);
        QTest::mouseClick(print, Qt::LeftButton);
    });
    ClickPrint();
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "No printer is set up on this computer. The list can be printed to a PDF file.",
                         "print dialog"}));
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no PDF file was written";
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
    // The printed text, header included, is on the clipboard too, and the list is as before.
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied.rfind("List Name: Added", 0), 0u) << copied;
    EXPECT_NE(copied.find(ReportForm1->MemoAdded.Items[9]), std::string::npos);
    EXPECT_EQ(ReportForm1->MemoAdded.Items.Count(), 10);
    EXPECT_EQ(ReportForm1->MemoAdded.SelCount(), 0);
    EXPECT_TRUE(Application->ErrorsShown.empty());
}

TEST_F(PrintWindowTest, CancelInThePrintDialogPrintsNothing) {
    const std::string pdf = root + "not printed.pdf";
    qtb::PrintTarget().setOutputFileName(QString::fromStdString(pdf));
    QGuiApplication::clipboard()->setText("untouched");
    WhenThePrintDialogComesUp([](QPrintDialog* d) {
        auto* buttons = d->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    ClickPrint();
    EXPECT_EQ(shown.back(), "print dialog");
    EXPECT_FALSE(std::filesystem::exists(pdf));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "untouched");
    EXPECT_EQ(ReportForm1->MemoAdded.Items.Count(), 10);
}

// A report line wider than the page goes on in the next line: its folder moves there whole,
// never broken after one of its "/" (nor at a blank inside it).
class PrintoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "printout_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

TEST_F(PrintoutTest, ALineWiderThanThePageKeepsItsFolderWhole) {
    const std::string folder = "/tmp/tmp.j1gDRMhscQ/Backup/Documents/Letters/2026/Harbour Office/Drafts/";
    // An Added line as the report window lists it: name, size, date and folder.
    const std::string line = std::string("letter1.txt") + std::string(17, ' ') + "\t" + "    3000" + "\t" +
                             " 12/17/2026 12:07:40" + "\t" + folder;
    QTextDocument doc;
    qtb::FillPrintout(doc, {"List Name: Added", line, line});
    // A page about as wide as ninety of the list's characters, as on paper.
    doc.setTextWidth(QFontMetricsF(doc.defaultFont()).horizontalAdvance(QString(90, 'x')));
    doc.size();  // laid out
    int checked = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        QString text = b.text();
        text.remove(QChar(0x2060));
        text.replace(QChar(0x00A0), QChar(' '));
        if (text != QString::fromStdString(line)) continue;
        ++checked;
        // Where the folder begins and ends in the block as laid out (the layout's own marks
        // included).
        const QString shown = b.text();
        const int start = static_cast<int>(shown.lastIndexOf('\t')) + 1;
        const int end = static_cast<int>(shown.size()) - 1;
        QTextLayout* layout = b.layout();
        ASSERT_GT(layout->lineCount(), 1) << "the line is wider than the page";
        EXPECT_EQ(layout->lineForTextPosition(start).lineNumber(), layout->lineForTextPosition(end).lineNumber())
            << "the folder is broken across lines";
    }
    EXPECT_EQ(checked, 2);
}

}  // namespace
