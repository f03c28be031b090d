// Draws every window of the program, as the windowed program shows them, and saves one PNG per
// form and per page into the folder given: scripts/screenshots.sh runs it under a virtual
// display so that a person can look at the windows without a desktop.
//
//   fernhold32_screenshots DIR [SOURCE TARGET]
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs/file_ops.h"
#include "platform/fs/fs.h"
#include "platform/qt/binder.h"
#include "platform/qt/window_picture.h"
#include "reports/report_window.h"
#include "ui/app.h"
#include "ui/windowed/windowed_program.h"

using namespace vcl;

namespace {

bool Shoot(const TForm* form, const std::string& dir, const std::string& name) {
    return qtb::SaveWindowPicture(form, dir + "/" + name + ".png");
}

// Nobody answers here: every question takes its default answer and is printed.
class PrintingAnswerer : public DefaultAnswerer {
public:
    DialogAnswer Answer(const DialogRequest& r) override {
        std::printf("question: %s | %s\n", r.caption.c_str(), r.text.c_str());
        return DefaultAnswerer::Answer(r);
    }
};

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
    if (argc >= 4) {
        Dispatch([&] { f.DirectoryListBox1.SetDirectory(argv[2]); });
        Dispatch([&] { f.DirectoryListBox2.SetDirectory(argv[3]); });
    }
    bool ok = true;
    // The main pages with the option area collapsed, then every option page expanded.
    const char* mainPages[] = {"main-folder-selection", "main-synchronize", "main-build-batch-lists"};
    for (int i = 0; i < 3; ++i) {
        f.TabSet1.SetTabIndex(i);
        ok &= Shoot(&f, dir, mainPages[i]);
    }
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

    // The report window with a few lines, its Added page in archive mode (red).
    TReportForm1& r = *ReportForm1;
    r.Show();
    for (int i = 0; i < 6; ++i) {
        TListBox* list = r.List(i);
        for (int k = 0; k < 3; ++k)
            list->Items.Add("file" + std::to_string(k) + ".txt    /home/user/Documents/    12 KB    12/15/2026");
        r.CountLabel(i)->Caption = "3";
    }
    for (int i : {rlAdded, rlUpdated, rlUnmatched}) {
        r.List(i)->FontColor = clRed;
        r.CountLabel(i)->FontColor = clRed;
        r.SizeLabel(i)->FontColor = clRed;
    }
    const char* reportPages[] = {"report-added", "report-updated", "report-excluded",
                                 "report-unmatched", "report-messages", "report-deletions"};
    for (int i = 0; i < 6; ++i) {
        r.TabbedNotebook1.SetPageIndex(i);
        ok &= Shoot(&r, dir, reportPages[i]);
    }
    r.Hide();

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
    TFileDelTimer* del = app.FileDelTimer();
    del->Label4.Caption = "10";
    del->Label5.Caption = "42";
    dialog(del, "dialog-deletion-countdown");
    TfrmCustomText* text = app.CustomText();
    text->ListBox1.Items.SetText("Custom Help Text\nA line of the text file beside the program.\n");
    dialog(text, "dialog-custom-text");
    TDelayTimer* delay = app.DelayTimer();
    delay->SecCount.Caption = "5";
    dialog(delay, "dialog-start-delay");
    windowed::CloseWindows(app);
    return ok ? 0 : 1;
}
