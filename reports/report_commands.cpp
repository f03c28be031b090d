// The main window's reporting controls: the Use Log File and Use Report Form boxes, the two
// View buttons, the report toggle and the right-click shortcuts to the report window.
#include "reports/report_commands.h"

#include <sys/stat.h>

#include <initializer_list>

#include "engine/path_helpers.h"
#include "engine/run_driver.h"
#include "platform/fs/program_folder.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "settings/config.h"
#include "ui/app.h"

using namespace vcl;

namespace {

// One shared viewer for SetFileViewer and ViewFile, kept in a function-local static; it starts
// empty, so ViewFile uses the host's viewer until a test installs its own.
FileViewer& Viewer() {
    static FileViewer viewer;
    return viewer;
}

// The app's own program folder when it has one, else the host's program folder; log paths are
// built on it.
std::string ProgramFolderOfApp() {
    if (TheApp && !TheApp->ProgramFolder.empty()) return AddTrailingBackslash(TheApp->ProgramFolder);
    return hostfs::ProgramFolder();
}

// Only a regular file reaches the viewer: a missing path or a folder gets the "Cannot find"
// message instead. The Unavailable and Failed statuses each get their own message; any other
// status shows nothing.
void ViewLogFile(const std::string& fieldText, const std::string& fallback) {
    const std::string path = LogPathForView(fieldText, fallback);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        MessageDlg("Cannot find the file " + path + ".", mtInformation, mbOK);
        return;
    }
    hostshell::ViewerResult r = ViewFile(path);
    if (r.status == hostshell::ViewerStatus::Unavailable)
        MessageDlg("There is no viewer on this computer to open " + path + ".", mtInformation, mbOK);
    else if (r.status == hostshell::ViewerStatus::Failed)
        MessageDlg("The viewer could not be started for " + path + ".", mtInformation, mbOK);
}

}  // namespace

void SetFileViewer(FileViewer viewer) { Viewer() = std::move(viewer); }

hostshell::ViewerResult ViewFile(const std::string& path) {
    if (Viewer()) return Viewer()(path);
    return hostshell::OpenWithViewer(path);
}

std::string LogPathForView(const std::string& fieldText, const std::string& fallback) {
    // The field comes from settings files and batch rows, so it is reduced to a bare log name
    // in the program folder before anything is opened: no other file can be reached through it.
    std::string name = CorrectLogFileName(fieldText, fallback);
    const std::string folder = ProgramFolderOfApp();
    // The name is kept as it is only when it lies directly in the folder: it starts with the
    // folder, has no further '/' after it and is longer than it. With folder "/opt/f/",
    // "/opt/f/Run.Log" is returned unchanged, while "/opt/f/sub/Run.Log" falls through and keeps
    // only its last part.
    if (name.compare(0, folder.size(), folder) == 0 && name.find('/', folder.size()) == std::string::npos &&
        name.size() > folder.size())
        return name;
    name = LastPathPart(name);
    // An empty, "." or ".." last part would name the folder itself or its parent, so the fallback
    // log name replaces it.
    if (name.empty() || name == "." || name == "..") name = fallback;
    return folder + name;
}

void TMainSyncForm::UseLogFileCheckClick(TObject*) {
    const bool on = UseLogFileCheck.Checked();
    // Every log option control follows the Use Log File box: enabled only while it is checked.
    for (TControl* c : std::initializer_list<TControl*>{
             &LogFileName, &ViewLog, &ReportLogOverwrite, &ReportEmptyFoldersCheck, &ReportUpdateFilesCheck,
             &ReportAddedFilesCheck, &ReportFileDateCheck, &ReportFileTimeCheck, &ReportFileSizeCheck,
             &ReportFileErrorsCheck, &ReportAppErrorsCheck, &ReportDirectoryCreationCheck})
        c->Enabled = on;
    MarkBatchRowChanged();
}

// Shift must be exactly kShiftDown, so Shift+Ctrl+V does nothing.
void TMainSyncForm::UseLogFileCheckKeyUp(TObject*, int Key, unsigned Shift) {
    // Shift+V shows the report window without touching the toggle.
    if ((Key == 'V' || Key == 'v') && Shift == kShiftDown) ReportForm1->Show();
}

void TMainSyncForm::ViewLogClick(TObject*) { ViewLogFile(LogFileName.Text(), "Fernhold.Log"); }

void TMainSyncForm::ViewPreLogClick(TObject*) { ViewLogFile(PreReportFileName.Text(), "PreSync.Log"); }

void TMainSyncForm::UseReportFormClick(TObject*) {
    // While the report window is shown, the toggle hides it first, whichever way the box changed,
    // so the caption and the menu check stay in step.
    if (DisplayReportFormButton.Caption.get().find("Hide") != std::string::npos) ToggleReportForm();
    const bool on = UseReportForm.Checked();
    ListUnMatchedFiles.Enabled = on;
    DisplayReportFormButton.Enabled = on;
    DisplayReportingForm1->Enabled = on;
    MarkBatchRowChanged();
}

void TMainSyncForm::DisplayReportFormButtonClick(TObject*) { ToggleReportForm(); }

void TMainSyncForm::DisplayReportingForm1Click(TObject*) { ToggleReportForm(); }

void TMainSyncForm::ToggleReportForm() {
    // The caption is the state: only an exact match with kDisplayReportsCaption shows the window;
    // any other caption hides it.
    if (DisplayReportFormButton.Caption.get() == kDisplayReportsCaption) {
        ReportForm1->Show();
        DisplayReportFormButton.Caption = kHideReportsCaption;
        DisplayReportingForm1->Checked = true;
    } else {
        HideReportWindow();  // its own hide handler runs, as for any hide of the window
        DisplayReportFormButton.Caption = kDisplayReportsCaption;
        DisplayReportingForm1->Checked = false;
    }
}

void TMainSyncForm::OpenReportOnPage(int Page) {
    // The page is chosen before the window appears, so it opens on that page. A hidden window goes
    // through the toggle so that the caption and the menu check follow; a shown one is only
    // brought up again.
    ReportForm1->TabbedNotebook1.SetPageIndex(Page);
    if (DisplayReportFormButton.Caption.get() == kDisplayReportsCaption)
        ToggleReportForm();
    else
        ReportForm1->Show();
}

void TMainSyncForm::StatusPanelMouseUp(TObject*, int Button) {
    // Right-click shortcuts act only with the report form in use and something to show: messages
    // according to the run-end status, or a total other than "0".
    if (Button == kRightButton && UseReportForm.Checked() && RunEndStatusHasMessages(StatusPanel.Caption.get()))
        OpenReportOnPage(rlMessages);
}

void TMainSyncForm::TotFilesAddedMouseUp(TObject*, int Button) {
    if (Button == kRightButton && UseReportForm.Checked() && TotFilesAdded.Caption.get() != "0")
        OpenReportOnPage(rlAdded);
}

void TMainSyncForm::TotFilesUpdatedMouseUp(TObject*, int Button) {
    if (Button == kRightButton && UseReportForm.Checked() && TotFilesUpdated.Caption.get() != "0")
        OpenReportOnPage(rlUpdated);
}

void TMainSyncForm::ReportUpdateFilesCheckClick(TObject*) {}
