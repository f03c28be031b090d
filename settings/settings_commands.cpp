// The File menu's settings commands: a chosen or the default configuration file loaded into
// the window (with the quiet flag at 2, so that options do not rebuild the listings one by
// one, and one refresh at the end) or the window's options saved into it.
#include "settings/settings_commands.h"

#include "engine/path_helpers.h"
#include "settings/config.h"
#include "ui/app.h"

using namespace vcl;

namespace {

void SetUpDialog(TOpenDialog& dlg) {
    dlg.InitialDir = ProgramFolderPath();
    dlg.Filter = kSettingsFileFilter;
    dlg.DefaultExt = "CFG";
}

// A typed name without an extension gets the dialog's default one.
std::string WithDefaultExtension(const std::string& name, const std::string& ext) {
    size_t slash = name.find_last_of('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty() || last.find('.', 1) != std::string::npos) return name;
    return name + "." + ext;
}

// Quiet flag 2 for the load; back to 0 also when the load fails (the error then reaches the
// user through the application's error box).
void QuietLoad(TMainSyncForm& f, TObject* sender, const std::string& file) {
    f.SetQuietFlag(2);
    try {
        f.LoadSettingsFromFile(sender, file);
        f.LoadAutomationSettings(file);
    } catch (...) {
        f.SetQuietFlag(0);
        throw;
    }
    f.SetQuietFlag(0);
    f.RefreshFileListings();
}

}  // namespace

void TMainSyncForm::LoadSettings1Click(TObject*) {
    SetUpDialog(OpenDialog1);
    if (!OpenDialog1.Execute()) return;
    const std::string file = OpenDialog1.FileName;
    if (!IsSettingsFile(file)) {
        MessageDlg(kUnrecognizedFile, mtInformation, mbOK);
        return;
    }
    QuietLoad(*this, LoadSettings1, file);
}

void TMainSyncForm::SaveSettings1Click(TObject*) {
    SetUpDialog(SaveDialog1);
    if (!SaveDialog1.Execute()) return;
    SaveSettingsToFile(WithDefaultExtension(SaveDialog1.FileName, SaveDialog1.DefaultExt));
}

void TMainSyncForm::LoadDefaultSettings1Click(TObject*) { QuietLoad(*this, LoadDefaultSettings1, DefaultConfigFile()); }

void TMainSyncForm::SaveDefaultData1Click(TObject*) { SaveSettingsToFile(DefaultConfigFile()); }
