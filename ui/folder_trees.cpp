// The folder trees' shared change handler: a tree whose folder is set rebuilds its side's list.
#include <exception>
#include <string>

#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "ui/app.h"

using namespace vcl;

namespace {

std::string ErrorText(const std::exception& e) { return e.what(); }

// Shows the tree's drive in its drive box without running the box's own change, which would
// move the tree again.
void ShowDrive(TDriveComboBox& box, const std::string& folder) {
    const std::string root = DriveRootOf(folder);
    TNotifyEvent saved = box.OnChange;
    box.OnChange = nullptr;
    struct Restore {
        TDriveComboBox& b;
        TNotifyEvent& h;
        ~Restore() { b.OnChange = h; }
    } restore{box, saved};
    box.SetDrive(root);
}

}  // namespace

void TMainSyncForm::DirectoryListBox1Change(TObject* Sender) {
    bool busy = false;
    try {
        StatusMsg("Working.....");
        if (StopRequested() == 0) {
            SetCursor(crHourGlass);
            busy = true;
        }
        if (QuietFlag() != 1) BuildFileListing(Sender);
    } catch (const std::exception& e) {
        ReportError(ErrorText(e), ecNotice);
    } catch (...) {
        ReportError("Unexpected failure.", ecNotice);
    }
    try {
        // The busy request above is always paired, so the hourglass cannot stay behind when a
        // stop arrives in between.
        StopRequested();
        if (busy) SetCursor(crDefault);
    } catch (const std::exception& e) {
        ReportError(ErrorText(e), ecNotice);
    }

    try {
        if (Sender == &DirectoryListBox1)
            ShowDrive(SourceDriveBox, DirectoryListBox1.Directory());
        else if (Sender == &DirectoryListBox2)
            ShowDrive(TargetDriveBox, DirectoryListBox2.Directory());
    } catch (const std::exception& e) {
        ReportError(ErrorText(e), ecNotice);
    }

    try {
        StatusMsg("Ready");
        Application->ProcessMessages();
        ClearDeltaButtonClick(Sender);
    } catch (...) {
    }
}
