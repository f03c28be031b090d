#include "scheduler/countdown.h"

#include <ctime>

#include "platform/fs/dos_time.h"

namespace scheduler {

namespace {

constexpr const char* kWeekdays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

int WeekdayOfDay(std::int64_t day) {  // 1 January 1970 was a Thursday
    return static_cast<int>(((day % 7) + 7 + 4) % 7);
}

bool Local(Seconds t, std::tm& out) {
    std::time_t tt = static_cast<std::time_t>(t);
    return ::localtime_r(&tt, &out) != nullptr;
}

// The moment of a local day and time of day. A time that the clock skips (turned forward)
// resolves as mktime does, to the matching moment after the gap; a repeated one to one of
// its two moments. Either way it is one moment, so it starts one run.
Seconds MomentOf(std::int64_t day, int secondOfDay) {
    int y, m, d;
    CivilFromDays(day, y, m, d);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = secondOfDay / 3600;
    tm.tm_min = secondOfDay / 60 % 60;
    tm.tm_sec = secondOfDay % 60;
    tm.tm_isdst = -1;
    return static_cast<Seconds>(std::mktime(&tm));
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::int64_t LocalDay(Seconds t) {
    std::tm tm{};
    if (!Local(t, tm)) return t / 86400;
    return DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
}

std::string FormatRunDateTime(Seconds t) {
    std::tm tm{};
    if (!Local(t, tm)) return {};
    hostfs::CivilTime c;
    c.year = tm.tm_year + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    return std::string(kWeekdays[tm.tm_wday]) + ", " + hostfs::FormatDateTime(c);
}

std::optional<Seconds> ParseRunDateTime(const std::string& text) {
    std::string rest = text;
    size_t comma = rest.find(',');
    if (comma != std::string::npos) rest.erase(0, comma + 1);
    comma = rest.find(',');
    if (comma != std::string::npos) rest.erase(0, comma + 1);
    std::optional<hostfs::CivilTime> c = hostfs::ParseDateTime(rest);
    if (!c) return std::nullopt;
    std::tm tm{};
    tm.tm_year = c->year - 1900;
    tm.tm_mon = c->month - 1;
    tm.tm_mday = c->day;
    tm.tm_hour = c->hour;
    tm.tm_min = c->minute;
    tm.tm_sec = c->second;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<Seconds>(t);
}

TimeOfDay ParseTimeOfDay(const std::string& text, int ampm) {
    TimeOfDay r;
    std::optional<hostfs::CivilTime> t = hostfs::ParseTime(text);
    if (!t) return r;  // "0" is no time either: it has no minutes
    if (t->hour < 1 || t->hour > 12 || (ampm != 0 && ampm != 1)) {
        r.read = TimeOfDayRead::NotValid;
        return r;
    }
    int hour = t->hour % 12 + (ampm == 1 ? 12 : 0);
    r.read = TimeOfDayRead::Ok;
    r.seconds = hour * 3600 + t->minute * 60 + t->second;
    return r;
}

std::optional<long long> ParseCount(const std::string& text) {
    std::string t = Trim(text);
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        i = 1;
    }
    if (i >= t.size()) return std::nullopt;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return std::nullopt;
        // Beyond a billion the count means "practically never"; keep it there, free of overflow.
        if (v < 1000000000000LL) v = v * 10 + (t[i] - '0');
    }
    return neg ? -v : v;
}

bool IsTimeOfDayMode(const Schedule& s) { return !s.intervalMode || s.unit == kDays; }

long long RoundHalfEven(long long n, long long d) {
    long long q = n / d, r = n % d;
    if (r < 0) {  // floor division
        r += d;
        --q;
    }
    if (2 * r > d || (2 * r == d && (q % 2 != 0))) ++q;
    return q;
}

std::string CountText(long long n, const std::string& unit) {
    return std::to_string(n) + " " + unit + (n > 1 ? "s" : "");
}

TickResult ComputeTick(const Schedule& s, const TickInput& in) {
    TickResult r;
    auto stop = [&r](TickStatus st) {
        r.status = st;
        r.text.clear();
        return r;
    };

    if (!IsTimeOfDayMode(s)) {
        if (s.unit != kMinutes && s.unit != kHours) return stop(TickStatus::NoSchedule);
        std::optional<long long> count = ParseCount(s.count);
        if (!count || *count < 1) return stop(TickStatus::CountNotValid);
        if (!in.lastRun) return stop(TickStatus::LastRunUnknown);
        if (*in.lastRun > in.now) return stop(TickStatus::LastRunAhead);
        // Real seconds, not clock readings: an interval across a clock change lasts what it says.
        const Seconds interval = *count * (s.unit == kMinutes ? 60 : 3600);
        const Seconds left = interval - (in.now - *in.lastRun);
        if (left < 0) {
            r.status = TickStatus::Launch;
            r.text = "0 Min";
        } else if (left < 60) {
            r.text = CountText(left, "Second");
        } else if (s.unit == kMinutes || left < 3600) {
            r.text = CountText(RoundHalfEven(left, 60), "Minute");
        } else {
            r.text = CountText(RoundHalfEven(left, 3600), "Hour");
        }
        return r;
    }

    // Time of day: on one weekday, or every N days.
    long long everyDays = 0;
    if (s.intervalMode) {
        std::optional<long long> count = ParseCount(s.count);
        if (!count || *count < 1) return stop(TickStatus::CountNotValid);
        everyDays = *count;
    } else if (s.weekday < 0 || s.weekday > 6) {
        return stop(TickStatus::NoSchedule);
    }
    const TimeOfDay tod = ParseTimeOfDay(s.timeOfDay, s.ampm);
    if (tod.read != TimeOfDayRead::Ok) return stop(TickStatus::TimeNotValid);

    const std::int64_t today = LocalDay(in.now);
    std::int64_t lastDay = 0;
    if (everyDays >= 2) {
        if (!in.lastRun) return stop(TickStatus::LastRunUnknown);
        if (*in.lastRun > in.now) return stop(TickStatus::LastRunAhead);
        lastDay = LocalDay(*in.lastRun);
    }
    // Every N days counts from the day of the last run; a run day that was missed leaves the
    // following days run days until a run happens.
    auto isRunDay = [&](std::int64_t day) {
        if (!s.intervalMode) return WeekdayOfDay(day) == s.weekday;
        return everyDays == 1 || day >= lastDay + everyDays;
    };

    // The latest scheduled moment at or before now; it is due when the previous tick came
    // before it. A week back covers every schedule (weekday and every N days).
    for (std::int64_t day = today; day >= today - 7; --day) {
        if (!isRunDay(day)) continue;
        const Seconds moment = MomentOf(day, tod.seconds);
        if (moment > in.now) continue;
        if (moment > in.previousTick && (!in.firedDay || *in.firedDay != day)) {
            r.status = TickStatus::Launch;
            r.day = day;
            return r;
        }
        break;
    }

    std::int64_t wait = 0;
    if (!s.intervalMode)
        wait = (s.weekday - WeekdayOfDay(today) + 7) % 7;
    else if (everyDays >= 2 && lastDay + everyDays > today)
        wait = lastDay + everyDays - today;
    if (wait > 0) {
        r.text = CountText(wait, "Day");
        return r;
    }
    const Seconds moment = MomentOf(today, tod.seconds);
    if (in.now >= moment) {
        r.text = CountText(s.intervalMode ? everyDays : 7, "Day");
        return r;
    }
    const Seconds left = moment - in.now;
    if (left >= 3600)
        r.text = CountText(left / 3600, "Hour");
    else if (left >= 60)
        r.text = CountText(left / 60, "Minute");
    else
        r.text = CountText(left, "Second");
    return r;
}

}  // namespace scheduler
