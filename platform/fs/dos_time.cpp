/*
 * Converts between host time in nanoseconds, local calendar fields (CivilTime) and packed 32-bit
 * DOS date-times, and formats and parses the fixed "MM/DD/YYYY HH:MM:SS" texts. Host time goes
 * through localtime_r into CivilTime, which PackDosDateTime checks and packs; the reverse path
 * unpacks the fields and hands them to mktime. IsValidCivil guards both packing and parsing, so an
 * impossible date such as 30 February never becomes a stamp. The parsers are hand-written small
 * readers that share one position index, each moving it past what it read.
 */
#include "platform/fs/dos_time.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace hostfs {

namespace {

// Gregorian rule: 2000 is a leap year (divisible by 400) and 2100 is not (divisible by 100 only);
// 2100 lies inside the DOS range, so the century rule matters.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month outside 1-12 gives 0, so every day fails IsValidCivil's day check instead of
    // indexing outside kDays.
    if (m < 1 || m > 12) return 0;
    return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}

// Floor division for negative nanosecond values (times before 1970).
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division truncates toward zero, so -1 / 1000000000 gives 0, but that instant lies in
    // second -1; the quotient is lowered when there is a remainder and the signs differ.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Reads an unsigned decimal field of 1 to max_digits digits at text[pos]; advances pos.
bool ReadNumber(const std::string& text, std::size_t& pos, int max_digits, int& out, int& digits) {
    out = 0;
    digits = 0;
    // The digit cap keeps adjacent digits from merging into one field: with max_digits 2, "123"
    // reads 12 and leaves pos at '3'.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < max_digits) {
        out = out * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

void SkipBlanks(const std::string& text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

// "HH:MM[:SS]" at pos; fills the time fields of t.
bool ReadTime(const std::string& text, std::size_t& pos, CivilTime& t) {
    int h = 0, mi = 0, s = 0, digits = 0;
    if (!ReadNumber(text, pos, 2, h, digits)) return false;
    if (pos >= text.size() || text[pos] != ':') return false;
    ++pos;
    if (!ReadNumber(text, pos, 2, mi, digits)) return false;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!ReadNumber(text, pos, 2, s, digits)) return false;
    }
    // Ranges are checked only after every field is read; on failure t is untouched, but pos has
    // already moved.
    if (h > 23 || mi > 59 || s > 59) return false;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return true;
}

std::string TwoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

bool IsValidCivil(const CivilTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
           t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
           t.second <= 59;
}

bool IsBefore1980(const CivilTime& t) { return t.year < 1980; }

std::optional<DosDateTime> PackDosDateTime(const CivilTime& t) {
    // The 7-bit year field holds 0-127, so 2107 (1980 + 127) is the last year.
    if (!IsValidCivil(t) || t.year < 1980 || t.year > 2107) return std::nullopt;
    uint32_t date = (static_cast<uint32_t>(t.year - 1980) << 9) | (static_cast<uint32_t>(t.month) << 5) |
                    static_cast<uint32_t>(t.day);
    uint32_t time = (static_cast<uint32_t>(t.hour) << 11) | (static_cast<uint32_t>(t.minute) << 5) |
                    static_cast<uint32_t>(t.second / 2);
    // From 2044 on (year-1980 of 64 or more), bit 31 is set and the signed result is negative.
    return static_cast<DosDateTime>((date << 16) | time);
}

CivilTime UnpackDosDateTime(DosDateTime dos) {
    uint32_t v = static_cast<uint32_t>(dos);
    uint32_t date = v >> 16, time = v & 0xFFFFu;
    CivilTime t;
    // Nothing is range-checked here: a corrupt value can give month 0 or 13-15, day 0 or hour
    // 24-31, which NsFromDos rejects through IsValidCivil.
    t.year = 1980 + static_cast<int>(date >> 9);
    t.month = static_cast<int>((date >> 5) & 0x0F);
    t.day = static_cast<int>(date & 0x1F);
    t.hour = static_cast<int>(time >> 11);
    t.minute = static_cast<int>((time >> 5) & 0x3F);
    t.second = static_cast<int>(time & 0x1F) * 2;
    return t;
}

std::optional<CivilTime> CivilFromNs(int64_t ns) {
    // Flooring keeps a time before 1970 in the right second: -0.5 s maps to -1, not 0.
    time_t secs = static_cast<time_t>(FloorDiv(ns, 1000000000));
    struct tm tm {};
    if (!::localtime_r(&secs, &tm)) return std::nullopt;
    CivilTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second stays within the minute
    return t;
}

DosStamp DosFromNs(int64_t ns) {
    std::optional<CivilTime> t = CivilFromNs(ns);
    if (!t) return {0, DosRange::Invalid};
    // The year is checked before packing, so the caller learns why there is no stamp, and gets
    // kDosEpoch as a floor before 1980.
    if (t->year < 1980) return {kDosEpoch, DosRange::Before1980};
    if (t->year > 2107) return {0, DosRange::After2107};
    std::optional<DosDateTime> v = PackDosDateTime(*t);
    if (!v) return {0, DosRange::Invalid};
    return {*v, DosRange::InRange};
}

std::optional<int64_t> NsFromDos(DosDateTime dos) {
    CivilTime t = UnpackDosDateTime(dos);
    if (!IsValidCivil(t)) return std::nullopt;
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // -1 lets mktime decide whether daylight saving was in force at that local time.
    tm.tm_isdst = -1;
    // mktime can return -1 for a valid time (one second before the epoch in UTC), so errno is
    // cleared first to tell that case from a failure.
    errno = 0;
    time_t secs = ::mktime(&tm);
    if (secs == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
    return static_cast<int64_t>(secs) * 1000000000;
}

std::optional<DosDateTime> DosFromDate(int year, int month, int day) {
    CivilTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    return PackDosDateTime(t);
}

// The unsigned shift keeps the day number non-negative even when the signed stamp is negative.
int DosDay(DosDateTime dos) { return static_cast<int>(static_cast<uint32_t>(dos) >> 16); }

// These texts are made for every listed file, so they are put together by hand.
namespace {
// Writes exactly width digits from the right, with leading zeros; higher digits would be lost,
// which InTextRange rules out.
void PutDigits(char* at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}
bool InTextRange(const CivilTime& t) {
    return t.year >= 0 && t.year <= 9999 && t.month >= 0 && t.month <= 99 && t.day >= 0 && t.day <= 99 &&
           t.hour >= 0 && t.hour <= 99 && t.minute >= 0 && t.minute <= 99 && t.second >= 0 && t.second <= 99;
}
}  // namespace

std::string FormatShortDate(const CivilTime& t) {
    if (!InTextRange(t)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month, t.day, t.year);
        return buf;
    }
    // The template's separators stay, and PutDigits overwrites the letters at offsets 0, 3 and 6.
    std::string out("MM/DD/YYYY");
    PutDigits(&out[0], t.month, 2);
    PutDigits(&out[3], t.day, 2);
    PutDigits(&out[6], t.year, 4);
    return out;
}

std::string FormatLongTime(const CivilTime& t) {
    if (!InTextRange(t)) return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
    std::string out("HH:MM:SS");
    PutDigits(&out[0], t.hour, 2);
    PutDigits(&out[3], t.minute, 2);
    PutDigits(&out[6], t.second, 2);
    return out;
}

std::string FormatDateTime(const CivilTime& t) {
    if (!InTextRange(t)) return FormatShortDate(t) + " " + FormatLongTime(t);
    // One text made in place: a report line is dated per copied file.
    std::string out("MM/DD/YYYY HH:MM:SS");
    PutDigits(&out[0], t.month, 2);
    PutDigits(&out[3], t.day, 2);
    PutDigits(&out[6], t.year, 4);
    // The time offsets 11, 14 and 17 follow the blank at offset 10.
    PutDigits(&out[11], t.hour, 2);
    PutDigits(&out[14], t.minute, 2);
    PutDigits(&out[17], t.second, 2);
    return out;
}

std::optional<CivilTime> ParseDateTime(const std::string& text) {
    std::size_t pos = 0;
    SkipBlanks(text, pos);
    int month = 0, day = 0, year = 0, digits = 0;
    if (!ReadNumber(text, pos, 2, month, digits)) return std::nullopt;
    if (pos >= text.size() || text[pos] != '/') return std::nullopt;
    ++pos;
    if (!ReadNumber(text, pos, 2, day, digits)) return std::nullopt;
    if (pos >= text.size() || text[pos] != '/') return std::nullopt;
    ++pos;
    if (!ReadNumber(text, pos, 4, year, digits)) return std::nullopt;
    // "3/4/99" gives 1999 and "3/4/07" gives 2007; a one- or three-digit year is refused.
    if (digits == 2) {
        year += year >= 50 ? 1900 : 2000;
    } else if (digits != 4) {
        return std::nullopt;
    }
    CivilTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    // Recorded so that a time run into the year is refused: in "1/2/202010:00" the year stops
    // after four digits, and pos still equals after_date.
    std::size_t after_date = pos;
    SkipBlanks(text, pos);
    if (pos < text.size()) {
        if (pos == after_date) return std::nullopt;  // the time must be set off by a blank
        if (!ReadTime(text, pos, t)) return std::nullopt;
        SkipBlanks(text, pos);
        if (pos != text.size()) return std::nullopt;
    }
    // The calendar check comes last: "2/30/2020" reads fully and is only then refused.
    if (!IsValidCivil(t)) return std::nullopt;
    return t;
}

std::optional<CivilTime> ParseTime(const std::string& text) {
    std::size_t pos = 0;
    SkipBlanks(text, pos);
    CivilTime t;
    // The date fields keep CivilTime's defaults of 1980-01-01.
    if (!ReadTime(text, pos, t)) return std::nullopt;
    SkipBlanks(text, pos);
    if (pos != text.size()) return std::nullopt;
    return t;
}

}  // namespace hostfs
