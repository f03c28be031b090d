// What a run shows on standard error, without a terminal and on one (a pseudo-terminal); the
// countdowns also in the program itself, on the virtual clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "../engine/run_fixture.h"
#include "settings/command_line.h"
#include "support/run_program.h"
#include "support/stderr_capture.h"
#include "support/temp_dir.h"
#include "ui/terminal_output.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class TerminalOutputTest : public ::testing::Test {
protected:
    TempDir td;
    std::string home() { return td.path() + "home/"; }
    std::string src() { return td.path() + "src/"; }
    std::string tgt() { return td.path() + "tgt/"; }
    void SetUp() override {
        fs::create_directories(home());
        fs::create_directories(tgt());
    }
    // `folders` folders of one file each; the sum of their sizes.
    std::int64_t MakeFolders(int folders, size_t size) {
        std::int64_t bytes = 0;
        for (int d = 0; d < folders; ++d) {
            std::string folder = src() + "folder" + std::to_string(d) + "/";
            fs::create_directories(folder);
            TempDir::WriteFile(folder + "file.txt", std::string(size + d, 'a' + d % 26));
            bytes += static_cast<std::int64_t>(size + d);
        }
        return bytes;
    }
};

}  // namespace

TEST_F(TerminalOutputTest, WithoutATerminalStandardErrorCarriesMessagesDeletionsAndASummary) {
    std::int64_t bytes = MakeFolders(300, 100);
    // A source dated before 1980 gives a Messages line.
    TempDir::WriteFile(src() + "old.txt", "old");
    bytes += 3;
    struct timespec times[2] = {{315532800 - 86400 * 400, 0}, {315532800 - 86400 * 400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (src() + "old.txt").c_str(), times, 0), 0);
    // What the target holds and the source does not goes, with Delete Unmatched on.
    TempDir::WriteFile(tgt() + "stale.txt", "stale");
    fs::create_directories(tgt() + "folder7");
    TempDir::WriteFile(tgt() + "folder7/stale2.txt", "stale");
    TempDir::WriteFile(tgt() + "line\nbreak.txt", "stale");
    TempDir::WriteFile(home() + "DEL.CFG",
                       "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\nCreateSubFolderOption=0\r\n"
                       "DeleteUnmatched=1\r\nDeleteUnmatchedWarningDelay=0\r\n");

    Outcome o = RunProgram(home(), {src(), tgt(), "-C:DEL.CFG"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_FALSE(fs::exists(tgt() + "stale.txt"));

    EXPECT_NE(o.err.find("Message: " + src() + "old.txt"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Deleted: " + tgt() + "stale.txt\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Deleted: " + tgt() + "folder7/stale2.txt\n"), std::string::npos) << o.err;
    // A name with a line break still gives one line.
    EXPECT_NE(o.err.find("Deleted: " + tgt() + "line\\nbreak.txt\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Files checked: 301, added: 301, updated: 0, deleted: 3\n"), std::string::npos) << o.err;
    std::string grouped = std::to_string(bytes);
    for (int i = static_cast<int>(grouped.size()) - 3; i > 0; i -= 3) grouped.insert(static_cast<size_t>(i), ",");
    EXPECT_NE(o.err.find("Bytes copied: " + grouped + " ("), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("\nTime: "), std::string::npos) << o.err;
    // No status pair per folder: a line per message and deletion, and the summary.
    for (const char* chatter : {"Ready", "Working", "Synchronizing folder"})
        EXPECT_EQ(o.err.find(chatter), std::string::npos) << chatter << "\n" << o.err;
    auto lines = Lines(o.err);
    EXPECT_LE(lines.size(), 9u) << o.err;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Status: Done: There are messages!");
}

// With a recovery folder, unmatched files are moved there rather than erased: each move is told
// as the deletion it stands for, on standard error, in the log and in the deleted count; so is a
// removed link to a folder (only the link goes).
TEST_F(TerminalOutputTest, MovesIntoTheRecoveryFolderAndRemovedFolderLinksAreToldAndCounted) {
    fs::create_directories(src() + "kept");
    TempDir::WriteFile(src() + "a.txt", "a");
    TempDir::WriteFile(tgt() + "old.txt", "old");
    fs::create_directories(tgt() + "gone");
    TempDir::WriteFile(tgt() + "gone/inner.txt", "inner");
    fs::create_directories(td.path() + "elsewhere");
    TempDir::WriteFile(td.path() + "elsewhere/precious.txt", "precious");
    fs::create_directory_symlink(td.path() + "elsewhere", tgt() + "dirlink");
    const std::string recovery = td.path() + "recovered/";
    fs::create_directories(recovery);
    TempDir::WriteFile(home() + "DEL.CFG",
                       "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\nCreateSubFolderOption=0\r\n"
                       "DeleteUnmatched=1\r\nDeleteUnmatchedWarningDelay=0\r\n"
                       "[Application Options]\r\nRecoverDelFilesFolder=" + recovery + "\r\n");

    Outcome o = RunProgram(home(), {src(), tgt(), "-C:DEL.CFG"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(TempDir::ReadFile(recovery + "old.txt"), "old");
    EXPECT_EQ(TempDir::ReadFile(recovery + "inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(tgt() + "gone"));
    EXPECT_FALSE(fs::is_symlink(tgt() + "dirlink"));
    EXPECT_EQ(TempDir::ReadFile(td.path() + "elsewhere/precious.txt"), "precious");
    const std::string log = TempDir::ReadFile(home() + "Fernhold.Log");
    for (const std::string& told : {"Moved: " + tgt() + "old.txt -> " + recovery + "old.txt",
                                    "Moved: " + tgt() + "gone/inner.txt -> " + recovery + "inner.txt",
                                    "Deleted: " + tgt() + "dirlink"}) {
        EXPECT_NE(o.err.find(told + "\n"), std::string::npos) << told << "\n" << o.err;
        EXPECT_NE(log.find(told + "\r\n"), std::string::npos) << told << "\n" << log;
    }
    // The two moves, the emptied folder and the link.
    EXPECT_NE(o.err.find(", deleted: 4\n"), std::string::npos) << o.err;
}

TEST_F(TerminalOutputTest, OnATerminalOneProgressLineIsRedrawnInPlace) {
    MakeFolders(60, 200 * 1024);
    int master = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 100;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
    if (pid == 0) {
        ::setenv("FERNHOLD_HOME", home().c_str(), 1);
        WithoutDisplay();
        std::string exe = FERNHOLD32_EXE;
        std::string a1 = src(), a2 = tgt(), a3 = "AUTORUN";
        char* argv[] = {exe.data(), a1.data(), a2.data(), a3.data(), nullptr};
        ::execv(exe.c_str(), argv);
        ::_exit(127);
    }
    std::string output;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) output.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the program has ended
    }
    ::close(master);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << output;

    // The terminal turns each line end into CR LF.
    std::string text;
    for (size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
        text += output[i];
    }
    // The progress line is drawn, and redrawn over itself, with the counts and bytes.
    EXPECT_NE(text.find("\r\033[Kchecked "), std::string::npos) << text;
    EXPECT_NE(text.find(" copied"), std::string::npos) << text;
    EXPECT_EQ(text.find("none"), std::string::npos) << text;
    // Each drawing fits the terminal's width, so it never wraps onto a second line.
    size_t at = 0;
    while ((at = text.find("\r\033[K", at)) != std::string::npos) {
        at += 4;
        size_t end = text.find_first_of("\r\n", at);
        EXPECT_LT((end == std::string::npos ? text.size() : end) - at, 100u);
    }
    // Only the summary ends lines; the progress line is wiped before it.
    auto lines = Lines(text);
    EXPECT_EQ(lines.size(), 4u) << text;
    EXPECT_NE(text.find("\r\033[KFiles checked: 60, added: 60, updated: 0, deleted: 0\n"), std::string::npos) << text;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Status: Done!");
}

TEST_F(TerminalOutputTest, AMessageOfLoadingTheListIsWrittenOnce) {
    MakeFolders(2, 10);
    // The run empties the Messages list when it starts and puts the list's load messages back.
    TempDir::WriteFile(home() + "LIST.SNC", "one pair and a line that is no row\r\n1\t" + src() + "\t>\t" + tgt() +
                                                "\t\r\nno cells here\r\n");
    Outcome o = RunProgram(home(), {"LIST.SNC", "AUTORUN"});
    EXPECT_EQ(o.status, 1) << o.err;
    const std::string line = "Message: Batch Line Skipped:";
    size_t first = o.err.find(line);
    ASSERT_NE(first, std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(line, first + 1), std::string::npos) << o.err;
    EXPECT_EQ(Lines(o.err).back(), "Status: Done: There are messages!");
}

// --- Countdowns with nobody to answer them, in the program itself on the virtual clock.
namespace {

class CountdownOutputTest : public RunFixture {
protected:
    // A single pair with one target file that its source lacks, deleted after `seconds`.
    void PairWithOneUnmatched(int seconds) {
        Put(S + "/keep.txt", "k");
        Put(T + "/extra.txt", "e");
        DeleteUnmatched(seconds);
        ShowPair(S, T);
    }
    std::string DeletionLine(int seconds) const {
        return "1 UnMatched file(s) and/or folder(s) in target " + T + " will be deleted in " + std::to_string(seconds) +
               " seconds; Ctrl-C keeps them";
    }
    static std::string DelayLine(int seconds) {
        return "Automatic batch operation will begin in " + std::to_string(seconds) + " seconds; Ctrl-C stops it";
    }
};

}  // namespace

// Without a terminal each countdown says once, when it starts, what it waits for and how
// to keep it from happening.
TEST_F(CountdownOutputTest, WithoutATerminalEachCountdownIsOneLineWhenItStarts) {
    PairWithOneUnmatched(3);
    StderrCapture err;
    StartTerminalOutput(false);
    dialogs.ExpectModalRun("DelayTimer");
    EXPECT_TRUE(RunStartDelay("-D4"));
    dialogs.ExpectModalRun("FileDelTimer");
    Sync();
    StopTerminalOutput();
    const std::string text = err.Text();
    err.Restore();
    EXPECT_FALSE(Exists(T + "/extra.txt"));
    EXPECT_EQ(Count(text, DelayLine(4) + "\n"), 1) << text;
    EXPECT_EQ(Count(text, DelayLine(3)), 0) << text;
    EXPECT_EQ(Count(text, DeletionLine(3) + "\n"), 1) << text;
    EXPECT_EQ(Count(text, DeletionLine(2)), 0) << text;
    // The delay comes before the run, the warning before what it deletes.
    EXPECT_LT(text.find(DeletionLine(3)), text.find("Deleted: " + T + "/extra.txt")) << text;
    EXPECT_EQ(Lines(text).back(), "Status: Done!");
}

// On a terminal the line is redrawn in place every second with the seconds left, and stays as
// last drawn (the seconds that were left) once the countdown is over.
TEST_F(CountdownOutputTest, OnATerminalTheCountdownIsRedrawnEachSecond) {
    PairWithOneUnmatched(3);
    StderrCapture err;
    StartTerminalOutput(true);
    dialogs.ExpectModalRun("DelayTimer");
    EXPECT_TRUE(RunStartDelay("-D2"));
    dialogs.ExpectModalRun("FileDelTimer");
    Sync();
    StopTerminalOutput();
    const std::string text = err.Text();
    err.Restore();
    EXPECT_NE(text.find("\r\033[K" + DelayLine(2) + "\r\033[K" + DelayLine(1) + "\r\033[K" + DelayLine(1) + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\033[K" + DeletionLine(3) + "\r\033[K" + DeletionLine(2) + "\r\033[K" + DeletionLine(1) +
                        "\r\033[K" + DeletionLine(1) + "\n"),
              std::string::npos)
        << text;
    // The starting number is never drawn again after the count has moved on.
    EXPECT_EQ(Count(text, DelayLine(2)), 1) << text;
    EXPECT_EQ(Count(text, DeletionLine(3)), 1) << text;
    EXPECT_EQ(Count(text, DeletionLine(0)), 0) << text;
}
