// DOS date-times (the listing's and the filters' time unit) and the fixed date and time texts.
//
// A DOS date-time packs local time into 32 bits: the date in the high word (year-1980 in bits
// 9-15, month 5-8, day 0-4) and the time in the low word (hour 11-15, minute 5-10, seconds/2
// 0-4). It is kept as a signed 32-bit number because the callers compare it that way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hostfs {

using DosDateTime = int32_t;

// 1 January 1980, 00:00:00: the smallest DOS date-time and the floor the listing uses.
constexpr DosDateTime kDosEpoch = 2162688;

// A calendar date and time of day, in local time.
struct CivilTime {
    int year = 1980;
    int month = 1;   // 1-12
    int day = 1;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-59

    bool operator==(const CivilTime&) const = default;
};

// Whether a host time could be expressed as a DOS date-time.
enum class DosRange {
    InRange,
    Before1980,  // earlier than the DOS epoch; the value given is kDosEpoch
    After2107,   // later than the last DOS year; the value given is 0
    Invalid,     // the local time could not be computed; the value given is 0
};

struct DosStamp {
    DosDateTime value = 0;
    DosRange range = DosRange::Invalid;
};

// True for a valid calendar date and time of day (leap years included).
bool IsValidCivil(const CivilTime& t);
// True when the date lies before 1 January 1980.
bool IsBefore1980(const CivilTime& t);

// Packs a civil time; seconds are rounded down to even. The fields must lie in 1980-2107 and be
// valid (IsValidCivil); anything else gives nullopt.
std::optional<DosDateTime> PackDosDateTime(const CivilTime& t);
// Unpacks the fields as stored (no validity check: a corrupt value gives out-of-range fields).
CivilTime UnpackDosDateTime(DosDateTime dos);

// Host time (nanoseconds since the Unix epoch, as stat's st_mtim) to DOS, in local time.
DosStamp DosFromNs(int64_t ns);
// DOS (local time) to nanoseconds since the Unix epoch; nullopt when the value does not hold a
// valid date and time. A time that falls in a daylight-saving gap resolves as mktime does.
std::optional<int64_t> NsFromDos(DosDateTime dos);
// Host time to local civil time (seconds kept exact); nullopt when it cannot be computed.
std::optional<CivilTime> CivilFromNs(int64_t ns);

// The date alone as a DOS date-time at 00:00:00 (date in the high word, time zero), as the date
// filters keep their limits: 1 January 1980 gives 2162688. nullopt outside 1980-2107.
std::optional<DosDateTime> DosFromDate(int year, int month, int day);
// The calendar day of a DOS date-time as a comparable number (the high word); the time of day
// is dropped, so two stamps of the same day give the same number.
int DosDay(DosDateTime dos);

// The fixed texts, whatever the locale: short date "MM/DD/YYYY", long time "HH:MM:SS" (24 h).
std::string FormatShortDate(const CivilTime& t);
std::string FormatLongTime(const CivilTime& t);
// Short date, a blank, long time.
std::string FormatDateTime(const CivilTime& t);

// Reads "MM/DD/YYYY" or "MM/DD/YY" (50-99 -> 19xx, 00-49 -> 20xx), optionally followed by
// blanks and "HH:MM:SS" or "HH:MM"; one-digit fields are accepted. Leading and trailing blanks
// are ignored. The time part, when absent, is 00:00:00. nullopt for anything else or an
// impossible date or time.
std::optional<CivilTime> ParseDateTime(const std::string& text);
// Reads "HH:MM:SS" or "HH:MM" alone (the date fields of the result stay at 1980-01-01).
std::optional<CivilTime> ParseTime(const std::string& text);

}  // namespace hostfs
