// A pair's roots are opened once, when the pair is checked, and the run is tied to those folders
// to the pair's end. A root put in another folder's place between the check and the run (a start
// delay, the rows before it, the time between two runs) passes the pair over; one exchanged
// while the run works is still the folder held. A folder that cannot be entered is never stood in
// for by another one. Swaps are made at the file layer's hook, in one step (an exchange of two
// names), never by timing.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "platform/fs/confined.h"
#include "settings/batch_lists.h"
#include "settings/batch_rows.h"
#include "settings/command_line.h"
#include "support/drop_permission_override.h"

namespace fs = std::filesystem;

namespace {

// Exchanges the names of two entries in one step.
bool Exchange(const std::string& a, const std::string& b) {
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

struct Swap {
    std::string step;    // the file layer's step at which it is made
    std::string at;      // made the first time that step names this path (or one below it)
    std::string folder;  // exchanged with...
    std::string with;    // ...this entry
    bool done = false;
};
Swap g_swap;

void SwapAtStep(const char* step, const std::string& path) {
    if (g_swap.done || g_swap.step != step) return;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p != g_swap.at && p.compare(0, g_swap.at.size() + 1, g_swap.at + "/") != 0) return;
    g_swap.done = Exchange(g_swap.folder, g_swap.with);
}

class HeldRootsTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        outside = root + "outside";
        Put(outside + "/o1.txt", "outside one");
        Put(outside + "/o2.txt", "outside two");
        DeleteUnmatched(0);
        g_swap = Swap{};
    }
    void TearDown() override {
        hostfs::testhooks::BeforeChange = nullptr;
        RunFixture::TearDown();
    }
    // Every entry below a folder with its content.
    static std::vector<std::string> Snapshot(const std::string& folder) {
        std::vector<std::string> out;
        if (!fs::exists(folder)) return out;
        for (auto& e : fs::recursive_directory_iterator(folder)) {
            const std::string rel = fs::relative(e.path(), folder).string();
            out.push_back(e.is_regular_file() ? rel + "=" + Read(e.path().string()) : rel + "/");
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // A link beside `folder` that leads to `to`, ready to be exchanged with it.
    std::string LinkBeside(const std::string& folder, const std::string& to) {
        const std::string link = folder + ".link";
        fs::create_directory_symlink(to, link);
        return link;
    }
    // Runs the command line; its exit status.
    int RunCommandLine(const std::vector<std::string>& args) {
        SetCommandLine(args);
        int code = -1;
        try {
            ProcessCommandLine(nullptr);
            code = UnattendedExitStatus();
        } catch (const vcl::ProgramExit& e) {
            code = e.code;
        }
        return code;
    }

public:  // the tables of cases reach them
    using RunFixture::app;
    using RunFixture::Home;
    using RunFixture::root;
    using RunFixture::S;
    using RunFixture::T;
    std::string outside;
};

// ------------------------------------------------------------------ put in place before the run

// The command line names and checks the folders; by the time the run opens them (after a start
// delay) one side's path leads to a link or to another folder. The pair is passed over: nothing is
// copied, nothing deleted anywhere, and the run ends with the status that says there are messages.
TEST_F(HeldRootsTest, ARootPutInAnotherFoldersPlaceBeforeThePairBeginsPassesThePairOver) {
    struct Case {
        const char* what;
        bool sourceSide;
        bool link;  // a link to the outside folder, else the outside folder itself
        const char* message;
    };
    const Case cases[] = {
        {"the source replaced by a link", true, true, "Folder Link Skipped:"},
        {"the source replaced by another folder", true, false, "Folder Changed:"},
        {"the target replaced by a link", false, true, "Folder Link Skipped:"},
        {"the target replaced by another folder", false, false, "Folder Changed:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(S);
        fs::remove_all(T);
        fs::remove_all(S + ".link");
        fs::remove_all(T + ".link");
        ReportForm1->MemoMessages.Items.Clear();
        Put(S + "/a.txt", "source a");
        Put(S + "/both.txt", "source both", 1700000000);
        Put(T + "/both.txt", "target both");
        Put(T + "/backup-only.txt", "a backup without a source");
        Put(outside + "/o1.txt", "outside one");
        const auto sourceBefore = Snapshot(S), targetBefore = Snapshot(T), outsideBefore = Snapshot(outside);

        const std::string side = c.sourceSide ? S : T;
        g_swap = Swap{"hold", side, side, c.link ? LinkBeside(side, outside) : outside};
        hostfs::testhooks::BeforeChange = SwapAtStep;
        const int code = RunCommandLine({"fernhold32", S, T, "AUTORUN"});
        hostfs::testhooks::BeforeChange = nullptr;
        ASSERT_TRUE(g_swap.done) << "the moment never came";
        // Back in place, to compare what each folder holds.
        ASSERT_TRUE(Exchange(g_swap.folder, g_swap.with));

        EXPECT_EQ(Snapshot(outside), outsideBefore) << "the folder put in place was written or deleted in";
        EXPECT_EQ(Snapshot(T), targetBefore) << "the target changed";
        EXPECT_EQ(Snapshot(S), sourceBefore);
        EXPECT_TRUE(MessageWith(c.message)) << "the pair was not said to be passed over";
        EXPECT_TRUE(MessageWith(side)) << "the message does not name the folder";
        EXPECT_EQ(code, 1);
    }
}

// The folders shown stay named by identity from one run to the next: a target replaced by
// another folder between two runs of the same pair is not taken for it.
TEST_F(HeldRootsTest, ATargetReplacedBetweenTwoRunsOfThePairIsPassedOver) {
    Put(S + "/a.txt", "source a");
    ShowPair(S, T);
    Sync();
    ASSERT_EQ(Read(T + "/a.txt"), "source a");
    const std::string other = root + "other";
    Put(other + "/keep.txt", "another folder's file");
    ASSERT_TRUE(Exchange(T, other));
    const auto otherBefore = Snapshot(T);
    Sync();
    EXPECT_EQ(Snapshot(T), otherBefore) << "the folder now at the target's path was written or deleted in";
    EXPECT_TRUE(MessageWith("Folder Changed:"));
    EXPECT_EQ(Read(other + "/a.txt"), "source a") << "the first run's target changed";
}

// In a batch list, a later row's source replaced by a link while the rows before it run: that
// row is passed over, its target keeps everything, the other rows run.
TEST_F(HeldRootsTest, ABatchRowWhoseSourceIsReplacedWhileEarlierRowsRunIsPassedOver) {
    Put(root + "s1/a.txt", "a");
    Put(root + "s2/b.txt", "b");
    Put(root + "s3/c.txt", "c");
    Put(root + "t2/backup.txt", "row two's backup");
    auto row = [&](int n, const std::string& source, const std::string& target) {
        BatchRow r = batchtest::FullRow(n, source, target);
        r[bcDeleteUnmatched] = "-1";
        return r;
    };
    const std::string list = root + "rows.SNC";
    ASSERT_EQ(WriteBatchListFile(list, "rows",
                                 {row(1, root + "s1", root + "t1"), row(2, root + "s2", root + "t2"),
                                  row(3, root + "s3", root + "t3")}),
              0);
    // When row 1 writes its first file, row 2's source becomes a link to the outside folder.
    g_swap = Swap{"copy", root + "t1", root + "s2", LinkBeside(root + "s2", outside)};
    hostfs::testhooks::BeforeChange = SwapAtStep;
    const auto outsideBefore = Snapshot(outside);
    const int code = RunCommandLine({"fernhold32", list, "AUTORUN"});
    hostfs::testhooks::BeforeChange = nullptr;
    ASSERT_TRUE(g_swap.done) << "the moment never came";
    EXPECT_EQ(Read(root + "t1/a.txt"), "a");
    EXPECT_EQ(Read(root + "t3/c.txt"), "c") << "the row after the passed-over one did not run";
    EXPECT_EQ(Snapshot(root + "t2"), std::vector<std::string>{"backup.txt=row two's backup"})
        << "the passed-over row's target changed";
    EXPECT_EQ(Snapshot(outside), outsideBefore);
    EXPECT_TRUE(MessageWith("Folder Link Skipped:"));
    EXPECT_EQ(code, 1);
}

// ------------------------------------------------------------------ exchanged while the run works

// Once held, a root exchanged with a link to an outside folder in the middle of the run is still
// the folder the run works in: the outside folder gets nothing and loses nothing, the held
// folders get what the run does.
TEST_F(HeldRootsTest, ARootExchangedWithALinkWhileTheRunWorksIsStillTheFolderHeld) {
    struct Case {
        const char* what;
        bool sourceSide;
    };
    // Exchanged as the run writes its first file into the target.
    const Case cases[] = {{"the source", true}, {"the target", false}};
    for (bool walk : {false, true}) {
        hostfs::testhooks::ForceWalk = walk;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (walk ? ", O_NOFOLLOW walk" : ", openat2"));
            fs::remove_all(S);
            fs::remove_all(T);
            fs::remove_all(S + ".link");
            fs::remove_all(T + ".link");
            Put(S + "/a.txt", "source a");
            Put(S + "/sub/b.txt", "source b");
            Put(T + "/gone.txt", "unmatched");
            const auto outsideBefore = Snapshot(outside);
            const std::string side = c.sourceSide ? S : T;
            const std::string link = LinkBeside(side, outside);
            g_swap = Swap{"copy", T, side, link};
            hostfs::testhooks::BeforeChange = SwapAtStep;
            ShowPair(S, T);
            Sync();
            hostfs::testhooks::BeforeChange = nullptr;
            ASSERT_TRUE(g_swap.done) << "the moment never came";
            EXPECT_EQ(Snapshot(outside), outsideBefore) << "the run reached through the link";
            // The held folders now lie under the link's name.
            const std::string heldS = c.sourceSide ? link : S, heldT = c.sourceSide ? T : link;
            EXPECT_EQ(Read(heldT + "/a.txt"), "source a");
            EXPECT_EQ(Read(heldT + "/sub/b.txt"), "source b");
            EXPECT_EQ(Read(heldS + "/a.txt"), "source a");
            if (c.sourceSide) {
                // The source's path no longer leads to the folder read: nothing is deleted.
                EXPECT_TRUE(Exists(heldT + "/gone.txt"));
            } else {
                EXPECT_FALSE(Exists(heldT + "/gone.txt")) << "the held target's unmatched file stayed";
            }
            ASSERT_TRUE(Exchange(side, link));
        }
    }
    hostfs::testhooks::ForceWalk = false;
}

// A sub-folder's pair root removed and put back as a link to an outside folder between its
// listing and its first copy: the copy reaches nothing through the link (the root that holds the
// sub-folder's path finds the link), the outside folder gets nothing and loses nothing, and the
// pairs after it run as before.
TEST_F(HeldRootsTest, ASubFolderRootRemovedAndLinkedBetweenTheListingAndTheCopyReachesNothing) {
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "O_NOFOLLOW walk" : "openat2");
        hostfs::testhooks::ForceWalk = walk;
        fs::remove_all(S);
        fs::remove_all(T);
        Put(S + "/a.txt", "source a");
        Put(S + "/sub/b.txt", "source b");
        Put(S + "/sub2/c.txt", "source c");
        fs::create_directories(T + "/sub");
        fs::create_directories(T + "/sub2");
        const auto outsideBefore = Snapshot(outside);
        static std::string s_sub, s_outside;
        s_sub = T + "/sub";
        s_outside = outside;
        static bool s_done;
        s_done = false;
        hostfs::testhooks::BeforeChange = [](const char* step, const std::string& path) {
            if (s_done || std::string(step) != "copy" || path.rfind(s_sub + "/", 0) != 0) return;
            s_done = ::rmdir(s_sub.c_str()) == 0 && ::symlink(s_outside.c_str(), s_sub.c_str()) == 0;
        };
        ShowPair(S, T);
        Sync();
        hostfs::testhooks::BeforeChange = nullptr;
        ASSERT_TRUE(s_done) << "the moment never came";
        EXPECT_EQ(Snapshot(outside), outsideBefore) << "the run reached through the link";
        EXPECT_EQ(Read(T + "/a.txt"), "source a");
        EXPECT_EQ(Read(T + "/sub2/c.txt"), "source c") << "the pair after it did not run";
        EXPECT_TRUE(fs::is_symlink(T + "/sub"));
        fs::remove(T + "/sub");
    }
    hostfs::testhooks::ForceWalk = false;
}

// ------------------------------------------------------------------ a folder that cannot be entered

// The source root cannot be entered (no right to read it): nothing is listed in its place, not
// the folder the program was started in, nor the one the folder list still shows. The pair ends,
// the target keeps everything, and the message names the folder. The run gives up root's right
// to pass over permissions, in a child process.
TEST_F(HeldRootsTest, ASourceThatCannotBeEnteredIsNeverStoodInForByAnotherFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up the right to pass over permissions";
    Put(S + "/a.txt", "source a");
    Put(T + "/backup.txt", "the backup");
    const std::string work = root + "work";
    Put(work + "/started-here.txt", "the working folder's file");
    Put(work + "/deeper/more.txt", "more");
    const std::string shown = root + "shown";
    Put(shown + "/shown.txt", "the folder the list showed before");
    for (bool listShowsAFolder : {false, true}) {
        SCOPED_TRACE(listShowsAFolder ? "the source list shows another folder" : "the source list shows none");
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!DropPermissionOverride()) ::_exit(77);
            if (::chdir(work.c_str()) != 0) ::_exit(78);
            if (listShowsAFolder) f->DirectoryListBox1.SetDirectory(shown);
            ::chmod(S.c_str(), 0);
            const int code = RunCommandLine({"fernhold32", S, T, "AUTORUN"});
            ::chmod(S.c_str(), 0755);
            int bad = 0;
            if (Snapshot(T) != std::vector<std::string>{"backup.txt=the backup"}) bad |= 1;
            if (!MessageWith("Source Not Accessible:") || !MessageWith(S)) bad |= 2;
            if (code != 1) bad |= 4;
            ::_exit(bad);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "capabilities cannot be changed here";
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: the target changed, 2: the folder is not named, 4: the status is not 1";
        EXPECT_EQ(Snapshot(T), std::vector<std::string>{"backup.txt=the backup"});
    }
}

// ------------------------------------------------------------------ the recovery folder

// A recovery folder is checked as a target is: one that is a protected place or the source (or
// lies in it) receives nothing; the unmatched files stay where they are and the message says why.
TEST_F(HeldRootsTest, ARecoveryFolderThatIsAProtectedPlaceOrTheSourceReceivesNothing) {
    struct Case {
        const char* what;
        std::function<std::string(HeldRootsTest&)> folder;
        const char* reason;
    };
    const Case cases[] = {
        {"the source", [](HeldRootsTest& t) { return t.S; }, "the source itself"},
        {"a folder inside the source", [](HeldRootsTest& t) { return t.S + "/sub"; }, "inside the source"},
        {"the program folder", [](HeldRootsTest& t) { return t.Home().substr(0, t.Home().size() - 1); },
         "the program folder"},
        {"a folder that holds the settings in use",
         [](HeldRootsTest& t) {
             t.app->SettingsInUsePath = t.root + "cfg/My.CFG";
             return t.root + "cfg";
         },
         "holds the settings in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(T);
        app->SettingsInUsePath.clear();
        ReportForm1->MemoMessages.Items.Clear();
        Put(S + "/sub/kept.txt", "source");
        Put(T + "/sub/kept.txt", "source");
        Put(T + "/unmatched.txt", "unmatched");
        Put(T + "/gone/deep.txt", "in an unmatched folder");
        const std::string folder = c.folder(*this);
        fs::create_directories(folder);
        app->RecoverFolderPath = folder + "/";
        ShowPair(S, T);
        Sync();
        app->RecoverFolderPath.clear();
        EXPECT_FALSE(Exists(folder + "/unmatched.txt")) << "the refused recovery folder received files";
        EXPECT_FALSE(Exists(folder + "/deep.txt"));
        EXPECT_FALSE(Exists(folder + "/gone"));
        EXPECT_EQ(Read(T + "/unmatched.txt"), "unmatched") << "the file neither stayed nor was kept";
        EXPECT_EQ(Read(T + "/gone/deep.txt"), "in an unmatched folder");
        EXPECT_TRUE(MessageWith("Recovery Folder Refused:"));
        EXPECT_TRUE(MessageWith(c.reason)) << "the message does not say why";
    }
}

}  // namespace
