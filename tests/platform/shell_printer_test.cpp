/*
 * Tests the printer that sends a document's lines to an lp program found on PATH. The title goes
 * to lp as a single -t argument. When lp refuses a job, the printer reports lp's stderr text, its
 * exit code or the signal that ended it. Each LpPrinterTest writes a fake lp script into a bin
 * folder under a temporary directory and points PATH at that folder only, so the printer can reach
 * nothing else. The fake stores its arguments NUL-separated, and SplitNul reads them back. The
 * last tests swap the process-wide printer and clipboard through their Replace calls, and check
 * that passing nullptr leaves a working default in place.
 */
#include "platform/shell/clipboard.h"
#include "platform/shell/printer.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using hostshell::LpPrinter;
using hostshell::PrintResult;

// Replaces PATH for one scope. The destructor puts back the old value, or unsets PATH if it was
// unset before, so later tests see the environment they started with.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (old_) {
            ::setenv("PATH", old_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    // Empty when PATH was unset at construction, which tells the destructor to unset rather than
    // restore.
    std::optional<std::string> old_;
};

// The inner block closes the stream before chmod, so the file is complete before its mode is set
// and a script written with 0755 can be run at once.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits at each NUL byte and drops anything after the last one, so every printf '%s\0' field
// becomes one entry. Example: "a\0\0b\0" gives {"a", "", "b"}, and an empty text gives an empty
// vector.
std::vector<std::string> SplitNul(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == 0) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

class LpPrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every later path is built by concatenating onto td_.path(), so an empty one would
        // scatter files into the current folder.
        ASSERT_FALSE(td_.path().empty());
        bin_ = td_.path() + "bin";
        fs::create_directory(bin_);
    }
    // A fake lp: records its arguments and what it read, then runs `tail` (shell text).
    void FakeLp(const std::string& tail) {
        // The script sets its own PATH to the system folders so that tail can still find cat and
        // kill while the test's PATH holds only bin_. The args file is overwritten on each run, so
        // every case reads only its own call.
        WriteFile(bin_ + "/lp",
                  "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + td_.path() + "args'\n" + tail + "\n",
                  0755);
    }
    TempDir td_;
    std::string bin_;
};

TEST_F(LpPrinterTest, WithoutLpPrintingIsNotAvailable) {
    // PATH holds only the empty bin folder, so there is no lp to find.
    ScopedPath path(bin_);
    LpPrinter printer;
    PrintResult r = printer.Print("List Name", {"a line"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, hostshell::kPrinterNotAvailable);
    // A file called lp that cannot be run is no printer either.
    WriteFile(bin_ + "/lp", "#!/bin/sh\n", 0644);
    EXPECT_EQ(printer.Print("t", {}).reason, hostshell::kPrinterNotAvailable);
}

TEST_F(LpPrinterTest, TextIsPipedToLpWithTheTitleAsOneArgument) {
    FakeLp("cat > '" + td_.path() + "text'");
    ScopedPath path(bin_);
    LpPrinter printer;
    struct Case {
        std::string title;
        std::vector<std::string> args;
    };
    // The second title shows that shell syntax reaches lp as one literal argument. The empty title
    // shows that no -t option is passed at all.
    const Case cases[] = {
        {"List Name: Messages", {"-t", "List Name: Messages"}},
        {"-d evil; rm -rf ~", {"-t", "-d evil; rm -rf ~"}},
        {"", {}},
    };
    // The lines include a tab, an empty line and a trailing blank. The expected output adds one
    // newline after each line, including the last.
    const std::vector<std::string> lines = {"first\tcolumn", "", "last line with trailing blank "};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        PrintResult r = printer.Print(c.title, lines);
        EXPECT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(SplitNul(ReadFile(td_.path() + "args")), c.args);
        EXPECT_EQ(ReadFile(td_.path() + "text"), "first\tcolumn\n\nlast line with trailing blank \n");
    }
}

TEST_F(LpPrinterTest, LargeDocumentArrivesWhole) {
    FakeLp("cat > '" + td_.path() + "text'");
    ScopedPath path(bin_);
    std::vector<std::string> lines(20000, std::string(100, 'x'));
    LpPrinter printer;
    EXPECT_TRUE(printer.Print("big", lines).ok);
    // 20000 lines of 100 bytes each gain one newline, so the file must be 20000 * 101 = 2,020,000
    // bytes; any shorter size means part of the document was lost on the way.
    EXPECT_EQ(fs::file_size(td_.path() + "text"), 20000u * 101u);
}

TEST_F(LpPrinterTest, RefusedJobReportsWhy) {
    struct Case {
        const char* what;
        std::string tail;
        std::string reason;
    };
    // The reason is lp's stderr text when it wrote one; otherwise it is the exit code, or the
    // signal when lp was killed.
    const Case cases[] = {
        {"complaint on stderr", "cat >/dev/null; echo 'lp: Error - no default destination available.' >&2; exit 1",
         "lp: Error - no default destination available."},
        {"silent failure", "cat >/dev/null; exit 3", "lp ended with code 3"},
        // lp going away without reading must not take this program down with a broken pipe.
        {"ends without reading", "exit 2", "lp ended with code 2"},
        {"killed", "kill -9 $$", "lp was ended by signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLp(c.tail);
        ScopedPath path(bin_);
        std::vector<std::string> lines(5000, std::string(200, 'y'));  // more than a socket buffer holds
        PrintResult r = LpPrinter().Print("t", lines);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, c.reason);
    }
}

TEST(PrinterAccessTest, DefaultIsLpAndARecordingPrinterCanStandIn) {
    EXPECT_NE(dynamic_cast<LpPrinter*>(&hostshell::ThePrinter()), nullptr);
    auto recording = std::make_unique<hostshell::RecordingPrinter>();
    // rec points at the object now held in the printer slot; the test uses it to set results and
    // read what was printed.
    hostshell::RecordingPrinter* rec = recording.get();
    std::unique_ptr<hostshell::Printer> old = hostshell::ReplacePrinter(std::move(recording));
    EXPECT_NE(dynamic_cast<LpPrinter*>(old.get()), nullptr);

    EXPECT_TRUE(hostshell::ThePrinter().Print("Doc", {"a", "b"}).ok);
    // result is what the recording printer returns from its following Print calls; the first call
    // shows that the default result is ok.
    rec->result = {false, "paper jam"};
    PrintResult r = hostshell::ThePrinter().Print("Doc 2", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "paper jam");
    // Documents are recorded even when the set result is a failure.
    ASSERT_EQ(rec->documents.size(), 2u);
    EXPECT_EQ(rec->documents[0].title, "Doc");
    EXPECT_EQ(rec->documents[0].lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rec->documents[1].title, "Doc 2");

    // The recording printer that comes back is dropped here, so rec must not be used after this
    // line; nullptr puts an LpPrinter back.
    hostshell::ReplacePrinter(nullptr);
    EXPECT_NE(dynamic_cast<LpPrinter*>(&hostshell::ThePrinter()), nullptr);
}

// The texts include CR LF endings, an embedded NUL, UTF-8, a byte that is not valid UTF-8 and the
// empty string. The clipboard must therefore keep counted bytes unchanged rather than stop at a
// NUL or re-encode.
TEST(ClipboardTest, TextRoundTripsByteForByte) {
    hostshell::MemoryClipboard clip;
    EXPECT_EQ(clip.GetText(), "");
    const std::string texts[] = {
        "one line\r\n",
        "List Name: Messages\t\tReport Printed: 01/02/2024 10:11:12\r\nsecond\r\n",
        std::string("nul\0inside", 10),
        "\xc3\xa9t\xc3\xa9 and an invalid \xff byte",
        "",
    };
    for (const std::string& t : texts) {
        EXPECT_TRUE(clip.SetText(t));
        EXPECT_EQ(clip.GetText(), t);
    }
}

TEST(ClipboardTest, TheClipboardIsSharedAndReplaceable) {
    // Removing the current clipboard still leaves a usable, empty one in its place. The removed
    // one is kept so it can be put back at the end.
    std::unique_ptr<hostshell::Clipboard> saved = hostshell::ReplaceClipboard(nullptr);  // start empty
    EXPECT_EQ(hostshell::TheClipboard().GetText(), "");
    hostshell::TheClipboard().SetText("copied\r\n");
    EXPECT_EQ(hostshell::TheClipboard().GetText(), "copied\r\n");

    auto mine = std::make_unique<hostshell::MemoryClipboard>();
    mine->SetText("from the window system");
    std::unique_ptr<hostshell::Clipboard> previous = hostshell::ReplaceClipboard(std::move(mine));
    // The replaced clipboard keeps the text it held.
    EXPECT_EQ(previous->GetText(), "copied\r\n");
    EXPECT_EQ(hostshell::TheClipboard().GetText(), "from the window system");
    hostshell::ReplaceClipboard(std::move(saved));
}

}  // namespace
