// The scheduler's clock arithmetic: the date and time texts it shows and stores, the time of
// day on the 12-hour clock, and the countdown with the decision to launch, as a pure function
// of the schedule, the current time, the previous tick and the last run.
//
// Times are seconds since the Unix epoch; calendar questions (which day, which weekday, what
// time of day) are answered in local time, as the TZ environment sets it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace scheduler {

using Seconds = std::int64_t;

// "dddd, c": the full weekday name, a comma and a blank, then the fixed short date and long
// time ("Tuesday, 12/15/2026 23:07:47").
std::string FormatRunDateTime(Seconds t);
// Reads that text back: everything up to and including the first comma is dropped (and up to
// one more comma, should the rest still hold one), the rest is read as the fixed date and
// time in local time. nullopt when it does not read as one.
std::optional<Seconds> ParseRunDateTime(const std::string& text);

// The time of day of the schedule.
enum class TimeOfDayRead {
    Ok,          // seconds holds the time of day
    Unreadable,  // "0", empty or not a time at all: the tick switches the timer off
    NotValid,    // a time, but not one of the 12-hour clock (hour 0 or above 12)
};
struct TimeOfDay {
    TimeOfDayRead read = TimeOfDayRead::Unreadable;
    int seconds = 0;  // since midnight
};
// "11:00" with PM (ampm 1) is 23:00:00, "12:00" with AM (ampm 0) is midnight. An AM/PM index
// other than 0 or 1 makes the time not valid.
TimeOfDay ParseTimeOfDay(const std::string& text, int ampm);

// A whole number as the count fields read it (decimal, optional sign, blanks around).
std::optional<long long> ParseCount(const std::string& text);

// The entries of the unit list.
enum Unit { kMinutes = 0, kHours = 1, kDays = 2, kNoUnit = 3 };

struct Schedule {
    bool intervalMode = true;  // "R&un Every:" checked; else weekday mode
    int weekday = 1;           // 0 Sunday .. 6 Saturday
    std::string count = "3";
    int unit = kHours;
    std::string timeOfDay = "11:00";
    int ampm = 1;
};

// Why a tick neither counts down nor launches.
enum class TickStatus {
    Counting,        // text holds the countdown
    Launch,          // launch now
    NoSchedule,      // the empty unit entry, or a weekday or unit outside its list
    CountNotValid,   // the count is not a whole number, or below 1
    TimeNotValid,    // the time of day is unreadable or not on the 12-hour clock
    LastRunUnknown,  // interval mode without a readable last run: the caller counts from now
    LastRunAhead,    // the last run lies in the future: the caller counts from now
};

struct TickInput {
    Seconds now = 0;
    // The previous tick (or the moment the timer was switched on): a time of day that fell
    // after it and at or before now is due, so a tick that came late, a skipped second, a
    // machine that slept or a clock turned forward still start the run once.
    Seconds previousTick = 0;
    // Base of interval mode and of "every N days"; nullopt when it could not be read.
    std::optional<Seconds> lastRun;
    // Local day number (days since 1 January 1970) of the last time-of-day run started or
    // attempted, so one run day never starts twice (the repeated hour of a clock turned back).
    std::optional<std::int64_t> firedDay;
};

struct TickResult {
    TickStatus status = TickStatus::Counting;
    std::string text;                   // the countdown ("" on a launch and when not counting)
    std::optional<std::int64_t> day;    // with Launch in time-of-day mode: the run day to record
};

TickResult ComputeTick(const Schedule& schedule, const TickInput& in);

// Whether the schedule is a time of day (weekday mode, or the unit "Days").
bool IsTimeOfDayMode(const Schedule& schedule);

// Local day number of a moment (days since 1 January 1970, in local time).
std::int64_t LocalDay(Seconds t);

// n / d rounded to the nearest whole number, halves to the even neighbour (d > 0).
long long RoundHalfEven(long long n, long long d);
// "N unit" with an "s" when N is above 1.
std::string CountText(long long n, const std::string& unit);

}  // namespace scheduler
