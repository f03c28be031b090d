#include "settings/command_line.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/target_guard.h"
#include "engine/run_driver.h"
#include "platform/fs/fs.h"
#include "reports/log_writer.h"
#include "settings/batch_items.h"
#include "settings/batch_lists.h"
#include "settings/config.h"
#include "settings/resident_job.h"
#include "settings/schedule_timers.h"
#include "ui/app.h"
#include "ui/program_entry.h"
#include "ui/terminal_output.h"

using namespace vcl;

namespace {

std::vector<std::string> g_params;

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsBatchListParam(const std::string& p) { return Upper(p).find(".SNC") != std::string::npos; }

// A path given on the command line, made absolute against the working folder.
std::string Absolute(const std::string& p) {
    std::error_code ec;
    auto a = std::filesystem::absolute(p, ec);
    if (ec) return p;
    std::string s = a.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// How the standard integer conversion reads a text: where it stops, 0 when it read all.
// Leading blanks, an optional sign, decimal digits or "$" and hexadecimal digits.
int ReadIntegerStop(const std::string& v, long long* value = nullptr) {
    size_t i = 0;
    while (i < v.size() && v[i] == ' ') ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
        neg = v[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < v.size() && v[i] == '$') {
        base = 16;
        ++i;
    }
    size_t digitsStart = i;
    long long n = 0;
    for (; i < v.size(); ++i) {
        int d;
        char c = v[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else break;
        n = n * base + d;
        if (n > static_cast<long long>(INT_MAX) + 1) return static_cast<int>(i) + 1;  // overflow
    }
    if (i == digitsStart) return 1;  // nothing read: the reading fails at the first character
    if (i < v.size()) return static_cast<int>(i) + 1;
    if (value) *value = neg ? -n : n;
    return 0;
}

bool SwitchMatches(const std::string& s, const std::string& param) {
    // A long option of another tool ("--dry-run") turns nothing on: under the loose rule it
    // would match every switch that begins with "-", Always Overwrite and stay-resident included.
    if (param.size() >= 2 && param[0] == '-' && param[1] == '-') return false;
    std::string p = Upper(param);
    std::string v = p.size() > 1 ? p.substr(1) : std::string();
    int stop = v.empty() ? 1 : ReadIntegerStop(v);
    if (stop == 1) {
        if (p.find(s) != std::string::npos) return true;
        if (p.size() >= 2 && p[0] == '-' && !s.empty() && p[1] == s[0]) return true;
        if (p.size() >= 2 && p[0] == '-' && s.size() >= 2 && p[1] == s[1]) return true;
        return false;
    }
    if (stop == 0) return s.size() >= 2 && (s[1] == 'S' || s[1] == 'D');
    return false;
}

// The number text of "-P", "-S" and "-W": every character from the second on that is not a
// letter, at most 50 characters.
long long SwitchNumber(const std::string& p) {
    std::string text;
    for (size_t i = 1; i < p.size() && text.size() < 50; ++i)
        if (!std::isalpha(static_cast<unsigned char>(p[i]))) text += p[i];
    long long n = 0;
    if (ReadIntegerStop(text, &n) != 0) throw std::invalid_argument("'" + text + "' is not a valid integer value");
    return n;
}

// Every switch the command line knows; "-P" is not looked up on it.
const char* const kSwitches[] = {"AUTORUN", "MIN", "-D", "-C", "-S", "-R", "-W", "-O", "-)", "-I"};

bool MatchesAnySwitch(const std::string& param) {
    for (const char* s : kSwitches)
        if (SwitchMatches(s, param)) return true;
    return false;
}

bool IsHelpParam(const std::string& p) {
    std::string u = Upper(p);
    return u == "-H" || u == "-?" || u == "/?" || u == "--HELP";
}

// A letter followed by a number, as the delay and schedule switches are written (D5, S10).
bool IsLetterAndNumber(const std::string& p) {
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && ReadIntegerStop(p.substr(1)) == 0;
}

// Whether a parameter is written as a switch: it begins with "-", is AUTORUN or MIN, or is a
// letter followed by a number (D5, S10). Anything else in parameter 2 names the target.
bool LooksLikeSwitch(const std::string& p) {
    if (p.empty()) return false;
    if (p[0] == '-' || IsHelpParam(p)) return true;
    std::string u = Upper(p);
    if (u == "AUTORUN" || u == "MIN") return true;
    return IsLetterAndNumber(p);
}

std::string WithoutTrailingSeparators(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

// The target that the loaded settings keep for a source: the newest recent folder pair whose
// source is this one. Empty when they keep none.
std::string SettingsTargetFor(const std::string& source) {
    TMainSyncForm* f = MainSyncForm;
    const std::string want = WithoutTrailingSeparators(source);
    for (vcl::TMenuItem* m : {f->RecentFolder1, f->RecentFolder2, f->RecentFolder3, f->RecentFolder4}) {
        if (!m) continue;
        const std::string pair = m->Caption.get();
        size_t sep = pair.find(kRecentSeparator);
        if (sep == std::string::npos) continue;
        if (WithoutTrailingSeparators(pair.substr(0, sep)) != want) continue;
        std::string target = pair.substr(sep + std::string(kRecentSeparator).size());
        if (!target.empty()) return target;
    }
    return {};
}

// Why an unattended run cannot go ahead; empty while nothing is wrong.
std::string g_refusal;
bool g_resident = false;
bool g_ranAutomatic = false;
// Why this start runs nothing by itself (the window would be shown); empty when it runs.
std::string g_nothingToRun;

void Refuse(const std::string& reason) {
    if (g_refusal.empty()) g_refusal = reason;
}

// An error ended command-line processing (a delay or schedule number that is no number): the
// reason is said where the refusals are, unless something was refused already.
void RefuseAfterError(const std::string& reason) {
    if (!g_refusal.empty()) return;
    Refuse(reason);
    WriteLog("Command line not processed: " + reason, lkAppError);
    std::fprintf(stderr, "fernhold32: command line not processed: %s\n", reason.c_str());
}

// Rows of the run grid that hold a folder pair (the row numbers of column 0 are there in
// every row of a reset grid, so they tell nothing).
int BatchRowCount() {
    int n = 0;
    const vcl::TStringGrid& g = MainSyncForm->BatchSyncGrid;
    for (int r = 1; r < g.RowCount(); ++r)
        if (!g.Cells(1, r).empty() && !g.Cells(3, r).empty()) ++n;
    return n;
}

// Whether the run about to start may delete: the window's deletion options for a folder pair;
// for a batch list, any row that turns one on or runs with the window's own options.
bool RunMayDelete(bool batchList) {
    TMainSyncForm* f = MainSyncForm;
    const bool window = f->DeleteUnmatched.Checked() || f->DeleteUnMatchPriorToSync.Checked() ||
                        f->ReplicateFolders.Checked() || TheApp->DeleteUnmatchedFlag ||
                        TheApp->PreDeleteUnmatchedFlag || TheApp->ReplicateFoldersFlag;
    if (!batchList) return window;
    const vcl::TStringGrid& g = f->BatchSyncGrid;
    for (int r = 1; r < g.RowCount(); ++r) {
        if (g.Cells(bcSource, r).empty() && g.Cells(bcTarget, r).empty()) continue;
        if (g.Cells(bcAttrMask, r).empty()) {
            if (window) return true;
            continue;
        }
        for (int c : {bcPreDelete, bcReplicate, bcDeleteUnmatched})
            if (!g.Cells(c, r).empty() && g.Cells(c, r) != "0") return true;
    }
    return false;
}

}  // namespace

void SetCommandLine(std::vector<std::string> params) {
    g_params = std::move(params);
    g_refusal.clear();
    g_resident = false;
    g_ranAutomatic = false;
    g_nothingToRun.clear();
}

const std::vector<std::string>& CommandLine() { return g_params; }

namespace {

// Parameter 2 after a source folder names the target unless it is written as a switch. A
// folder called like a letter and a number (t100, D5) is common enough: when one exists under
// that name, it is the target. A target named like the other switches is given with its
// folder ("./MIN").
bool IsTargetParam(const std::string& p) {
    if (p.empty()) return false;
    if (!LooksLikeSwitch(p)) return true;
    return IsLetterAndNumber(p) && IsFolder(p);
}

}  // namespace

int FirstSwitchIndex() {
    if (g_params.size() < 2) return 1;
    const std::string& p1 = g_params[1];
    if (IsBatchListParam(p1)) return 2;
    if (IsFolder(p1)) return g_params.size() > 2 && IsTargetParam(g_params[2]) ? 3 : 2;
    return 1;
}

int UnknownParameter() {
    if (g_params.size() < 2) return -1;
    int first = FirstSwitchIndex();
    // A first parameter that is neither a list nor a folder is reported as such, unless it is
    // written as a switch: then nothing stands before the switches.
    if (first == 1 && !LooksLikeSwitch(g_params[1])) return -1;
    for (size_t i = first; i < g_params.size(); ++i)
        if (!MatchesAnySwitch(g_params[i])) return static_cast<int>(i);
    return -1;
}

bool AsksForHelp(const std::vector<std::string>& params) {
    for (size_t i = 1; i < params.size(); ++i) {
        // A folder that happens to carry such a name is still the folder.
        if (i <= 2 && IsFolder(params[i])) continue;
        if (IsHelpParam(params[i])) return true;
    }
    return false;
}

std::string CommandLineUsage() {
    return "Usage:\n"
           "  fernhold32 SOURCE [TARGET] AUTORUN [SWITCH...]   synchronize SOURCE into TARGET, unattended\n"
           "  fernhold32 LIST.SNC AUTORUN [SWITCH...]          run every folder pair of a batch list\n"
           "  fernhold32 SOURCE [TARGET] -C:FILE [SWITCH...]   load a settings file, then run unattended\n"
           "  fernhold32 [SOURCE [TARGET] | LIST.SNC]          open the window (needs a display)\n"
           "  fernhold32 --help                                this text\n"
           "\n"
           "A relative TARGET is taken from the working folder and is made when missing (its parent\n"
           "folder must exist). Without TARGET the run uses the target of the recent folder pair that\n"
           "the settings keep for SOURCE, and is refused when they keep none. A bare LIST.SNC is looked\n"
           "for in the working folder, then in the program folder.\n"
           "\n"
           "Switches, after the folder pair or the batch list, in any order and letter case:\n"
           "  AUTORUN    run at once, unattended (also -A, -U)\n"
           "  MIN        hide in the notification area during the automatic run (also -M)\n"
           "  -Dn        wait n seconds before the run, with a notice (-DHn: notice hidden)\n"
           "  -C:FILE    load the settings FILE (a bare name from the program folder); starts the run\n"
           "  -Sn        after the run, stay resident and run again every n minutes\n"
           "  -Rn        after the run, stay resident and watch the source (queue every n seconds)\n"
           "  -Wn        watch threshold: act after more than 2n change notices (n from 1 to 24)\n"
           "  -O, -)     Always Overwrite Target Files\n"
           "  -I         Ignore Target Drive Available Space (also hides, as MIN does)\n"
           "A parameter that is no switch, or begins with \"--\", refuses the run.\n"
           "\n"
           "Exit status: 0 done; 1 done, with messages; 2 stopped, refused or nothing run.\n";
}

std::string NothingToRun() { return g_nothingToRun; }

int FindSwitch(const std::string& sw) {
    try {
        std::string s = Upper(sw);
        for (size_t i = FirstSwitchIndex(); i < g_params.size(); ++i)
            if (SwitchMatches(s, g_params[i])) return static_cast<int>(i);
    } catch (...) {
    }
    return -1;
}

bool ApplySwitch(const std::string& param) {
    std::string p = Upper(param);
    if (!p.empty() && p[0] == '-') p.erase(0, 1);
    if (p.empty()) return true;
    TMainSyncForm* f = MainSyncForm;
    switch (p[0]) {
        case 'C': {
            // The original spelling of the name matters on this host: take it from the parameter.
            std::string raw = param;
            if (!raw.empty() && raw[0] == '-') raw.erase(0, 1);
            // "-C" alone and "-C:" name no file: a run asked to load settings never goes ahead
            // on whatever is loaded instead.
            size_t colon = raw.find(':');
            std::string name = colon != std::string::npos ? raw.substr(colon + 1) : raw.size() > 1 ? raw : std::string();
            if (name.empty()) {
                Refuse("Settings file not loaded: no file name given (-C:FILE)");
                return true;
            }
            // The name is taken whole, however long: paths here are often longer than 50
            // characters, and a cut name would name another file or none.
            if (name.find(PathDelim) == std::string::npos) name = TheApp->ProgramFolder + name;
            // A file that cannot be loaded refuses the run rather than being passed over: the run
            // would go ahead on the settings in the window, whose deletion options may be others
            // than those of the file the user named.
            vcl::TIniFile probe(name);
            if (probe.LoadError() != 0) {
                Refuse("Settings file not loaded: " + name + " (" + hostfs::ReadFileProblem(probe.LoadError()) + ")");
                return true;
            }
            if (probe.ReadString("Misc Options", "Compile Date", "").empty()) {
                Refuse("Settings file not loaded: " + name +
                       " (no Compile Date in its [Misc Options] section: not a settings file)");
                return true;
            }
            f->SetQuietFlag(1);
            f->LoadSettingsFromFile(f, name);
            f->LoadAutomationSettings(name);
            f->SetQuietFlag(0);
            return true;
        }
        case 'P': {
            long long n = SwitchNumber(p);
            f->PoleSecs.SetText(std::to_string(n));
            f->PoleEvery.SetChecked(true);
            if (n > 0) {
                f->CheckDiskSpaceTimer.SetInterval(static_cast<int>(n * 1000));
                f->CheckDiskSpaceTimer.Tag = static_cast<int>(n * 1000);
                f->CheckDiskSpaceTimer.SetEnabled(true);
            } else {
                f->CheckDiskSpaceTimer.SetInterval(0);
                f->CheckDiskSpaceTimer.Tag = 0;
            }
            return true;
        }
        case 'S': {
            long long n = SwitchNumber(p);
            f->RunSyncEveryMin.SetText(std::to_string(n));
            f->RunSyncSched.SetChecked(true);
            if (n > 0) {
                long long ms = n * 60000;
                if (ms > INT_MAX) {
                    ms = 3600000;
                    f->RunSyncEveryMin.SetText("60");
                }
                f->SchedRunTimer.SetInterval(static_cast<int>(ms));
                f->SchedRunTimer.Tag = static_cast<int>(ms);
                f->SchedRunTimer.SetEnabled(true);
            } else {
                f->SchedRunTimer.SetInterval(0);
                f->SchedRunTimer.Tag = 0;
            }
            return true;
        }
        case 'W': {
            long long n = SwitchNumber(p);
            if (n > 0 && n < 25) f->FolderWatch.Tag = static_cast<int>(2 * n);
            return true;
        }
        default:
            return true;
    }
}

bool RunStartDelay(const std::string& delay) {
    std::string d = delay.substr(0, 5);
    if (!d.empty() && d[0] == '-') d.erase(0, 1);
    if (d.empty() || std::toupper(static_cast<unsigned char>(d[0])) != 'D') return true;
    bool hidden = d.size() > 1 && std::toupper(static_cast<unsigned char>(d[1])) == 'H';
    std::string text;
    for (size_t i = hidden ? 2 : 1; i < d.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(d[i]))) text += d[i];
    long long n = 0;
    if (ReadIntegerStop(text, &n) != 0) throw std::invalid_argument("'" + text + "' is not a valid integer value");
    if (n <= 0) return true;
    TDelayTimer* notice = TheApp->DelayTimer();
    notice->SecCount.Caption = std::to_string(n);
    if (hidden) notice->Left = vcl::Screen->Width + 500;
    notice->Visible = false;
    notice->Timer1.SetEnabled(true);
    int result = notice->ShowModal();
    notice->Timer1.SetEnabled(false);
    EndCountdown();
    if (result == mrCancel) {
        MainSyncForm->WindowState = wsNormal;
        return false;
    }
    return true;
}

namespace {

// A parameter that is no switch turns nothing on and runs nothing: the user meant something
// this program does not do.
void RefuseUnknownParameter() {
    const auto& params = g_params;
    int unknown = UnknownParameter();
    if (unknown > 0) {
        g_refusal = "Unknown parameter: " + params[unknown];
        WriteLog("Automatic run not started: " + g_refusal, lkAppError);
        std::fprintf(stderr, "fernhold32: %s\n%s", g_refusal.c_str(), CommandLineUsage().c_str());
        WriteFinalStatus(kStatusNotRun);
        EndProgramAtOnce(2);
    }
}

// 1-2: automation settings of the default file, then the switches that stand alone.
void ApplyStandAloneSwitches(TMainSyncForm* f) {
    const auto& params = g_params;
    f->LoadAutomationSettings(TheApp->DefaultConfigPath);
    f->SetQuietFlag(1);
    if (FindSwitch("-)") > 0) f->AlwaysOverWrite.SetChecked(true);
    if (FindSwitch("-I") > 0) f->IgnoreTargetSpace.SetChecked(true);
    if (FindSwitch("-O") > 0) f->AlwaysOverWrite.SetChecked(true);
    int w = FindSwitch("-W");
    if (w > 0) ApplySwitch(params[w]);
}

// A start that names a batch list or a folder pair, from reading parameter 1 to the run.
struct NamedJob {
    NamedJob(TObject* sender, TMainSyncForm* form, const std::vector<std::string>& parameters, bool automaticRun)
        : Sender(sender), f(form), params(parameters), automatic(automaticRun), p1(parameters[1]) {}

    TObject* Sender;
    TMainSyncForm* f;
    const std::vector<std::string>& params;
    bool automatic;
    std::string p1;
    bool loaded = true;
    bool pair = false;
    std::string source;
    std::string target;
    // A missing target of an unattended pair run, made only when the run goes ahead: a
    // run refused later (by its settings file) leaves nothing behind.
    std::string targetToMake;
    std::string listPath;

    void Run() {
        // 4-5: the batch list or the folder pair.
        if (IsBatchListParam(p1))
            LoadBatchList();
        else if (IsFolder(p1))
            TakeFolderPair();
        else
            RefuseFirstParameter();

        if (loaded || !automatic) {
            // 6: a settings file named by its switch.
            int c = FindSwitch("-C");
            if (c > 0) ApplySwitch(params[c]);
            f->StatusMsg("Ready");
        }

        TakeTargetFromSettings();
        RefuseUnknownProgramFolder();

        // One resident program per job: claimed before anything runs, or the start ends here.
        if (automatic && g_refusal.empty())
            ClaimUnattendedJob(listPath, source, target, FindSwitch("-S") > 0 || FindSwitch("-R") > 0);

        MakeMissingTarget();

        if (!automatic) {
            ShowWithNamedFolders();
        } else if (!g_refusal.empty()) {
            // Nothing valid to run: an unattended run never works on what happens to be loaded.
            WriteLog("Automatic run not started: " + g_refusal, lkAppError);
            std::fprintf(stderr, "fernhold32: %s\n", g_refusal.c_str());
        } else {
            RunAutomatically();
        }
    }

    void LoadBatchList() {
        std::string path = Absolute(p1);
        std::string searched = path;
        if (p1.find(PathDelim) == std::string::npos && !hostfs::FileExists(path)) {
            path = TheApp->ProgramFolder + p1;
            searched += " and " + path;
        }
        if (!hostfs::FileExists(path)) {
            struct stat st{};
            Refuse(IsFolder(path)                      ? "Batch list is not a file: " + path
                   : ::stat(path.c_str(), &st) == 0    ? "Batch list is not a regular file: " + path
                                                       : "Batch list not found: " + p1 + " (looked for " + searched + ")");
            loaded = false;
        }
        f->DeleteUnmatched.Tag = -2;
        bool display = f->DisplayMessages->Checked;
        if (display) f->DisplayMessages->Checked = false;
        if (loaded) {
            listPath = path;
            f->RunBatchFile(&f->OpenBatchForSync, path);
            if (BatchRowCount() < 1) Refuse("Batch list holds no folder pair: " + path);
            else f->InitiateBatchItem(Sender, FirstPairRow(f->BatchSyncGrid));
        }
        if (display) {
            f->DisplayMessages->Checked = true;
            f->DeleteUnmatched.Tag = -2;
        }
        if (f->BatchFileLoadList.Items.Count() > 0) f->BatchFileLoadList.SetItemIndex(0);
        f->EditBatch.Enabled = true;
    }

    void TakeFolderPair() {
        pair = true;
        source = Absolute(p1);
        if (params.size() > 2 && IsTargetParam(params[2])) {
            target = Absolute(params[2]);
            struct stat st{};
            if (::stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                Refuse("Target is not a folder: " + target);
            } else if (!IsFolder(target) && automatic) {
                // An unattended run into a folder that does not exist yet makes it;
                // its parent must exist, so that a mistyped path or a drive that is
                // not mounted does not grow a tree somewhere else. A target the run
                // would refuse is refused first: nothing is made for it.
                std::string parent = std::filesystem::path(target).parent_path().string();
                const std::string refused = TargetRefusalReason(target, source);
                if (!refused.empty())
                    Refuse("Target Refused: " + target + " - " + refused);
                else if (!IsFolder(parent))
                    Refuse("Target folder not found, and its parent folder does not exist: " + target);
                else if (!MissingTargetRefusalReason(target).empty())
                    Refuse("Target folder not found, and its drive is not mounted: " + target);
                else
                    targetToMake = target;  // once nothing refuses the run
            } else if (!IsFolder(target)) {
                Refuse("Target folder not found: " + target);
            }
            if (!IsFolder(target) && targetToMake.empty()) target.clear();
        }
        SetFolderListDir(Sender, source, f->DirectoryListBox1);
        if (!target.empty() && targetToMake.empty()) SetFolderListDir(Sender, target, f->DirectoryListBox2);
    }

    void RefuseFirstParameter() {
        struct stat st{};
        if (LooksLikeSwitch(p1))
            Refuse("No batch list or folder pair given before the switches");
        else if (::stat(p1.c_str(), &st) == 0)
            Refuse("Source is not a folder: " + Absolute(p1));
        else
            Refuse("Source folder or batch list not found: " + Absolute(p1));
        loaded = false;
    }

    // Without a target parameter the pair runs into the target that the loaded
    // settings keep for this source, never into whatever the target list shows.
    void TakeTargetFromSettings() {
        if (pair && automatic && g_refusal.empty() && target.empty()) {
            target = SettingsTargetFor(source);
            if (target.empty())
                Refuse("No target folder given, and the settings keep none for " + source);
            else if (!IsFolder(target))
                Refuse("Target folder not found: " + target);
            else if (!SetFolderListDir(Sender, target, f->DirectoryListBox2))
                Refuse("Target folder cannot be opened: " + target);
        }
    }

    // A program folder that is not known, or that the target guard does not know as
    // protected, cannot be kept out of what a run deletes: an unknown folder is never
    // taken for one that holds no program. (A path that no longer leads to a folder
    // names no place a run could be given.)
    void RefuseUnknownProgramFolder() {
        if (automatic && g_refusal.empty() && RunMayDelete(!pair)) {
            const std::string own = hostfs::ExecutableFolder();
            if (own.empty() || (IsFolder(own) && ProtectedPlaceReason(own).empty()))
                Refuse("Program Folder Unknown: the folder of the running program cannot be found or "
                       "protected, so a run that may delete is not started");
        }
    }

    void MakeMissingTarget() {
        if (!targetToMake.empty() && g_refusal.empty()) {
            if (!hostfs::CreateFolder(targetToMake).ok())
                Refuse("Target folder could not be made: " + targetToMake);
            else
                SetFolderListDir(Sender, targetToMake, f->DirectoryListBox2);
        }
    }

    // 7: no automatic run: the window is shown with the named folders (showing it
    // may have run handlers that moved the folder lists).
    void ShowWithNamedFolders() {
        g_nothingToRun = "AUTORUN was not given";
        f->Show();
        if (pair) {
            SetFolderListDir(Sender, source, f->DirectoryListBox1);
            if (!target.empty()) SetFolderListDir(Sender, target, f->DirectoryListBox2);
        }
    }

    void RunAutomatically() {
        // 8: preparation of the automatic run.
        f->TabSet1.SetTabIndex(1);
        f->SaveSettingsOnExit1->Checked = false;
        f->DisplayMessages->Checked = false;
        f->MonitorSourceDriveCheck.SetChecked(false);
        f->MonitorSourceDriveCheck.Tag = 0;
        f->RunSyncSched.SetChecked(false);
        Application->ProcessMessages();
        TDelayTimer* notice = TheApp->DelayTimer();
        if (FindSwitch("MIN") > 0) notice->Tag = 1;
        // 9: the delay.
        int d = FindSwitch("-D");
        bool go = RunStartDelay(d > 0 ? params[d].substr(0, 5) : "_");
        if (!go) {
            // 11: Stop in the notice.
            if (f->Left == vcl::Screen->Width + 500) f->Left = f->Tag;
            Application->Restore();
            g_refusal = "Stopped before the run";
        } else {
            RunNow(notice);
        }
    }

    // 10: the run.
    void RunNow(TDelayTimer* notice) {
        if (notice->Tag == 1) {
            f->Left = vcl::Screen->Width + 500;
            Application->HideTaskbarButton();
            f->TrayIcon1.Active = true;
            TheApp->TrayMinimized = true;
        }
        f->SetQuietFlag(0);
        g_ranAutomatic = true;
        const bool endsAfter = FindSwitch("-S") <= 0 && FindSwitch("-R") <= 0;
        TheApp->EndsAfterRun = endsAfter;
        {
            const UnattendedRunScope unattended;
            f->SyncButtonClick(nullptr);
        }
        TheApp->EndsAfterRun = false;
        if (TheApp->PanesStale && (f->StopButton.Tag != 0 || !endsAfter)) {
            // The program stays: the panes show the folders as the run left them.
            TheApp->PanesStale = false;
            TheApp->UnmatchedCollectOff = true;
            f->RefreshFileListings();
            TheApp->UnmatchedCollectOff = false;
        }
        if (f->StopButton.Tag != 0) {
            f->StopButton.Tag = 0;
        } else if (FindSwitch("-S") <= 0 && FindSwitch("-R") <= 0) {
            EndProgramAtOnce(UnattendedExitStatus());
        } else {
            StayResidentAfterRun();
        }
    }

    // Resident from here on: an interrupt while the schedule or the watch
    // is being switched on finds the run over and nothing to stop.
    void StayResidentAfterRun() {
        g_resident = true;
        int s = FindSwitch("-S");
        if (s > 0) ApplySwitch(params[s]);
        int r = FindSwitch("-R");
        if (r > 0) {
            long long n = 1;
            std::string rest = params[r].size() > 2 ? params[r].substr(2) : std::string();
            if (ReadIntegerStop(rest, &n) != 0) n = 1;
            if (n > 0) f->QueCheckTimer.SetInterval(static_cast<int>(n * 1000));
            f->MonitorSourceDriveCheck.SetChecked(true);
            f->MonitorSourceDriveCheck.Tag = -33;
            Application->ProcessMessages();
        }
    }
};

// 13: closing steps.
void FinishCommandLine(TMainSyncForm* f, int savedDeleteTag) {
    try {
        f->SetQuietFlag(0);
        if (f->SourceFileList.Items.Count() == 0 && !f->DirectoryListBox1.Directory().empty())
            BuildFileListing(&f->DirectoryListBox1);
        if (f->TargetFileList.Items.Count() == 0 && !f->DirectoryListBox2.Directory().empty())
            BuildFileListing(&f->DirectoryListBox2);
        f->DeleteUnmatched.Tag = savedDeleteTag;
        // The schedule, polling or monitoring that stays on runs the pair named here.
        RearmSinglePairIfAutomated();
        f->StatusMsg("Ready");
    } catch (...) {
    }
}

}  // namespace

void ProcessCommandLine(TObject* Sender) {
    TMainSyncForm* f = MainSyncForm;
    int savedDeleteTag = f->DeleteUnmatched.Tag;
    const auto& params = g_params;
    try {
        RefuseUnknownParameter();
        ApplyStandAloneSwitches(f);

        bool automatic = FindSwitch("AUTORUN") > 0 || FindSwitch("-C") > 0;
        if (params.size() < 2) {
            // 12: no parameters: the window is shown.
            g_nothingToRun = "no batch list or folder pair was given";
            f->Show();
        } else {
            NamedJob job(Sender, f, params, automatic);
            job.Run();
        }
    } catch (const vcl::ProgramExit&) {
        throw;
    } catch (const std::exception& e) {
        RefuseAfterError(e.what());
    } catch (...) {
        RefuseAfterError("command line could not be processed");
    }
    FinishCommandLine(f, savedDeleteTag);
}

bool StayResident() { return g_resident; }

int UnattendedExitStatus() {
    if (!g_refusal.empty() || TheApp->Interrupted) return 2;
    if (g_ranAutomatic && TheApp->LastRunEndedEarly) return 2;
    if (ReportForm1 && ReportForm1->MemoMessages.Items.Count() > 0) return 1;
    return 0;
}
