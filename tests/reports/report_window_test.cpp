// The report window: where report items land, their records and display text, the gates, the
// twin removal of unmatched lines, messages taken once, the labels, the window's commands, and
// lists of 100,000 lines.
#include "reports/report_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "support/app_fixture.h"

namespace {

class ReportWindowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        r = ReportForm1;
        f->UseReportForm.SetChecked(true);
        f->ListUnMatchedFiles.SetChecked(true);
        // Items are only taken while an operation runs, so the flag starts raised. Tests of the
        // window's commands lower it themselves.
        app->OperationRunning = true;
    }
    std::vector<std::string> Lines(int list) const { return r->List(list)->Items.ToVector(); }
    std::string Count(int list) const { return r->CountLabel(list)->Caption.get(); }
    std::string Size(int list) const { return r->SizeLabel(list)->Caption.get(); }
    // "UnMatched Files" adds a line to the UnMatched page.
    void Unmatched(const std::string& name, const std::string& size = "10",
                   const std::string& date = "01/02/2020 03:04:06", const std::string& folder = "/t/") {
        AddReportItem(name, folder, size, date, "UnMatched Files", rlUnmatched);
    }
    // "Delete UnMatched Files" removes the twin line listed under the same name, folder, size and
    // date, and subtracts its size.
    void Matched(const std::string& name, const std::string& size = "10",
                 const std::string& date = "01/02/2020 03:04:06", const std::string& folder = "/t/") {
        AddReportItem(name, folder, size, date, "Delete UnMatched Files", rlUnmatched);
    }
    // The first field of every line of a list.
    std::vector<std::string> Names(int list) const {
        std::vector<std::string> out;
        for (const auto& l : Lines(list)) out.push_back(GetTabField(l, 1));
        return out;
    }
    TMainSyncForm* f = nullptr;
    TReportForm1* r = nullptr;
};

using Texts = std::vector<std::string>;

// Added and Updated lines are name(28) TAB size(8) TAB date right-aligned in 20, then TAB and
// folder. Excluded lines put the action, padded to 18, after the name. For example, "Date
// Exclusion" (14 characters) gets 4 blanks, and "01/02/2020" gets 10 leading blanks to fill 20.
TEST_F(ReportWindowTest, LineFormatsOfEachList) {
    AddReportItem("a.txt", "/src/", "1234", "01/02/2020 03:04:06", "Add", rlAdded);
    AddReportItem("b.txt", "/src/", "5", "01/02/2020 03:04:06", "Update", rlUpdated);
    AddReportItem("c.txt", "/src/", "77", "01/02/2020", "Date Exclusion", rlExcluded);
    AddReportItem("d.txt", "/t/", "0", "---", "Folder Deleted", rlDeletions);
    const std::string name28a = "a.txt" + std::string(23, ' ');
    EXPECT_EQ(Lines(rlAdded), Texts{name28a + "\t    1234\t " + "01/02/2020 03:04:06\t/src/"});
    EXPECT_EQ(Lines(rlUpdated), Texts{"b.txt" + std::string(23, ' ') + "\t       5\t 01/02/2020 03:04:06\t/src/"});
    EXPECT_EQ(Lines(rlExcluded),
              Texts{"c.txt" + std::string(23, ' ') + "\tDate Exclusion    \t      77\t          01/02/2020\t/src/"});
    EXPECT_EQ(Lines(rlDeletions), Texts{"d.txt" + std::string(23, ' ') + "\t       0\t" + std::string(17, ' ') +
                                        "---\t/t/"});
    // Longer texts are not cut.
    const std::string longName(40, 'n');
    // A 40-character name and a 12-digit size overflow their widths, and "x" is still
    // right-aligned in 20.
    AddReportItem(longName, "/src/", "123456789012", "x", "Add", rlAdded);
    EXPECT_EQ(r->MemoAdded.Items[0], longName + "\t123456789012\t                   x\t/src/");
}

TEST_F(ReportWindowTest, LinesReadAsTheCallersTextsWhateverTheSizeTextIs) {
    // A line is made from its record only when that reads exactly as the caller's texts; a size
    // text that is not the record's own decimal keeps the line as the caller gave it.
    struct Case {
        const char* size;
        std::int64_t recordSize;
    };
    // The line keeps the caller's size text, while the record holds the parsed number: "007"
    // becomes 7 and "+5" becomes 5. Text that is not a number, such as "" or "12 KB", is recorded
    // as 0.
    const Case cases[] = {{"42", 42}, {"0", 0}, {"-3", -3}, {"007", 7}, {"+5", 5}, {"", 0}, {"12 KB", 0},
                          {"9223372036854775807", INT64_MAX}};
    for (const Case& c : cases) {
        ClearReportLists();
        AddReportItem("a.txt", "/src/", c.size, "01/02/2020 03:04:06", "Add", rlAdded);
        AddReportItem("c.txt", "/src/", c.size, "01/02/2020", "Date Exclusion", rlExcluded);
        const std::string size = std::string(c.size);
        // The size text is right-aligned in 8: "42" gets 6 blanks and "" gets 8. Texts of 8 or
        // more characters, such as the 19-digit maximum, get no padding.
        const std::string pad = size.size() < 8 ? std::string(8 - size.size(), ' ') : std::string();
        EXPECT_EQ(r->MemoAdded.Items.StringAt(0), "a.txt" + std::string(23, ' ') + "	" + pad + size +
                                                       "	 01/02/2020 03:04:06	/src/")
            << c.size;
        EXPECT_EQ(r->MemoExcluded.Items[0], "c.txt" + std::string(23, ' ') + "	Date Exclusion    	" + pad + size +
                                                "	          01/02/2020	/src/")
            << c.size;
        EXPECT_EQ(ReportRecordOf(r->MemoAdded, 0)->size, c.recordSize) << c.size;
        // The stored line must be findable by its own text.
        EXPECT_EQ(r->MemoAdded.Items.IndexOf(r->MemoAdded.Items.StringAt(0)), 0) << c.size;
    }
}

TEST_F(ReportWindowTest, PositionsInTheLists) {
    // Added, updated, excluded and deletions: newest on top.
    for (const char* n : {"one", "two", "three"}) AddReportItem(n, "/s/", "1", "d", "Add", rlAdded);
    EXPECT_EQ(Names(rlAdded), (Texts{"three", "two", "one"}));

    // Three unmatched files into an empty list read second, third, first.
    app->UnmatchedInsertIndex = 0;
    for (const char* n : {"first", "second", "third"}) Unmatched(n);
    EXPECT_EQ(Names(rlUnmatched), (Texts{"second", "third", "first"}));
    EXPECT_EQ(app->UnmatchedInsertIndex, 3);

    // A new target folder starts at the top again.
    app->UnmatchedInsertIndex = 0;
    Unmatched("x1");
    Unmatched("x2");
    EXPECT_EQ(Names(rlUnmatched), (Texts{"x1", "x2", "second", "third", "first"}));

    // A folder line into 5 lines lands at index 2 and does not move the insert index.
    AddReportItem("Sub", "/t/", "0", "Folder-------------", "UnMatched Folder", rlUnmatched);
    EXPECT_EQ(Names(rlUnmatched)[2], "Sub");
    EXPECT_EQ(app->UnmatchedInsertIndex, 2);
}

TEST_F(ReportWindowTest, FolderLinesGoToTheMiddleRoundedToEven) {
    struct Case {
        int lines, index;
    };
    // The index is half the line count rounded to even: 3 lines give 1.5, which rounds to 2; 5
    // give 2.5, which rounds to 2; 7 give 3.5, which rounds to 4.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 2}, Case{7, 4}}) {
        SCOPED_TRACE(c.lines);
        r->MemoDeletion.Items.Clear();
        // The file lines are added first, so the folder line is placed among them.
        for (int i = 0; i < c.lines; ++i) AddReportItem("f" + std::to_string(i), "/t/", "1", "d", "File Deleted", rlDeletions);
        AddReportItem("Folder", "/t/", "0", "---", "Folder Deleted", rlDeletions);
        EXPECT_EQ(Names(rlDeletions)[c.index], "Folder");
    }
}

// Records share their folder and action texts and keep the date in a fixed field: lines and
// records of many folders must still name each file's own folder, date and action.
TEST_F(ReportWindowTest, RecordsSharingFolderTextsKeepEachLinesOwnValues) {
    // Longer than the record's fixed date field, to check that the full text is still kept.
    const std::string longDate = "a date text longer than the fixed field holds";
    for (int i = 0; i < 40; ++i) {
        // Forty files share only seven folder texts (i % 7), alternating between two actions.
        const std::string folder = "/t/f" + std::to_string(i % 7) + "/";
        const std::string date = i == 13 ? longDate : "01/02/2020 03:04:" + std::to_string(10 + i);
        AddReportItem("n" + std::to_string(i), folder, std::to_string(i), date, i % 2 ? "Add" : "Added again", rlAdded);
    }
    ASSERT_EQ(r->MemoAdded.Items.Count(), 40);
    for (int i = 0; i < 40; ++i) {
        // Newest on top, so file i sits at 39 - i: file 0 is last and file 39 is first.
        const int at = 39 - i;  // the newest line comes first
        const ReportRecord* rec = ReportRecordOf(r->MemoAdded, at);
        ASSERT_NE(rec, nullptr);
        const std::string folder = "/t/f" + std::to_string(i % 7) + "/";
        const std::string date = i == 13 ? longDate : "01/02/2020 03:04:" + std::to_string(10 + i);
        EXPECT_EQ(rec->name, "n" + std::to_string(i));
        EXPECT_EQ(rec->folder, folder);
        EXPECT_EQ(rec->dateText, date);
        EXPECT_EQ(rec->action, i % 2 ? "Add" : "Added again");
        EXPECT_EQ(rec->size, i);
        const std::string& line = r->MemoAdded.Items[at];
        EXPECT_EQ(GetTabField(line, 4), folder) << line;
        EXPECT_EQ(GetTabField(line, 3), date) << line;
        // Folder and name joined give the file's own path.
        EXPECT_EQ(std::string(rec->folder) + rec->name, folder + "n" + std::to_string(i));
    }
}

// A record keeps a listing's date text as its DOS value and makes it again when read: every
// text, of that form or not, must read back and show in the line exactly as it was given.
TEST_F(ReportWindowTest, EveryDateTextReadsBackExactlyAsGiven) {
    const std::string texts[] = {
        "01/02/2020 03:04:06",  // a listing's date-time
        "01/02/2020",           // a listing's date at midnight
        "12/31/2107 23:59:58",  // the last DOS date-time
        "01/01/1980",           // the first
        "01/02/2020 00:00:00",  // midnight written out: not a listing's text
        "01/02/2020 03:04:05",  // an odd second, which a DOS value cannot hold
        "1/2/2020",             // one-digit fields
        "02/30/2020",           // no such day
        "12/31/1979 23:59:58",  // before the DOS dates
        "01/01/2108",           // after them
        "Folder-------------",
        " 01/02/2020",
        "a date text longer than any fixed field would hold",
        "",
    };
    int n = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Each text, whether a valid listing date or not, must come back unchanged, and it is
        // empty exactly when the text is.
        const ReportDateText date(text);
        EXPECT_EQ(date.str(), text);
        EXPECT_EQ(date.empty(), text.empty());
        EXPECT_TRUE(date == ReportDateText(text));
        // Every date text is added on the same page, whatever its form.
        AddReportItem("n" + std::to_string(n), "/t/", "1", text, "Add", rlAdded);
        // A folder's line goes into the middle of the list: the line is found by its name.
        int at = -1;
        // Some lines, such as the folder-style date, land in the middle of the list, so the line
        // is searched for by name instead of taken from index 0.
        for (int i = 0; i < r->MemoAdded.Items.Count() && at < 0; ++i)
            if (ReportRecordOf(r->MemoAdded, i) && ReportRecordOf(r->MemoAdded, i)->name == "n" + std::to_string(n)) at = i;
        ASSERT_GE(at, 0);
        EXPECT_EQ(ReportRecordOf(r->MemoAdded, at)->dateText, text);
        // GetTabField trims, so " 01/02/2020" reads back without its leading blank and a blank
        // text gives "".
        const auto first = text.find_first_not_of(' ');  // the field is read back trimmed
        EXPECT_EQ(GetTabField(r->MemoAdded.Items[at], 3), first == std::string::npos ? "" : text.substr(first));
        ++n;
    }
    // A date alone and the same date with a time compare unequal.
    EXPECT_FALSE(ReportDateText("01/02/2020") == ReportDateText("01/02/2020 03:04:06"));
}

TEST_F(ReportWindowTest, EachLineCarriesItsRecord) {
    AddReportItem("a.txt", "/t/sub/", "42", "01/02/2020 03:04:06", "UnMatched Files", rlUnmatched);
    // A folder line into a one-line list goes to index 0 (half of 1 rounds to 0), ahead of the
    // file.
    AddReportItem("Sub", "/t/", "0", "Folder-------------", "UnMatched Folder", rlUnmatched);
    ASSERT_EQ(r->MemoUnMatched.Items.Count(), 2);
    const ReportRecord* folder = ReportRecordOf(r->MemoUnMatched, 0);
    const ReportRecord* file = ReportRecordOf(r->MemoUnMatched, 1);
    ASSERT_TRUE(folder && file);
    EXPECT_EQ(file->name, "a.txt");
    EXPECT_EQ(file->folder, "/t/sub/");
    EXPECT_FALSE(file->isFolder);
    EXPECT_EQ(file->size, 42);
    EXPECT_EQ(file->dateText, "01/02/2020 03:04:06");
    EXPECT_EQ(file->action, "UnMatched Files");
    EXPECT_EQ(folder->name, "Sub");
    EXPECT_TRUE(folder->isFolder);
    // An index past the end yields no record.
    EXPECT_EQ(ReportRecordOf(r->MemoUnMatched, 2), nullptr);
    // Messages carry none.
    AddReportItem("", "", "", "", "a message", rlMessages);
    EXPECT_EQ(ReportRecordOf(r->MemoMessages, 0), nullptr);
}

TEST_F(ReportWindowTest, ControlCharactersInNamesAreShownEscaped) {
    struct Case {
        std::string name, shown;
    };
    // TAB, LF and CR show as \t, \n and \r. Other control bytes show as \x and two uppercase hex
    // digits, for example 0x1F as \x1F and 0x7F as \x7F. Non-ASCII text is shown unchanged.
    const std::vector<Case> cases = {
        {"Documents\t0\t---\t", "Documents\\t0\\t---\\t"},
        {"two\nlines", "two\\nlines"},
        {"cr\rhere", "cr\\rhere"},
        {std::string("bell\x07") + "x\x1f", "bell\\x07x\\x1F"},
        {"del\x7f", "del\\x7F"},
        {"plain é", "plain é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        r->MemoUnMatched.Items.Clear();
        app->UnmatchedInsertIndex = 0;
        // The folder also holds a TAB, so its display is escaped too.
        Unmatched(c.name, "10", "01/02/2020 03:04:06", "/t/dir\t/");
        ASSERT_EQ(r->MemoUnMatched.Items.Count(), 1);
        const std::string line = r->MemoUnMatched.Items[0];
        EXPECT_EQ(ReportDisplayText(c.name), c.shown);
        EXPECT_EQ(GetTabField(line, 1), c.shown);
        EXPECT_EQ(GetTabField(line, 4), "/t/dir\\t/");
        // Exactly three TABs means the escaped name and folder cannot add false field breaks.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3);
        // The record keeps the real name, and the twin removal still finds the line.
        EXPECT_EQ(ReportRecordOf(r->MemoUnMatched, 0)->name, c.name);
        // The twin removal compares the records' real names, not the escaped display text.
        Matched(c.name, "10", "01/02/2020 03:04:06", "/t/dir\t/");
        EXPECT_EQ(r->MemoUnMatched.Items.Count(), 0);
    }
    // A name that only looks like an escaped one is a different file.
    Unmatched("a\tb");
    Unmatched("a\\tb");
    Matched("a\\tb");
    ASSERT_EQ(r->MemoUnMatched.Items.Count(), 1);
    EXPECT_EQ(ReportRecordOf(r->MemoUnMatched, 0)->name, "a\tb");
}

TEST_F(ReportWindowTest, GatesOfTheItems) {
    struct Case {
        bool operation, useReportForm, listUnmatched;
        int list;
        bool taken;
    };
    // Items need a running operation and the report window option. UnMatched items also need their
    // list option. Messages are taken with every flag off. List numbers outside 0 to 5 are
    // dropped.
    const std::vector<Case> cases = {
        {true, true, true, rlAdded, true},         {false, true, true, rlAdded, false},
        {true, false, true, rlAdded, false},       {true, true, false, rlAdded, true},
        {true, true, true, rlUnmatched, true},     {true, true, false, rlUnmatched, false},
        {false, true, true, rlUnmatched, false},   {false, true, true, rlDeletions, false},
        {true, true, true, rlExcluded, true},      {false, false, false, rlMessages, true},
        {true, true, true, 6, false},              {true, true, true, -1, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(n));
        ClearReportLists();
        app->OperationRunning = c.operation;
        f->UseReportForm.SetChecked(c.useReportForm);
        f->ListUnMatchedFiles.SetChecked(c.listUnmatched);
        const std::string text = "item " + std::to_string(n++);
        // For messages the text travels in the action argument.
        AddReportItem(text, "/f/", "3", "d", c.list == rlMessages ? text : "Add", c.list);
        int total = 0;
        // The total is counted across all six lists, so an item put on the wrong list still
        // counts.
        for (int i = 0; i < 6; ++i) total += r->List(i)->Items.Count();
        EXPECT_EQ(total, c.taken ? 1 : 0);
    }
}

TEST_F(ReportWindowTest, MessagesAreTakenOnceAndCounted) {
    app->OperationRunning = false;
    // Exact repeats are dropped, but a line differing only in case is kept. An empty message is
    // skipped, and a newline is shown escaped.
    AddReportItem("", "", "", "", "Could Not Read File:      /a", rlMessages);
    AddReportItem("", "", "", "", "Could Not Read File:      /a", rlMessages);  // the same again
    AddReportItem("", "", "", "", "Could Not Read File:      /A", rlMessages);  // another file on this host
    AddReportItem("", "", "", "", "-- Source: 100, /a/", rlMessages);          // listed, not counted
    AddReportItem("", "", "", "", "Second", rlMessages);
    AddReportItem("", "", "", "", "", rlMessages);                              // nothing to show
    AddReportItem("", "", "", "", "line\nbreak", rlMessages);
    EXPECT_EQ(Lines(rlMessages), (Texts{"Could Not Read File:      /a", "Could Not Read File:      /A",
                                        "-- Source: 100, /a/", "Second", "line\\nbreak"}));
    // Five lines are listed, but the "--" line is not counted, which gives 4. The Messages size
    // total stays 0.
    EXPECT_EQ(Count(rlMessages), "4");
    EXPECT_EQ(Size(rlMessages), "0");
}

TEST_F(ReportWindowTest, TwinRemovalKeepsCountAndSizeRight) {
    Unmatched("keep.txt", "100");
    Unmatched("a.txt", "25");
    EXPECT_EQ(Count(rlUnmatched), "2");
    EXPECT_EQ(Size(rlUnmatched), "125");
    // Removing the twin subtracts its size: 125 - 25 = 100.
    Matched("a.txt", "25");
    EXPECT_EQ(Names(rlUnmatched), Texts{"keep.txt"});
    EXPECT_EQ(Count(rlUnmatched), "1");
    EXPECT_EQ(Size(rlUnmatched), "100");
    // A removal that finds no line removes nothing and leaves the total alone.
    Matched("never-listed.txt", "999");
    EXPECT_EQ(Count(rlUnmatched), "1");
    EXPECT_EQ(Size(rlUnmatched), "100");
    // Different size or date: not the twin.
    Matched("keep.txt", "101");
    Matched("keep.txt", "100", "01/02/2020 03:04:08");
    EXPECT_EQ(Count(rlUnmatched), "1");
    // Folder twins.
    AddReportItem("Sub", "/t/", "0", "Folder-------------", "UnMatched Folder", rlUnmatched);
    AddReportItem("Sub", "/t/", "0", "Folder-------------", "Delete UnMatched Folder", rlUnmatched);
    EXPECT_EQ(Names(rlUnmatched), Texts{"keep.txt"});
}

TEST_F(ReportWindowTest, CaseRulesOfTheTwinRemoval) {
    // Compression mode: lines keep their text; the removal still finds them whatever the case.
    f->UseCompression.OnClick = nullptr;
    f->UseCompression.SetChecked(true);
    Unmatched("Report.DOC", "10", "01/02/2020 03:04:06", "/Data/Docs/");
    EXPECT_NE(r->MemoUnMatched.Items[0].find("Report.DOC"), std::string::npos);
    EXPECT_NE(r->MemoUnMatched.Items[0].find("/Data/Docs/"), std::string::npos);
    // With compression on, the match ignores case even though the line keeps the original case.
    Matched("report.doc", "10", "01/02/2020 03:04:06", "/data/docs/");
    EXPECT_EQ(r->MemoUnMatched.Items.Count(), 0);

    // Two targets that differ only by case: the exactly equal one goes, the other stays.
    app->UnmatchedInsertIndex = 0;
    Unmatched("A.txt");
    Unmatched("a.txt");
    Matched("a.txt");
    ASSERT_EQ(r->MemoUnMatched.Items.Count(), 1);
    EXPECT_EQ(ReportRecordOf(r->MemoUnMatched, 0)->name, "A.txt");
}

TEST_F(ReportWindowTest, SizeTotalsAre64Bit) {
    // 5,000,000,000 + 4,000,000,000 = 9,000,000,000, which is past any 32-bit total.
    AddReportItem("big1", "/s/", "5000000000", "d", "Add", rlAdded);
    AddReportItem("big2", "/s/", "4000000000", "d", "Add", rlAdded);
    EXPECT_EQ(Size(rlAdded), "9000000000");
    // Close to the 64-bit maximum of 9223372036854775807, both in the label and in the record.
    Unmatched("huge", "9223372036854775000");
    EXPECT_EQ(Size(rlUnmatched), "9223372036854775000");
    EXPECT_EQ(ReportRecordOf(r->MemoUnMatched, 0)->size, 9223372036854775000LL);
    Matched("huge", "9223372036854775000");
    EXPECT_EQ(Size(rlUnmatched), "0");
}

TEST_F(ReportWindowTest, ClearReportListsEmptiesAllButKeepsTheInsertIndex) {
    for (int list = 0; list < 6; ++list) AddReportItem("n", "/f/", "5", "d", "text", list);
    // The insert index is set to a non-zero value to check that clearing leaves it alone.
    app->UnmatchedInsertIndex = 7;
    ClearReportLists();
    for (int list = 0; list < 6; ++list) {
        EXPECT_EQ(r->List(list)->Items.Count(), 0);
        EXPECT_EQ(Count(list), "0");
        EXPECT_EQ(Size(list), "0");
    }
    EXPECT_EQ(app->UnmatchedInsertIndex, 7);
}

TEST_F(ReportWindowTest, ActiveReportListByPage) {
    for (int page = 0; page < 6; ++page) EXPECT_EQ(GetActiveReportList(page), r->List(page));
    // Any page outside 0 to 5 falls back to the Added list.
    for (int page : {-1, 6, 100}) EXPECT_EQ(GetActiveReportList(page), &r->MemoAdded);
}

TEST_F(ReportWindowTest, GetTabFieldTable) {
    struct Case {
        std::string line;
        int n;
        std::string field;
    };
    // Fields are numbered from 1, and 0 or a negative number gives "". Blanks and control bytes
    // around a field are trimmed, so "\x01\x02 v \x03" gives "v". Asking past the last TAB still
    // returns the last field until the number exceeds the line's length.
    const std::vector<Case> cases = {
        {"a\tb\tc", 0, ""},
        {"a\tb\tc", -3, ""},
        {"a\tb\tc", 1, "a"},
        {"a\tb\tc", 2, "b"},
        {"a\tb\tc", 3, "c"},
        {"a\tb\tc", 5, "c"},       // fewer TABs: the text after the last one
        {"a\tb\tc", 6, ""},        // beyond the line's length
        {"  whole line  ", 1, "whole line"},
        {"  whole line  ", 4, "whole line"},
        {"x\t", 2, ""},            // a trailing TAB: an empty last field
        {"  name   \t   12\t", 1, "name"},
        {"  name   \t   12\t", 2, "12"},
        {"\x01\x02 v \x03\tz", 1, "v"},
        {"", 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTabField(c.line, c.n), c.field) << c.line << " #" << c.n;
}

TEST_F(ReportWindowTest, HundredThousandUnmatchedLinesComeAndGo) {
    constexpr int kLines = 100000;
    auto name = [](int i) { return "file" + std::to_string(i) + ".dat"; };
    // All files are inserted from the top of an empty list.
    app->UnmatchedInsertIndex = 0;
    for (int i = 0; i < kLines; ++i) Unmatched(name(i), std::to_string(i));
    EXPECT_EQ(r->MemoUnMatched.Items.Count(), kLines);
    EXPECT_EQ(Count(rlUnmatched), std::to_string(kLines));
    // Each file is removed by its twin, so the count and the size total both return to 0.
    for (int i = 0; i < kLines; ++i) Matched(name(i), std::to_string(i));
    EXPECT_EQ(r->MemoUnMatched.Items.Count(), 0);
    EXPECT_EQ(Count(rlUnmatched), "0");
    EXPECT_EQ(Size(rlUnmatched), "0");
}

TEST_F(ReportWindowTest, HundredThousandRepeatedMessagesMakeOneLine) {
    constexpr int kMessages = 100000;
    // 200,000 calls: one repeated message is listed once, and the 1000 distinct messages each
    // once, which gives 1001.
    for (int i = 0; i < kMessages; ++i) {
        AddReportItem("", "", "", "", "Date stamp is older than 1980!", rlMessages);
        AddReportItem("", "", "", "", "Message " + std::to_string(i % 1000), rlMessages);
    }
    EXPECT_EQ(r->MemoMessages.Items.Count(), 1001);
    EXPECT_EQ(Count(rlMessages), "1001");
}

// ------------------------------------------------------------------ window commands

TEST_F(ReportWindowTest, CommandsDoNothingWhileAnOperationRuns) {
    for (const char* n : {"a", "b", "c"}) AddReportItem(n, "/s/", "1", "d", "Add", rlAdded);
    app->OperationRunning = true;
    r->SelectAll1->Click();
    // Select All is ignored while a run is going.
    EXPECT_EQ(r->MemoAdded.SelCount(), 0);
    r->ClearList1->Click();
    EXPECT_EQ(r->MemoAdded.Items.Count(), 3);
    // The font dialog must not open, or the test fails on an unexpected dialog.
    r->Font1->Click();  // no dialog may come up
    app->OperationRunning = false;

    r->SelectAll1->Click();
    EXPECT_EQ(r->MemoAdded.SelCount(), 3);
    app->OperationRunning = true;
    r->UnSelectAll1->Click();
    // Unselect All is ignored as well, so all three lines stay selected.
    EXPECT_EQ(r->MemoAdded.SelCount(), 3);
    app->OperationRunning = false;
    r->UnSelectAll1->Click();
    EXPECT_EQ(r->MemoAdded.SelCount(), 0);
    EXPECT_EQ(r->MemoAdded.TopIndex, 1);
}

TEST_F(ReportWindowTest, SelectAndClearActOnTheActivePage) {
    AddReportItem("a", "/s/", "1", "d", "Add", rlAdded);
    AddReportItem("x", "/t/", "4", "---", "Folder Deleted", rlDeletions);
    AddReportItem("y", "/t/", "6", "d", "File Deleted", rlDeletions);
    app->OperationRunning = false;
    r->TabbedNotebook1.SetPageIndex(rlDeletions);
    r->SelectAll1->Click();
    EXPECT_EQ(r->MemoDeletion.SelCount(), 2);
    EXPECT_EQ(r->MemoAdded.SelCount(), 0);
    // Deletions total 4 + 6 = 10, and both lines are selected only on the active page.
    EXPECT_EQ(Size(rlDeletions), "10");
    r->ClearList1->Click();
    EXPECT_EQ(r->MemoDeletion.Items.Count(), 0);
    EXPECT_EQ(Count(rlDeletions), "0");
    EXPECT_EQ(Size(rlDeletions), "0");
    // Clearing the Deletions page leaves the Added page and its count alone.
    EXPECT_EQ(r->MemoAdded.Items.Count(), 1);
    EXPECT_EQ(Count(rlAdded), "1");
}

TEST_F(ReportWindowTest, FontGoesToAllSixLists) {
    app->OperationRunning = false;
    // The dialog's answer is given as name,size.
    dialogs.ExpectInput("FontDialog1", "Arial,11");
    r->Font1->Click();
    for (const auto& font : r->ListFonts) EXPECT_EQ(font, (TReportForm1::ListFont{"Arial", 11}));
    dialogs.Expect("FontDialog1", vcl::mrCancel);
    r->Font1->Click();
    // Cancelling keeps the font already applied to the lists.
    EXPECT_EQ(r->ListFonts[5], (TReportForm1::ListFont{"Arial", 11}));
    ASSERT_GE(dialogs.Asked.size(), 2u);
    // The second dialog opens with the font the lists now have.
    EXPECT_EQ(dialogs.Asked[1].value, "Arial,11");  // the dialog opens with the lists' font
}

TEST_F(ReportWindowTest, PageChangeEnablesDeleteAndWarnsOnUnmatched) {
    struct Case {
        int page;
        bool deleteEnabled;
    };
    f->ListUnMatchedFiles.SetChecked(true);
    // Delete is enabled on Added, Updated and UnMatched (pages 0, 1 and 3) and disabled on the
    // others.
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, true}, Case{4, false}, Case{5, false}, Case{0, true}}) {
        SCOPED_TRACE(c.page);
        r->TabbedNotebook1.SetPageIndex(c.page);
        EXPECT_EQ(r->Delete1->Enabled.get(), c.deleteEnabled);
        EXPECT_EQ(r->Delete2->Enabled.get(), c.deleteEnabled);
    }
    f->ListUnMatchedFiles.SetChecked(false);
    // Switching to UnMatched with its option off shows this warning once.
    dialogs.Expect("You must enable the \"List UnMatched Target Files\" optionin the \"Misc File Options\" screen",
                   vcl::mrOk);
    r->TabbedNotebook1.SetPageIndex(rlUnmatched);
    EXPECT_EQ(r->TabbedNotebook1.PageIndex(), rlUnmatched);  // the page still opens
    EXPECT_TRUE(dialogs.Done());
}

TEST_F(ReportWindowTest, ClosingHidesAndResetsTheToggle) {
    using Close = std::function<void()>;
    // A button, a menu item and a direct Close all hide the window and reset the toggle.
    const std::vector<std::pair<std::string, Close>> ways = {
        {"button", [this] { r->Button1.Click(); }},
        {"menu", [this] { r->Close1->Click(); }},
        {"window", [this] { r->Close(); }},
    };
    for (const auto& [what, close] : ways) {
        SCOPED_TRACE(what);
        // The caption is set to its "display" form so that the click below shows the window.
        f->DisplayReportFormButton.Caption = "Display &Reports";
        f->DisplayReportFormButton.Click();  // the toggle shows the window
        ASSERT_TRUE(r->Visible.get());
        ASSERT_EQ(f->DisplayReportFormButton.Caption.get(), "Hide &Reports");
        close();
        EXPECT_FALSE(r->Visible.get());
        EXPECT_EQ(f->DisplayReportFormButton.Caption.get(), "Display &Reports");
        // The menu toggle is unchecked along with the caption change.
        EXPECT_FALSE(f->DisplayReportingForm1->Checked.get());
    }
    // Closing a window that is already hidden leaves it hidden.
    r->Close1->Click();
    EXPECT_FALSE(r->Visible.get());
    EXPECT_EQ(f->DisplayReportFormButton.Caption.get(), "Display &Reports");
}

TEST_F(ReportWindowTest, HidingSetsTheToggleCaptionWithoutAccelerator) {
    r->Show();
    HideReportWindow();
    EXPECT_FALSE(r->Visible.get());
    // Hiding this way sets the caption without the '&' accelerator used by the close paths.
    EXPECT_EQ(f->DisplayReportFormButton.Caption.get(), "Display Reports");
}

TEST_F(ReportWindowTest, ShowingReadsThePositionFromTheDefaultFile) {
    app->DefaultConfigPath = Home() + "FHDef.CFG";
    r->Show();
    // With no default file, the window opens at 50, 100.
    EXPECT_EQ(r->Left.get(), 50);
    EXPECT_EQ(r->Top.get(), 100);
    r->Hide();
    {
        std::ofstream out(app->DefaultConfigPath, std::ios::binary);
        // On the next show, ReportLeft and ReportTop under Application Options are read from the
        // file.
        out << "[Application Options]\r\nReportLeft=300\r\nReportTop=200\r\n";
    }
    r->Show();
    EXPECT_EQ(r->Left.get(), 300);
    EXPECT_EQ(r->Top.get(), 200);
}

TEST_F(ReportWindowTest, CreationState) {
    EXPECT_EQ(r->Caption.get(), "Fernhold - Expanded Reporting Screen");
    EXPECT_EQ(r->TabbedNotebook1.PageIndex(), 0);
    EXPECT_EQ(r->Left.get(), 0);
    EXPECT_EQ(r->Top.get(), 0);
    EXPECT_FALSE(r->Visible.get());
    for (int i = 0; i < 6; ++i) {
        // All six lists start in Courier New at size 8, with zero count and size labels.
        EXPECT_EQ(r->ListFonts[i], (TReportForm1::ListFont{"Courier New", 8}));
        EXPECT_EQ(Count(i), "0");
        EXPECT_EQ(Size(i), "0");
    }
    // The Messages page has no size total to show.
    EXPECT_FALSE(r->MessagesFileSizeTotal.Visible.get());
}

}  // namespace
