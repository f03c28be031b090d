// Copying report lines to the clipboard and printing a report list.
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/path_helpers.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/printer.h"
#include "reports/print_copy.h"
#include "reports/report_window.h"
#include "tests/support/app_fixture.h"

using namespace vcl;

namespace {

// Fixture that swaps in a fresh clipboard and a recording printer for each test and puts the
// previous ones back afterwards, so tests can read exactly what was copied or printed.
class PrintCopyTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The clipboard in place before is returned here and kept so that TearDown can restore it.
        oldClipboard_ = hostshell::ReplaceClipboard(nullptr);
        auto printer = std::make_unique<hostshell::RecordingPrinter>();
        // The raw pointer is taken before ownership moves into ReplacePrinter. Tests use it
        // between SetUp and TearDown to read documents and to set result.
        printer_ = printer.get();
        oldPrinter_ = hostshell::ReplacePrinter(std::move(printer));
        // Reporting is switched on through both boxes before any test adds report items to the
        // window's lists.
        MainSyncForm->ListUnMatchedFiles.SetChecked(true);
        MainSyncForm->UseReportForm.SetChecked(true);
    }
    void TearDown() override {
        // Restored in the reverse order of SetUp, and before the base fixture tears the
        // application down.
        hostshell::ReplacePrinter(std::move(oldPrinter_));
        hostshell::ReplaceClipboard(std::move(oldClipboard_));
        AppTest::TearDown();
    }

    TReportForm1& R() { return *ReportForm1; }

    // Ten lines on the Added page, newest on top as a run enters them.
    void FillAdded(int n = 10) {
        // The items are added with OperationRunning set, as during a run. The flag is cleared
        // afterwards because Copy1Click and Print1Click do nothing while it is set.
        app->OperationRunning = true;
        for (int i = 0; i < n; ++i)
            AddReportItem("file" + std::to_string(i) + ".txt", "/data/", "150", "01/02/2003 04:05:06", "Add", rlAdded);
        app->OperationRunning = false;
    }
    std::vector<std::string> Lines(int page) { return R().List(page)->Items.ToVector(); }
    std::vector<int> SelectedIndexes(int page) {
        std::vector<int> out;
        for (int i = 0; i < R().List(page)->Items.Count(); ++i)
            if (R().List(page)->Selected(i)) out.push_back(i);
        return out;
    }
    std::string Clipboard() { return hostshell::TheClipboard().GetText(); }

    hostshell::RecordingPrinter* printer_ = nullptr;

private:
    std::unique_ptr<hostshell::Clipboard> oldClipboard_;
    std::unique_ptr<hostshell::Printer> oldPrinter_;
};

// Each case rebuilds the Added list, puts other text on the clipboard, applies a selection and
// copies. The clipboard must then hold exactly the chosen lines, each followed by CRLF, and Memo1
// must hold the same lines.
TEST_F(PrintCopyTest, CopyPutsExactlyTheChosenLinesOnTheClipboard) {
    struct Case {
        const char* what;
        int lines;
        std::vector<int> selectedBefore;
        std::vector<int> copied;         // indexes of the lines on the clipboard
        std::vector<int> selectedAfter;
    };
    const std::vector<Case> cases = {
        {"nothing selected: all lines, none selected after", 10, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        {"two of ten: those two in list order, still selected", 10, {7, 2}, {2, 7}, {2, 7}},
        {"all selected by the user: all, selection cleared", 3, {0, 1, 2}, {0, 1, 2}, {}},
        {"empty list: empty clipboard", 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptying every page lets each case start from its own line count.
        ClearReportLists();
        FillAdded(c.lines);
        // This text must be replaced in every case, including by an empty string when the list has
        // no lines.
        hostshell::TheClipboard().SetText("old contents");
        R().TabbedNotebook1.SetPageIndex(rlAdded);
        for (int i : c.selectedBefore) R().MemoAdded.SetSelected(i, true);
        // TopIndex starts at 0, so a later value of 1 shows that the copy moved it.
        R().MemoAdded.TopIndex = 0;
        R().Copy1Click(nullptr);

        std::string expected;
        std::vector<std::string> expectedMemo;
        for (int i : c.copied) {
            expected += Lines(rlAdded)[i] + "\r\n";
            expectedMemo.push_back(Lines(rlAdded)[i]);
        }
        EXPECT_EQ(Clipboard(), expected);
        EXPECT_EQ(R().Memo1.Lines.ToVector(), expectedMemo);
        EXPECT_EQ(SelectedIndexes(rlAdded), c.selectedAfter);
        // When no line stays selected and there are at least two lines, the copy leaves the list
        // with TopIndex 1. Lists of zero or one line are not checked.
        if (c.selectedAfter.empty() && c.lines > 1) {
            EXPECT_EQ(R().MemoAdded.TopIndex, 1);
        }
        // Copying must neither add nor remove lines on the page.
        EXPECT_EQ(static_cast<int>(Lines(rlAdded).size()), c.lines);
    }
}

// Deletions holds one line and Added two. With Deletions active, the clipboard must hold only that
// single line.
TEST_F(PrintCopyTest, CopyWorksOnTheActivePage) {
    app->OperationRunning = true;
    AddReportItem("gone.txt", "/t/", "5", "01/02/2003 04:05:06", "File Deleted", rlDeletions);
    app->OperationRunning = false;
    FillAdded(2);
    R().TabbedNotebook1.SetPageIndex(rlDeletions);
    R().Copy1Click(nullptr);
    EXPECT_EQ(Clipboard(), Lines(rlDeletions)[0] + "\r\n");
}

TEST_F(PrintCopyTest, PrintSendsTheHeaderAndTheWholeListAndLeavesTheListAsItWas) {
    FillAdded(10);
    R().AddedFileSizeTotal.Caption = "1536";
    R().TabbedNotebook1.SetPageIndex(rlAdded);
    R().MemoAdded.SetSelected(3, true);
    const std::vector<std::string> before = Lines(rlAdded);

    // Queues OK as the answer to the print dialog that Print1Click opens.
    dialogs.Expect("PrintDialog1", mrOk);
    R().Print1Click(nullptr);

    ASSERT_EQ(printer_->documents.size(), 1u);
    const std::vector<std::string>& printed = printer_->documents[0].lines;
    // Ten list lines plus three header lines make 13.
    ASSERT_EQ(printed.size(), before.size() + 3);
    // The print time is not fixed, so the first line is matched against a pattern for the date and
    // time fields.
    EXPECT_TRUE(std::regex_match(printed[0], std::regex(R"(List Name: Added\t\tReport Printed: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")))
        << printed[0];
    // The size total comes from the AddedFileSizeTotal caption set above, formatted by
    // FormatByteCount.
    EXPECT_EQ(printed[1], "Total Number of Items: 10\tTotal Size of Files: " + FormatByteCount(1536));
    EXPECT_EQ(printed[2], std::string(80, '-'));
    EXPECT_EQ(std::vector<std::string>(printed.begin() + 3, printed.end()), before);

    // The list is as before, with no line selected; the clipboard holds what was printed.
    EXPECT_EQ(Lines(rlAdded), before);
    EXPECT_TRUE(SelectedIndexes(rlAdded).empty());
    // This is the same TopIndex of 1 that a copy of all lines leaves.
    EXPECT_EQ(R().MemoAdded.TopIndex, 1);
    EXPECT_EQ(Clipboard(), ClipboardText(printed));
    EXPECT_EQ(R().Memo1.Lines.ToVector(), printed);
}

// BuildPrintHeader takes the list name, the time, the item count and the size text. Text that
// cannot be parsed, and empty text, is shown as 0, and 5000000000 is kept whole although it does
// not fit in 32 bits.
TEST_F(PrintCopyTest, PrintHeaderTotals) {
    struct Case {
        const char* size;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"0", FormatByteCount(0)},
        {"1536", FormatByteCount(1536)},
        {"5000000000", FormatByteCount(5000000000LL)},  // beyond 32 bits
        {"not a number", FormatByteCount(0)},
        {"", FormatByteCount(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::string> h = BuildPrintHeader("Updated", "01/02/2003 04:05:06", "7", c.size);
        // Only the first two lines are compared here; the third, the dashed separator, is checked
        // in the print test.
        ASSERT_EQ(h.size(), 3u);
        EXPECT_EQ(h[0], "List Name: Updated\t\tReport Printed: 01/02/2003 04:05:06");
        EXPECT_EQ(h[1], "Total Number of Items: 7\tTotal Size of Files: " + c.shown);
    }
    // Pins down the zero form that the Messages test expects word for word.
    EXPECT_EQ(FormatByteCount(0), "0 bytes");
}

// A message item carries size "0", so printing the Messages page shows a total of 0 bytes, and the
// message text is the last printed line.
TEST_F(PrintCopyTest, PrintingTheMessagesPageShowsNoBytes) {
    AddReportItem("", "", "0", "", "Could Not Read File:      /x", rlMessages);
    R().TabbedNotebook1.SetPageIndex(rlMessages);
    dialogs.Expect("PrintDialog1", mrOk);
    R().Print1Click(nullptr);
    ASSERT_EQ(printer_->documents.size(), 1u);
    const auto& printed = printer_->documents[0].lines;
    EXPECT_EQ(printed[1], "Total Number of Items: 1\tTotal Size of Files: 0 bytes");
    EXPECT_EQ(printed.back(), "Could Not Read File:      /x");
}

TEST_F(PrintCopyTest, ACancelledOrFailedPrintLeavesTheListAlone) {
    FillAdded(4);
    R().TabbedNotebook1.SetPageIndex(rlAdded);
    const std::vector<std::string> before = Lines(rlAdded);

    hostshell::TheClipboard().SetText("kept");
    dialogs.Expect("PrintDialog1", mrCancel);
    R().Print1Click(nullptr);
    EXPECT_TRUE(printer_->documents.empty());
    EXPECT_EQ(Clipboard(), "kept");

    // The result holds a success flag and a reason; kPrinterNotAvailable appears as "not
    // available" in the expected message.
    printer_->result = {false, hostshell::kPrinterNotAvailable};
    dialogs.Expect("PrintDialog1", mrOk);
    // Through the menu, as a user prints: the failure reaches the window's general error box.
    dialogs.Expect("The list could not be printed: not available", mrOk);
    R().Print1->Click();
    ASSERT_FALSE(dialogs.Asked.empty());
    EXPECT_EQ(dialogs.Asked.back().kind, DialogRequest::Error);
    // Done confirms that both queued dialogs, the print dialog and the error box, were actually
    // shown.
    EXPECT_TRUE(dialogs.Done());
    EXPECT_EQ(Lines(rlAdded), before);
    EXPECT_TRUE(SelectedIndexes(rlAdded).empty());
}

// While OperationRunning is set, both handlers return without touching the clipboard, the printer
// or any dialog.
TEST_F(PrintCopyTest, NothingHappensWhileAnOperationRuns) {
    FillAdded(3);
    R().TabbedNotebook1.SetPageIndex(rlAdded);
    hostshell::TheClipboard().SetText("kept");
    app->OperationRunning = true;
    R().Copy1Click(nullptr);
    R().Print1Click(nullptr);  // no print dialog: an unexpected one fails the test
    app->OperationRunning = false;
    EXPECT_EQ(Clipboard(), "kept");
    EXPECT_TRUE(printer_->documents.empty());
    EXPECT_TRUE(dialogs.Asked.empty());
}

// The menu items' Click reaches the same handlers. With nothing selected, both lines are copied in
// list order.
TEST_F(PrintCopyTest, MenuItemsRunTheCommands) {
    FillAdded(2);
    R().TabbedNotebook1.SetPageIndex(rlAdded);
    R().Copy1->Click();
    EXPECT_EQ(Clipboard(), Lines(rlAdded)[0] + "\r\n" + Lines(rlAdded)[1] + "\r\n");
    dialogs.Expect("PrintDialog1", mrOk);
    R().Print1->Click();
    EXPECT_EQ(printer_->documents.size(), 1u);
}

}  // namespace
