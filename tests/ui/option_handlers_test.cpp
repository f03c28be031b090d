// The File Options page's date controls: each mode gives the filter its range of days.
#include <string>

#include "platform/fs/dos_time.h"
#include "settings/config.h"
#include "support/app_fixture.h"

namespace {

// Gives each test the main form and today's date in DOS form, and reads the filter's range back
// from the Tag of the two date labels. A test sets a mode or types into the form's controls, then
// checks those tags, which controls are enabled and the label caption built from the range.
// DaysAgo and Text build the expected values from the same today.
class DateOptionsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        // Taken once, so every expected value and every check in a test refer to the same day.
        today = TodayDosDate();
    }
    // The day `n` days before today, as the range keeps it.
    int DaysAgo(int n) const {
        const hostfs::CivilTime t = hostfs::UnpackDosDateTime(today);
        std::tm tm{};
        tm.tm_year = t.year - 1900;
        tm.tm_mon = t.month - 1;
        // A day below 1 is left to mktime, which moves it into the month before: 2 March minus 3
        // gives day -1, which becomes 27 February in a non-leap year. Noon with tm_isdst -1 keeps
        // a daylight-saving shift from moving the date across midnight.
        tm.tm_mday = t.day - n;
        tm.tm_hour = 12;
        tm.tm_isdst = -1;
        std::mktime(&tm);
        return *hostfs::DosFromDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    }
    static std::string Text(int dos) { return hostfs::FormatShortDate(hostfs::UnpackDosDateTime(dos)); }
    int From() const { return f->DateFromLabel.Tag; }
    int To() const { return f->DateToLabel.Tag; }

    TMainSyncForm* f = nullptr;
    int today = 0;
};

}  // namespace

// The steps run in order, and each one starts from the range the step before it left.
TEST_F(DateOptionsTest, EachModeGivesTheRangeOfDays) {
    f->PastDaysCount.SetText("3");
    f->UseDatesNoDays.SetChecked(true);
    EXPECT_EQ(From(), DaysAgo(3));
    EXPECT_EQ(To(), today);
    EXPECT_TRUE(f->PastDaysCount.Enabled);
    EXPECT_FALSE(f->UseDateFrom.Enabled);
    EXPECT_EQ(f->UseFileDatesLabel.Caption.get(), "File Dates: " + Text(DaysAgo(3)) + " To: " + Text(today));

    f->PastDaysCount.SetText("0");
    EXPECT_EQ(From(), today);
    EXPECT_EQ(To(), today);
    f->PastDaysCount.SetText("-4");  // leaves the range
    f->PastDaysCount.SetText("");
    // Neither the negative count nor the empty text changes the range, so From is still today from
    // the "0" above.
    EXPECT_EQ(From(), today);

    f->UseDateFrom.SetText("02/03/21");
    f->UseDateTo.SetText("12/31/2021");
    f->UseDatesFromTo.SetChecked(true);
    // The two-digit year "21" is read as 2021.
    EXPECT_EQ(From(), *hostfs::DosFromDate(2021, 2, 3));
    EXPECT_EQ(To(), *hostfs::DosFromDate(2021, 12, 31));
    EXPECT_TRUE(f->TodayFrom.Enabled);
    EXPECT_FALSE(f->PastDaysCount.Enabled);
    EXPECT_EQ(f->UseFileDatesLabel.Caption.get(), "File Dates: 02/03/2021 To: 12/31/2021");

    f->TodayFrom.Click();
    EXPECT_EQ(To(), today);
    EXPECT_EQ(f->UseDateTo.Tag, today);

    f->UseDatesAll.SetChecked(true);
    EXPECT_EQ(From(), hostfs::kDosEpoch);
    EXPECT_EQ(To(), today);
    EXPECT_FALSE(f->TodayFrom.Enabled);
    EXPECT_FALSE(f->UseDateTo.Enabled);
    EXPECT_TRUE(vcl::Application->ErrorsShown.empty());
}

TEST_F(DateOptionsTest, TypingThatIsNoDateOrNumberKeepsTheRange) {
    f->UseDateFrom.SetText("02/03/21");
    const int from = From();
    f->UseDateFrom.SetText("  /  /  ");  // still being typed: no error yet
    EXPECT_TRUE(vcl::Application->ErrorsShown.empty());
    // The error box is scripted before the text that raises it, and is answered with OK.
    dialogs.Expect("'13/45/21' is not a valid date", vcl::mrOk);
    f->UseDateFrom.SetText("13/45/21");
    EXPECT_EQ(From(), from);
    EXPECT_EQ(vcl::Application->ErrorsShown.size(), 1u);
    dialogs.Expect("'six' is not a valid integer value", vcl::mrOk);
    f->PastDaysCount.SetText("six");
    EXPECT_EQ(From(), from);
    EXPECT_EQ(vcl::Application->ErrorsShown.size(), 2u);

    // Unset ends of the range read as 1 January 1980 and today.
    f->DateFromLabel.Tag = 0;
    f->DateToLabel.Tag = 0;
    f->SetSyncDateLabel(nullptr);
    EXPECT_EQ(From(), hostfs::kDosEpoch);
    EXPECT_EQ(To(), today);
}
