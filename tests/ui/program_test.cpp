// The program as a user runs it from a terminal: real processes on real folders.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/fs/attributes.h"
#include "settings/batch_lists.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/unzip_tools.h"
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

// An unattended run shows the main window as the windowed program does, with what its showing
// sets: default settings of revision 0 (written before the revision was kept) include Normal
// files whatever their "CheckNormal" says; those of a later revision are taken as saved.
TEST_F(ProgramTest, AnUnattendedRunWithDefaultSettingsOfRevisionZeroIncludesNormalFiles) {
    std::string src = td.path() + "src/";
    fs::create_directories(src);
    TempDir::WriteFile(src + "plain.txt", "no attributes");
    ASSERT_TRUE(hostfs::RemoveAttributes(src + "plain.txt", hostfs::kAttrArchive).ok());
    auto attrs = hostfs::GetAttributes(src + "plain.txt");
    if (!attrs.ok() || attrs.value != hostfs::kAttrNormal)
        GTEST_SKIP() << "the archive bit cannot be cleared here (no extended attributes)";
    struct Case {
        const char* revision;
        bool copied;
    } cases[] = {{"", true}, {"Revision Code=2\r\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        std::string tgt = td.path() + (c.copied ? "tgt0/" : "tgt2/");
        fs::create_directories(tgt);
        TempDir::WriteFile(home() + "FHDef.CFG", std::string("[Misc Options]\r\nCompile Date=July 23, 1997\r\n") +
                                                     c.revision + "[File Options]\r\nCheckNormal=0\r\n"
                                                     "CreateSubFolderOption=0\r\n");
        Outcome o = RunProgram(home(), {src, tgt, "AUTORUN"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(fs::exists(tgt + "plain.txt"), c.copied) << o.err;
    }
}

// With a display the program loads its windows from the module beside it; a copy without the
// module says so and still runs the pair, as it would without a display.
TEST_F(ProgramTest, WindowsComeFromTheModuleBesideTheProgram) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    RunOptions shown;
    shown.qtPlatform = "offscreen";
    Outcome o = RunProgram(home(), {src, tgt, "AUTORUN"}, shown);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("could not be loaded"), std::string::npos) << o.err;
    EXPECT_TRUE(Snapshot(tgt + "src/") == Snapshot(src));

    fs::remove_all(tgt + "src/");
    RunOptions alone = shown;
    alone.program = CopyOfProgram(td.path() + "alone/");
    ASSERT_FALSE(alone.program.empty());
    Outcome without = RunProgram(home(), {src, tgt, "AUTORUN"}, alone);
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_NE(without.err.find("The windows could not be loaded"), std::string::npos) << without.err;
    EXPECT_TRUE(Snapshot(tgt + "src/") == Snapshot(src));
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
        // A delay that is no number ends command-line processing, and says why.
        {{src, tgt, "AUTORUN", "-DX"}, "not a valid integer value"},
    };
    for (const auto& c : cases) {
        Outcome o = RunProgram(home(), c.args);
        EXPECT_EQ(o.status, 2) << c.args[0] << ": " << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(LastLine(o.err), "Status: Not run") << o.err;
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

// The program takes the zip library only when a run makes an archive: a run in compression
// mode writes a real archive all the same.
TEST_F(ProgramTest, ACompressionRunWritesItsArchive) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    fs::create_directories(src);
    fs::create_directories(tgt);
    TempDir::WriteFile(src + "one.txt", "first file");
    TempDir::WriteFile(src + "two.txt", std::string(50000, 'z'));
    TempDir::WriteFile(home() + "FHDef.CFG",
                       "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\nCreateSubFolderOption=0\r\n"
                       "[Compression Options]\r\nUse Compression=1\r\nCompressExpand=0\r\n");
    Outcome o = RunProgram(home(), {src, tgt, "AUTORUN"});
    EXPECT_EQ(o.status, 0) << o.err;
    const UnzipListing listing = UnzipL(tgt + "tgt.ZIP");
    EXPECT_TRUE(listing.ok) << o.err;
    EXPECT_EQ(listing.names, (std::set<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(UnzipP(tgt + "tgt.ZIP", "two.txt"), std::string(50000, 'z'));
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

// Each way a run ends: the last line on standard error beside the exit status, as
// docs/command-line.md lists them. A resident switch whose number is no number is refused
// only once the run is over; the last line then says that not all was done, not "Done!".
TEST_F(ProgramTest, TheLastLineGoesWithTheExitStatus) {
    const std::string src = td.path() + "src/", old = td.path() + "old/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(old);
    TempDir::WriteFile(old + "dated-1979.txt", "old");
    struct timespec times[2] = {{315532800 - 86400 * 400, 0}, {315532800 - 86400 * 400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (old + "dated-1979.txt").c_str(), times, 0), 0);
    // Row 2's target lies inside its source: the run refuses that row.
    BatchRow r1 = batchtest::FullRow(1, src, tgt + "one");
    BatchRow r2 = batchtest::FullRow(2, src, src + "a/inside");
    ASSERT_EQ(WriteBatchListFile(home() + "LIST.SNC", "one refused", {r1, r2}), 0);
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* last;
    } cases[] = {
        {"done", {src, tgt, "AUTORUN"}, 0, "Status: Done!"},
        {"done, with messages", {old, tgt, "AUTORUN"}, 1, "Status: Done: There are messages!"},
        {"a row that could not run", {"LIST.SNC", "AUTORUN"}, 2, "Status: Not completed (see the messages above)"},
        {"a schedule that is no number", {src, tgt, "AUTORUN", "-Sx"}, 2,
         "Status: Not completed (see the messages above)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = RunProgram(home(), c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(LastLine(o.err), c.last) << o.err;
    }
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

TEST_F(ProgramTest, ParametersThatAreNoSwitchRefuseTheRunWithTheUsage) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt + "src");
    // A target file newer than its source: Always Overwrite would replace it.
    TempDir::WriteFile(tgt + "src/top.txt", "newer in the target");
    const std::vector<std::string> cases[] = {
        {src, tgt, "--dry-run"},
        {src, tgt, "AUTORUN", "--dry-run"},
        {src, tgt, "AUTORUN", "extra"},
        {src, tgt, "AUTORUN", "-P5"},
        {"--dry-run", src, tgt, "AUTORUN"},
    };
    RunOptions bounded;
    bounded.boundMs = 20000;  // a start that stays resident would hang
    for (const auto& args : cases) {
        Outcome o = RunProgram(home(), args, bounded);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_FALSE(o.hung) << shown;
        EXPECT_EQ(o.status, 2) << shown << o.err;
        EXPECT_EQ(LastLine(o.err), "Status: Not run") << shown << o.err;
        for (const char* part : {"Unknown parameter", "Usage:", "AUTORUN", "-C:FILE", "Exit status"})
            EXPECT_NE(o.err.find(part), std::string::npos) << shown << ": " << part << "\n" << o.err;
        EXPECT_EQ(TempDir::ReadFile(tgt + "src/top.txt"), "newer in the target") << shown;
        EXPECT_FALSE(fs::exists(tgt + "src/a")) << shown;
    }
}

TEST_F(ProgramTest, HelpPrintsTheUsageAndRunsNothing) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    const std::vector<std::string> cases[] = {{"--help"}, {"-h"}, {"-?"}, {"/?"}, {src, tgt, "AUTORUN", "--help"}};
    for (const auto& args : cases) {
        Outcome o = RunProgram(home(), args);
        EXPECT_EQ(o.status, 0) << args.back() << o.err;
        EXPECT_NE(o.out.find("Usage:"), std::string::npos) << args.back();
        EXPECT_NE(o.out.find("Exit status"), std::string::npos) << args.back();
        EXPECT_TRUE(Snapshot(tgt).empty()) << args.back();
    }
}

TEST_F(ProgramTest, WithoutADisplayAStartThatRunsNothingSaysWhy) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    BatchRow r1 = batchtest::FullRow(1, src, tgt);
    ASSERT_EQ(WriteBatchListFile(home() + "LIST.SNC", "one pair", {r1}), 0);
    struct Case {
        std::vector<std::string> args;
        std::string why;
    } cases[] = {
        {{}, "no batch list or folder pair"},
        {{src, tgt}, "AUTORUN was not given"},
        {{home() + "LIST.SNC"}, "AUTORUN was not given"},
    };
    for (const auto& c : cases) {
        Outcome o = RunProgram(home(), c.args);
        EXPECT_EQ(o.status, 2) << c.why << o.err;
        EXPECT_NE(o.err.find("nothing to run: " + c.why), std::string::npos) << o.err;
        EXPECT_EQ(LastLine(o.err), "Status: Not run") << o.err;
        EXPECT_EQ(o.err.find("Ready"), std::string::npos) << o.err;
        EXPECT_TRUE(Snapshot(tgt).empty());
    }
}

TEST_F(ProgramTest, TheTargetParameterIsTakenFromTheWorkingFolderOrTheSettings) {
    // A name of its own, so that a run that wrongly used the file-system root is seen there.
    const std::string name = "fh-src-" + std::to_string(::getpid());
    const std::string work = td.path() + "work/";
    const std::string src = work + name + "/";
    MakeTree(src);
    RunOptions inWork;
    inWork.workDir = work;
    const bool atRootBefore = fs::exists("/" + name);

    // A relative target that does not exist yet is made in the working folder.
    Outcome o = RunProgram(home(), {name, "backup", "AUTORUN"}, inWork);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Snapshot(work + "backup/" + name) == Snapshot(src));
    if (!atRootBefore) {
        EXPECT_FALSE(fs::exists("/" + name)) << "a relative target was made at the root";
        fs::remove_all("/" + name);
    }

    // One whose parent is missing too is refused, not made somewhere else.
    o = RunProgram(home(), {name, "no/such/backup", "AUTORUN"}, inWork);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("parent folder does not exist"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(work + "no"));

    // A target that is a file is no folder.
    TempDir::WriteFile(work + "afile", "x");
    o = RunProgram(home(), {name, "afile", "AUTORUN"}, inWork);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("Target is not a folder: " + work + "afile"), std::string::npos) << o.err;
    EXPECT_EQ(TempDir::ReadFile(work + "afile"), "x");

    // Without a target parameter and nothing in the settings: refused; nothing is written
    // into whatever folder the target list shows (the working folder, the root).
    o = RunProgram(home(), {name, "AUTORUN"}, inWork);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("No target folder given"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(work + name + "/" + name));

    // The settings keep a recent pair for this source: its target is used.
    const std::string kept = td.path() + "kept/";
    fs::create_directories(kept);
    std::string srcNoSlash = src.substr(0, src.size() - 1);
    TempDir::WriteFile(home() + "PAIR.CFG", "[Misc Options]\r\nCompile Date=July 23, 1997\r\n"
                                            "[Recent Folder List]\r\nRecent Folder1=/elsewhere >> /tmp\r\n"
                                            "Recent Folder2=" + srcNoSlash + " >> " + kept + "\r\n");
    o = RunProgram(home(), {name, "-C:PAIR.CFG"}, inWork);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Snapshot(kept + name) == Snapshot(src));

    // A batch list that is not found names every place that was looked in.
    o = RunProgram(home(), {"nolist.snc", "AUTORUN"}, inWork);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find(work + "nolist.snc"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(home() + "nolist.snc"), std::string::npos) << o.err;
    if (!atRootBefore) {
        EXPECT_FALSE(fs::exists("/" + name)) << "a run used the root as its target";
        fs::remove_all("/" + name);
    }
}

// A target folder named like the delay and schedule switches (a letter and a number) is the
// target when it exists; when it does not, the parameter stays the switch it looks like.
TEST_F(ProgramTest, AnExistingTargetFolderNamedLikeASwitchIsTheTarget) {
    const std::string work = td.path() + "work/";
    const std::string src = work + "src/";
    MakeTree(src);
    RunOptions inWork;
    inWork.workDir = work;
    fs::create_directories(work + "t100");
    Outcome o = RunProgram(home(), {"src", "t100", "AUTORUN"}, inWork);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Snapshot(work + "t100/src/") == Snapshot(src));

    // No such folder: "t101" is a switch, so no target is given.
    o = RunProgram(home(), {"src", "t101", "AUTORUN"}, inWork);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("No target folder given"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(work + "t101"));
    // The words stay switches whatever folders exist.
    fs::create_directories(work + "AUTORUN");
    o = RunProgram(home(), {"src", "AUTORUN"}, inWork);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("No target folder given"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(work + "AUTORUN"));
}

TEST_F(ProgramTest, AnInterruptStopsTheRunCleanly) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    fs::create_directories(tgt);
    for (int d = 0; d < 4; ++d) {
        fs::create_directories(src + "d" + std::to_string(d));
        for (int i = 0; i < 40; ++i)
            TempDir::WriteFile(src + "d" + std::to_string(d) + "/f" + std::to_string(i), std::string(256 * 1024, 'a' + d));
    }
    // Files dated before 1980 each give a Messages line on standard error when their folder
    // is listed, before any of them is copied. Standard error is a pipe of one page that
    // nobody reads until the interrupt is sent, and those lines are more than a page, so the
    // program blocks on them: the interrupt arrives while the run is certainly not finished.
    // The signal goes to the program's main thread, blocked in that write, and the run's next
    // stop poll acts on it; the folder holds many files (new ones are copied ahead) all the same.
    std::string old = src + "old-files-with-long-names/";
    fs::create_directories(old);
    for (int i = 0; i < 240; ++i) {
        std::string f = old + "an-old-file-with-a-long-name-to-fill-the-pipe-" + std::to_string(i);
        TempDir::WriteFile(f, std::string(256 * 1024, 'o'));
        struct timespec times[2] = {{315532800 - 86400 * 400, 0}, {315532800 - 86400 * 400, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    }
    int errFd = -1;
    pid_t pid = StartWithErrorPipe(home(), {src, tgt, "AUTORUN"}, &errFd);
    ASSERT_GT(pid, 0);
    // Wait (bounded) for the first line: the run is under way, and since its lines do not fit
    // into the pipe, it cannot end before we read them.
    int queued = 0;
    for (int i = 0; i < 30000; ++i) {
        if (::ioctl(errFd, FIONREAD, &queued) == 0 && queued > 0) break;
        ::usleep(1000);
    }
    ASSERT_GT(queued, 0) << "the program wrote nothing";
    ::kill(pid, SIGTERM);
    std::string output = ReadToEnd(errFd);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by a signal instead of stopping";
    EXPECT_EQ(WEXITSTATUS(st), 2) << output;
    // The last status line says that the run was stopped.
    EXPECT_EQ(LastLine(output), "Status: Stopped") << output;
    // Snapshot only now that the program has ended: every file present is complete, and no
    // temporary file is left behind.
    for (auto& e : fs::recursive_directory_iterator(tgt)) {
        std::string name = e.path().filename().string();
        EXPECT_EQ(name.find(".fhtmp"), std::string::npos) << name;
        if (e.is_regular_file()) {
            EXPECT_EQ(fs::file_size(e.path()), 256u * 1024) << name;
        }
    }
    EXPECT_LT(Snapshot(tgt).size(), Snapshot(src).size()) << "the run went on to the end";
}

// Between runs a resident program has nothing to stop: an interrupt ends it as done.
TEST_F(ProgramTest, AnInterruptBetweenRunsEndsAResidentProgramWithStatusZero) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    int errFd = -1;
    pid_t pid = StartWithErrorPipe(home(), {src, tgt, "AUTORUN", "-S10"}, &errFd);
    ASSERT_GT(pid, 0);
    // Read (bounded) until the run's summary has come: the program then stays for its schedule.
    std::string output;
    char buf[4096];
    while (output.find("Status: Done!") == std::string::npos) {
        pollfd p{errFd, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;
        ssize_t n = ::read(errFd, buf, sizeof buf);
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    if (output.find("Status: Done!") == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(errFd);
        FAIL() << "no summary after the run:\n" << output;
    }
    ::kill(pid, SIGINT);
    output += ReadToEnd(errFd);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st)) << output;
    EXPECT_EQ(WEXITSTATUS(st), 0) << output;
    // The last line says what the status says: nothing was stopped.
    EXPECT_EQ(LastLine(output), "Status: Ended between runs") << output;
    EXPECT_TRUE(Snapshot(tgt + "src") == Snapshot(src));
}

// A countdown that nobody can answer says on standard error what it waits for, and an
// interrupt during it answers as Stop or Cancel at once: nothing runs, nothing is deleted.
TEST_F(ProgramTest, AnInterruptDuringACountdownEndsItAtOnceWithStatusTwo) {
    std::string src = td.path() + "src/", tgt = td.path() + "tgt/";
    MakeTree(src);
    fs::create_directories(tgt);
    TempDir::WriteFile(tgt + "stale.txt", "not in the source");
    TempDir::WriteFile(home() + "DEL.CFG", "[Misc Options]\r\nCompile Date=July 23, 1997\r\n[File Options]\r\n"
                                           "CreateSubFolderOption=0\r\nDeleteUnmatched=1\r\n"
                                           "DeleteUnmatchedWarningDelay=100\r\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string line;  // what standard error says while the countdown runs
        bool copies;       // the run itself happened before the countdown
    } cases[] = {
        {"start delay", {src, tgt, "AUTORUN", "-D100"}, "Automatic batch operation will begin in 100 seconds; Ctrl-C stops it", false},
        {"deletion warning", {src, tgt, "-C:DEL.CFG"}, "will be deleted in 100 seconds; Ctrl-C keeps them", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int errFd = -1;
        pid_t pid = StartWithErrorPipe(home(), c.args, &errFd);
        ASSERT_GT(pid, 0);
        std::string output = ReadUntil(errFd, c.line);
        const bool counting = output.find(c.line) != std::string::npos;
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        output += ReadToEnd(errFd);
        int st = 0;
        ::waitpid(pid, &st, 0);
        const auto took = std::chrono::steady_clock::now() - signalled;
        ASSERT_TRUE(counting) << output;
        ASSERT_TRUE(WIFEXITED(st)) << output;
        EXPECT_EQ(WEXITSTATUS(st), 2) << output;
        EXPECT_LT(took, std::chrono::seconds(50)) << "the countdown ran on after the interrupt";
        EXPECT_EQ(LastLine(output), "Status: Stopped") << output;
        EXPECT_EQ(TempDir::ReadFile(tgt + "stale.txt"), "not in the source");
        EXPECT_EQ(fs::exists(tgt + "top.txt"), c.copies);
        fs::remove(tgt + "top.txt");
    }
}

// FERNHOLD_HOME is where settings and logs go: a folder that does not exist, or a relative text
// (whose meaning depends on where the program happens to start), refuses the run with status 2
// and says why, rather than run on defaults and keep no log anywhere.
TEST_F(ProgramTest, AFernholdHomeThatIsNoFolderRefusesTheRun) {
    const std::string src = home() + "src", tgt = home() + "tgt";
    fs::create_directories(src);
    TempDir::WriteFile(src + "/a.txt", "a");
    TempDir::WriteFile(home() + "afile", "not a folder");
    const struct {
        const char* name;
        std::string value;
        int status;
    } cases[] = {
        {"missing folder", home() + "no/such/home", 2},
        {"relative", "relative/home", 2},
        {"dot", ".", 2},
        {"a file", home() + "afile", 2},
        {"a folder", home(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tgt);
        RunOptions opt;
        opt.fernholdHome = c.value;
        Outcome o = RunProgram(home(), {src, tgt, "AUTORUN"}, opt);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.status == 2) {
            EXPECT_NE(o.err.find("FERNHOLD_HOME"), std::string::npos) << o.err;
            EXPECT_EQ(LastLine(o.err), "Status: Not run") << o.err;
            EXPECT_FALSE(fs::exists(tgt));  // nothing was made
        } else {
            EXPECT_TRUE(fs::exists(tgt)) << o.err;
        }
    }
}
