// Draws every window of the program, as the windowed program shows them, and saves one PNG per
// form and per page into the folder given: scripts/screenshots.sh runs it under a virtual
// display so that a person can look at the windows without a desktop.
//
//   fernhold32_screenshots DIR [SOURCE TARGET]
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPrintDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/archives.h"
#include "engine/path_helpers.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/fs.h"
#include "platform/zip/xceed_zip.h"
#include "platform/qt/binder.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/window_picture.h"
#include "reports/report_window.h"
#include "ui/app.h"
#include "ui/windowed/windowed_program.h"

using namespace vcl;

namespace {

bool Shoot(const TForm* form, const std::string& dir, const std::string& name) {
    return qtb::SaveWindowPicture(form, dir + "/" + name + ".png");
}

// A page of the report window, drawn; its figures are printed as the window shows them.
bool ShootReportPage(TReportForm1& r, int page, const std::string& dir, const std::string& name) {
    r.TabbedNotebook1.SetPageIndex(page);
    const bool ok = Shoot(&r, dir, name);
    QWidget* window = qtb::WindowOf(&r);
    auto shown = [&](const TLabel* l) {
        auto* w = window ? window->findChild<QLabel*>(QString::fromStdString(l->Name)) : nullptr;
        return w ? w->text().toStdString() : std::string("?");
    };
    std::printf("%s: %s items, %s\n", name.c_str(), shown(r.CountLabel(page)).c_str(), shown(r.SizeLabel(page)).c_str());
    return ok;
}

// Nobody answers here: every question takes its default answer and is printed. A form shown
// modal may be handed to `onModal` instead, which acts on it once it is up.
class PrintingAnswerer : public DefaultAnswerer {
public:
    DialogAnswer Answer(const DialogRequest& r) override {
        std::printf("question: %s | %s\n", r.caption.c_str(), r.text.c_str());
        // The print dialog is the toolkit's own: it comes up for real, and `onDialog` acts on it.
        if (r.kind == DialogRequest::Print && onDialog) return windowed_.Answer(r);
        if (r.kind == DialogRequest::Modal && r.form && onModal) {
            DialogAnswer a;
            a.act = onModal;
            return a;
        }
        return DefaultAnswerer::Answer(r);
    }
    std::function<void(TForm&)> onModal;
    std::function<void(QDialog*)> onDialog;

private:
    qtb::QtAnswerer windowed_;
};

// The report window's Print Current List with its print dialog drawn as it comes up; the list
// is then printed into a PDF file beside the pictures, so that the printout can be looked at.
bool ShootPrintDialog(TReportForm1& r, PrintingAnswerer& answerer, const std::string& dir) {
    bool ok = true, drawn = false;
    answerer.onDialog = [&](QDialog* d) {
        QTimer::singleShot(50, d, [&, d] {
            if (auto* box = qobject_cast<QMessageBox*>(d)) {
                std::printf("notice: %s\n", box->text().toStdString().c_str());
                box->accept();
                return;
            }
            auto* print = qobject_cast<QPrintDialog*>(d);
            if (!print) {
                d->reject();
                return;
            }
            drawn = true;
            ok &= qtb::SaveWidgetPicture(print, dir + "/dialog-print.png");
            if (auto* name = print->findChild<QLineEdit*>("filename"))
                name->setText(QString::fromStdString(dir + "/report-printout.pdf"));
            print->accept();
        });
    };
    qtb::SetDialogShownHook(answerer.onDialog);
    r.Show();
    r.TabbedNotebook1.SetPageIndex(rlAdded);
    qtb::SettleWindows();
    Dispatch([&] { r.Print1->Click(); });
    qtb::SetDialogShownHook(nullptr);
    answerer.onDialog = nullptr;
    r.Hide();
    return ok && drawn;
}

// A right click released on row `row` of a list view, as a person's mouse gives it.
void RightClickRow(QAbstractItemView* view, int row) {
    if (!view || !view->model() || row < 0 || row >= view->model()->rowCount()) return;
    QRect r = view->visualRect(view->model()->index(row, 0));
    QPoint local(r.left() + 30, r.center().y());
    QPoint global = view->viewport()->mapToGlobal(local);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &release);
}

// The Folder Selection page: the trees on a deep folder, the panes with files, and the pane
// menus opened by a right click.
bool ShootPanes(TMainSyncForm& f, const std::string& dir, const std::string& source, const std::string& target) {
    bool ok = true;
    QWidget* window = qtb::WindowOf(&f);
    // The deepest folder down the first sub-folders of the source.
    std::string deep = source;
    for (int depth = 0; depth < 12; ++depth) {
        std::vector<std::string> subs;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(deep, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec)) subs.push_back(e.path().string());
        if (subs.empty()) break;
        std::sort(subs.begin(), subs.end());
        deep = subs.front();
    }
    f.TabSet1.SetTabIndex(0);
    Dispatch([&] { f.DirectoryListBox1.SetDirectory(deep); });
    ok &= Shoot(&f, dir, "panes-deep-folder");

    Dispatch([&] { f.DirectoryListBox1.SetDirectory(source); });
    Dispatch([&] { f.DirectoryListBox2.SetDirectory(target); });
    for (int i = 0; i < f.SourceFileList.Items.Count() && i < 2; ++i) f.SourceFileList.SetSelected(i, true);
    if (f.TargetFileList.Items.Count() > 0) f.TargetFileList.SetSelected(0, true);
    ok &= Shoot(&f, dir, "panes-files");

    auto* files = window ? window->findChild<QAbstractItemView*>("SourceFileList") : nullptr;
    qtb::SettleWindows();
    f.SourceFileList.MouseMove(0, 5, 5);
    RightClickRow(files, 1);
    ok &= qtb::SaveWindowPictureWithMenus(&f, dir + "/panes-file-menu.png");
    qtb::CloseMenus();

    // The target's own archive shown in its pane (archive view, in red).
    {
        zipc::TXceedZip zip;
        zip.ZipFileName = CompressedFileNameOf(target);
        for (int i = 0; i < f.TargetFileList.Items.Count(); ++i)
            zip.FilesToProcess.push_back(AddTrailingBackslash(target) + f.TargetFileList.Items[i]);
        zip.Add();
        Dispatch([&] { f.BuildFileListing(&f.DirectoryListBox2); });  // the archive enables the box
        Dispatch([&] { f.TargetViewCompressed.SetChecked(true); });
        ok &= Shoot(&f, dir, "panes-archive-view");
        Dispatch([&] { f.TargetViewCompressed.SetChecked(false); });
    }

    auto* tree = window ? window->findChild<QAbstractItemView*>("DirectoryListBox2") : nullptr;
    const int entry = f.DirectoryListBox2.ItemIndex;
    f.DirectoryListBox2.MouseMove(0, 5, 5);
    RightClickRow(tree, entry);
    ok &= qtb::SaveWindowPictureWithMenus(&f, dir + "/panes-folder-menu.png");
    qtb::CloseMenus();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fernhold32_screenshots DIR [SOURCE TARGET]\n");
        return 2;
    }
    std::string dir = argv[1];
    App app(/*virtualClock=*/false);
    app.ProgramFolder = hostfs::ProgramFolder();
    Application->RecordExit = true;  // nothing here ends the process behind our back
    windowed::OpenWindows(app);
    PrintingAnswerer answerer;
    Application->SetAnswerer(&answerer);
    TMainSyncForm& f = *MainSyncForm;
    f.FormCreate(&f);
    f.OnShow = nullptr;  // no Custom1.TXT handling needed for the pictures
    f.ShowOptionsButtonClick(&f);
    f.Show();
    // The pictures show the window as it stands once its timer has ticked, however fast this
    // machine draws them (the countdown box reads "Timer Status" only until the first tick).
    f.ShowTimerStatus();
    bool ok = true;
    TReportForm1& r = *ReportForm1;
    const char* reportPages[] = {"report-added", "report-updated", "report-excluded",
                                 "report-unmatched", "report-messages", "report-deletions"};
    if (argc >= 4) {
        Dispatch([&] { f.DirectoryListBox1.SetDirectory(argv[2]); });
        Dispatch([&] { f.DirectoryListBox2.SetDirectory(argv[3]); });
        // A real run on the tree, as a person starts it: a pre-synchronization report (what
        // would be added and updated, what is excluded, what has no source), whose report
        // window is drawn page by page; then the synchronization itself with Delete Unmatched,
        // whose deletions that window lists. Every later picture shows the window after it.
        Dispatch([&] {
            f.ExcludeString.SetText(".bak");
            f.UpdateExcludeList(&f.ExcludeString);
            f.UseReportForm.SetChecked(true);
            f.ListUnMatchedFiles.SetChecked(true);
        });
        Dispatch([&] { f.PreReportButton.Click(); });
        r.Show();
        for (int i = 0; i < 5; ++i) ok &= ShootReportPage(r, i, dir, reportPages[i]);
        r.Hide();
        Dispatch([&] { f.DeleteUnmatched.SetChecked(true); });
        // The deletion warning comes up in the run: drawn as it counts down, then answered
        // with Continue.
        answerer.onModal = [&](TForm& form) {
            if (&form != app.FileDelTimer()) return;
            ok &= Shoot(&form, dir, "dialog-deletion-countdown");
            app.FileDelTimer()->Button1.Click();
        };
        Dispatch([&] { f.SyncButton.Click(); });
        answerer.onModal = nullptr;
        r.Show();
        ok &= ShootReportPage(r, rlDeletions, dir, reportPages[rlDeletions]);
        r.Hide();
        Dispatch([&] { f.DeleteUnmatched.SetChecked(false); });
    }
    if (argc >= 4) ok &= ShootPrintDialog(r, answerer, dir);
    // The main pages with the option area collapsed, then every option page expanded.
    const char* mainPages[] = {"main-folder-selection", "main-synchronize", "main-build-batch-lists"};
    for (int i = 0; i < 3; ++i) {
        f.TabSet1.SetTabIndex(i);
        ok &= Shoot(&f, dir, mainPages[i]);
    }
    if (argc >= 4) ok &= ShootPanes(f, dir, argv[2], argv[3]);
    // The batch builder with a few rows added from folder pairs, as a person adds them.
    if (argc >= 4) {
        const std::string source = argv[2], target = argv[3];
        f.TabSet1.SetTabIndex(2);
        f.NewBatchFile.Click();
        for (const char* sub : {"", "/Letters", "/Reports 2026"}) {
            if (!hostfs::FolderExists(source + sub) || !hostfs::FolderExists(target + sub)) continue;
            Dispatch([&] { f.DirectoryListBox1.SetDirectory(source + sub); });
            Dispatch([&] { f.DirectoryListBox2.SetDirectory(target + sub); });
            f.AddBatchItem.Click();
        }
        f.DescriptionEdit.SetText("Documents to the backup disk");
        f.OpenBatchFileEdit.SetText("Documents");
        ok &= Shoot(&f, dir, "main-build-batch-lists-rows");
        Dispatch([&] { f.DirectoryListBox1.SetDirectory(source); });
        Dispatch([&] { f.DirectoryListBox2.SetDirectory(target); });
    }
    f.TabSet1.SetTabIndex(0);
    f.ShowOptionsButtonClick(&f.ShowOptionsButton);
    const char* optionPages[] = {"options-file-options", "options-compression", "options-reporting",
                                 "options-run-batch-lists", "options-ovra-options"};
    for (int i = 0; i < 5; ++i) {
        f.TabSet2.SetTabIndex(i);
        ok &= Shoot(&f, dir, optionPages[i]);
    }

    // The dialogs, each as it comes up.
    auto dialog = [&](TForm* form, const char* name) {
        form->Show();
        ok &= Shoot(form, dir, name);
        form->Hide();
    };
    AboutBox->SetupAboutForm();
    AboutBox->CloseAboutDB.Visible = true;
    dialog(AboutBox, "dialog-about");
    dialog(app.PasswordDialog(), "dialog-password");
    dialog(app.PassWordCheck(), "dialog-password-check");
    app.Replicate()->FormShow(app.Replicate());
    dialog(app.Replicate(), "dialog-replicate-notice");
    TfrmCustomText* text = app.CustomText();
    text->ListBox1.Items.SetText("Custom Help Text\nA line of the text file beside the program.\n");
    dialog(text, "dialog-custom-text");
    TDelayTimer* delay = app.DelayTimer();
    delay->SecCount.Caption = "5";
    dialog(delay, "dialog-start-delay");
    windowed::CloseWindows(app);
    return ok ? 0 : 1;
}
