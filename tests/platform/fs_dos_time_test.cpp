/*
 * Checks the conversions between civil date-times, packed 32-bit DOS stamps, host nanosecond times
 * and MM/DD/YYYY text. The fixture pins TZ to UTC so that host seconds read directly as civil
 * times. LocalTimeIsUsed switches to a fixed offset to show that host-to-DOS conversion goes
 * through local time. Packing is checked at both ends of the 1980–2107 range, at its two-second
 * granularity and across the sign bit, and parsing is checked against formatting.
 */
#include "platform/fs/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using hostfs::CivilTime;
using hostfs::DosRange;

// Builds a CivilTime field by field; the time fields default to midnight so that date-only cases
// stay short.
CivilTime Civil(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    CivilTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

// Pins the local time zone for the test and restores it afterwards.
class FsDosTime : public ::testing::Test {
protected:
    // Records whether TZ was set, and its text, before overwriting it, so TearDown can restore
    // either state; tzset follows every change so the C library rereads the zone.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        had_tz_ = tz != nullptr;
        if (tz) old_tz_ = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        // When TZ was absent it is unset rather than set empty, because an empty TZ and an unset
        // TZ need not mean the same zone.
        if (had_tz_) ::setenv("TZ", old_tz_.c_str(), 1); else ::unsetenv("TZ");
        ::tzset();
    }
    bool had_tz_ = false;
    std::string old_tz_;
};

TEST_F(FsDosTime, PackUnpackBounds) {
    EXPECT_EQ(hostfs::PackDosDateTime(Civil(1980, 1, 1)), hostfs::kDosEpoch);
    // The date sits in the high 16 bits (day in bits 0-4, month in bits 5-8, years since 1980
    // above) and the time in the low 16, so 1980-01-01 00:00 is 0x0021 << 16 = 2162688.
    EXPECT_EQ(hostfs::kDosEpoch, 2162688);
    auto last = hostfs::PackDosDateTime(Civil(2107, 12, 31, 23, 59, 58));
    ASSERT_TRUE(last);
    // 127 << 9 | 12 << 5 | 31 gives 0xFF9F for the date, and 23 << 11 | 59 << 5 | 58 / 2 gives
    // 0xBF7D for the time: the last stamp the format holds.
    EXPECT_EQ(static_cast<uint32_t>(*last), 0xFF9FBF7Du);
    EXPECT_EQ(hostfs::UnpackDosDateTime(*last), Civil(2107, 12, 31, 23, 59, 58));
    // Odd seconds round down to even.
    EXPECT_EQ(hostfs::PackDosDateTime(Civil(2107, 12, 31, 23, 59, 59)), last);
    // Seconds are stored halved, so 7 packs as 3 and unpacks as 6.
    EXPECT_EQ(hostfs::UnpackDosDateTime(*hostfs::PackDosDateTime(Civil(2001, 2, 3, 4, 5, 7))),
              Civil(2001, 2, 3, 4, 5, 6));
    // Out of the DOS range or impossible.
    EXPECT_FALSE(hostfs::PackDosDateTime(Civil(1979, 12, 31, 23, 59, 58)));
    EXPECT_FALSE(hostfs::PackDosDateTime(Civil(2108, 1, 1)));
    // February 29 of a non-leap year is rejected rather than rolled into March, while the next
    // line shows the leap day of 2024 is accepted.
    EXPECT_FALSE(hostfs::PackDosDateTime(Civil(2023, 2, 29)));
    EXPECT_TRUE(hostfs::PackDosDateTime(Civil(2024, 2, 29)));
    // 2044 and later are negative as signed numbers, as the callers expect to see them.
    EXPECT_LT(*hostfs::PackDosDateTime(Civil(2044, 1, 1)), 0);
    // 2044 is 64 years after 1980, the first year value that reaches bit 31, so its stamp is
    // negative while the last stamp of 2043 stays positive.
    EXPECT_GT(*hostfs::PackDosDateTime(Civil(2043, 12, 31, 23, 59, 58)), 0);
}

TEST_F(FsDosTime, HostTimeRoundTrip) {
    struct Case {
        CivilTime civil;
        int64_t unix_secs;
    };
    // Each Unix time equals its civil time only because the fixture pins TZ to UTC.
    const Case cases[] = {
        {Civil(1980, 1, 1), 315532800},
        {Civil(2107, 12, 31, 23, 59, 58), 4354819198},
        {Civil(2024, 2, 29, 12, 30, 44), 1709209844},
    };
    for (const Case& c : cases) {
        // The checks below expect the sub-second part to be dropped and NsFromDos to return a
        // whole second.
        int64_t ns = c.unix_secs * 1000000000 + 999999999;  // fractions round down too
        hostfs::DosStamp s = hostfs::DosFromNs(ns);
        ASSERT_EQ(s.range, DosRange::InRange) << c.unix_secs;
        EXPECT_EQ(hostfs::UnpackDosDateTime(s.value), c.civil);
        EXPECT_EQ(hostfs::NsFromDos(s.value), c.unix_secs * 1000000000);
    }
    // An odd second comes back one second earlier.
    hostfs::DosStamp odd = hostfs::DosFromNs(int64_t{1709209845} * 1000000000);
    // 1709209845 is odd, and halving loses the extra second, so it comes back as 1709209844.
    EXPECT_EQ(hostfs::NsFromDos(odd.value), int64_t{1709209844} * 1000000000);
}

TEST_F(FsDosTime, OutOfRangeHostTimes) {
    // The result is clamped to kDosEpoch and flagged Before1980, so the caller gets both a usable
    // stamp and the range.
    hostfs::DosStamp old = hostfs::DosFromNs(int64_t{315532799} * 1000000000);  // 1979-12-31 23:59:59
    EXPECT_EQ(old.range, DosRange::Before1980);
    EXPECT_EQ(old.value, hostfs::kDosEpoch);
    EXPECT_EQ(hostfs::DosFromNs(0).range, DosRange::Before1980);
    EXPECT_EQ(hostfs::DosFromNs(-1).range, DosRange::Before1980);  // just before 1970
    // 4354819200 is two seconds past the last stamp 4354819198 (2107-12-31 23:59:58), which is
    // 2108-01-01 00:00 UTC.
    EXPECT_EQ(hostfs::DosFromNs(int64_t{4354819200} * 1000000000).range, DosRange::After2107);
    EXPECT_TRUE(hostfs::IsBefore1980(Civil(1979, 12, 31)));
    EXPECT_FALSE(hostfs::IsBefore1980(Civil(1980, 1, 1)));
    // A zero stamp unpacks to month 0 and day 0, which is no date, so NsFromDos returns empty.
    EXPECT_FALSE(hostfs::NsFromDos(0));  // month 0, day 0
}

TEST_F(FsDosTime, LocalTimeIsUsed) {
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    // Under EST5 local time is UTC minus five hours, so the UTC DOS epoch is still 1979 locally.
    hostfs::DosStamp s = hostfs::DosFromNs(int64_t{315532800} * 1000000000);  // 1980-01-01 00:00 UTC
    EXPECT_EQ(s.range, DosRange::Before1980);  // 1979-12-31 19:00 there
    // 315550800 is 315532800 + 5 × 3600, which is local midnight of 1980-01-01, so it packs to
    // exactly kDosEpoch.
    hostfs::DosStamp t = hostfs::DosFromNs(int64_t{315550800} * 1000000000);  // 05:00 UTC
    EXPECT_EQ(t.value, hostfs::kDosEpoch);
}

TEST_F(FsDosTime, DateOnlyValues) {
    EXPECT_EQ(hostfs::DosFromDate(1980, 1, 1), 2162688);
    auto d = hostfs::DosFromDate(2024, 3, 15);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d & 0xFFFF, 0);
    auto morning = hostfs::PackDosDateTime(Civil(2024, 3, 15, 0, 0, 0));
    auto evening = hostfs::PackDosDateTime(Civil(2024, 3, 15, 23, 59, 58));
    auto next = hostfs::PackDosDateTime(Civil(2024, 3, 16));
    // DosDay keeps only the date part, so every time of one day compares equal and the next day
    // compares greater.
    EXPECT_EQ(hostfs::DosDay(*morning), hostfs::DosDay(*evening));
    EXPECT_EQ(hostfs::DosDay(*d), hostfs::DosDay(*evening));
    EXPECT_LT(hostfs::DosDay(*evening), hostfs::DosDay(*next));
    // Days compare in calendar order across the sign bit too.
    EXPECT_LT(hostfs::DosDay(*hostfs::DosFromDate(2043, 12, 31)), hostfs::DosDay(*hostfs::DosFromDate(2044, 1, 1)));
    EXPECT_FALSE(hostfs::DosFromDate(1979, 12, 31));
}

TEST_F(FsDosTime, FormatTexts) {
    EXPECT_EQ(hostfs::FormatShortDate(Civil(2024, 3, 5)), "03/05/2024");
    EXPECT_EQ(hostfs::FormatLongTime(Civil(2024, 3, 5, 7, 8, 9)), "07:08:09");
    EXPECT_EQ(hostfs::FormatLongTime(Civil(2024, 3, 5, 23, 0, 0)), "23:00:00");
    EXPECT_EQ(hostfs::FormatDateTime(Civil(1980, 1, 1)), "01/01/1980 00:00:00");
}

TEST_F(FsDosTime, ParseTexts) {
    struct Case {
        const char* text;
        bool ok;
        CivilTime want;
    };
    // Two-digit years 50–99 read as 19xx and 00–49 as 20xx. Spaces around and between the parts
    // are allowed and seconds may be left out. Date and time must be apart, and '/' is the only
    // date separator.
    const Case cases[] = {
        {"03/05/2024", true, Civil(2024, 3, 5)},
        {"03/05/2024 07:08:09", true, Civil(2024, 3, 5, 7, 8, 9)},
        {"  12/31/2107   23:59:58 ", true, Civil(2107, 12, 31, 23, 59, 58)},
        {"3/5/24", true, Civil(2024, 3, 5)},
        {"01/01/80", true, Civil(1980, 1, 1)},
        {"01/01/50", true, Civil(1950, 1, 1)},
        {"01/01/49", true, Civil(2049, 1, 1)},
        {"12/31/99 13:45", true, Civil(1999, 12, 31, 13, 45, 0)},
        {"02/29/2024", true, Civil(2024, 2, 29)},
        {"02/29/2023", false, {}},
        {"13/01/2024", false, {}},
        {"00/10/2024", false, {}},
        {"01/32/2024", false, {}},
        {"01/01/202", false, {}},
        {"01/01/2024 24:00:00", false, {}},
        {"01/01/2024 10:60", false, {}},
        {"01/01/202410:00", false, {}},
        {"01-01-2024", false, {}},
        {"01/01/2024 x", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        auto got = hostfs::ParseDateTime(c.text);
        ASSERT_EQ(got.has_value(), c.ok) << "'" << c.text << "'";
        if (c.ok) {
            EXPECT_EQ(*got, c.want) << "'" << c.text << "'";
        }
    }
    // What the formatter writes, the parser reads back.
    CivilTime t = Civil(2031, 11, 7, 18, 4, 2);
    // Whatever FormatDateTime writes, ParseDateTime must accept and return with every field
    // intact.
    EXPECT_EQ(hostfs::ParseDateTime(hostfs::FormatDateTime(t)), t);
    auto time_only = hostfs::ParseTime("18:04:02");
    ASSERT_TRUE(time_only);
    EXPECT_EQ(time_only->hour, 18);
    EXPECT_EQ(time_only->second, 2);
    // A bare hour is not a time.
    EXPECT_FALSE(hostfs::ParseTime("18"));
}

}  // namespace
