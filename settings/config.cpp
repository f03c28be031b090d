// Loading and saving the configuration files.
//
// A load sets the main window's controls and the option flags; setting a control runs its
// handler, so a load goes through the same handlers as the user's clicks. A save reads the
// controls and flags back. Every load and save uses one INI object and writes the file once,
// through a temporary file and a rename, so an interrupted save never leaves half a file.
#include "settings/config.h"

#include <sodium.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "platform/fs/dos_time.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/program_folder.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "settings/batch_items.h"
#include "settings/batch_lists.h"
#include "settings/passwords.h"
#include "ui/app.h"

using namespace vcl;

std::string ProgramFolderPath() {
    std::string p = TheApp && !TheApp->ProgramFolder.empty() ? TheApp->ProgramFolder : hostfs::ProgramFolder();
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::string DefaultConfigFile() {
    if (!TheApp) return ProgramFolderPath() + "FHDef.CFG";
    if (TheApp->DefaultConfigPath.empty()) TheApp->DefaultConfigPath = ProgramFolderPath() + "FHDef.CFG";
    return TheApp->DefaultConfigPath;
}

bool IsSettingsFile(const std::string& fileName) {
    TIniFile ini(fileName);
    return !ini.ReadString(kSecMisc, "Compile Date", "").empty();
}

namespace {

// The field text with its point, cut to 10 characters; empty when it is not a point followed
// by letters and digits.
std::string DottedExtension(const std::string& fieldText) {
    std::string ext = !fieldText.empty() && fieldText[0] == '.' ? fieldText : "." + fieldText;
    if (ext.size() > 10) ext.resize(10);
    if (ext.size() < 2) return {};
    for (size_t i = 1; i < ext.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(ext[i]);
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum) return {};
    }
    return ext;
}

}  // namespace

bool ValidArchiveExtension(const std::string& fieldText) { return !DottedExtension(fieldText).empty(); }

std::string SanitizeArchiveExtension(const std::string& fieldText) {
    std::string ext = DottedExtension(fieldText);
    return ext.empty() ? ".ZIP" : ext;
}

int TodayDosDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    auto d = hostfs::DosFromDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return d ? *d : hostfs::kDosEpoch;
}

namespace {

// What the load in progress could not read, one Messages line each (null outside a load).
std::vector<std::string>* g_notRead = nullptr;

// A value that is there but does not read as its key's kind is the default, and said: a number
// that silently became another one (a size limit of "1e9" read as 0) changes what a run does.
// An empty value is a key left unset.
bool Unreadable(const TIniFile& ini, const char* sec, const std::string& key) {
    return ini.ValueExists(sec, key) && !ini.ReadString(sec, key, "").empty();
}

void NoteNotRead(const TIniFile& ini, const char* sec, const std::string& key, const std::string& readAs) {
    if (!g_notRead || !Unreadable(ini, sec, key)) return;
    // The value as a message can show it: a control character in it is written escaped.
    const std::string line = BatchMessage26("Setting Not Read:") + key + "=" +
                             ReportDisplayText(ini.ReadString(sec, key, "")) + " in " +
                             ReportDisplayText(ini.FileName()) + " (read as " + readAs + ")";
    for (const std::string& l : *g_notRead)
        if (l == line) return;
    g_notRead->push_back(line);
}

// Integer keys hold 32-bit numbers; a value outside that range is no whole number here.
int ReadInt(const TIniFile& ini, const char* sec, const std::string& key, int def) {
    long long v = ini.ReadInteger(sec, key, LLONG_MIN);
    if (v == LLONG_MIN || v < INT_MIN || v > INT_MAX) {
        NoteNotRead(ini, sec, key, std::to_string(def));
        return def;
    }
    return static_cast<int>(v);
}

bool ReadBool(const TIniFile& ini, const char* sec, const std::string& key, bool def) {
    long long v = ini.ReadInteger(sec, key, LLONG_MIN);
    if (v == LLONG_MIN) {
        NoteNotRead(ini, sec, key, def ? "1" : "0");
        return def;
    }
    return v != 0;
}

// A key whose text goes into an edit that holds a whole number of at least 0 (a size limit,
// a number of days, seconds or minutes): decimal digits only, within `max`.
std::string ReadCount(const TIniFile& ini, const char* sec, const std::string& key, const std::string& def,
                      long long max) {
    const std::string v = ini.ReadString(sec, key, def);
    bool ok = !v.empty() && v.size() <= 19;
    for (char c : v)
        if (c < '0' || c > '9') ok = false;
    if (ok) {
        errno = 0;
        const unsigned long long n = std::strtoull(v.c_str(), nullptr, 10);
        ok = errno == 0 && n <= static_cast<unsigned long long>(max);
    }
    if (ok) return v;
    NoteNotRead(ini, sec, key, def);
    return def;
}

// Collects what a load could not read; at its end the lines go into the Messages list and
// stand for every later run of these settings. `fresh`: a whole settings load, which replaces
// what earlier loads said; otherwise the lines are added to them.
class NotReadScope {
public:
    explicit NotReadScope(bool fresh) : outer_(g_notRead) {
        if (!fresh) lines_ = StandingMessages();
        if (!outer_) g_notRead = &lines_;
    }
    ~NotReadScope() {
        if (outer_) return;
        g_notRead = nullptr;
        try {
            for (const std::string& line : lines_) AddReportItem("", "", "", "", line, rlMessages);
            SetStandingMessages(std::move(lines_));
        } catch (...) {
        }
    }
    NotReadScope(const NotReadScope&) = delete;
    NotReadScope& operator=(const NotReadScope&) = delete;

private:
    std::vector<std::string>* outer_;
    std::vector<std::string> lines_;
};

// Decimal text as the date keys hold it; false for anything else.
bool ParseWhole(const std::string& text, long long& out) {
    size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return false;
    std::string t = text.substr(b, e - b + 1);
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i >= t.size() || t.size() - i > 12) return false;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    out = std::stoll(t);
    return true;
}

// The date text shown in a date field, in the format the fields' parser reads back.
std::string DateText(int dos) { return hostfs::FormatShortDate(hostfs::UnpackDosDateTime(dos)); }

bool ValidDosDate(long long v) {
    if (v < INT_MIN || v > INT_MAX) return false;
    return hostfs::IsValidCivil(hostfs::UnpackDosDateTime(static_cast<hostfs::DosDateTime>(v)));
}

// A bare log file name in the program folder, whatever the file said.
std::string SafeLogName(const std::string& stored, const char* fallback) {
    std::string name = CorrectLogFileName(stored, fallback);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        name = fallback;
    return name;
}

// The size limit removes only the named log in the program folder, and only when it is larger.
void TrimOversizedLog(const std::string& name, long long limit) {
    if (limit <= 0) return;
    std::string path = ProgramFolderPath() + name;
    if (!hostfs::FileExists(path)) return;
    auto size = hostfs::FileSize(path);
    long long bytes = size.ok() ? size.value : 0;
    if (bytes > limit) hostfs::EraseFile(path);  // a failure is ignored
}

void RunEvent(const TNotifyEvent& ev, TObject* sender) {
    if (ev) ev(sender);
}

void SetClampedIndex(TRadioGroup& group, int index) {
    if (index >= group.Items.Count()) index = group.Items.Count() - 1;
    if (index < 0) index = -1;
    group.SetItemIndex(index);
}

// Replaces the items of a combo by the values of a list section, in file order.
std::vector<std::string> SectionValues(const TIniFile& ini, const char* sec) {
    TStringList lines;
    ini.ReadSectionValues(sec, lines);
    std::vector<std::string> values;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& l = lines[i];
        size_t eq = l.find('=');
        values.push_back(eq == std::string::npos ? std::string() : l.substr(eq + 1));
    }
    return values;
}

// A selected entry moves to the top of its list before the list is written.
void MoveSelectedToTop(TComboBox& box) {
    int i = box.ItemIndex();
    if (i <= 0 || i >= box.Items.Count()) return;
    std::string s = box.Items[i];
    box.Items.Delete(i);
    box.Items.Insert(0, s);
    box.SetItemIndex(0);
}

TMenuItem* RecentItem(TMainSyncForm& f, int i) {
    TMenuItem* items[] = {f.RecentFolder1, f.RecentFolder2, f.RecentFolder3, f.RecentFolder4};
    return items[i - 1];
}


// One settings load: the window it sets, the file it reads and the application's values.
struct SettingsLoad {
    TMainSyncForm& f;
    TIniFile& ini;
    App& app;

    void WindowPosition() {
        int left = ReadInt(ini, kSecApplication, "MainLeft", 50);
        f.Left = left;
        f.Tag = left;
        f.Top = ReadInt(ini, kSecApplication, "MainTop", 100);
        f.DescriptionEdit.Tag = ReadInt(ini, kSecMisc, "Revision Code", 0);
    }

    // The toggles' handlers flip the check, so start from the opposite.
    void MenuToggles() {
        f.ShowHints1->Checked = !ReadBool(ini, kSecApplication, "ShowHint", false);
        f.ShowHints1Click(f.ShowHints1);
        f.EnablePopUpMenus1->Checked = !ReadBool(ini, kSecApplication, "MenuAutoPopup", true);
        f.EnablePopUpMenus1Click(f.EnablePopUpMenus1);
        f.SaveSettingsOnExit1->Checked = ReadBool(ini, kSecApplication, "SaveSettingsOnExit", true);
        f.DisplayMessages->Checked = ReadBool(ini, kSecApplication, "DisplayMessages", true);
    }

    // Recovery folder: created when missing (one level). Only an absolute path is taken: a
    // relative one would depend on whatever the current folder happens to be.
    void RecoveryFolder() {
        app.RecoverFolderPath = ini.ReadString(kSecApplication, "RecoverDelFilesFolder", "");
        if (!app.RecoverFolderPath.empty()) {
            try {
                if (app.RecoverFolderPath[0] != '/') throw std::runtime_error("relative recovery folder");
                if (!hostfs::FolderExists(app.RecoverFolderPath)) hostfs::CreateFolder(app.RecoverFolderPath);
            } catch (...) {
                app.RecoverFolderPath.clear();
            }
            if (!app.RecoverFolderPath.empty() && app.RecoverFolderPath.back() != '/') app.RecoverFolderPath += '/';
        }
    }

    // The Compression page's box and choices.
    void CompressionOptions() {
        f.UseCompression.SetChecked(ReadBool(ini, kSecCompression, "Use Compression", false));
        SetClampedIndex(f.CompressExpand, ReadInt(ini, kSecCompression, "CompressExpand", 0));
        SetClampedIndex(f.CompressionSpeed, ReadInt(ini, kSecCompression, "Compression Speed", 0));
    }

    void Passwords() {
        PasswordListContent pw;
        if (ReadPasswordList(PasswordListPath(), pw)) {
            f.PassWordName.SetText(pw.compression);
            f.AdminPassWord.Caption = pw.adminHash;
            sodium_memzero(pw.compression.data(), pw.compression.size());
        }
        std::string master = ini.ReadString(kSecApplication, "MasterPassword", "");
        // A master password may also be put there as a hash (the administrator's safe choice).
        app.MasterPassword = IsAdminPasswordHash(master) ? master : ReadScrambled(master);
        f.SavePassword.Enabled = false;
    }

    // Archive extension: the field shows what the file says unless that could not be used.
    void ArchiveExtension() {
        std::string ext = ini.ReadString(kSecCompression, "CompressedFileExt", "ZIP");
        if (ext.empty()) ext = "ZIP";
        if (!ValidArchiveExtension(ext)) ext = "ZIP";
        f.CompressedFileExt.SetText(ext);
        app.CompressedExtension = SanitizeArchiveExtension(ext);
    }

    // Reporting.
    void Reporting() {
        app.UseLogFileFlag = ReadBool(ini, kSecReport, "UseLogFile", true);
        f.UseLogFileCheck.SetChecked(app.UseLogFileFlag);
        app.LogOverwriteFlag = ReadBool(ini, kSecReport, "ReportLogOverwrite", false);
        f.ReportLogOverwrite.SetChecked(app.LogOverwriteFlag);
        f.ReportPreLogOverwrite.SetChecked(ReadBool(ini, kSecReport, "ReportPreLogOverwrite", false));
        f.ReportEmptyFoldersCheck.SetChecked(ReadBool(ini, kSecReport, "ReportEmptyFolders", true));
        f.ReportUpdateFilesCheck.SetChecked(ReadBool(ini, kSecReport, "ReportUpdateFiles", true));
        f.ReportAddedFilesCheck.SetChecked(ReadBool(ini, kSecReport, "ReportAddedFiles", true));
        f.ReportFileDateCheck.SetChecked(ReadBool(ini, kSecReport, "ReportFileDate", true));
        f.ReportFileTimeCheck.SetChecked(ReadBool(ini, kSecReport, "ReportFileTime", true));
        f.ReportFileSizeCheck.SetChecked(ReadBool(ini, kSecReport, "ReportFileSize", true));
        f.ReportFileErrorsCheck.SetChecked(ReadBool(ini, kSecReport, "ReportFileErrors", true));
        f.ReportAppErrorsCheck.SetChecked(ReadBool(ini, kSecReport, "ReportAppErrors", true));
        f.ReportDirectoryCreationCheck.SetChecked(ReadBool(ini, kSecReport, "ReportDirCreation", true));
        // The log names come from a file anyone may have written: a bare name in the program
        // folder, before the size limit below may delete by it.
        f.LogFileName.SetText(SafeLogName(ini.ReadString(kSecReport, "LogFileName", "Fernhold.Log"), "Fernhold.Log"));

        long long logSize = ini.ReadInteger(kSecReport, "LogSize", LLONG_MIN);
        if (logSize == LLONG_MIN) {
            logSize = 32000;
            NoteNotRead(ini, kSecReport, "LogSize", "32000");
        }
        TrimOversizedLog(f.LogFileName.Text(), logSize);
        f.MaxLogFileSize.SetText(std::to_string(logSize));
        f.PreReportFileName.SetText(
            SafeLogName(ini.ReadString(kSecReport, "PreReportFileName", "PreSync.Log"), "PreSync.Log"));
        TrimOversizedLog(f.PreReportFileName.Text(), logSize);

        f.ListUnMatchedFiles.SetChecked(ReadBool(ini, kSecReport, "ListUnMatchedFiles", false));
        f.UseReportForm.SetChecked(ReadBool(ini, kSecReport, "UseReportForm", true));
        f.UseReportFormClick(&f.UseReportForm);
    }

    // Dates, as one guarded step. The fields show the fixed date format their parser reads, and
    // the stored values go into the tags as they are, so a save and a load change no date.
    void Dates() {
        const bool fromToBefore = f.UseDatesFromTo.Checked();
        const int today = TodayDosDate();
        bool ok = true;
        long long from = 0, to = 0;
        if (!ParseWhole(ini.ReadString(kSecFile, "UseDateFrom", "2162688"), from)) ok = false;
        if (!ParseWhole(ini.ReadString(kSecFile, "UseDateTo", std::to_string(today)), to)) ok = false;
        if (ok) {
            if (from == 0) from = hostfs::kDosEpoch;
            if (to == 0) to = today;
            ok = ValidDosDate(from) && ValidDosDate(to);
        }
        if (ok) {
            f.UseDateFrom.SetText(DateText(static_cast<int>(from)));
            f.UseDateTo.SetText(DateText(static_cast<int>(to)));
        } else {
            if (fromToBefore)
                MessageDlg("For compatibility reasons, dates are now being stored as integers in the INI file.\n\n"
                           "Updating To-From dates to: " +
                               DateText(hostfs::kDosEpoch) + " and " + DateText(today) +
                               " respectively.\n\nPlease verify To-From dates being used in the File Options screen.",
                           mtWarning, mbOK);
            from = hostfs::kDosEpoch;
            to = today;
            f.UseDateFrom.SetText(DateText(hostfs::kDosEpoch));
            f.UseDateTo.SetText(DateText(today));
        }
        f.UseDateFrom.Tag = f.DateFromLabel.Tag = static_cast<int>(from);
        f.UseDateTo.Tag = f.DateToLabel.Tag = static_cast<int>(to);
    }

    // Date mode, then make the selected mode's handler run even if it was selected already.
    void DateMode() {
        f.UseDatesFromTo.SetChecked(ReadBool(ini, kSecFile, "UseDatesFromTo", false));
        f.TodayFrom.Enabled = ReadBool(ini, kSecFile, "TodayFrom", false);
        f.UseDatesNoDays.SetChecked(ReadBool(ini, kSecFile, "UseDatesNoDays", false));
        f.PastDaysCount.SetText(ReadCount(ini, kSecFile, "PastDaysCount", "3", INT_MAX));
        f.UseDatesAll.SetChecked(ReadBool(ini, kSecFile, "UseDatesAll", true));
        if (f.UseDatesFromTo.Checked()) {
            f.UseDatesAll.SetChecked(true);
            f.UseDatesFromTo.SetChecked(true);
        } else if (f.UseDatesNoDays.Checked()) {
            f.UseDatesAll.SetChecked(true);
            f.UseDatesNoDays.SetChecked(true);
        } else {
            f.UseDatesNoDays.SetChecked(true);
            f.UseDatesAll.SetChecked(true);
        }
    }

    // Filter and folder options: each flag first, then its box.
    void FilterAndFolderOptions() {
        struct FlagBox {
            const char* key;
            bool App::*flag;
            TCheckBox* box;
        };
        const FlagBox flagBoxes[] = {
            {"CheckNormal", &App::CheckNormalFlag, &f.CheckNormal},
            {"CheckArchive", &App::CheckArchiveFlag, &f.CheckArchive},
            {"CheckReadOnly", &App::CheckReadOnlyFlag, &f.CheckReadOnly},
            {"CheckSystem", &App::CheckSystemFlag, &f.CheckSystem},
            {"CheckHidden", &App::CheckHiddenFlag, &f.CheckHidden},
            {"CreateSubFolderOption", &App::CreateSubFolderFlag, &f.CreateSubFolder},
            {"UpdateFilesOption", &App::UpdateFilesFlag, &f.UpdateFilesOption},
            {"AddFilesOption", &App::AddFilesFlag, &f.AddFilesOption},
            {"IncludeSubFolderOption", &App::IncludeSubFoldersFlag, &f.IncludeSubFolderOption},
        };
        for (const FlagBox& fb : flagBoxes) {
            app.*fb.flag = ReadBool(ini, kSecFile, fb.key, true);
            fb.box->SetChecked(app.*fb.flag);
        }
        // The edits' handler copies both edits into both texts, so keep the file's values apart.
        const std::string maxSize = ReadCount(ini, kSecFile, "MaxFileSize", "0", LLONG_MAX);
        const std::string minSize = ReadCount(ini, kSecFile, "MinFileSize", "0", LLONG_MAX);
        app.MaxFileSizeText = maxSize;
        app.MinFileSizeText = minSize;
        f.MaxFileSize.SetText(maxSize);
        f.MinFileSize.SetText(minSize);
        app.MaxFileSizeText = f.MaxFileSize.Text();
        app.MinFileSizeText = f.MinFileSize.Text();
    }

    // Recent batch lists.
    void RecentBatchLists() {
        f.BatchFileLoadList.Items.Clear();
        bool anyEmpty = false;
        for (const std::string& v : SectionValues(ini, kSecBatch)) {
            f.BatchFileLoadList.Items.Add(v);
            anyEmpty = anyEmpty || v.empty();
        }
        if (!anyEmpty) f.BatchFileLoadList.Items.Add("");
    }

    // Whether the run grid holds a list, which is then read in again.
    bool ReopenBatchList(TObject* Sender) {
        const bool reopened = !f.BatchSyncGrid.Cells(1, 1).empty() || FirstPairRow(f.BatchSyncGrid) != 0;
        if (!reopened) {
            f.BatchFileLoadList.SetItemIndex(-1);  // empty text, nothing selected
        } else {
            // The run grid holds a list: read the newest one in again and make its row 1 current.
            f.RunBatchFile(&f.OpenBatchForSync, f.BatchFileLoadList.Items[0]);
            f.InitiateBatchItem(Sender, FirstPairRow(f.BatchSyncGrid) > 0 ? FirstPairRow(f.BatchSyncGrid) : 1);
            f.BatchFileLoadList.SetItemIndex(0);
        }
        return reopened;
    }

    // Exclusions: only a value that is exactly "_BLANK_" stands for the empty entry. A wider test
    // (any value beginning with "_BLANK_" or holding "=_BLANK_") would turn such a stored exclusion
    // into the empty one on every load, so the files it leaves out would silently be taken again.
    void Exclusions() {
        f.ExcludeString.Items.Clear();
        bool anyEmpty = false;
        for (const std::string& v : SectionValues(ini, kSecExclude)) {
            std::string entry = v == "_BLANK_" ? std::string() : v;
            f.ExcludeString.Items.Add(entry);
            anyEmpty = anyEmpty || entry.empty();
        }
        if (!anyEmpty) f.ExcludeString.Items.Add("");
        f.ExcludeString.SetText(f.ExcludeString.Items[0]);
        RunEvent(f.ExcludeString.OnChange, &f.ExcludeString);
    }

    // Include masks.
    void IncludeMasks() {
        f.IncludeString.Items.Clear();
        for (const std::string& v : SectionValues(ini, kSecInclude)) f.IncludeString.Items.Add(v);
        if (f.IncludeString.Items.IndexOfExact("*.*") < 0) f.IncludeString.Items.Add("*.*");
        f.IncludeString.SetText(f.IncludeString.Items[0]);
    }

    // Deletion options; the tag -2 keeps the boxes' handlers from asking anything meanwhile.
    void DeletionOptions() {
        f.DeleteUnmatched.Tag = -2;
        app.DeleteUnmatchedFlag = ReadBool(ini, kSecFile, "DeleteUnmatched", false);
        f.DeleteUnmatched.SetChecked(app.DeleteUnmatchedFlag);
        int delay = ReadInt(ini, kSecFile, "DeleteUnmatchedWarningDelay", 10);
        f.DeleteUnmatched.Tag = delay;
        app.DeleteWarningDelay = delay;
        app.ReplicateFoldersFlag = app.DeleteUnmatchedFlag && ReadBool(ini, kSecFile, "ReplicateFolders", false);
        f.ReplicateFolders.SetChecked(app.ReplicateFoldersFlag);
    }

    // Recent folder pairs: a load only ever hides items.
    void RecentFolderPairs() {
        for (int i = 1; i <= 4; ++i) {
            std::string v = ini.ReadString(kSecRecent, "Recent Folder" + std::to_string(i), "");
            TMenuItem* item = RecentItem(f, i);
            if (!v.empty())
                item->Caption = v;
            else
                item->Visible = false;
        }
        f.N14->Visible = f.RecentFolder1->Visible.get();
    }
};

}  // namespace

void TMainSyncForm::LoadSettingsFromFile(TObject* Sender, const std::string& FileName) {
    const ProgramOptionChange programChange;
    const NotReadScope notRead(/*fresh=*/true);
    TIniFile ini(FileName);
    App& app = *TheApp;
    const bool isDefault = FileName == DefaultConfigFile();
    app.SettingsInUsePath = FileName;
    SettingsLoad load{*this, ini, app};

    // Window position and revision: only the main window's own load of the default file.
    if (Sender == this && isDefault) load.WindowPosition();
    load.MenuToggles();
    load.RecoveryFolder();
    load.CompressionOptions();
    // Passwords: only from the default file.
    if (isDefault) load.Passwords();
    load.ArchiveExtension();
    load.Reporting();
    load.Dates();
    load.DateMode();
    load.FilterAndFolderOptions();
    load.RecentBatchLists();
    // What this file sets is what a batch row without options of its own runs with. Row 1 of a
    // list opened again below changes the keys read so far; those read after it are taken from
    // the window once the file is read.
    BatchRow loaded(kBatchColumns);
    WindowOptionsIntoRow(loaded);
    const bool reopened = load.ReopenBatchList(Sender);
    load.Exclusions();
    load.IncludeMasks();

    SortFileLists1->Checked = !ReadBool(ini, kSecApplication, "SortFileLists", false);
    SortFileLists1Click(SortFileLists1);

    load.DeletionOptions();
    load.RecentFolderPairs();

    if (reopened) {
        HoldBatchWindowOptions(loaded);
        UpdateHeldBatchOptions({bcIncludeMasks, bcExclusions, bcWarnSeconds, bcDeleteUnmatched, bcReplicate});
    } else {
        ForgetBatchWindowOptions();
    }
}

void TMainSyncForm::LoadAutomationSettings(const std::string& FileName) {
    const ProgramOptionChange programChange;
    const NotReadScope notRead(/*fresh=*/false);
    TIniFile ini(FileName);
    App& app = *TheApp;
    if (FileName == DefaultConfigFile()) {
        SetTabs2AndMenus(ReadInt(ini, kSecApplication, "ShowBottomMenu", 0));
        SetTabs1AndMenus(ReadInt(ini, kSecApplication, "ShowTopMenu", 0));
        ExpandOptions1->Checked = ReadBool(ini, kSecApplication, "ExpandOptionsDisplay", false);
    }
    EnableAutomationControls(true);
    if (ReadBool(ini, kSecOvra, "Real-Time Monitoring", false)) MonitorSourceDriveCheck.Tag = -33;
    app.PreDeleteUnmatchedFlag = ReadBool(ini, kSecOvra, "Pre-Delete Unmatched Files", false);
    DeleteUnMatchPriorToSync.SetChecked(app.PreDeleteUnmatchedFlag);
    app.ResetArchiveFlag = ReadBool(ini, kSecOvra, "Reset File Archive Attrib", false);
    CheckResetArchive.SetChecked(app.ResetArchiveFlag);
    // Rows without options of their own run with these two as well.
    UpdateHeldBatchOptions({bcResetArchive, bcPreDelete});
    // The interval is in place before its box, whose handler validates it and arms the timer.
    PoleSecs.SetText(ReadCount(ini, kSecOvra, "Pole Source Every", "0", INT_MAX));
    PoleEvery.SetChecked(ReadBool(ini, kSecOvra, "Pole Source", false));
    RunSyncEveryMin.SetText(ReadCount(ini, kSecOvra, "Sched Sync Every", "0", INT_MAX));
    RunSyncSched.SetChecked(ReadBool(ini, kSecOvra, "Sched Sync", false));
    // Written into "Report Options"; files of older versions may hold it in "File Options".
    bool ignoreSpace = ini.ValueExists(kSecReport, "Ignore Target Space")
                           ? ReadBool(ini, kSecReport, "Ignore Target Space", false)
                           : ReadBool(ini, kSecFile, "Ignore Target Space", false);
    IgnoreTargetSpace.SetChecked(ignoreSpace);
}

void TMainSyncForm::SaveSettingsToFile(const std::string& FileName) {
    TIniFile ini(FileName);
    App& app = *TheApp;

    ini.WriteString(kSecMisc, "Compile Date", kCompileDateValue);
    ini.WriteInteger(kSecMisc, "Revision Code", 2);
    // This host is a protected, multi-user system: the NT kind of platform, on every save.
    ini.WriteString(kSecMisc, "Windows Version", "WinNT");

    ini.WriteBool(kSecCompression, "Use Compression", UseCompression.Checked());
    ini.WriteInteger(kSecCompression, "CompressExpand", CompressExpand.ItemIndex());
    ini.WriteInteger(kSecCompression, "Compression Speed", CompressionSpeed.ItemIndex());
    if (CompressedFileExt.Text().empty()) CompressedFileExt.SetText("ZIP");
    ini.WriteString(kSecCompression, "CompressedFileExt", CompressedFileExt.Text());

    RunBatchListClick(&CompressExpand);

    if (Left.get() > Screen->Width) Left = Tag;
    ini.WriteInteger(kSecApplication, "MainLeft", Left.get());
    ini.WriteInteger(kSecApplication, "MainTop", Top.get());
    ini.WriteInteger(kSecApplication, "ReportLeft", ReportForm1 ? ReportForm1->Left.get() : 50);
    ini.WriteInteger(kSecApplication, "ReportTop", ReportForm1 ? ReportForm1->Top.get() : 100);
    ini.WriteBool(kSecApplication, "ShowHint", ShowHints1->Checked);
    ini.WriteBool(kSecApplication, "MenuAutoPopup", EnablePopUpMenus1->Checked);
    ini.WriteInteger(kSecApplication, "ShowBottomMenu", TabSet2.TabIndex());
    ini.WriteInteger(kSecApplication, "ShowTopMenu", TabSet1.TabIndex());
    ini.WriteBool(kSecApplication, "ExpandOptionsDisplay", ExpandOptions1->Checked);
    ini.WriteBool(kSecApplication, "SaveSettingsOnExit", SaveSettingsOnExit1->Checked);
    ini.WriteString(kSecApplication, "RecoverDelFilesFolder", app.RecoverFolderPath);
    ini.WriteBool(kSecApplication, "SortFileLists", SortFileLists1->Checked);
    ini.WriteBool(kSecApplication, "DisplayMessages", DisplayMessages->Checked);

    ini.WriteBool(kSecReport, "UseLogFile", app.UseLogFileFlag);
    ini.WriteBool(kSecReport, "ReportLogOverwrite", app.LogOverwriteFlag);
    ini.WriteBool(kSecReport, "ReportPreLogOverwrite", ReportPreLogOverwrite.Checked());
    ini.WriteBool(kSecReport, "ReportEmptyFolders", ReportEmptyFoldersCheck.Checked());
    ini.WriteBool(kSecReport, "ReportUpdateFiles", ReportUpdateFilesCheck.Checked());
    ini.WriteBool(kSecReport, "ReportAddedFiles", ReportAddedFilesCheck.Checked());
    ini.WriteBool(kSecReport, "ReportFileDate", ReportFileDateCheck.Checked());
    ini.WriteBool(kSecReport, "ReportFileTime", ReportFileTimeCheck.Checked());
    ini.WriteBool(kSecReport, "ReportFileSize", ReportFileSizeCheck.Checked());
    ini.WriteBool(kSecReport, "ReportFileErrors", ReportFileErrorsCheck.Checked());
    ini.WriteBool(kSecReport, "ReportAppErrors", ReportAppErrorsCheck.Checked());
    ini.WriteBool(kSecReport, "ReportDirCreation", ReportDirectoryCreationCheck.Checked());
    ini.WriteString(kSecReport, "LogFileName", LogFileName.Text());
    ini.WriteString(kSecReport, "PreReportFileName", PreReportFileName.Text());
    // A size text that is no whole number is saved as the default rather than ending the save.
    long long logSize = 32000;
    if (!ParseWhole(MaxLogFileSize.Text(), logSize)) logSize = 32000;
    ini.WriteInteger(kSecReport, "LogSize", logSize);
    ini.WriteBool(kSecReport, "UseReportForm", UseReportForm.Checked());
    ini.WriteBool(kSecReport, "ListUnMatchedFiles", ListUnMatchedFiles.Checked());

    ini.WriteBool(kSecFile, "UseDatesFromTo", UseDatesFromTo.Checked());
    ini.WriteString(kSecFile, "UseDateFrom", std::to_string(DateFromLabel.Tag));
    ini.WriteString(kSecFile, "UseDateTo", std::to_string(DateToLabel.Tag));
    ini.WriteBool(kSecFile, "TodayFrom", TodayFrom.Enabled);
    ini.WriteBool(kSecFile, "UseDatesNoDays", UseDatesNoDays.Checked());
    ini.WriteString(kSecFile, "PastDaysCount", PastDaysCount.Text());
    ini.WriteBool(kSecFile, "UseDatesAll", UseDatesAll.Checked());
    ini.WriteBool(kSecFile, "CheckNormal", app.CheckNormalFlag);
    ini.WriteBool(kSecFile, "CheckArchive", app.CheckArchiveFlag);
    ini.WriteBool(kSecFile, "CheckReadOnly", app.CheckReadOnlyFlag);
    ini.WriteBool(kSecFile, "CheckSystem", app.CheckSystemFlag);
    ini.WriteBool(kSecFile, "CheckHidden", app.CheckHiddenFlag);
    ini.WriteString(kSecFile, "IncludeString", IncludeString.Text());
    ini.WriteBool(kSecFile, "CreateSubFolderOption", app.CreateSubFolderFlag);
    ini.WriteBool(kSecFile, "UpdateFilesOption", app.UpdateFilesFlag);
    ini.WriteBool(kSecFile, "AddFilesOption", app.AddFilesFlag);
    ini.WriteBool(kSecFile, "IncludeSubFolderOption", IncludeSubFolderOption.Checked());
    ini.WriteString(kSecFile, "MaxFileSize", app.MaxFileSizeText);
    ini.WriteString(kSecFile, "MinFileSize", app.MinFileSizeText);
    ini.WriteBool(kSecFile, "DeleteUnmatched", app.DeleteUnmatchedFlag);
    ini.WriteInteger(kSecFile, "DeleteUnmatchedWarningDelay", DeleteUnmatched.Tag);
    ini.WriteBool(kSecFile, "ReplicateFolders", app.ReplicateFoldersFlag);

    // The list sections are written anew in full.
    ini.EraseSection(kSecExclude);
    MoveSelectedToTop(ExcludeString);
    {
        const bool literalBlank = ExcludeString.Items.IndexOfText("_BLANK_") >= 0;
        for (int i = 0; i < ExcludeString.Items.Count(); ++i) {
            const std::string& v = ExcludeString.Items[i];
            if (v.empty() && literalBlank) continue;
            ini.WriteString(kSecExclude, std::to_string(i), v.empty() ? "_BLANK_" : v);
        }
    }
    ini.EraseSection(kSecInclude);
    MoveSelectedToTop(IncludeString);
    for (int i = 0, n = 0; i < IncludeString.Items.Count(); ++i)
        if (!IncludeString.Items[i].empty()) ini.WriteString(kSecInclude, std::to_string(++n), IncludeString.Items[i]);
    ini.EraseSection(kSecBatch);
    MoveSelectedToTop(BatchFileLoadList);
    for (int i = 0; i < BatchFileLoadList.Items.Count(); ++i)
        if (!BatchFileLoadList.Items[i].empty())
            ini.WriteString(kSecBatch, std::to_string(i), BatchFileLoadList.Items[i]);
    ini.EraseSection(kSecRecent);
    EnterRecentFolderPair();
    for (int i = 1; i <= 4; ++i) {
        const std::string& c = RecentItem(*this, i)->Caption.get();
        if (!c.empty()) ini.WriteString(kSecRecent, "Recent Folder" + std::to_string(i), c);
    }

    ini.WriteBool(kSecOvra, "Real-Time Monitoring", MonitorSourceDriveCheck.Checked());
    ini.WriteBool(kSecOvra, "Pre-Delete Unmatched Files", app.PreDeleteUnmatchedFlag);
    ini.WriteBool(kSecOvra, "Reset File Archive Attrib", app.ResetArchiveFlag);
    ini.WriteBool(kSecOvra, "Pole Source", PoleEvery.Checked());
    ini.WriteString(kSecOvra, "Pole Source Every", PoleSecs.Text());
    ini.WriteBool(kSecOvra, "Sched Sync", RunSyncSched.Checked());
    ini.WriteString(kSecOvra, "Sched Sync Every", RunSyncEveryMin.Text());
    // Where the load looks for it first.
    ini.WriteBool(kSecReport, "Ignore Target Space", IgnoreTargetSpace.Checked());

    if (!ini.UpdateFile()) throw std::runtime_error("Unable to write to " + FileName);
}

int TMainSyncForm::FindRecentFolderIndex(const std::string& Text) {
    for (int i = 1; i <= 4; ++i)
        if (SameText(RecentItem(*this, i)->Caption.get(), Text)) return i;
    return 0;
}

void TMainSyncForm::EnterRecentFolderPair() {
    const std::string& source = DirectoryListBox1.Directory();
    const std::string& target = DirectoryListBox2.Directory();
    // Without both folders there is no pair to remember.
    if (source.empty() || target.empty()) return;
    std::string pair = source + kRecentSeparator + target;
    int k = FindRecentFolderIndex(pair);
    if (k >= 2) {
        RecentItem(*this, k)->Caption = RecentItem(*this, 1)->Caption.get();
    } else if (k == 0) {
        for (int i = 4; i >= 2; --i)
            if (!RecentItem(*this, i - 1)->Caption.get().empty())
                RecentItem(*this, i)->Caption = RecentItem(*this, i - 1)->Caption.get();
    }
    RecentFolder1->Caption = pair;
}

void TMainSyncForm::ShowValueRangeMessage() {
    if (QuietFlag() != 1) MessageDlg("Value must be between 1 and 32767.", mtInformation, mbOK);
}

void TMainSyncForm::EnableAutomationControls(bool Enable) {
    RunSyncSched.Enabled = Enable;
    if (!RunSyncSched.Checked()) RunSyncEveryMin.Enabled = Enable;
    for (TControl* c : std::initializer_list<TControl*>{&Label22, &FolderQue, &Label23, &CheckSum, &SetAdminPW,
                                                       &MonitorSourceDriveCheck, &FolderWatch, &IgnoreTargetSpace,
                                                       &AlwaysOverWrite, &DeleteUnMatchPriorToSync,
                                                       &CheckResetArchive})
        c->Enabled = Enable;
}
