/*
 * Tests starting programs detached and opening files with a viewer. StartDetached takes an
 * argument vector, looks the program up on PATH when needed and runs it without a shell. The
 * started program gets its own session, /dev/null as input, no inherited descriptors and default
 * signal handling. The start returns a pid, an error code and a flag that turns true when the
 * program ends. The fake programs are scripts in a bin folder under a temporary directory; they
 * write a NUL-separated record to a .part file and rename it. WaitForFile watches the folder until
 * that record appears, and Recorded reads it and then deletes it. OpenWithViewer tries xdg-open on
 * PATH first, then EDITOR, and never gives launcher files to xdg-open.
 */
#include "platform/shell/process.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/watch.h"

namespace {

namespace fs = std::filesystem;
using hostshell::OpenWithViewer;
using hostshell::StartDetached;
using hostshell::ViewerStatus;

// Sets an environment variable for the length of a test and puts the old value back.
class ScopedEnv {
public:
    // A nullopt value unsets the variable for the scope. The old value is saved before any change
    // so the destructor can restore it, or unset the variable if it was unset before.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the caller's pointer is kept, so the name must outlive the object; the string literals
    // used here do.
    const char* name_;
    std::optional<std::string> old_;
};

// The stream is closed at the end of the inner block, so the file is complete before chmod makes
// it runnable.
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

// Anything after the last NUL is dropped, so each printf '%s\0' field becomes exactly one entry
// and an empty field stays as "".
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

// Waits, for at most five seconds, until a started child has produced `path` (the fakes write
// their record elsewhere and rename it into place, so it is complete when it appears).
bool WaitForFile(const std::string& path) {
    // The parent folder is watched because the file does not exist yet; its arrival by rename is a
    // change in that folder.
    const std::string dir = fs::path(path).parent_path().string();
    hostfs::FolderWatcher watcher;
    if (!watcher.Open(dir, false)) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Existence is checked before each wait, so a file that appeared before the watch opened is
    // found without waiting.
    while (!fs::exists(path)) {
        // Each wait gets only the time left until the deadline, so changes to other files in the
        // folder cannot stretch the total past five seconds. Any result other than Error loops
        // back to the check.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (watcher.Wait(static_cast<int>(left.count())) == hostfs::WaitResult::Error) return false;
    }
    return true;
}

// A fake program that records its working folder and its arguments, NUL-separated.
std::string RecorderScript(const std::string& record) {
    // $(pwd) is printed first, so the working folder comes ahead of the arguments. The rename
    // happens only after printf succeeds, so a reader never sees a half-written record.
    return "#!/bin/sh\nPATH=/usr/bin:/bin\n"
           "printf '%s\\0' \"$(pwd)\" \"$@\" > '" + record + ".part' && mv '" + record + ".part' '" + record + "'\n";
}

class ShellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(td_.path().empty());
        bin_ = td_.path() + "bin";
        fs::create_directory(bin_);
        record_ = td_.path() + "record";
    }
    // Arguments the recorder got (its working folder first); empty when it never ran.
    std::vector<std::string> Recorded() {
        // Deleting the record after reading it lets a loop of cases wait for the next run's record
        // instead of finding the previous one.
        if (!WaitForFile(record_)) return {};
        auto args = SplitNul(ReadFile(record_));
        fs::remove(record_);
        return args;
    }
    TempDir td_;
    std::string bin_;
    std::string record_;
};

TEST_F(ShellProcessTest, StartedProgramRunsAndWritesItsFile) {
    const std::string marker = td_.path() + "marker";
    hostshell::StartResult r = StartDetached({"touch", marker});  // looked up in $PATH
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_GT(r.pid, 0);
    EXPECT_TRUE(WaitForFile(marker));
}

TEST_F(ShellProcessTest, ArgumentsReachTheProgramUntouchedAndNoShellRunsThem) {
    WriteFile(bin_ + "/recorder", RecorderScript(record_), 0755);
    // Each argument would change meaning if a shell parsed it: blanks, separators, command
    // substitution, an option, an empty string, a glob, a redirection, quotes, a newline and a
    // backslash.
    const std::vector<std::string> args = {
        "a b", "a;b", "$(touch " + td_.path() + "pwned)", "`touch " + td_.path() + "pwned`", "-rf", "", "*",
        "x > " + td_.path() + "pwned", "'quoted'", "\"dq\"", "line\nbreak", "back\\slash",
    };
    std::vector<std::string> argv{bin_ + "/recorder"};
    argv.insert(argv.end(), args.begin(), args.end());
    hostshell::StartOptions options;
    // The recorded pwd is compared against fs::canonical(bin_), the resolved form of this folder.
    options.working_dir = td_.path() + "bin";
    ASSERT_TRUE(StartDetached(argv, options).ok);
    std::vector<std::string> got = Recorded();
    ASSERT_EQ(got.size(), args.size() + 1);
    EXPECT_EQ(got[0], fs::canonical(bin_).string());
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), args);
    // pwned would exist only if some argument had been run by a shell.
    EXPECT_FALSE(fs::exists(td_.path() + "pwned"));
}

TEST_F(ShellProcessTest, StartedProgramHasItsOwnSessionNullInputAndNoInheritedDescriptors) {
    // A descriptor of ours without close-on-exec, high enough not to collide with the shell's.
    int fd = ::open(td_.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // F_DUPFD takes the lowest free descriptor at or above 60, and the duplicate has close-on-exec
    // clear, so only the start itself can keep it from the child.
    int high = ::fcntl(fd, F_DUPFD, 60);
    ::close(fd);
    ASSERT_GE(high, 60);
    // The probe reads its own /proc entries: the target of fd 0, whether the high descriptor is
    // open, its pid, and the sixth field of its stat line, which is the session id.
    const std::string script =
        "#!/bin/sh\nPATH=/usr/bin:/bin\n"
        "if [ -e /proc/$$/fd/" + std::to_string(high) + " ]; then fd=leaked; else fd=closed; fi\n"
        "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
        "printf '%s\\0' \"$(readlink /proc/$$/fd/0)\" \"$fd\" \"$$\" \"$sid\" > '" + record_ + ".part'\n"
        "mv '" + record_ + ".part' '" + record_ + "'\n";
    WriteFile(bin_ + "/probe", script, 0755);
    hostshell::StartResult r = StartDetached({bin_ + "/probe"});
    ::close(high);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(WaitForFile(record_));
    std::vector<std::string> got = SplitNul(ReadFile(record_));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "/dev/null");
    EXPECT_EQ(got[1], "closed");
    EXPECT_EQ(got[2], std::to_string(r.pid));
    // The session id equals the pid only for a process that leads a session of its own.
    EXPECT_EQ(got[3], std::to_string(r.pid)) << "not the leader of a session of its own";
}

// The thread that starts a program may block signals (a thread that waits for them) and the
// program may ignore some (SIGPIPE, or SIGINT under nohup): the started program gets neither,
// so that it can be stopped like any other, and knows when it has ended.
TEST_F(ShellProcessTest, StartedProgramGetsDefaultSignalsWhateverItsStarterBlockedOrIgnored) {
    // Keeps the SigBlk and SigIgn lines of the script's /proc status with blanks removed, one per
    // NUL-separated field, so both masks come back as hex text.
    WriteFile(bin_ + "/signals",
              "#!/bin/sh\nPATH=/usr/bin:/bin\n"
              "grep -E '^Sig(Blk|Ign):' /proc/$$/status | tr -d ' \\t' | tr '\\n' '\\0' > '" + record_ +
                  ".part'\nmv '" + record_ + ".part' '" + record_ + "'\n",
              0755);
    // SIGINT and SIGUSR2 are ignored for the whole process during the start. The old actions are
    // saved and restored after the join, so later tests keep their handlers.
    struct sigaction ignore{}, oldInt{}, oldUsr2{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &oldInt), 0);
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &oldUsr2), 0);
    hostshell::StartResult r;
    // A separate thread blocks SIGTERM, SIGUSR1 and SIGHUP only for itself. A signal mask belongs
    // to a thread, and a new process inherits the mask of the thread that creates it.
    std::thread starter([&] {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGTERM);
        sigaddset(&block, SIGUSR1);
        sigaddset(&block, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &block, nullptr);
        r = StartDetached({bin_ + "/signals"});
    });
    starter.join();
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGUSR2, &oldUsr2, nullptr);
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> got = Recorded();
    ASSERT_EQ(got.size(), 2u);
    // An all-zero mask means the started program blocks nothing.
    EXPECT_EQ(got[0], "SigBlk:0000000000000000");
    ASSERT_EQ(got[1].rfind("SigIgn:", 0), 0u) << got[1];
    // Signals 32 and 33 are the C library's own (thread cancellation and set-id calls): its
    // process start leaves them ignored, and a program built on it takes them over itself.
    const unsigned long long ignored = std::stoull(got[1].substr(7), nullptr, 16) & ~0x180000000ULL;
    EXPECT_EQ(ignored, 0u) << got[1];
}

// The flag that a start returns turns true once the program has ended.
TEST_F(ShellProcessTest, TheStartSaysWhenTheProgramHasEnded) {
    const std::string gate = td_.path() + "gate";
    // The fake checks for the gate every 20 ms and stays running until the test creates it, so
    // ended must still be false before then.
    WriteFile(bin_ + "/waits", "#!/bin/sh\nPATH=/usr/bin:/bin\nwhile [ ! -e '" + gate + "' ]; do sleep 0.02; done\n",
              0755);
    hostshell::StartResult r = StartDetached({bin_ + "/waits"});
    ASSERT_TRUE(r.ok) << r.error;
    // ended is a shared flag that the start updates later, so its presence is asserted before it
    // is read.
    ASSERT_TRUE(r.ended);
    EXPECT_FALSE(r.ended->load());
    WriteFile(gate, "");
    // Polls for up to ten seconds, because the flag turns true only after the script has noticed
    // the gate and exited.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!r.ended->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(r.ended->load());
}

TEST_F(ShellProcessTest, StartFailuresAreReportedWithTheirError) {
    WriteFile(bin_ + "/not-executable", "#!/bin/sh\n", 0644);
    // PATH holds only bin_, so a bare name is looked up there and nowhere else.
    ScopedEnv path("PATH", bin_);
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        int error;
    };
    // error holds the errno value of the failure, so callers can tell bad input (EINVAL) from a
    // missing program (ENOENT) and from one that cannot be run (EACCES).
    const Case cases[] = {
        {"no arguments", {}, EINVAL},
        {"empty program", {""}, EINVAL},
        {"missing file", {td_.path() + "missing"}, ENOENT},
        {"not on PATH", {"no-such-program-here"}, ENOENT},
        {"not executable", {bin_ + "/not-executable"}, EACCES},
        {"a folder", {bin_}, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostshell::StartResult r = StartDetached(c.argv);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST_F(ShellProcessTest, FindOnPathSkipsEmptyAndRelativeEntries) {
    WriteFile(bin_ + "/tool", "#!/bin/sh\n", 0755);
    WriteFile(bin_ + "/plain", "text", 0644);
    {
        // Two empty entries and a relative one come before bin_, so a search that treated them as
        // folders would try them first.
        ScopedEnv path("PATH", "::relative/dir:" + bin_);
        EXPECT_EQ(hostshell::FindOnPath("tool"), bin_ + "/tool");
        // A file without execute permission is no match.
        EXPECT_EQ(hostshell::FindOnPath("plain"), "");
        EXPECT_EQ(hostshell::FindOnPath("missing"), "");
        // A full path comes back unchanged.
        EXPECT_EQ(hostshell::FindOnPath(bin_ + "/tool"), bin_ + "/tool");
        EXPECT_EQ(hostshell::FindOnPath(""), "");
    }
    // The current folder is never searched, also through an empty entry.
    const std::string old_cwd = fs::current_path().string();
    // With tool in the current folder, only a search that counted empty entries as the current
    // folder would find it.
    fs::current_path(bin_);
    {
        ScopedEnv path("PATH", ":/nonexistent:");
        EXPECT_EQ(hostshell::FindOnPath("tool"), "");
    }
    fs::current_path(old_cwd);
}

// Names that would run something if the file were started, or that a careless opener would
// take for options or addresses.
TEST_F(ShellProcessTest, ViewerGetsTheFileAsOneArgumentAndNeverRunsIt) {
    WriteFile(bin_ + "/xdg-open", RecorderScript(record_), 0755);
    ScopedEnv path("PATH", bin_);
    // EDITOR is unset, so every case must go through xdg-open.
    ScopedEnv editor("EDITOR", std::nullopt);
    const std::string ran = td_.path() + "RAN";
    // Each created file is a runnable script that makes RAN, so RAN existing afterwards would mean
    // the file was started instead of opened.
    const std::string payload = "#!/bin/sh\n/usr/bin/touch '" + ran + "'\n";
    struct Case {
        std::string name;     // as given to OpenWithViewer
        std::string passed;   // what the viewer must get
        bool create;          // create it as an executable file
    };
    const std::string d = td_.path();
    // Absolute names pass through unchanged. Every relative name here comes back with ./ in front,
    // so nothing the viewer gets begins with a dash or reads as an address.
    const Case cases[] = {
        {d + "evil.sh", d + "evil.sh", true},
        {d + "-rf", d + "-rf", true},
        {d + "a;b", d + "a;b", true},
        {d + "setup.EXE", d + "setup.EXE", true},
        {d + "run.bat", d + "run.bat", true},
        {d + "$(touch RAN).txt", d + "$(touch RAN).txt", true},
        {d + "with blank.log", d + "with blank.log", true},
        {"-rf", "./-rf", false},
        {"--help", "./--help", false},
        {"http:evil.log", "./http:evil.log", false},
        {"sub/report.log", "./sub/report.log", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Relative names are not created, so the viewer is started even for a file that need not
        // exist.
        if (c.create) WriteFile(c.name, payload, 0755);
        hostshell::ViewerResult r = OpenWithViewer(c.name);
        ASSERT_EQ(r.status, ViewerStatus::Started) << r.error;
        ASSERT_EQ(r.argv.size(), 2u);
        EXPECT_EQ(r.argv[0], bin_ + "/xdg-open");
        EXPECT_EQ(r.argv[1], c.passed);
        std::vector<std::string> got = Recorded();
        ASSERT_EQ(got.size(), 2u);
        // got[0] is the recorder's working folder, so the passed name is got[1].
        EXPECT_EQ(got[1], c.passed);
        EXPECT_FALSE(fs::exists(ran));
    }
}

TEST_F(ShellProcessTest, ViewerFallsBackToEditorThenReportsUnavailable) {
    WriteFile(bin_ + "/my-editor", RecorderScript(record_), 0755);
    const std::string file = td_.path() + "report.log";
    WriteFile(file, "text");
    ScopedEnv path("PATH", bin_);  // no xdg-open there
    {
        // The two blanks show that EDITOR is split on runs of blanks without making an empty
        // argument. The editor is found on PATH, and the file is added last.
        ScopedEnv editor("EDITOR", "my-editor  --read-only");
        hostshell::ViewerResult r = OpenWithViewer(file);
        ASSERT_EQ(r.status, ViewerStatus::Started);
        EXPECT_EQ(r.argv, (std::vector<std::string>{bin_ + "/my-editor", "--read-only", file}));
        std::vector<std::string> got = Recorded();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1], "--read-only");
        EXPECT_EQ(got[2], file);
    }
    // Unset, empty and an editor not on PATH all mean no viewer: the result is Unavailable with an
    // empty argv, not Failed.
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("no-such-editor")}) {
        SCOPED_TRACE(value ? "EDITOR=" + *value : "EDITOR unset");
        ScopedEnv editor("EDITOR", value);
        hostshell::ViewerResult r = OpenWithViewer(file);
        EXPECT_EQ(r.status, ViewerStatus::Unavailable);
        EXPECT_TRUE(r.argv.empty());
    }
    // An empty file name is a failure, unlike a missing viewer.
    EXPECT_EQ(OpenWithViewer("").status, ViewerStatus::Failed);
}

TEST_F(ShellProcessTest, LauncherFilesAreNeverHandedToTheDesktopOpener) {
    // The opener writes to its own record, so any call to it would leave record_.opener behind.
    WriteFile(bin_ + "/xdg-open", RecorderScript(record_ + ".opener"), 0755);
    WriteFile(bin_ + "/my-editor", RecorderScript(record_), 0755);
    const std::string file = td_.path() + "Trojan.Desktop";
    // A launcher whose Exec line would create RAN if it were run; it is made executable as well.
    WriteFile(file, "[Desktop Entry]\nExec=/usr/bin/touch " + td_.path() + "RAN\n", 0755);
    ScopedEnv path("PATH", bin_);
    {
        ScopedEnv editor("EDITOR", std::nullopt);
        // With no editor, a launcher file gets Unavailable instead of being handed to xdg-open.
        EXPECT_EQ(OpenWithViewer(file).status, ViewerStatus::Unavailable);
    }
    ScopedEnv editor("EDITOR", "my-editor");
    hostshell::ViewerResult r = OpenWithViewer(file);
    ASSERT_EQ(r.status, ViewerStatus::Started);
    EXPECT_EQ(r.argv[0], bin_ + "/my-editor");
    std::vector<std::string> got = Recorded();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], file);
    EXPECT_FALSE(fs::exists(record_ + ".opener"));
}

}  // namespace
