// The program as a user runs it from a terminal: real processes on real folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "settings/batch_lists.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "../settings/batch_rows.h"

namespace fs = std::filesystem;

namespace {

// Relative path -> contents of every file below a folder.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        out[rel] = e.is_directory() ? std::string("<dir>") : TempDir::ReadFile(e.path().string());
    }
    return out;
}

void MakeTree(const std::string& root) {
    fs::create_directories(root + "a/b");
    TempDir::WriteFile(root + "top.txt", "top");
    TempDir::WriteFile(root + "a/one.txt", std::string(100000, 'x'));
    TempDir::WriteFile(root + "a/b/two.bin", "two");
    TempDir::WriteFile(root + ".hidden", "dot file");
}

class ProgramTest : public ::testing::Test {
protected:
    TempDir td;
    std::string home() { return td.path() + "home/"; }
    void SetUp() override { fs::create_directories(home()); }
};

}  // namespace

TEST_F(ProgramTest, FolderPairRunsUnattendedAndMatchesTheSource) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    Outcome o = RunProgram(home(), {src, tgt, "AUTORUN"});
    EXPECT_EQ(o.status, 0) << o.err;
    // "Create Sub-Folder" is on by default: the pair is synchronized into tgt/src.
    auto want = Snapshot(src);
    auto got = Snapshot(tgt + "src/");
    EXPECT_TRUE(got == want);
    EXPECT_NE(o.err.find("Done!"), std::string::npos) << o.err;
    // A second run has nothing to do and still ends well.
    Outcome again = RunProgram(home(), {src, tgt, "AUTORUN"});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(ProgramTest, BadInputDoesNotRun) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    std::ofstream(home() + "notsettings.cfg") << "[Other]\r\nKey=1\r\n";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{td.path() + "missing/", tgt, "AUTORUN"}, "not found"},
        {{td.path() + "nolist.snc", "AUTORUN"}, "Batch list not found"},
        {{src, tgt, "-C:" + home() + "notsettings.cfg"}, "Settings file not loaded"},
    };
    for (const auto& c : cases) {
        Outcome o = RunProgram(home(), c.args);
        EXPECT_EQ(o.status, 2) << c.args[0] << ": " << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_TRUE(Snapshot(tgt).empty()) << "nothing may be written for " << c.args[0];
        EXPECT_NE(TempDir::ReadFile(home() + "FHError.LOG").find(c.says), std::string::npos);
    }
}

TEST_F(ProgramTest, BatchListRunsFromTheCommandLine) {
    std::string s1 = td.path() + "s1/", t1 = td.path() + "t1/", s2 = td.path() + "s2/", t2 = td.path() + "t2/";
    MakeTree(s1);
    fs::create_directories(s2);
    TempDir::WriteFile(s2 + "only.txt", "two");
    fs::create_directories(t1);
    fs::create_directories(t2);
    TempDir::WriteFile(t2 + "stale.txt", "not in the source");
    BatchRow r1 = batchtest::FullRow(1, s1, t1);
    r1[bcIncludeSub] = "-1";
    r1[bcAttrMask] = "162";  // hidden files too
    BatchRow r2 = batchtest::FullRow(2, s2, t2);
    r2[bcDeleteUnmatched] = "-1";
    r2[bcWarnSeconds] = "0";
    ASSERT_EQ(WriteBatchListFile(home() + "LIST.SNC", "two pairs", {r1, r2}), 0);
    // A bare list name is taken from the program folder.
    Outcome o = RunProgram(home(), {"LIST.SNC", "AUTORUN"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Snapshot(t1) == Snapshot(s1));
    EXPECT_TRUE(Snapshot(t2) == Snapshot(s2)) << "row 2 deletes what its source lacks";
}

TEST_F(ProgramTest, SettingsFileSwitchLoadsAndRuns) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    // A settings file that turns "Create Sub-Folder" off; "-C" alone starts the run.
    TempDir::WriteFile(home() + "MY.CFG",
                       "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\nCreateSubFolderOption=0\r\n");
    Outcome o = RunProgram(home(), {src, tgt, "-C:MY.CFG"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Snapshot(tgt) == Snapshot(src));
}

TEST_F(ProgramTest, MessagesGiveExitStatusOne) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    // A source date before 1980 is copied all the same, with a message about it.
    struct timespec times[2] = {{315532800 - 86400 * 400, 0}, {315532800 - 86400 * 400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (src + "top.txt").c_str(), times, 0), 0);
    Outcome o = RunProgram(home(), {src, tgt, "AUTORUN"});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("Done: There are messages!"), std::string::npos) << o.err;
    EXPECT_EQ(TempDir::ReadFile(tgt + "src/top.txt"), "top");
}

TEST_F(ProgramTest, TemporaryFolderOfARunningCopyIsKept) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    // A stale folder of an ended copy is emptied; a link in the shared folder is removed as a
    // link, never followed.
    std::string shared = home() + "FHTEMP00/";
    fs::create_directories(shared + "run-1-stale");
    TempDir::WriteFile(shared + "run-1-stale/leftover", "x");
    std::string outside = td.path() + "outside/";
    fs::create_directories(outside);
    TempDir::WriteFile(outside + "keep.txt", "keep");
    fs::create_directory_symlink(outside, shared + "link");
    Outcome o = RunProgram(home(), {src, tgt, "AUTORUN"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(fs::exists(shared + "run-1-stale"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(shared + "link")));
    EXPECT_EQ(TempDir::ReadFile(outside + "keep.txt"), "keep");
    // The run's own folder is gone when it ends.
    int left = 0;
    for (auto& e : fs::directory_iterator(shared)) (void)e, ++left;
    EXPECT_EQ(left, 0);
}

TEST_F(ProgramTest, AnInterruptStopsTheRunCleanly) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    fs::create_directories(tgt);
    for (int d = 0; d < 10; ++d) {
        fs::create_directories(src + "d" + std::to_string(d));
        for (int i = 0; i < 60; ++i)
            TempDir::WriteFile(src + "d" + std::to_string(d) + "/f" + std::to_string(i), std::string(256 * 1024, 'a' + d));
    }
    std::string errPath = home() + "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("FERNHOLD_HOME", home().c_str(), 1);
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(v);
        int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        std::string exe = FERNHOLD32_EXE;
        std::string a1 = src, a2 = tgt, a3 = "AUTORUN";
        char* argv[] = {exe.data(), a1.data(), a2.data(), a3.data(), nullptr};
        ::execv(exe.c_str(), argv);
        ::_exit(127);
    }
    // Wait (bounded) until the run has written something, then interrupt it.
    for (int i = 0; i < 5000 && Snapshot(tgt).size() < 5; ++i) ::usleep(1000);
    ::kill(pid, SIGTERM);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by a signal instead of stopping";
    int status = WEXITSTATUS(st);
    if (status == 0) GTEST_SKIP() << "the run finished before the interrupt arrived";
    EXPECT_EQ(status, 2) << TempDir::ReadFile(errPath);
    // Every file present is complete, and no temporary file is left behind.
    for (auto& e : fs::recursive_directory_iterator(tgt)) {
        std::string name = e.path().filename().string();
        EXPECT_EQ(name.find(".fhtmp"), std::string::npos) << name;
        if (e.is_regular_file()) {
            EXPECT_EQ(fs::file_size(e.path()), 256u * 1024) << name;
        }
    }
}
