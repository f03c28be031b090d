// The program as a user runs it, on hand-written inputs at their edges: settings files and
// switches that cannot be used, files that are no regular files, numbers that do not read,
// batch rows cut short, a program folder that cannot be written, a root without /proc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "settings/batch_lists.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "../settings/batch_rows.h"

namespace fs = std::filesystem;

namespace {

std::string Said(const std::string& home, const Outcome& o) {
    std::string all = o.err;
    for (const char* log : {"Fernhold.Log", "FHError.LOG"}) all += TempDir::ReadFile(home + log);
    return all;
}

std::string Settings(bool deleteUnmatched, const std::string& more = {}) {
    return std::string("[Misc Options]\r\nCompile Date=01/01/2000\r\n[File Options]\r\nCreateSubFolderOption=0\r\n") +
           "DeleteUnmatched=" + (deleteUnmatched ? "1" : "0") + "\r\nDeleteUnmatchedWarningDelay=0\r\n" + more;
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// The last line of standard error, the one that goes with the exit status.
std::string StatusLine(const Outcome& o) { return LastLine(o.err); }

// Runs the program in a mount namespace of its own, after `prepare` has changed the mounts
// there (none of it is seen outside the child, and it all ends with it). `program` is started
// by that path, relative to `workDir` when relative; with `byDescriptor` it is started from an
// open descriptor, so that no path leads back to it. FERNHOLD_HOME is `home` unless empty.
Outcome RunInOwnMounts(const std::string& out, const std::string& home, const std::string& program,
                       const std::vector<std::string>& args, const std::function<bool()>& prepare,
                       const std::string& workDir, bool byDescriptor = false) {
    const std::string errPath = out + "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(120);
        if (::chdir(workDir.c_str()) != 0) ::_exit(121);
        const int fd = byDescriptor ? ::open(program.c_str(), O_RDONLY) : -1;
        if (byDescriptor && fd < 0) ::_exit(122);
        if (home.empty()) ::unsetenv("FERNHOLD_HOME");
        else ::setenv("FERNHOLD_HOME", home.c_str(), 1);
        WithoutDisplay();
        if (!prepare()) ::_exit(123);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(err, 2);
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        std::string exe = program;
        std::vector<std::string> copy = args;
        std::vector<char*> argv{exe.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (byDescriptor)
            ::syscall(SYS_execveat, fd, "", argv.data(), environ, AT_EMPTY_PATH);
        else
            ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    Outcome o;
    int st = 0;
    if (!WaitChild(pid, 60000, &st)) {
        o.hung = true;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
    }
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    o.err = TempDir::ReadFile(errPath);
    return o;
}

class EdgeInputsTest : public ::testing::Test {
protected:
    TempDir td;
    std::string home() const { return td.path() + "home/"; }
    std::string S() const { return td.path() + "src/"; }
    std::string T() const { return td.path() + "tgt/"; }
    void SetUp() override {
        fs::create_directories(home());
        fs::create_directories(S());
        fs::create_directories(T());
        ASSERT_TRUE(TempDir::WriteFile(S() + "a.txt", "a"));
    }
    void WriteDefaults(const std::string& text) { ASSERT_TRUE(TempDir::WriteFile(home() + "FHDef.CFG", text)); }
};

}  // namespace

// ------------------------------------------------------------------------------ the settings switch

// A settings file that cannot be loaded refuses the run, says why, and makes nothing: not even
// the target folder the run would have made. "-C:" and "-C" name no file at all.
TEST_F(EdgeInputsTest, ASettingsFileThatCannotBeLoadedRefusesTheRunAndMakesNothing) {
    ASSERT_TRUE(TempDir::WriteFile(home() + "NOVALID.CFG", "[File Options]\r\nDeleteUnmatched=0\r\n"));
    fs::create_directories(home() + "FOLDER.CFG");
    ASSERT_EQ(::mkfifo((home() + "FIFO.CFG").c_str(), 0600), 0);
    struct Case {
        std::string sw;
        std::string reason;
    } cases[] = {
        {"-C:", "no file name given"},
        {"-C", "no file name given"},
        {"-C:MISSING.CFG", home() + "MISSING.CFG (no such file)"},
        {"-C:FOLDER.CFG", home() + "FOLDER.CFG (a folder, not a file)"},
        {"-C:FIFO.CFG", home() + "FIFO.CFG (not a regular file)"},
        {"-C:NOVALID.CFG", home() + "NOVALID.CFG (no Compile Date"},
    };
    const std::string target = td.path() + "new-target";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sw);
        const Outcome o = RunProgram(home(), {S(), target, c.sw}, {});
        EXPECT_FALSE(o.hung);
        EXPECT_EQ(o.status, 2) << o.err;
        EXPECT_NE(o.err.find("Settings file not loaded: " + c.reason), std::string::npos) << o.err;
        EXPECT_EQ(StatusLine(o), "Status: Not run") << o.err;
        EXPECT_FALSE(Exists(target)) << "a refused run made its target";
    }
    // A file that can be loaded runs, and only then is the target made.
    ASSERT_TRUE(TempDir::WriteFile(home() + "GOOD.CFG", "\xEF\xBB\xBF" + Settings(false)));
    const Outcome o = RunProgram(home(), {S(), target, "-C:GOOD.CFG"}, {});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(TempDir::ReadFile(target + "/a.txt"), "a");
}

// ------------------------------------------------------------------------------ outside files

// A FIFO in place of the default settings, the password list, the older settings file or the
// custom menu file never holds the program: it runs as if the file were missing.
TEST_F(EdgeInputsTest, AFifoInPlaceOfAFileBesideTheProgramNeverHoldsIt) {
    for (const char* name : {"FHDef.CFG", "Fernhold.PWL", "FH35Def.CFG"}) {
        SCOPED_TRACE(name);
        fs::remove_all(home());
        fs::create_directories(home());
        if (std::string(name) != "FHDef.CFG") WriteDefaults(Settings(false));
        if (std::string(name) == "FH35Def.CFG") fs::remove(home() + "FHDef.CFG");
        ASSERT_EQ(::mkfifo((home() + name).c_str(), 0600), 0);
        RunOptions opt;
        opt.boundMs = 30000;
        const Outcome o = RunProgram(home(), {S(), T(), "AUTORUN"}, opt);
        EXPECT_FALSE(o.hung) << "blocked by " << name;
        EXPECT_EQ(o.status, 0) << Said(home(), o);
        // Without settings the pair goes into a sub-folder named after the source.
        const std::string copied = T() + (std::string(name) == "Fernhold.PWL" ? "" : "src/") + "a.txt";
        EXPECT_EQ(TempDir::ReadFile(copied), "a");
        fs::remove_all(T());
        fs::create_directories(T());
    }
    // A batch list that is a FIFO is no list: the run is refused, and does not wait for it.
    ASSERT_EQ(::mkfifo((home() + "LIST.SNC").c_str(), 0600), 0);
    RunOptions opt;
    opt.boundMs = 30000;
    const Outcome o = RunProgram(home(), {"LIST.SNC", "AUTORUN"}, opt);
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.status, 2) << Said(home(), o);
    EXPECT_NE(o.err.find("Batch list is not a regular file: " + home() + "LIST.SNC"), std::string::npos) << o.err;
}

// A byte-order mark before the default settings' first section is read past: that section's
// keys count (here: Delete Unmatched, which removes the target's extra file).
TEST_F(EdgeInputsTest, TheDefaultSettingsFirstSectionCountsAfterAByteOrderMark) {
    WriteDefaults("\xEF\xBB\xBF[File Options]\r\nDeleteUnmatched=1\r\nDeleteUnmatchedWarningDelay=0\r\n"
                  "CreateSubFolderOption=0\r\n[Misc Options]\r\nCompile Date=01/01/2000\r\n");
    ASSERT_TRUE(TempDir::WriteFile(T() + "extra.txt", "e"));
    const Outcome o = RunProgram(home(), {S(), T(), "AUTORUN"});
    EXPECT_EQ(o.status, 0) << Said(home(), o);
    EXPECT_FALSE(Exists(T() + "extra.txt"));
}

// A size limit that does not read as a number is no limit: every file is copied, the value is
// named, and the run ends with messages.
TEST_F(EdgeInputsTest, ASizeLimitThatDoesNotReadIsTheDefaultAndNamed) {
    for (const char* value : {"1e9", "-1", "100abc", "9223372036854775808", "99999999999999999999999"}) {
        SCOPED_TRACE(value);
        WriteDefaults(Settings(false, std::string("MaxFileSize=") + value + "\r\n"));
        fs::remove(T() + "a.txt");
        const Outcome o = RunProgram(home(), {S(), T(), "AUTORUN"});
        EXPECT_EQ(o.status, 1) << Said(home(), o);
        EXPECT_EQ(TempDir::ReadFile(T() + "a.txt"), "a");
        EXPECT_NE(o.err.find(std::string("Setting Not Read:         MaxFileSize=") + value + " in " + home() +
                             "FHDef.CFG (read as 0)"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(StatusLine(o), "Status: Done: There are messages!") << o.err;
    }
}

// ------------------------------------------------------------------------------ the run's record

// A log that cannot be opened (the program folder on a read-only file system) is said on
// standard error and in the Messages list, and the run ends with messages, status 1.
TEST_F(EdgeInputsTest, ALogThatCannotBeOpenedIsAMessageAndTheRunEndsWithStatusOne) {
    WriteDefaults(Settings(false, "[Report Options]\r\nUseLogFile=1\r\n"));
    const std::string h = home();
    auto readOnlyHome = [h] {
        return ::mount(h.c_str(), h.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, h.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    };
    const Outcome o = RunInOwnMounts(td.path(), home(), FERNHOLD32_EXE, {S(), T(), "AUTORUN"}, readOnlyHome, td.path());
    ASSERT_NE(o.status, 123) << "the read-only mount could not be made";
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("Log Not Written:          " + home() + "Fernhold.Log"), std::string::npos) << o.err;
    EXPECT_EQ(StatusLine(o), "Status: Done: There are messages!") << o.err;
    EXPECT_EQ(TempDir::ReadFile(T() + "a.txt"), "a");
    EXPECT_FALSE(Exists(home() + "Fernhold.Log"));
}

// ------------------------------------------------------------------------------ batch rows

// Every row is judged alike: a first row without a source or a target is passed over as any
// other is, and the rows after it run.
TEST_F(EdgeInputsTest, AFirstRowWithoutAPairIsSkippedAndTheListGoesOn) {
    WriteDefaults(Settings(false));
    for (int blank : {bcSource, bcTarget}) {
        SCOPED_TRACE(blank);
        BatchRow r1 = batchtest::FullRow(1, S(), T());
        r1[blank].clear();
        const BatchRow r2 = batchtest::FullRow(2, S(), T());
        ASSERT_TRUE(TempDir::WriteFile(home() + "LIST.SNC", "rows\r\n" + batchtest::Line(r1) + "\r\n" +
                                                                batchtest::Line(r2) + "\r\n"));
        fs::remove(T() + "a.txt");
        const Outcome o = RunProgram(home(), {"LIST.SNC", "AUTORUN"});
        EXPECT_EQ(o.status, 1) << Said(home(), o);
        EXPECT_NE(o.err.find("Batch Row Skipped:        row 1"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("Target Refused"), std::string::npos) << o.err;
        EXPECT_EQ(TempDir::ReadFile(T() + "a.txt"), "a");
    }
}

// A row that carries options but not all 34 cells (a TAB lost, a line cut short) is named and
// deletes nothing; a row of the folder pair alone is a complete row.
TEST_F(EdgeInputsTest, ARowCutShortIsNamedAndDeletesNothing) {
    WriteDefaults(Settings(false));
    BatchRow full = batchtest::FullRow(1, S(), T());
    full[bcDeleteUnmatched] = "-1";
    full[bcWarnSeconds] = "0";
    const std::string line = batchtest::Line(full);
    auto cutAfter = [&](int cells) {
        std::string::size_type pos = 0;
        for (int c = 0; c < cells; ++c) pos = line.find('\t', pos) + 1;
        return line.substr(0, pos);
    };
    // The TAB that ends column 20 lost: the later cells move one to the left.
    const std::string end20 = cutAfter(21);
    const std::string lostTab = end20.substr(0, end20.size() - 1) + line.substr(end20.size());
    struct Case {
        const char* what;
        std::string row;
    } cases[] = {
        {"a TAB missing", lostTab},
        {"cut after column 27", cutAfter(28)},
        {"cut in the middle of column 28", cutAfter(28) + "1"},
        {"cut after column 4", cutAfter(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(TempDir::WriteFile(T() + "extra.txt", "e"));
        ASSERT_TRUE(TempDir::WriteFile(home() + "LIST.SNC", "rows\r\n" + c.row + "\r\n"));
        const Outcome o = RunProgram(home(), {"LIST.SNC", "AUTORUN"});
        EXPECT_EQ(o.status, 1) << Said(home(), o);
        EXPECT_NE(o.err.find("Batch Row Incomplete:     row 1"), std::string::npos) << o.err;
        EXPECT_TRUE(Exists(T() + "extra.txt")) << "a row cut short deleted";
    }
    // The full row deletes; the folder pair alone runs on the settings, and says nothing.
    ASSERT_TRUE(TempDir::WriteFile(home() + "LIST.SNC", "rows\r\n" + line + "\r\n"));
    Outcome o = RunProgram(home(), {"LIST.SNC", "AUTORUN"});
    EXPECT_EQ(o.status, 0) << Said(home(), o);
    EXPECT_FALSE(Exists(T() + "extra.txt"));
    ASSERT_TRUE(TempDir::WriteFile(T() + "extra.txt", "e"));
    ASSERT_TRUE(TempDir::WriteFile(home() + "LIST.SNC", "rows\r\n" + cutAfter(4) + "\r\n"));
    o = RunProgram(home(), {"LIST.SNC", "AUTORUN"});
    EXPECT_EQ(o.status, 0) << Said(home(), o);
    EXPECT_TRUE(Exists(T() + "extra.txt"));
}

// A blank at the end of a source or target cell is part of the name: the message shows the
// name in quotes, so that the blank can be seen.
TEST_F(EdgeInputsTest, ABlankAfterAFolderNameIsShownInQuotes) {
    WriteDefaults(Settings(false));
    struct Case {
        std::string source, target, said;
    } cases[] = {
        {S(), td.path() + "dst ", "row 1 target \"" + td.path() + "dst \""},
        {S() + " ", T(), "row 1 source \"" + S() + " \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ASSERT_TRUE(TempDir::WriteFile(home() + "LIST.SNC",
                                       "rows\r\n" + batchtest::Line(batchtest::FullRow(1, c.source, c.target)) + "\r\n"));
        const Outcome o = RunProgram(home(), {"LIST.SNC", "AUTORUN"});
        EXPECT_NE(o.status, 0) << Said(home(), o);
        EXPECT_NE(o.err.find("Batch Folder Name Blank:  " + c.said), std::string::npos) << o.err;
    }
}

// ------------------------------------------------------------------------------ the program's folder

// In a root without /proc the program's folder is still found from the path it was started
// by: as a target it is refused and the program stays. When even that path leads nowhere (the
// program started from a descriptor), a run that may delete is refused, and one that may not
// still runs.
TEST_F(EdgeInputsTest, WithoutProcTheProgramsFolderIsFoundOrARunThatMayDeleteIsRefused) {
    const std::string bin = td.path() + "bin/";
    const std::string program = CopyOfProgram(bin);
    ASSERT_FALSE(program.empty());
    ASSERT_TRUE(TempDir::WriteFile(bin + "FHDef.CFG", Settings(false)));
    // /proc made an empty file system, but for the environment, from which a program built
    // with the sanitizers takes their options.
    auto hideProc = [] {
        if (::mount("none", "/proc", "tmpfs", 0, "size=64k") != 0 || ::mkdir("/proc/self", 0755) != 0) return false;
        std::string env;
        for (char** e = environ; *e; ++e) env += std::string(*e) + '\0';
        return TempDir::WriteFile("/proc/self/environ", env);
    };
    const std::string relative = "bin/" + fs::path(program).filename().string();
    Outcome o = RunInOwnMounts(td.path(), "", relative, {S(), bin, "AUTORUN"}, hideProc, td.path());
    ASSERT_NE(o.status, 123) << "/proc could not be hidden";
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("Target Refused:"), std::string::npos) << o.err;
    EXPECT_TRUE(Exists(program));
    EXPECT_FALSE(Exists(bin + "a.txt"));

    // With the program folder elsewhere, the folder of the program's file is still never a
    // target that a deleting run empties.
    ASSERT_TRUE(TempDir::WriteFile(bin + "notes.txt", "kept"));
    WriteDefaults(Settings(true));
    o = RunInOwnMounts(td.path(), home(), relative, {S(), bin, "AUTORUN"}, hideProc, td.path());
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_TRUE(Exists(program));
    EXPECT_EQ(TempDir::ReadFile(bin + "notes.txt"), "kept");
    EXPECT_FALSE(Exists(bin + "a.txt"));

    // Started from a descriptor: nothing tells the program where its file is.
    ASSERT_TRUE(TempDir::WriteFile(T() + "extra.txt", "e"));
    o = RunInOwnMounts(td.path(), home(), program, {S(), T(), "AUTORUN"}, hideProc, td.path(), true);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("Program Folder Unknown:"), std::string::npos) << o.err;
    EXPECT_TRUE(Exists(T() + "extra.txt"));
    EXPECT_FALSE(Exists(T() + "a.txt"));
    WriteDefaults(Settings(false));
    o = RunInOwnMounts(td.path(), home(), program, {S(), T(), "AUTORUN"}, hideProc, td.path(), true);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(TempDir::ReadFile(T() + "a.txt"), "a");
}
