// The report window: six tabbed lists (added, updated, excluded, unmatched, messages,
// deletions), each with its count and size; the menu bar and the Close button. Built in code
// because the six pages are one pattern.
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/forms.h"
#include "ui/screens/screens.h"

namespace screens {

QWidget* BuildReportWindow(TReportForm1& f) {
    auto* window = new QWidget;
    window->setObjectName("ReportForm1");
    auto* outer = new QVBoxLayout(window);
    outer->setMenuBar(new QMenuBar(window));
    outer->menuBar()->setObjectName("MainMenu1");
    auto* tabs = new QTabWidget;
    tabs->setObjectName("TabbedNotebook1");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int i = 0; i < 6; ++i) {
        auto* page = new QWidget;
        auto* pl = new QVBoxLayout(page);
        auto* list = new QListView;
        list->setObjectName(QString::fromStdString(f.List(i)->Name));
        list->setFont(mono);
        list->setMinimumHeight(260);
        pl->addWidget(list, 1);
        auto* facts = new QHBoxLayout;
        facts->addWidget(new QLabel("Item Count:"));
        auto* count = new QLabel;
        count->setObjectName(QString::fromStdString(f.CountLabel(i)->Name));
        count->setMinimumWidth(60);
        facts->addWidget(count);
        auto* sizeTitle = new QLabel("File Size Total:");
        facts->addWidget(sizeTitle);
        auto* size = new QLabel;
        size->setObjectName(QString::fromStdString(f.SizeLabel(i)->Name));
        size->setMinimumWidth(90);
        ShowAsByteCount(size);  // the label keeps the decimal number that report files carry
        facts->addWidget(size);
        if (i == 4) sizeTitle->hide();  // messages carry no sizes
        facts->addStretch(1);
        pl->addLayout(facts);
        tabs->addTab(page, QString::fromStdString(f.TabbedNotebook1.Pages[i]));
    }
    outer->addWidget(tabs, 1);
    auto* memo = new QPlainTextEdit;
    memo->setObjectName("Memo1");
    memo->hide();
    outer->addWidget(memo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton("&Close");
    close->setObjectName("Button1");
    buttons->addWidget(close);
    outer->addLayout(buttons);
    window->resize(760, 480);
    return window;
}

}  // namespace screens
