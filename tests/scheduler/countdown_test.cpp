// The countdown and the launch decision as a pure function of the schedule and the clock.
#include "scheduler/countdown.h"

#include "scheduler/scheduler_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>
#include <vector>

using namespace scheduler;

namespace {

// A fixed time zone for the whole test: results must not depend on the machine's.
class ZoneGuard {
public:
    // Checks whether TZ exists and copies its value into a std::string before calling setenv,
    // because setenv may invalidate the pointer that getenv returned; tzset then makes the C
    // library re-read TZ, so later local-time conversions use the new zone.
    explicit ZoneGuard(const char* tz) {
        const char* old = ::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts back the earlier TZ, or removes it when there was none, and calls tzset again so the
    // next test does not inherit this zone.
    ~ZoneGuard() {
        if (had_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    // had_ records whether TZ existed at all, so the destructor knows whether to unset it or
    // restore old_.
    bool had_ = false;
    std::string old_;
};

// Every date-time text in the tables goes through CivilSeconds with its second argument false, so
// each row is read in the zone the ZoneGuard set; the clock-change tests rely on this.
Seconds At(const char* text) { return CivilSeconds(text, false); }

// In these tables the weekday index is 0 for Sunday and 1 for Monday, and 7 lies outside the list;
// ampm is 0 for AM, 1 for PM and -1 when neither is selected.
Schedule Weekday(int day, const char* tod, int ampm) {
    Schedule s;
    s.intervalMode = false;
    s.weekday = day;
    s.timeOfDay = tod;
    s.ampm = ampm;
    return s;
}

// The count is kept as text, so rows can feed it "", "abc", "2.5" or a 20-digit number.
Schedule Interval(const char* count, int unit) {
    Schedule s;
    s.intervalMode = true;
    s.count = count;
    s.unit = unit;
    return s;
}

// Every N days is interval mode with the unit kDays, plus a time of day and AM/PM as in weekday
// mode.
Schedule EveryDays(const char* count, const char* tod, int ampm) {
    Schedule s = Interval(count, kDays);
    s.timeOfDay = tod;
    s.ampm = ampm;
    return s;
}

// One table row: the schedule and clock inputs, then the expected status and text. In these rows a
// Launch has empty text in weekday and day modes and "0 Min" in hour and minute intervals.
struct Case {
    const char* what;
    Schedule schedule;
    const char* now;
    const char* previous;  // nullptr: one second before now
    const char* lastRun;   // nullptr: unreadable
    std::optional<std::int64_t> firedOffsetDays;  // fired on the day of `now` plus this
    TickStatus status;
    const char* text;
};

void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TickInput in;
        in.now = At(c.now);
        // By default the previous tick is one second before now, as with a steady one-second
        // timer, so only rows that model late ticks, sleeps or a clock turned back give one.
        in.previousTick = c.previous ? At(c.previous) : in.now - 1;
        // Leaving lastRun unset keeps the optional empty; interval rows expect LastRunUnknown for
        // that.
        if (c.lastRun) in.lastRun = At(c.lastRun);
        // The fired day is relative to the local day of now: 0 means already launched today, and
        // -1 means launched yesterday.
        if (c.firedOffsetDays) in.firedDay = LocalDay(in.now) + *c.firedOffsetDays;
        TickResult r = ComputeTick(c.schedule, in);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.text, c.text);
    }
}

// Short aliases keep the table rows narrow.
constexpr auto C = TickStatus::Counting;
constexpr auto L = TickStatus::Launch;
// No fired day: nothing is recorded as launched on any day.
const std::optional<std::int64_t> none;

}  // namespace

TEST(Countdown, WeekdayModeAroundTheRunTime) {
    ZoneGuard tz("UTC0");
    // 14 December 2026 is a Monday.
    const Schedule mon9 = Weekday(1, "9:00", 0);
    // Before the run time the text shows the largest whole unit, cut down and not rounded:
    // 07:59:59 leaves 1 h 0 min 1 s and reads "1 Hour". Only the exact second launches in steady
    // ticking. A previous tick before 09:00 with now after it also launches (late tick, sleep,
    // even past the day). A start after the time with no earlier tick, or a fired day of 0, gives
    // "7 Days" to the next Monday.
    RunTable({
        {"half an hour before", mon9, "2026-12-14 08:30:00", nullptr, "2026-12-01 00:00:00", none, C, "30 Minutes"},
        {"whole parts, not rounded", mon9, "2026-12-14 07:59:59", nullptr, "2026-12-01 00:00:00", none, C, "1 Hour"},
        {"seconds", mon9, "2026-12-14 08:59:30", nullptr, "2026-12-01 00:00:00", none, C, "30 Seconds"},
        {"one second", mon9, "2026-12-14 08:59:59", nullptr, "2026-12-01 00:00:00", none, C, "1 Second"},
        {"on the second", mon9, "2026-12-14 09:00:00", nullptr, "2026-12-01 00:00:00", none, L, ""},
        {"a second later", mon9, "2026-12-14 09:00:01", nullptr, "2026-12-01 00:00:00", 0, C, "7 Days"},
        {"the Sunday before", mon9, "2026-12-13 23:59:59", nullptr, "2026-12-01 00:00:00", none, C, "1 Day"},
        {"Tuesday", mon9, "2026-12-15 09:00:00", nullptr, "2026-12-01 00:00:00", none, C, "6 Days"},
        {"a tick that came late", mon9, "2026-12-14 09:00:02", "2026-12-14 08:59:59", nullptr, none, L, ""},
        {"started after the time: missed", mon9, "2026-12-14 10:00:00", "2026-12-14 09:59:59", nullptr, none, C,
         "7 Days"},
        {"the run day already started once", mon9, "2026-12-14 09:00:00", nullptr, nullptr, 0, C, "7 Days"},
        {"slept across the time", mon9, "2026-12-14 11:00:00", "2026-12-14 08:00:00", nullptr, none, L, ""},
        {"slept past the run day", mon9, "2026-12-15 07:00:00", "2026-12-13 20:00:00", nullptr, none, L, ""},
        {"clock turned back across the time", mon9, "2026-12-14 09:00:00", "2026-12-14 10:00:00", nullptr, 0, C,
         "7 Days"},
    });
}

// In these rows 12 AM is 00:00 and 12 PM is noon, and seconds in the time count ("01:30:15" leaves
// 15 s). An hour outside 1 to 12, or no AM/PM, gives TimeNotValid instead of a countdown.
TEST(Countdown, TwelveHourClock) {
    ZoneGuard tz("UTC0");
    RunTable({
        {"12:00 AM is midnight", Weekday(1, "12:00", 0), "2026-12-14 00:00:00", "2026-12-13 23:59:59", nullptr, none,
         L, ""},
        {"12:00 PM is noon", Weekday(1, "12:00", 1), "2026-12-14 11:00:00", nullptr, nullptr, none, C, "1 Hour"},
        {"11:00 PM is 23:00", Weekday(1, "11:00", 1), "2026-12-14 22:59:00", nullptr, nullptr, none, C, "1 Minute"},
        {"11:00 PM launches", Weekday(1, "11:00", 1), "2026-12-14 23:00:00", nullptr, nullptr, none, L, ""},
        {"12:30 AM", Weekday(1, "12:30", 0), "2026-12-14 00:29:00", nullptr, nullptr, none, C, "1 Minute"},
        {"01:30 with seconds", Weekday(1, "01:30:15", 0), "2026-12-14 01:30:00", nullptr, nullptr, none, C,
         "15 Seconds"},
        {"hour 13 is no 12-hour time", Weekday(1, "13:00", 0), "2026-12-14 12:00:00", nullptr, nullptr, none,
         TickStatus::TimeNotValid, ""},
        {"hour 0 with minutes", Weekday(1, "0:30", 0), "2026-12-14 00:00:00", nullptr, nullptr, none,
         TickStatus::TimeNotValid, ""},
        {"0", Weekday(1, "0", 0), "2026-12-14 00:00:00", nullptr, nullptr, none, TickStatus::TimeNotValid, ""},
        {"no AM or PM", Weekday(1, "9:00", -1), "2026-12-14 08:00:00", nullptr, nullptr, none,
         TickStatus::TimeNotValid, ""},
    });
    // ParseTimeOfDay tells an unreadable text ("0", "abc") apart from a readable but impossible
    // 12-hour time ("13:00"); ComputeTick reports both as TimeNotValid.
    EXPECT_EQ(ParseTimeOfDay("0", 0).read, TimeOfDayRead::Unreadable);
    EXPECT_EQ(ParseTimeOfDay("abc", 1).read, TimeOfDayRead::Unreadable);
    EXPECT_EQ(ParseTimeOfDay("13:00", 1).read, TimeOfDayRead::NotValid);
}

// Every N days counts from the day of the last run. Last run 29 November, every 3 days: the run
// day is 2 December, so 30 November reads "2 Days". Away from the run day, whole calendar days are
// shown: 29 February 10:00 to 1 March 09:00 reads "1 Day". On the run day itself the hours show,
// as in "23 Hours". A passed run day on 5 December still leaves that day due.
TEST(Countdown, EveryDayAndEveryNDaysAcrossMonthEnds) {
    ZoneGuard tz("UTC0");
    RunTable({
        {"daily, last day of November", EveryDays("1", "11:30", 1), "2026-11-30 23:30:00", nullptr, nullptr, none, L,
         ""},
        {"daily, after the time", EveryDays("1", "11:30", 1), "2026-11-30 23:59:59", nullptr, nullptr, 0, C, "1 Day"},
        {"daily, first of December", EveryDays("1", "11:30", 1), "2026-12-01 00:00:00", nullptr, nullptr, -1, C,
         "23 Hours"},
        {"daily, midnight run at the turn of the year", EveryDays("1", "12:00", 0), "2027-01-01 00:00:00",
         "2026-12-31 23:59:59", nullptr, -1, L, ""},
        {"every 3 days: 2 to wait", EveryDays("3", "9:00", 0), "2026-11-30 12:00:00", nullptr, "2026-11-29 10:00:00",
         none, C, "2 Days"},
        {"every 3 days: the day before", EveryDays("3", "9:00", 0), "2026-12-01 12:00:00", nullptr,
         "2026-11-29 10:00:00", none, C, "1 Day"},
        {"every 3 days: run day", EveryDays("3", "9:00", 0), "2026-12-02 08:00:00", nullptr, "2026-11-29 10:00:00",
         none, C, "1 Hour"},
        {"every 3 days: launch", EveryDays("3", "9:00", 0), "2026-12-02 09:00:00", nullptr, "2026-11-29 10:00:00",
         none, L, ""},
        {"every 3 days: after the run", EveryDays("3", "9:00", 0), "2026-12-02 09:00:01", nullptr,
         "2026-12-02 09:00:00", 0, C, "3 Days"},
        {"every 3 days over the year's end", EveryDays("3", "9:00", 0), "2026-12-31 09:00:00", nullptr,
         "2026-12-30 09:00:00", none, C, "2 Days"},
        {"every 2 days over February of a leap year", EveryDays("2", "9:00", 0), "2028-02-29 10:00:00", nullptr,
         "2028-02-28 09:00:00", none, C, "1 Day"},
        {"a missed run day leaves the next days due", EveryDays("3", "9:00", 0), "2026-12-05 08:00:00", nullptr,
         "2026-11-29 10:00:00", none, C, "1 Hour"},
        {"every N days, last run ahead", EveryDays("3", "9:00", 0), "2026-12-05 08:00:00", nullptr,
         "2027-06-01 00:00:00", none, TickStatus::LastRunAhead, ""},
        {"every N days, last run unreadable", EveryDays("3", "9:00", 0), "2026-12-05 08:00:00", nullptr, nullptr,
         none, TickStatus::LastRunUnknown, ""},
    });
}

// In these rows the wait is last run plus interval minus now. From one hour up it is shown in
// hours rounded half to even (2.5 h and 1.5 h both read "2 Hours"). Below that it is shown in
// rounded minutes (3599 s reads "60 Minutes"), and under a minute in seconds. A minute unit never
// turns into hours. Equality reads "0 Second", and only the next second launches. A sleep of days
// still gives one launch, and a count too large to hold reads as the maximum shown.
TEST(Countdown, IntervalFromTheLastRun) {
    ZoneGuard tz("UTC0");
    const Schedule h3 = Interval("3", kHours);
    const char* last = "2026-12-14 12:00:00";
    RunTable({
        {"2 hours", h3, "2026-12-14 13:00:00", nullptr, last, none, C, "2 Hours"},
        {"1 hour", h3, "2026-12-14 14:00:00", nullptr, last, none, C, "1 Hour"},
        {"60 minutes", h3, "2026-12-14 14:00:01", nullptr, last, none, C, "60 Minutes"},
        {"30 seconds", h3, "2026-12-14 14:59:30", nullptr, last, none, C, "30 Seconds"},
        {"0 second", h3, "2026-12-14 15:00:00", nullptr, last, none, C, "0 Second"},
        {"launch after the interval", h3, "2026-12-14 15:00:01", nullptr, last, none, L, "0 Min"},
        {"2.5 hours rounds to even", h3, "2026-12-14 12:30:00", nullptr, last, none, C, "2 Hours"},
        {"1.5 hours rounds to even", h3, "2026-12-14 13:30:00", nullptr, last, none, C, "2 Hours"},
        {"2 minutes", Interval("2", kMinutes), "2026-12-14 12:00:00", nullptr, last, none, C, "2 Minutes"},
        {"minutes stay minutes", Interval("90", kMinutes), "2026-12-14 12:00:00", nullptr, last, none, C,
         "90 Minutes"},
        {"2.5 minutes rounds to even", Interval("3", kMinutes), "2026-12-14 12:00:30", nullptr, last, none, C,
         "2 Minutes"},
        {"61 seconds", Interval("2", kMinutes), "2026-12-14 12:00:59", nullptr, last, none, C, "1 Minute"},
        {"59 seconds", Interval("2", kMinutes), "2026-12-14 12:01:01", nullptr, last, none, C, "59 Seconds"},
        {"across midnight", Interval("2", kHours), "2027-01-01 00:30:00", nullptr, "2026-12-31 23:00:00", none, C,
         "30 Minutes"},
        {"across midnight, due", Interval("2", kHours), "2027-01-01 01:00:01", nullptr, "2026-12-31 23:00:00", none,
         L, "0 Min"},
        {"slept long past the time: one launch", h3, "2026-12-16 08:00:00", "2026-12-14 13:00:00", last, none, L,
         "0 Min"},
        {"last run in the future", h3, "2026-12-14 12:00:00", nullptr, "2027-03-01 00:00:00", none,
         TickStatus::LastRunAhead, ""},
        {"last run unreadable", h3, "2026-12-14 12:00:00", nullptr, nullptr, none, TickStatus::LastRunUnknown, ""},
        {"a huge count does not overflow", Interval("99999999999999999999", kHours), "2026-12-14 12:00:00", nullptr,
         last, none, C, "9999999999999 Hours"},
    });
}

// Each of these rows has a last run years back, yet none may launch. A bad count gives
// CountNotValid, and a missing unit or a weekday outside the list gives NoSchedule.
TEST(Countdown, CountsAndUnitsThatMustNeverLaunch) {
    ZoneGuard tz("UTC0");
    const char* now = "2026-12-14 12:00:00";
    const char* longAgo = "2020-01-01 00:00:00";
    RunTable({
        {"count 0", Interval("0", kMinutes), now, nullptr, longAgo, none, TickStatus::CountNotValid, ""},
        {"count -1", Interval("-1", kHours), now, nullptr, longAgo, none, TickStatus::CountNotValid, ""},
        {"count empty", Interval("", kHours), now, nullptr, longAgo, none, TickStatus::CountNotValid, ""},
        {"count not a number", Interval("abc", kHours), now, nullptr, longAgo, none, TickStatus::CountNotValid, ""},
        {"count with a fraction", Interval("2.5", kHours), now, nullptr, longAgo, none, TickStatus::CountNotValid,
         ""},
        {"the empty unit", Interval("3", kNoUnit), now, nullptr, longAgo, none, TickStatus::NoSchedule, ""},
        {"no unit selected", Interval("3", -1), now, nullptr, longAgo, none, TickStatus::NoSchedule, ""},
        {"every 0 days", EveryDays("0", "9:00", 0), now, nullptr, longAgo, none, TickStatus::CountNotValid, ""},
        {"every 1.5 days", EveryDays("1.5", "9:00", 0), now, nullptr, longAgo, none, TickStatus::CountNotValid, ""},
        {"weekday outside the list", Weekday(7, "9:00", 0), now, nullptr, longAgo, none, TickStatus::NoSchedule, ""},
    });
}

// Intervals count elapsed seconds, not wall-clock differences. On the spring change, 00:00 to
// 03:00 local time is only two real hours, so a 3-hour interval still reads "1 Hour".
TEST(Countdown, IntervalsCountRealSecondsAcrossClockChanges) {
    ZoneGuard tz("EST5EDT,M3.2.0,M11.1.0");
    // 8 March 2026: 02:00 EST becomes 03:00 EDT. Two real hours after midnight it is 03:00.
    RunTable({
        {"spring: one real hour left", Interval("3", kHours), "2026-03-08 03:00:00", nullptr, "2026-03-08 00:00:00",
         none, C, "1 Hour"},
        {"spring: due after three real hours", Interval("3", kHours), "2026-03-08 04:00:01", nullptr,
         "2026-03-08 00:00:00", none, L, "0 Min"},
    });
    // 1 November 2026: 02:00 EDT becomes 01:00 EST; 00:30 EDT plus two hours is 01:30 EST.
    TickInput in;
    // The fall rows are built by adding seconds to the last run rather than with At, because 01:30
    // local time occurs twice and a text could not pick the first pass.
    in.lastRun = At("2026-11-01 00:30:00");
    in.now = *in.lastRun + 3600;  // 01:30 EDT, the first pass
    in.previousTick = in.now - 1;
    EXPECT_EQ(ComputeTick(Interval("2", kHours), in).text, "1 Hour");
    // 7201 seconds is one second past the two hours, so it launches even though the wall clock
    // reads 01:30 again.
    in.now = *in.lastRun + 7201;
    in.previousTick = in.now - 1;
    EXPECT_EQ(ComputeTick(Interval("2", kHours), in).status, TickStatus::Launch);
}

namespace {

// Ticks from `from` to `to` (seconds) every `step` seconds, recording each launch as the
// form does; returns the moments launched.
std::vector<Seconds> Simulate(const Schedule& s, Seconds from, Seconds to, Seconds step, Seconds lastRun) {
    std::vector<Seconds> launches;
    TickInput in;
    // The first previous tick is one step before the start, as though the timer had already been
    // running.
    in.previousTick = from - step;
    in.lastRun = lastRun;
    for (Seconds t = from; t <= to; t += step) {
        in.now = t;
        TickResult r = ComputeTick(s, in);
        if (r.status == TickStatus::Launch) {
            launches.push_back(t);
            // After a launch the fired day is stored, but only when the result carries one, and
            // the last run becomes the launch moment; later ticks then see the run as done, as the
            // form would.
            if (r.day) in.firedDay = r.day;
            in.lastRun = t;
        }
        // Each tick becomes the previous one for the next call, so a step of 2 s can jump over the
        // exact run second.
        in.previousTick = t;
    }
    return launches;
}

}  // namespace

TEST(Countdown, ATimeOfDayThatTheClockSkipsOrRepeatsStartsOnce) {
    ZoneGuard tz("EST5EDT,M3.2.0,M11.1.0");
    // 8 March 2026, a Sunday: 02:30 does not exist. 06:00 to 08:00 UTC is 01:00 EST to 04:00 EDT.
    const Seconds springFrom = At("2026-03-08 01:00:00"), springTo = springFrom + 2 * 3600;
    // 02:30 does not exist that day; the one launch must not come earlier than 03:00 EDT, which is
    // one real hour after 01:00 EST.
    std::vector<Seconds> spring = Simulate(Weekday(0, "2:30", 0), springFrom, springTo, 1, springFrom - 86400);
    ASSERT_EQ(spring.size(), 1u);
    EXPECT_GE(spring[0], springFrom + 3600);  // not before the gap: 03:00 EDT at the earliest

    // 1 November 2026, a Sunday: 01:30 happens twice. From 00:00 EDT to 03:00 EST is 4 real hours.
    const Seconds fallFrom = At("2026-11-01 00:00:00");
    // 01:30 comes twice within these four real hours; the fired day stored after the first launch
    // must block the second pass, in weekday mode and in daily mode alike.
    std::vector<Seconds> fall = Simulate(Weekday(0, "1:30", 0), fallFrom, fallFrom + 4 * 3600, 1, fallFrom - 86400);
    EXPECT_EQ(fall.size(), 1u);
    std::vector<Seconds> fallDaily =
        Simulate(EveryDays("1", "1:30", 0), fallFrom, fallFrom + 4 * 3600, 1, fallFrom - 86400);
    EXPECT_EQ(fallDaily.size(), 1u);
}

TEST(Countdown, TicksThatDriftOrSkipSecondsMissNoRunAndRepeatNone) {
    ZoneGuard tz("UTC0");
    // Ticks 1,044 ms apart land on whole seconds that skip one now and then: simulate with a
    // two-second step across the run time, and daily runs with one-minute ticks over 3 days.
    const Seconds from = At("2026-12-14 08:59:59");
    // Two-second steps from 08:59:59 land on 09:00:01 and never on 09:00:00, so the launch must
    // come from the previous tick lying before the run time.
    EXPECT_EQ(Simulate(Weekday(1, "9:00", 0), from, from + 120, 2, from - 86400).size(), 1u);
    const Seconds start = At("2026-12-14 00:00:30");
    // Minute ticks from 00:00:30 hit 09:00:30 on 14, 15 and 16 December; the end, 17 December
    // 00:00:30, comes before a fourth run.
    std::vector<Seconds> daily = Simulate(EveryDays("1", "9:00", 0), start, start + 3 * 86400, 60, start);
    ASSERT_EQ(daily.size(), 3u);
    EXPECT_EQ(daily[1] - daily[0], 86400);
    // An interval of one minute starts once a minute, never twice in one.
    std::vector<Seconds> minutes = Simulate(Interval("1", kMinutes), start, start + 600, 1, start);
    ASSERT_GE(minutes.size(), 9u);
    // With one-second ticks a one-minute interval launches only at last run plus 61, after the "0
    // Second" tick, so launches are 61 s apart: the first at start+61, the ninth at start+549,
    // within the 600 s.
    for (size_t i = 1; i < minutes.size(); ++i) EXPECT_EQ(minutes[i] - minutes[i - 1], 61);
}

// The written form is the weekday name, MM/DD/YYYY and a 24-hour time. Reading accepts it with an
// extra comma-separated part or with no weekday at all. It rejects a dotted day-first date, an
// empty text and a text naming 30 February.
TEST(Countdown, RunDateTimeTextsReadBackExactly) {
    ZoneGuard tz("UTC0");
    const Seconds t = At("2026-12-15 23:07:47");
    EXPECT_EQ(FormatRunDateTime(t), "Tuesday, 12/15/2026 23:07:47");
    EXPECT_EQ(ParseRunDateTime("Tuesday, 12/15/2026 23:07:47"), t);
    EXPECT_EQ(ParseRunDateTime("Tuesday, December 15, 12/15/2026 23:07:47"), t);  // one more comma
    EXPECT_EQ(ParseRunDateTime("12/15/2026 23:07:47"), t);
    EXPECT_FALSE(ParseRunDateTime("Tuesday, 15.12.2026 23:07:47"));
    EXPECT_FALSE(ParseRunDateTime(""));
    EXPECT_FALSE(ParseRunDateTime("Someday, 02/30/2026 10:00:00"));
}

// CountText adds "s" for 2 but not for 0 or 1. RoundHalfEven divides and rounds an exact half to
// the even neighbour: 9000/3600 = 2.5 gives 2, and 12600/3600 = 3.5 gives 4. Just above or below a
// half it rounds to the nearest.
TEST(Countdown, PluralAndRounding) {
    EXPECT_EQ(CountText(1, "Minute"), "1 Minute");
    EXPECT_EQ(CountText(0, "Second"), "0 Second");
    EXPECT_EQ(CountText(2, "Hour"), "2 Hours");
    EXPECT_EQ(RoundHalfEven(9000, 3600), 2);
    EXPECT_EQ(RoundHalfEven(12600, 3600), 4);
    EXPECT_EQ(RoundHalfEven(5401, 3600), 2);
    EXPECT_EQ(RoundHalfEven(5399, 3600), 1);
}
