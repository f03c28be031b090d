// The program as a user runs it from a terminal: real processes on real folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string err;
};

Outcome RunProgram(const std::string& home, const std::vector<std::string>& args) {
    std::string errPath = home + "stderr.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("FERNHOLD_HOME", home.c_str(), 1);
        int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        std::vector<char*> argv;
        std::string exe = FERNHOLD32_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    Outcome o;
    int st = 0;
    ::waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    o.err = TempDir::ReadFile(errPath);
    return o;
}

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
    EXPECT_EQ(got, want);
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
