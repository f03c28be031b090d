// Report files: the byte layout, save and load round trips on every page, the replace
// question, and files that do not follow the layout.
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reports/report_files.h"
#include "reports/report_window.h"
#include "tests/support/app_fixture.h"

namespace fs = std::filesystem;
using namespace vcl;

namespace {

// Binary mode keeps every CR LF pair as written, so the byte layout can be compared exactly.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Binary and truncating: the exact bytes given reach the file with no line-ending translation,
// including embedded NUL bytes, because the string's length rather than a terminator decides what
// is written.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A snapshot of a list's lines as a vector, so whole lists can be compared with EXPECT_EQ.
std::vector<std::string> Lines(TListBox* list) { return list->Items.ToVector(); }

// Indexed by page number, so the order must follow the pages: caption 0 belongs to page 0, and so
// on up to Deletions at 5.
const char* const kCaptions[] = {"Added", "Updated", "Excluded", "UnMatched", "Messages", "Deletions"};

class ReportFilesTest : public AppTest {
protected:
    // Setting the program folder to the test home is what makes a bare file name given to the save
    // dialog land there.
    void SetUp() override {
        AppTest::SetUp();
        app->ProgramFolder = Home();
        // The UnMatched page warns when its option is off; these tests open it freely.
        MainSyncForm->ListUnMatchedFiles.SetChecked(true);
        // Without this option AddReportItem drops every item except messages, and Fill would put
        // nothing on the pages.
        MainSyncForm->UseReportForm.SetChecked(true);
        // As a run leaves them: black, or red in archive mode.
        for (int page = 0; page < 6; ++page) SetColour(page, clBlack);
    }

    // Shorthand for the report window that every test drives.
    TReportForm1& R() { return *ReportForm1; }

    // Fills a page the way a run does.
    void Fill(int page, int n, const std::string& tag = "f") {
        // Items are only taken while an operation runs, so the flag is raised for the fill and
        // lowered again afterwards, because the window's commands do nothing while it is set.
        app->OperationRunning = true;
        for (int i = 0; i < n; ++i) {
            // For example, a page filled with n = 3 and tag "f" gets f0.txt, f1.txt and f2.txt
            // with sizes 100, 200 and 300, for a size total of 600.
            const std::string name = tag + std::to_string(i) + ".txt";
            // The Messages page takes only the message text. Excluded lines carry an action
            // column, so they get an exclusion reason instead of "Add".
            if (page == rlMessages)
                AddReportItem("", "", "0", "", "Message " + tag + std::to_string(i), rlMessages);
            else
                AddReportItem(name, "/data/docs/", std::to_string(100 * (i + 1)), "01/02/2003 04:05:06",
                              page == rlExcluded ? "Size Exclusion" : "Add", page);
        }
        app->OperationRunning = false;
    }

    // SaveAs acts on the active page, so the page is selected first. The path is queued as the
    // save dialog's answer.
    void Save(int page, const std::string& path) {
        R().TabbedNotebook1.SetPageIndex(page);
        dialogs.ExpectInput("SaveDialog1", path);
        R().SaveAs1Click(nullptr);
    }

    // No page is selected here: the file's header decides which page takes the lines.
    void Load(const std::string& path) {
        dialogs.ExpectInput("OpenDialog1", path);
        R().LoadReport1Click(nullptr);
    }

    // Everything a round trip must restore on one page. The defaulted == compares field by field,
    // so a single EXPECT_EQ covers lines, both labels and all three colours.
    struct PageState {
        std::vector<std::string> lines;
        std::string count, size;
        TColor countColour, sizeColour, listColour;
        bool operator==(const PageState&) const = default;
    };
    // Reads the lines, the count and size captions, and the three font colours of one page.
    PageState State(int page) {
        return {Lines(R().List(page)), R().CountLabel(page)->Caption.get(), R().SizeLabel(page)->Caption.get(),
                R().CountLabel(page)->FontColor.get(), R().SizeLabel(page)->FontColor.get(),
                R().List(page)->FontColor.get()};
    }
    // Red marks archive mode, black a normal run. All three controls are set together, matching
    // what State reads back.
    void SetColour(int page, TColor c) {
        R().CountLabel(page)->FontColor = c;
        R().SizeLabel(page)->FontColor = c;
        R().List(page)->FontColor = c;
    }
    // Matches a substring anywhere in any line of the Messages page.
    bool HasMessage(const std::string& part) {
        for (const std::string& l : Lines(&R().MemoMessages))
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(ReportFilesTest, FixedExampleHasTheExactByteLayout) {
    // Layout of a line: the name is padded to 28 characters, the size is right-aligned in 8, then
    // a blank, the 19-character date and the folder, with TABs between the fields.
    const std::string line1 = "a.txt                       \t     120\t 01/02/2003 04:05:06\t/data/";
    const std::string line2 = "b c.txt                     \t       7\t 12/31/1999 23:59:58\t/data/sub/";
    R().MemoAdded.Items.Add(line1);
    R().MemoAdded.Items.Add(line2);
    R().AddedItemCount.Caption = "2";
    R().AddedFileSizeTotal.Caption = "127";
    // Only the count label is red here. The header still gets the '>' mark, and the load below
    // turns both the count label and the list red.
    R().AddedItemCount.FontColor = clRed;  // archive mode

    // Header: an optional '>' for red, then the caption, time, count and size, each followed by a
    // TAB. The header and every line end in CR LF.
    const std::string expected = ">Added\t01/02/2003 04:05:06\t2\t127\t\r\n" + line1 + "\r\n" + line2 + "\r\n";
    EXPECT_EQ(ComposeReportFile(rlAdded, "01/02/2003 04:05:06"), expected);

    // The command writes the same bytes, with the time of saving in the header.
    const std::string path = Home() + "Added.FHR";
    // The save path goes through the dialog and writes the current time, so only the header's time
    // is checked loosely.
    Save(rlAdded, path);
    const std::string written = ReadAll(path);
    // The first 27 bytes are ">Added\t" (7), the 19-character time and one TAB. Everything after
    // them must match the fixed example exactly.
    EXPECT_TRUE(std::regex_match(written.substr(0, 27), std::regex(R"(>Added\t\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\t)")))
        << written.substr(0, 27);
    EXPECT_EQ(written.substr(27), expected.substr(27));
    // Saving changes nothing in the list.
    EXPECT_EQ(Lines(&R().MemoAdded), (std::vector<std::string>{line1, line2}));

    // The same example read back from the file as written by hand.
    R().ClearList1Click(nullptr);
    // Clearing the list does not reset the colours, so they are set back here. Only the load can
    // turn them red again.
    SetColour(rlAdded, clBlack);
    // The hand-written file carries the fixed time rather than the save time.
    WriteAll(path, expected);
    Load(path);
    EXPECT_EQ(Lines(&R().MemoAdded), (std::vector<std::string>{line1, line2}));
    EXPECT_EQ(R().AddedItemCount.Caption.get(), "2");
    EXPECT_EQ(R().AddedFileSizeTotal.Caption.get(), "127");
    EXPECT_EQ(R().AddedItemCount.FontColor.get(), clRed);
    EXPECT_EQ(R().MemoAdded.FontColor.get(), clRed);
}

TEST_F(ReportFilesTest, HeaderLayout) {
    // Unmarked header: there is no leading '>', and the fields keep their TAB after each one,
    // including the last.
    EXPECT_EQ(BuildReportHeader(false, "UnMatched", "01/02/2003 04:05:06", "3", "4096"),
              "UnMatched\t01/02/2003 04:05:06\t3\t4096\t");
    // An empty time still keeps its field, so two TABs follow the caption.
    EXPECT_EQ(BuildReportHeader(true, "Deletions", "", "0", "0"), ">Deletions\t\t0\t0\t");
}

TEST_F(ReportFilesTest, EveryPageRoundTripsItsLinesTotalsAndMark) {
    // Pages 0 and 3 (Added and UnMatched) are saved in archive red, the rest in black.
    const bool red[] = {true, false, false, true, false, false};
    std::vector<PageState> before;
    for (int page = 0; page < 6; ++page) {
        // Page p gets p + 2 lines tagged with its own letter, so each page holds different
        // content: page 0 has two "a" lines and page 5 has seven "f" lines.
        Fill(page, page + 2, std::string(1, static_cast<char>('a' + page)));
        if (red[page]) SetColour(page, clRed);
        before.push_back(State(page));
    }
    for (int page = 0; page < 6; ++page) {
        SCOPED_TRACE(kCaptions[page]);
        const std::string path = Home() + "page" + std::to_string(page) + ".FHR";
        Save(page, path);
        // The dialog proposed the page's caption without blanks.
        EXPECT_EQ(dialogs.Asked.back().value, std::string(kCaptions[page]) + ".FHR");
        // rfind at position 0 is a starts-with test: the file must open with the red mark when the
        // page was red, then its caption and a TAB.
        EXPECT_EQ(ReadAll(path).rfind(std::string(red[page] ? ">" : "") + kCaptions[page] + "\t", 0), 0u);
    }
    // Lists and colours are wiped, so only the loads below can bring the saved states back.
    ClearReportLists();
    for (int page = 0; page < 6; ++page) SetColour(page, clBlack);

    for (int page = 0; page < 6; ++page) {
        SCOPED_TRACE(kCaptions[page]);
        // Loaded from another page: the file's own page opens.
        R().TabbedNotebook1.SetPageIndex((page + 1) % 6);
        Load(Home() + "page" + std::to_string(page) + ".FHR");
        EXPECT_EQ(R().TabbedNotebook1.PageIndex(), page);
        EXPECT_EQ(State(page), before[page]);
        // Lines from a file name nothing that could be deleted on their word.
        for (int i = 0; i < R().List(page)->Items.Count(); ++i) EXPECT_EQ(ReportRecordOf(*R().List(page), i), nullptr);
    }
    EXPECT_TRUE(dialogs.Done());
}

TEST_F(ReportFilesTest, LoadRoutesToTheFilesPageAndAsksBeforeReplacing) {
    Fill(rlExcluded, 3, "x");
    const PageState excluded = State(rlExcluded);
    const std::string path = Home() + "Excluded.FHR";
    Save(rlExcluded, path);

    // The extra line makes the page differ from the saved file, so an unwanted replace would be
    // visible.
    Fill(rlExcluded, 1, "other");  // the page now differs from the file
    const PageState changed = State(rlExcluded);
    Fill(rlUpdated, 2, "u");
    const PageState updated = State(rlUpdated);

    // A refused replace must leave both pages alone whether or not the UnMatched option is on, and
    // must not touch the option.
    for (bool unmatchedOption : {false, true}) {
        SCOPED_TRACE(unmatchedOption);
        MainSyncForm->ListUnMatchedFiles.SetChecked(unmatchedOption);
        R().TabbedNotebook1.SetPageIndex(rlUpdated);
        dialogs.ExpectInput("OpenDialog1", path);
        // Answering No cancels the replace. The file's page is still brought to the front.
        dialogs.Expect("Are you sure you want to replace the Excluded report listing?", mrNo);
        R().LoadReport1Click(nullptr);
        EXPECT_EQ(R().TabbedNotebook1.PageIndex(), rlExcluded);
        EXPECT_EQ(State(rlExcluded), changed);
        EXPECT_EQ(State(rlUpdated), updated);
        EXPECT_EQ(MainSyncForm->ListUnMatchedFiles.Checked(), unmatchedOption);
    }

    dialogs.ExpectInput("OpenDialog1", path);
    // With Yes, the file's three lines replace the page whole, and the extra line added since the
    // save is gone.
    dialogs.Expect("Are you sure you want to replace the Excluded report listing?", mrYes);
    R().LoadReport1Click(nullptr);
    EXPECT_EQ(State(rlExcluded), excluded);
    EXPECT_EQ(State(rlUpdated), updated);
    EXPECT_TRUE(dialogs.Done());
}

// Files that do not follow the layout: what is valid loads, the rest is reported on the
// Messages page, and nothing is lost from the other lists.
TEST_F(ReportFilesTest, MalformedFilesLoadAsFarAsTheyAreValid) {
    // good1 and good2 have sizes 100 and 20, so totals computed from both lines are 2 and 120, and
    // from good1 alone 1 and 100.
    const std::string good1 = "a.txt                       \t     100\t 01/02/2003 04:05:06\t/d/";
    const std::string good2 = "b.txt                       \t      20\t 01/02/2003 04:05:06\t/d/";
    struct Case {
        const char* what;
        std::string bytes;
        int activePage;
        int target;                     // the page the file goes to
        bool applied;                   // the page took lines from the file
        std::vector<std::string> lines; // what the page then holds
        std::string count, size;        // its labels afterwards ("" = unchanged)
        const char* message;            // a Messages line that names the problem ("" = none)
    };
    // A file with no header goes to the active page and keeps its labels. Where the header's
    // totals are missing or not numbers, the labels are recounted from the loaded lines. Loading
    // stops at the first bad line, so good2 after the binary or short line is dropped and the
    // header's 9 and 999 give way to 1 and 100. Message files accept any text as lines.
    const std::vector<Case> cases = {
        {"empty first line: no header, labels kept", "\r\n" + good1 + "\r\n" + good2 + "\r\n", rlUpdated, rlUpdated,
         true, {good1, good2}, "", "", ""},
        {"lone LF line ends", "Added\tx\t2\t120\t\n" + good1 + "\n" + good2 + "\n", rlUpdated, rlAdded, true,
         {good1, good2}, "2", "120", ""},
        {"wrong header", "Hello\tworld\t1\t2\t\r\n" + good1 + "\r\n", rlAdded, rlAdded, false, {}, "", "",
         "Not A Report File:"},
        {"binary header", std::string("\x7f" "ELF\x01\x02\0\0\0", 9) + "\n" + good1, rlAdded, rlAdded, false, {}, "",
         "", "Not A Report File:"},
        {"missing header totals", "Added\t01/02/2003 04:05:06\r\n" + good1 + "\r\n" + good2 + "\r\n", rlAdded,
         rlAdded, true, {good1, good2}, "2", "120", "Report Header Incomplete:"},
        {"header totals not numbers", "Added\td\tmany\tlots\t\r\n" + good1 + "\r\n", rlAdded, rlAdded, true,
         {good1}, "1", "100", "Report Header Incomplete:"},
        {"binary data after valid lines",
         "Added\td\t9\t999\t\r\n" + good1 + "\r\n" + std::string("\0\x01\x02zz\r\n", 7) + good2 + "\r\n", rlAdded,
         rlAdded, true, {good1}, "1", "100", "Report Lines Not Loaded:"},
        {"line with missing fields", "Added\td\t2\t120\t\r\n" + good1 + "\r\nshort\tline\r\n" + good2 + "\r\n",
         rlAdded, rlAdded, true, {good1}, "1", "100", "Report Lines Not Loaded:"},
        {"only binary lines", "\n\x01\x02\x03\n\x04", rlAdded, rlAdded, false, {}, "", "",
         "Report Lines Not Loaded:"},
        {"messages take any text", "Messages\td\t2\t0\t\r\nfirst message\r\n-second\r\n", rlAdded, rlMessages,
         true, {"first message", "-second"}, "2", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same full set of pages, so a stray change to any page shows
        // against the snapshot.
        ClearReportLists();
        // Every page holds lines before the load, so clearing the wrong page would be caught.
        for (int page = 0; page < 6; ++page) Fill(page, page == rlDeletions ? 2 : 1, "old");
        std::vector<PageState> before;
        for (int page = 0; page < 6; ++page) before.push_back(State(page));
        // Matters only for a file without a header, which goes to whichever page is active.
        R().TabbedNotebook1.SetPageIndex(c.activePage);

        const std::string path = Home() + "case.FHR";
        WriteAll(path, c.bytes);
        dialogs.ExpectInput("OpenDialog1", path);
        // A file that loads at least partly asks the replace question for its target page. A file
        // rejected outright shows the load error box instead.
        if (c.applied)
            dialogs.Expect(std::string("Are you sure you want to replace the ") + kCaptions[c.target], mrYes);
        else
            dialogs.Expect("File Load Error: " + path + "!", mrOk);
        R().LoadReport1Click(nullptr);
        EXPECT_TRUE(dialogs.Done());

        // Rejected files use the active page as their target, so this also checks that the page
        // does not change.
        EXPECT_EQ(R().TabbedNotebook1.PageIndex(), c.target);
        for (int page = 0; page < 6; ++page) {
            // The Messages page gains the problem report, so its snapshot no longer applies in
            // those cases.
            if (page == rlMessages && *c.message) continue;  // takes the report of the problem
            SCOPED_TRACE(kCaptions[page]);
            if (page != c.target || !c.applied) {
                EXPECT_EQ(State(page), before[page]);
                continue;
            }
            EXPECT_EQ(Lines(R().List(page)), c.lines);
            // An empty expected text means the label keeps the value it had before the load.
            EXPECT_EQ(R().CountLabel(page)->Caption.get(), c.count.empty() ? before[page].count : c.count);
            EXPECT_EQ(R().SizeLabel(page)->Caption.get(), c.size.empty() ? before[page].size : c.size);
            // None of these headers carries the '>' mark, so the loaded page is black.
            EXPECT_EQ(R().CountLabel(page)->FontColor.get(), clBlack);
        }
        // A problem report must give both the kind of problem and the file's path.
        if (*c.message) {
            EXPECT_TRUE(HasMessage(c.message)) << c.message;
            EXPECT_TRUE(HasMessage(path));
        }
    }
}

TEST_F(ReportFilesTest, UnreadableFilesShowTheLoadErrorAndChangeNothing) {
    Fill(rlAdded, 2);
    const PageState before = State(rlAdded);
    const std::string fifo = Home() + "pipe.FHR";
    // Opening a FIFO for reading with no writer can block, so the load must not hang on one.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(Home() + "folder.FHR");
    // A missing file, a FIFO and a directory each show the load error and leave the page exactly
    // as it was.
    for (const std::string& path : {Home() + "missing.FHR", fifo, Home() + "folder.FHR"}) {
        SCOPED_TRACE(path);
        dialogs.ExpectInput("OpenDialog1", path);
        dialogs.Expect("File Load Error: " + path + "!", mrOk);
        R().LoadReport1Click(nullptr);  // a FIFO must not block the load
        EXPECT_TRUE(dialogs.Done());
        EXPECT_EQ(State(rlAdded), before);
    }
}

TEST_F(ReportFilesTest, AnEmptyFileEmptiesThePageAndKeepsItsLabels) {
    Fill(rlUpdated, 2);
    SetColour(rlUpdated, clRed);
    R().TabbedNotebook1.SetPageIndex(rlUpdated);
    const std::string path = Home() + "empty.FHR";
    // Zero bytes: there is no header and there are no lines.
    WriteAll(path, "");
    dialogs.ExpectInput("OpenDialog1", path);
    dialogs.Expect("Are you sure you want to replace the Updated report listing?", mrYes);
    R().LoadReport1Click(nullptr);
    EXPECT_EQ(R().MemoUpdated.Items.Count(), 0);
    // With no header, the count label keeps the 2 from the fill while the list itself is emptied.
    EXPECT_EQ(R().UpdatedItemCount.Caption.get(), "2");
    // The red colour set before the load is reset to black, because an empty file has no '>' mark.
    EXPECT_EQ(R().UpdatedItemCount.FontColor.get(), clBlack);
}

TEST_F(ReportFilesTest, SavingReplacesTheOldFileWhole) {
    const std::string path = Home() + "Added.FHR";
    // The old file is far longer than the new report, so any leftover tail after an in-place
    // overwrite would show as a run of x characters.
    WriteAll(path, std::string(100000, 'x'));  // longer than the new report
    ::chmod(path.c_str(), 0640);
    Fill(rlAdded, 2);
    R().TabbedNotebook1.SetPageIndex(rlAdded);
    dialogs.ExpectInput("SaveDialog1", path);
    dialogs.Expect("Added.FHR already exists.\nDo you want to replace it?", mrYes);
    R().SaveAs1Click(nullptr);
    const std::string text = ReadAll(path);
    // The search string is 11 x characters. Finding none means no part of the old content
    // survives.
    EXPECT_EQ(text.find('x' + std::string(10, 'x')), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Nothing is left beside it but the report.
    std::vector<std::string> names;
    // No temporary or backup file may be left in the folder after the save.
    for (const auto& e : fs::directory_iterator(Home())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Added.FHR"});

    // A bare name lands in the program folder and takes the default extension.
    Save(rlAdded, "Bare");
    EXPECT_TRUE(fs::exists(Home() + "Bare.FHR"));
}

TEST_F(ReportFilesTest, AFailedSaveReportsAndLeavesNoTraces) {
    Fill(rlAdded, 2);
    const std::vector<std::string> lines = Lines(&R().MemoAdded);
    // A directory under the report's name makes writing the file fail.
    fs::create_directory(Home() + "taken.FHR");
    // An unrelated folder that must still be there after the failed save.
    fs::create_directory(Home() + "keep");
    {
        const std::string path = Home() + "taken.FHR";
        Application->ErrorsShown.clear();
        R().TabbedNotebook1.SetPageIndex(rlAdded);
        dialogs.ExpectInput("SaveDialog1", path);
        dialogs.Expect("taken.FHR already exists.", mrYes);
        // The general error box may come up any number of times without failing the test.
        dialogs.Always("Cannot write the report file", mrOk);  // the general error box
        // Clicking the menu item routes the failure to the application's error display, which
        // records it in ErrorsShown.
        R().SaveAs1->Click();
        ASSERT_EQ(Application->ErrorsShown.size(), 1u);
        // The single error shown must name the path that could not be written.
        EXPECT_NE(Application->ErrorsShown[0].find(path), std::string::npos);
        EXPECT_EQ(Lines(&R().MemoAdded), lines);
    }
    // A folder that does not exist is refused by the dialog itself, which asks again.
    dialogs.ExpectInput("SaveDialog1", Home() + "no/such/folder/x.FHR");
    dialogs.Expect("The path does not exist.", mrOk);
    dialogs.Expect("SaveDialog1", mrCancel);
    R().SaveAs1->Click();
    EXPECT_EQ(Lines(&R().MemoAdded), lines);
    // The failed save did not remove the directory that blocked it.
    EXPECT_TRUE(fs::is_directory(Home() + "taken.FHR"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Home())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Sorted, because directory iteration order is unspecified.
    EXPECT_EQ(names, (std::vector<std::string>{"keep", "taken.FHR"}));
}

TEST_F(ReportFilesTest, LoadingAnUnmatchedReportDoesNotWarnAndKeepsTheOption) {
    Fill(rlUnmatched, 2);
    const PageState before = State(rlUnmatched);
    const std::string path = Home() + "UnMatched.FHR";
    Save(rlUnmatched, path);
    ClearReportLists();
    R().TabbedNotebook1.SetPageIndex(rlAdded);
    // The option is off, which would make switching to the UnMatched page warn.
    MainSyncForm->ListUnMatchedFiles.SetChecked(false);
    Load(path);  // opening the UnMatched page asks nothing here
    EXPECT_EQ(R().TabbedNotebook1.PageIndex(), rlUnmatched);
    EXPECT_EQ(State(rlUnmatched), before);
    // Loading the UnMatched report neither asks anything nor turns the option on.
    EXPECT_FALSE(MainSyncForm->ListUnMatchedFiles.Checked());
    EXPECT_TRUE(dialogs.Done());
}

TEST_F(ReportFilesTest, ALoadGivesWayToARunThatStartsWhileItWaits) {
    Fill(rlAdded, 2);
    const std::string path = Home() + "Added.FHR";
    Save(rlAdded, path);
    ClearReportLists();
    Fill(rlAdded, 1, "run");
    const PageState before = State(rlAdded);
    // Something queued (a timer's run) gets its turn when the load lets messages through.
    app->Loop.Post([] { TheApp->OperationRunning = true; });
    dialogs.ExpectInput("OpenDialog1", path);
    dialogs.Expect("Are you sure you want to replace the Added report listing?", mrYes);
    R().LoadReport1Click(nullptr);
    // The run that started during the load is still marked as running.
    EXPECT_TRUE(app->OperationRunning);
    app->OperationRunning = false;
    // Once a run has started, the load leaves the page as it was instead of replacing it.
    EXPECT_EQ(State(rlAdded), before);
}

TEST_F(ReportFilesTest, CommandsDoNothingWhileAnOperationRuns) {
    Fill(rlAdded, 2);
    app->OperationRunning = true;
    // Both commands return at once, so no dialog request is recorded.
    R().SaveAs1Click(nullptr);  // no dialog is expected: one would fail the test
    R().LoadReport1Click(nullptr);
    app->OperationRunning = false;
    EXPECT_TRUE(dialogs.Asked.empty());
}

TEST_F(ReportFilesTest, ACancelledDialogDoesNothing) {
    Fill(rlAdded, 1);
    // A cancelled save writes no file, and a cancelled load leaves the list untouched.
    dialogs.Expect("SaveDialog1", mrCancel);
    R().SaveAs1Click(nullptr);
    dialogs.Expect("OpenDialog1", mrCancel);
    R().LoadReport1Click(nullptr);
    EXPECT_TRUE(fs::is_empty(Home()));
    EXPECT_EQ(R().MemoAdded.Items.Count(), 1);
}

}  // namespace
