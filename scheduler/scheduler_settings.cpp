// The scheduler's settings file: the schedule and the command line, written at every start of
// the program and with the Save buttons; the timer and window state, written at close.
#include <algorithm>
#include <string>

#include "platform/vcl/inifile.h"
#include "scheduler/scheduler_form.h"

namespace scheduler {

namespace {

constexpr const char* kMisc = "Misc";
constexpr const char* kBatch = "Batch File Information";
constexpr const char* kInterval = "Interval for Operation";
// The exact moment of "Last Run" (seconds since 1970), beside the text: the text alone cannot
// tell the two passes of an hour that the clock repeats apart. Used only while it matches.
constexpr const char* kLastRunExact = "Last Run Seconds";

// A saved position that no longer lies on the screen would leave the window out of reach.
int OnScreen(long long v, int extent) {
    const int most = std::max(0, extent - 100);
    return static_cast<int>(std::clamp<long long>(v, 0, most));
}

// An index outside its list reads as the key's default.
int ListIndex(const vcl::TIniFile& ini, const char* key, int def, int count) {
    long long v = ini.ReadInteger(kInterval, key, def);
    return v >= 0 && v < count ? static_cast<int>(v) : def;
}

}  // namespace

void TfrmSchedul::LoadSchedulerSettings() {
    vcl::TIniFile ini(SettingsFile);
    RunTimer.SetChecked(ini.ReadBool(kMisc, "RunTimer", false));
    Left = OnScreen(ini.ReadInteger(kMisc, "LeftPos", 50), vcl::Screen->Width);
    Top = OnScreen(ini.ReadInteger(kMisc, "TopPos", 50), vcl::Screen->Height);
    RunMinimized = ini.ReadBool(kMisc, "Minimized", false);

    std::string own = AppPath.Text();
    if (!own.empty() && own.back() != '/') own += '/';
    AppPath.SetText(ini.ReadString(kBatch, "AppPath", own));
    AppName.SetText(ini.ReadString(kBatch, "AppName", ""));
    AppArg1.SetText(ini.ReadString(kBatch, "AppArg1", ""));
    AppArg2.SetText(ini.ReadString(kBatch, "AppArg2", ""));
    AppArg3.SetText(ini.ReadString(kBatch, "AppArg3", ""));
    AppArg4.SetText(ini.ReadString(kBatch, "AppArg4", ""));

    IntervalDay.SetItemIndex(ListIndex(ini, "Interval Day", 1, IntervalDay.Items.Count()));
    IntervalCount.SetText(std::to_string(ini.ReadInteger(kInterval, "Interval Count", 3)));
    IntervalCountType.SetItemIndex(ListIndex(ini, "Interval Type", kHours, IntervalCountType.Items.Count()));
    TODHour.SetText(ini.ReadString(kInterval, "Time of Day", "11:00"));
    TODAMPM.SetItemIndex(ListIndex(ini, "AM/PM", 1, TODAMPM.Items.Count()));
    const std::string lastRun = ini.ReadString(kInterval, "Last Run", "");
    if (lastRun.empty()) {
        SetLastRun(Now());
    } else {
        LastRunDateTime.Caption = lastRun;
        const long long exact = ini.ReadInteger(kInterval, kLastRunExact, -1);
        if (exact >= 0 && FormatRunDateTime(exact) == lastRun) SetLastRun(exact);
    }

    if (ini.ReadBool(kInterval, "Run Option", true))
        RunEveryRadio1.SetChecked(true);
    else
        RunEveryRadio2.SetChecked(true);

    const long long appState = ini.ReadInteger(kInterval, "App State", 1);
    Left = OnScreen(ini.ReadInteger(kInterval, "Left", 50), vcl::Screen->Width);
    Top = OnScreen(ini.ReadInteger(kInterval, "Top", 50), vcl::Screen->Height);
    RunMinimized = appState != 1;
    RunEveryRadio1Click(this);
}

bool TfrmSchedul::SaveSchedulerSettings() {
    // Every key is set in memory, then the file is replaced in one step: a crash in the
    // middle of a save leaves the old file whole.
    vcl::TIniFile ini(SettingsFile);
    ini.WriteString(kBatch, "AppPath", AppPath.Text());
    ini.WriteString(kBatch, "AppName", AppName.Text());
    ini.WriteString(kBatch, "AppArg1", AppArg1.Text());
    ini.WriteString(kBatch, "AppArg2", AppArg2.Text());
    ini.WriteString(kBatch, "AppArg3", AppArg3.Text());
    ini.WriteString(kBatch, "AppArg4", AppArg4.Text());
    ini.WriteBool(kInterval, "Run Option", RunEveryRadio1.Checked());
    ini.WriteInteger(kInterval, "Interval Day", IntervalDay.ItemIndex());
    // A count that is no whole number keeps the one the file has.
    if (std::optional<long long> count = ParseCount(IntervalCount.Text()))
        ini.WriteInteger(kInterval, "Interval Count", *count);
    ini.WriteInteger(kInterval, "Interval Type", IntervalCountType.ItemIndex());
    ini.WriteString(kInterval, "Time of Day", TODHour.Text());
    ini.WriteInteger(kInterval, "AM/PM", TODAMPM.ItemIndex());
    ini.WriteString(kInterval, "Last Run", LastRunDateTime.Caption);
    if (lastRunExact_ && lastRunExactText_ == LastRunDateTime.Caption.get())
        ini.WriteInteger(kInterval, kLastRunExact, *lastRunExact_);
    else
        ini.DeleteKey(kInterval, kLastRunExact);
    ini.WriteInteger(kInterval, "Left", Left);
    ini.WriteInteger(kInterval, "Top", Top);
    ini.WriteInteger(kInterval, "App State", RunMinimized ? 2 : 1);
    if (ini.UpdateFile()) return true;
    Log("Could not save the settings to " + SettingsFile);
    return false;
}

bool TfrmSchedul::SaveMiscSettings() {
    vcl::TIniFile ini(SettingsFile);
    ini.WriteBool(kMisc, "RunTimer", RunTimer.Checked());
    ini.WriteInteger(kMisc, "LeftPos", Left);
    ini.WriteInteger(kMisc, "TopPos", Top);
    ini.WriteBool(kMisc, "Minimized", RunMinimized);
    if (ini.UpdateFile()) return true;
    Log("Could not save the settings to " + SettingsFile);
    return false;
}

}  // namespace scheduler
