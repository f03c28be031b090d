// Hostile runs: targets a run must refuse, and target folders swapped for links while a run
// writes into them or deletes in them. Whatever happens, nothing outside the folders the run
// was given changes. A root is only ever a throw-away one (a chroot in a child process).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sched.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_fixture.h"
#include "engine/run_driver.h"
#include "engine/target_guard.h"
#include "platform/fs/confined.h"
#include "platform/fs/volumes.h"
#include "platform/zip/xceed_zip.h"
#include "settings/batch_items.h"
#include "settings/batch_lists.h"
#include "settings/command_line.h"
#include "settings/batch_rows.h"
#include "support/hostile_zip.h"
#include "support/own_temp.h"
#include "support/drop_permission_override.h"

namespace fs = std::filesystem;

namespace {

class FaultsConfineTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        outside = root + "outside";
        fs::create_directories(outside);
        DeleteUnmatched(0);
    }
    void TearDown() override {
        hostfs::testhooks::BeforeChange = nullptr;
        RunFixture::TearDown();
    }
    // Every file below a folder with its content, for a before/after comparison. The run's own
    // logs (which it opens before it looks at the target) are left out.
    static std::vector<std::string> Snapshot(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder)) {
            const std::string rel = fs::relative(e.path(), folder).string();
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && (name.substr(name.size() - 4) == ".Log" || name.substr(name.size() - 4) == ".LOG"))
                continue;
            out.push_back(e.is_regular_file() ? rel + "=" + Read(e.path().string()) : rel + "/");
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    bool Refused() const { return MessageWith("Target Refused:"); }

public:  // the table of cases below reaches them
    using RunFixture::app;
    using RunFixture::f;
    using RunFixture::Home;
    using RunFixture::root;
    using RunFixture::S;
    using RunFixture::T;
    std::string outside;
};

// Swaps `folder` for a link to `to` (the real folder moves aside, inside the target).
void SwapForLink(const std::string& folder, const std::string& to) {
    fs::rename(folder, folder + ".real");
    fs::create_directory_symlink(to, folder);
}

std::string g_swapFolder, g_swapTo, g_swapStep, g_recoverFolder;
bool g_swapped = false;
// The n-th time (from 1) the file layer is about to take step `g_swapStep` below the folder.
int g_swapAt = 1, g_swapSeen = 0;

// ------------------------------------------------------------------ refused targets

TEST_F(FaultsConfineTest, ATargetThatWouldHarmTheProgramOrTheSourceIsRefusedAndNothingHappens) {
    struct Case {
        const char* what;
        // Sets up source S and target T (and the App's folders) for the case.
        std::function<void(FaultsConfineTest&)> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"the program folder itself",
         [](FaultsConfineTest& t) { t.T = t.Home().substr(0, t.Home().size() - 1); }, "the program folder"},
        {"a folder that holds the program folder",
         [](FaultsConfineTest& t) { t.app->ProgramFolder = t.T + "/prog/"; fs::create_directories(t.T + "/prog"); },
         "holds the program folder"},
        {"a folder that holds the settings in use",
         [](FaultsConfineTest& t) { t.app->SettingsInUsePath = t.T + "/cfg/My.CFG"; }, "holds the settings in use"},
        {"a folder that holds the temporary folder",
         [](FaultsConfineTest& t) { t.app->TempFolderPath = t.T + "/FHTEMP00/run1"; }, "holds the temporary folder"},
        {"the source itself", [](FaultsConfineTest& t) { t.T = t.S; }, "the source itself"},
        {"a folder inside the source", [](FaultsConfineTest& t) { t.T = t.S + "/inner"; }, "inside the source"},
        {"a folder that holds the source",
         [](FaultsConfineTest& t) {
             fs::rename(t.S, t.T + "/src");
             t.S = t.T + "/src";
         },
         "holds the source"},
        {"the source again after the Create Sub-Folder rule",
         [](FaultsConfineTest& t) {
             t.T = t.root.substr(0, t.root.size() - 1);  // the source's parent + "src" = the source
             t.app->CreateSubFolderFlag = true;
             t.f->CreateSubFolder.SetChecked(true);
         },
         "the source itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh pair for each case.
        fs::remove_all(root + "src");
        fs::remove_all(root + "tgt");
        S = root + "src";
        T = root + "tgt";
        app->ProgramFolder = Home();
        app->SettingsInUsePath.clear();
        app->TempFolderPath.clear();
        app->CreateSubFolderFlag = false;
        f->CreateSubFolder.SetChecked(false);
        Put(S + "/a.txt", "from the source");
        Put(S + "/inner/b.txt", "deeper");
        Put(T + "/only-here.txt", "must stay");
        c.arrange(*this);
        Put(T + "/only-here.txt", "must stay");
        const auto before = Snapshot(T);
        const auto sourceBefore = Snapshot(S);
        ReportForm1->MemoMessages.Items.Clear();

        ShowPair(S, T);
        Sync();

        EXPECT_TRUE(Refused()) << "no refusal on the Messages page";
        EXPECT_TRUE(MessageWith(c.reason)) << "the reason is not named";
        EXPECT_EQ(Snapshot(T), before) << "the refused target changed";
        EXPECT_EQ(Snapshot(S), sourceBefore) << "the source changed";
        EXPECT_TRUE(app->LastRunEndedEarly);
        fs::remove(T + "/only-here.txt");
    }
}

TEST_F(FaultsConfineTest, AnOrdinaryTargetBesideTheSameFoldersStillRuns) {
    Put(S + "/a.txt", "a");
    Put(T + "/old.txt", "unmatched");
    ShowPair(S, T);
    Sync();
    EXPECT_FALSE(Refused());
    EXPECT_EQ(Read(T + "/a.txt"), "a");
    EXPECT_FALSE(Exists(T + "/old.txt"));
    EXPECT_FALSE(app->LastRunEndedEarly);
}

// The file-system root and the system's folders, each in a throw-away root: a child process
// changes its root to a scratch folder that holds a system's worth of folders, a program folder
// and a source, and runs there. Nothing of the scratch root may change.
TEST_F(FaultsConfineTest, TheRootAndTheSystemFoldersAreRefusedInAThrowAwayRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing the root needs root rights here";
    const std::string jail = root + "jail";
    for (const char* d : {"usr/lib", "etc", "var/log", "prog", "src", "home/user"}) fs::create_directories(jail + "/" + d);
    Put(jail + "/usr/lib/libc.so", "system");
    Put(jail + "/etc/passwd", "root:x:0:0");
    Put(jail + "/home/user/letter.txt", "dear");
    Put(jail + "/prog/FHDef.CFG", "[Application Options]");
    Put(jail + "/src/a.txt", "a");
    const auto before = Snapshot(jail);

    for (const char* target : {"/", "/usr", "/etc/", "/var/log/..", "/usr/../"}) {
        SCOPED_TRACE(target);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chroot(jail.c_str()) != 0 || ::chdir("/") != 0) ::_exit(90);
            app->ProgramFolder = "/prog/";
            app->DefaultConfigPath = "/prog/FHDef.CFG";
            app->SettingsInUsePath.clear();
            app->TempFolderPath.clear();
            ReportForm1->MemoMessages.Items.Clear();
            try {
                f->DirectoryListBox1.SetDirectory("/src");
                f->DirectoryListBox2.SetDirectory(target);
                f->SyncButton.Click();
            } catch (...) {
                ::_exit(91);
            }
            ::_exit(MessageWith("Target Refused:") ? 0 : 92);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "90: no chroot, 91: the run threw, 92: not refused";
        EXPECT_EQ(Snapshot(jail), before) << "the throw-away root changed";
    }
}

// The same throw-away root with "/" and the source's parent bind-mounted at other places (in a
// private mount namespace): each mount, given as the target of a pair or of a batch row with
// Delete Unmatched on, is the folder it shows, and is refused.
TEST_F(FaultsConfineTest, BindMountsOfTheRootAndOfTheSourcesParentAreRefusedInAThrowAwayRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting and changing the root need root rights here";
    const std::string jail = root + "jail";
    for (const char* d : {"usr/lib", "etc", "var/log", "prog", "data/src/inner", "data/sibling", "home/user", "mnt/r",
                          "mnt/p"})
        fs::create_directories(jail + "/" + d);
    Put(jail + "/usr/lib/libc.so", "system");
    Put(jail + "/etc/passwd", "root:x:0:0");
    Put(jail + "/home/user/letter.txt", "dear");
    Put(jail + "/prog/FHDef.CFG", "[Application Options]");
    Put(jail + "/prog/fernhold32", "the program");
    Put(jail + "/data/src/a.txt", "a");
    Put(jail + "/data/src/inner/b.txt", "b");
    Put(jail + "/data/sibling/s.txt", "a sibling of the source");
    const auto before = Snapshot(jail);

    struct Case {
        const char* target;
        bool batch;
    };
    for (const Case& c : {Case{"/mnt/r", false}, Case{"/mnt/r/usr", false}, Case{"/mnt/p", false},
                          Case{"/mnt/p/src/inner", false}, Case{"/mnt/p", true}, Case{"/mnt/r", true}}) {
        SCOPED_TRACE(std::string(c.target) + (c.batch ? " as a batch row" : " as a pair"));
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(77);
            if (::chroot(jail.c_str()) != 0 || ::chdir("/") != 0) ::_exit(90);
            if (::mount("/", "/mnt/r", nullptr, MS_BIND, nullptr) != 0 ||
                ::mount("/data", "/mnt/p", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(77);
            hostfs::testhooks::ForgetMountTable();
            app->ProgramFolder = "/prog/";
            app->DefaultConfigPath = "/prog/FHDef.CFG";
            app->SettingsInUsePath.clear();
            app->TempFolderPath.clear();
            ReportForm1->MemoMessages.Items.Clear();
            try {
                if (c.batch) {
                    BatchRow r = batchtest::FullRow(1, "/data/src", c.target);
                    r[bcDeleteUnmatched] = "-1";
                    if (WriteBatchListFile("/prog/rows.SNC", "rows", {r}) != 0) ::_exit(93);
                    SetCommandLine({"fernhold32", "/prog/rows.SNC", "AUTORUN"});
                    try {
                        ProcessCommandLine(nullptr);
                    } catch (const vcl::ProgramExit& e) {
                        if (e.code != 2) ::_exit(94);
                    }
                    ::unlink("/prog/rows.SNC");
                } else {
                    f->DirectoryListBox1.SetDirectory("/data/src");
                    f->DirectoryListBox2.SetDirectory(c.target);
                    f->SyncButton.Click();
                }
            } catch (...) {
                ::_exit(91);
            }
            ::_exit(MessageWith("Target Refused:") ? 0 : 92);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "90: no chroot, 91: the run threw, 92: not refused, 93: no batch list, 94: exit status not 2";
        const auto after = Snapshot(jail);
        EXPECT_EQ(after, before) << "the throw-away root changed";
    }
}

// Delete Unmatched never crosses into another file system below the target: an unmatched folder
// that is a mount point, a mount point inside an unmatched folder and a matched folder that is a
// mount point keep everything, and say so; the rest goes as usual.
TEST_F(FaultsConfineTest, DeleteUnmatchedKeepsWhatLiesOnAnotherFileSystemBelowTheTarget) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    Put(S + "/k/a.txt", "a");
    fs::create_directories(T + "/k");
    fs::create_directories(T + "/u/m");
    fs::create_directories(T + "/b");
    Put(outside + "/bound.txt", "outside, bound into the target");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", (T + "/k").c_str(), "tmpfs", 0, "size=1m") != 0 ||
            ::mount("tmpfs", (T + "/u/m").c_str(), "tmpfs", 0, "size=1m") != 0 ||
            ::mount(outside.c_str(), (T + "/b").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        hostfs::testhooks::ForgetMountTable();
        Put(T + "/k/a.txt", "a");
        Put(T + "/k/extra.txt", "on another file system");
        Put(T + "/u/m/mounted.txt", "on another file system");
        Put(T + "/u/plain.txt", "unmatched");
        Put(T + "/plain.txt", "unmatched");
        ShowPair(S, T);
        Sync();
        int bad = 0;
        for (const char* kept : {"/k/extra.txt", "/u/m/mounted.txt", "/b/bound.txt"})
            if (!Exists(T + kept)) {
                std::fprintf(stderr, "deleted: %s\n", kept);
                ++bad;
            }
        for (const char* gone : {"/u/plain.txt", "/plain.txt"})
            if (Exists(T + gone)) {
                std::fprintf(stderr, "not deleted: %s\n", gone);
                ++bad;
            }
        for (const char* m : {"/k", "/u/m", "/b"})
            if (!MessageWith(T + m + " - nothing deleted on another file system")) {
                std::fprintf(stderr, "not named: %s\n", m);
                ++bad;
            }
        ::_exit(bad == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see standard error";
    EXPECT_EQ(Read(outside + "/bound.txt"), "outside, bound into the target");
}

TEST_F(FaultsConfineTest, ABatchRowWithARefusedTargetIsSkippedTheOthersRunAndTheExitStatusIs2) {
    // Also with the row's sub-folders included and Create Sub-Folder off: the refused target is
    // never queued, so nothing of the source's tree reaches it.
    for (bool includeSub : {false, true}) {
        SCOPED_TRACE(includeSub ? "sub-folders included" : "sub-folders not included");
        fs::remove_all(root + "t2");
        ReportForm1->MemoMessages.Items.Clear();
        Put(root + "s1/a.txt", "a");
        Put(root + "s1/deeper/d.txt", "d");
        Put(root + "s2/b.txt", "b");
        Put(Home() + "keep.txt", "the program's own");
        // Delete Unmatched on, so that a target that slipped through would lose files.
        auto row = [&](int n, const std::string& source, const std::string& target) {
            BatchRow r = batchtest::FullRow(n, source, target);
            r[bcDeleteUnmatched] = "-1";
            r[bcIncludeSub] = includeSub ? "-1" : "0";
            r[bcCreateSubFolder] = "0";
            return r;
        };
        const std::string list = root + "rows.SNC";
        const std::string program = Home().substr(0, Home().size() - 1);
        ASSERT_EQ(WriteBatchListFile(list, "rows", {row(1, root + "s1", program), row(2, root + "s2", root + "t2")}), 0);
        SetCommandLine({"fernhold32", list, "AUTORUN"});
        int code = -1;
        try {
            ProcessCommandLine(nullptr);
        } catch (const vcl::ProgramExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(Refused());
        EXPECT_EQ(Read(Home() + "keep.txt"), "the program's own");
        EXPECT_FALSE(Exists(Home() + "a.txt")) << "the refused target was queued";
        EXPECT_FALSE(Exists(Home() + "deeper"));
        // Nothing of the refused target was listed, so no line names a file in it (a deletion
        // the guards turned down would).
        EXPECT_FALSE(MessageWith(Home())) << "the refused target was queued and its files listed for deletion";
        EXPECT_EQ(Read(root + "t2/b.txt"), "b") << "the row after the refused one did not run";
    }
}

// ------------------------------------------------------------------ targets still to be made

// An unattended pair whose target does not exist yet: a target the run would refuse is refused
// before anything is made, so that it leaves no trace in the source or anywhere else.
TEST_F(FaultsConfineTest, ARefusedTargetOnTheCommandLineIsNeverMade) {
    Put(S + "/a.txt", "a");
    for (const std::string& target : {S + "/new", S + "/inner/new", T + "/../src/new"}) {
        SCOPED_TRACE(target);
        SetCommandLine({"fernhold32", S, target, "AUTORUN"});
        ProcessCommandLine(nullptr);
        EXPECT_EQ(UnattendedExitStatus(), 2);
        EXPECT_FALSE(Exists(target)) << "the refused target was made";
        EXPECT_FALSE(Exists(S + "/inner"));
        EXPECT_NE(Read(Home() + "FHError.LOG").find("inside the source"), std::string::npos);
    }
}

// A batch row's target is made only when its parent exists, as a target on the command line is;
// a target below a drive's mount point that is not mounted now is refused as well (its folder
// would be grown on the disk below). The other rows run.
TEST_F(FaultsConfineTest, ABatchRowTargetIsMadeOnlyBelowAnExistingParentOnAMountedDrive) {
    Put(root + "s1/a.txt", "a");
    Put(root + "s2/b.txt", "b");
    Put(root + "s3/c.txt", "c");
    const std::string list = root + "rows.SNC";
    ASSERT_EQ(WriteBatchListFile(list, "rows", {batchtest::FullRow(1, root + "s1", root + "gone/deeper/t1"),
                                                batchtest::FullRow(2, root + "s2", root + "t2"),
                                                batchtest::FullRow(3, root + "s3", root + "made/t3")}),
              0);
    fs::create_directories(root + "made");
    SetCommandLine({"fernhold32", list, "AUTORUN"});
    int code = -1;
    try {
        ProcessCommandLine(nullptr);
    } catch (const vcl::ProgramExit& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(Exists(root + "gone")) << "the missing parents were made";
    EXPECT_TRUE(MessageWith(root + "gone/deeper/t1"));
    EXPECT_EQ(Read(root + "t2/b.txt"), "b") << "the row after the refused one did not run";
    EXPECT_EQ(Read(root + "made/t3/c.txt"), "c") << "a target below an existing parent was not made";
}

// A target that is itself the mount point of a drive that is not mounted now is the disk below
// the drive: refused, with Create Sub-Folder on (its sub-folder would be grown there) or off.
TEST_F(FaultsConfineTest, ATargetThatIsTheMountPointOfAnUnmountedDriveIsRefused) {
    const std::string fstab = root + "fstab";
    const std::string usb = root + "media/usb";
    fs::create_directories(usb);
    ASSERT_TRUE(TempDir::WriteFile(fstab, "UUID=1234 " + usb + " vfat noauto,user 0 0\n"));
    Put(S + "/a.txt", "a");
    hostfs::testhooks::FstabPath = fstab;
    for (bool createSubFolder : {false, true}) {
        SCOPED_TRACE(createSubFolder ? "Create Sub-Folder on" : "Create Sub-Folder off");
        ReportForm1->MemoMessages.Items.Clear();
        app->CreateSubFolderFlag = createSubFolder;
        f->CreateSubFolder.SetChecked(createSubFolder);
        ShowPair(S, usb);
        Sync();
        EXPECT_TRUE(Refused());
        EXPECT_TRUE(MessageWith("its drive is not mounted"));
        EXPECT_TRUE(fs::is_empty(usb)) << "written on the disk below the drive";
    }
    hostfs::testhooks::FstabPath.clear();
    app->CreateSubFolderFlag = false;
    f->CreateSubFolder.SetChecked(false);
    // Another folder beside it is an ordinary target.
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(T + "/a.txt"), "a");
}

TEST_F(FaultsConfineTest, AMissingTargetBelowAnUnmountedDriveIsRefused) {
    const std::string fstab = root + "fstab";
    fs::create_directories(root + "media/usb");
    ASSERT_TRUE(TempDir::WriteFile(fstab, "# drives\nUUID=1234 " + root + "media/usb vfat noauto,user 0 0\n"));
    EXPECT_TRUE(hostfs::IsUnmountedFstabMountPoint(root + "media/usb", fstab));
    EXPECT_TRUE(hostfs::IsUnmountedFstabMountPoint(root + "media/usb/", fstab));
    EXPECT_FALSE(hostfs::IsUnmountedFstabMountPoint(root + "media", fstab));
    EXPECT_FALSE(hostfs::IsUnmountedFstabMountPoint(root + "media/usb/backup", fstab));
    hostfs::testhooks::FstabPath = fstab;
    EXPECT_NE(MissingTargetRefusalReason(root + "media/usb/backup").find("not mounted"), std::string::npos);
    EXPECT_EQ(MissingTargetRefusalReason(root + "media/other"), "");
    EXPECT_EQ(MissingTargetRefusalReason(root + "media/usb"), "") << "an existing folder is no missing target";
    Put(S + "/a.txt", "a");
    SetCommandLine({"fernhold32", S, root + "media/usb/backup", "AUTORUN"});
    ProcessCommandLine(nullptr);
    hostfs::testhooks::FstabPath.clear();
    EXPECT_EQ(UnattendedExitStatus(), 2);
    EXPECT_NE(Read(Home() + "FHError.LOG").find("its drive is not mounted"), std::string::npos);
    EXPECT_FALSE(Exists(root + "media/usb/backup")) << "grown on the disk below the drive";
    if (::geteuid() != 0) return;
    // Mounted, the same folder takes the target.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", (root + "media/usb").c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        ::_exit(hostfs::IsUnmountedFstabMountPoint(root + "media/usb", fstab) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) != 77) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a mounted drive was taken for absent";
    }
}

// A batch row whose source is a relative text ("." or "sub") runs as the folder it names or is
// refused; it never hangs. The run is bounded by an alarm in a child process.
TEST_F(FaultsConfineTest, ABatchRowWithARelativeSourceEndsAndTheOtherRowsRun) {
    Put(root + "s2/b.txt", "b");
    fs::create_directories(root + "t1");
    const std::string list = root + "rows.SNC";
    for (const char* relative : {".", "s2", "./s2/.."}) {
        SCOPED_TRACE(relative);
        fs::remove_all(root + "t2");
        ASSERT_EQ(WriteBatchListFile(list, "rows", {batchtest::FullRow(1, relative, root + "t1"),
                                                    batchtest::FullRow(2, root + "s2", root + "t2")}),
                  0);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::alarm(30);
            if (::chdir(root.c_str()) != 0) ::_exit(90);
            SetCommandLine({"fernhold32", list, "AUTORUN"});
            try {
                ProcessCommandLine(nullptr);
            } catch (const vcl::ProgramExit&) {
            } catch (...) {
                ::_exit(91);
            }
            ::_exit(Read(root + "t2/b.txt") == "b" ? 0 : 92);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(WIFSIGNALED(status)) << "the run hung (ended by signal " << WTERMSIG(status) << ")";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "90: no folder, 91: the run threw, 92: the second row did not run";
        EXPECT_TRUE(Tree(root + "t1").empty()) << "a relative source was run as some other folder";
    }
}

// ------------------------------------------------------------------ the recovery folder

// A recovery folder that is a link, or that is swapped for one while a Delete Unmatched run moves
// files into it, lets nothing into the folder the link points to: a link from the start receives
// nothing (the files stay, and the run says so), a swapped one keeps taking the files itself.
TEST_F(FaultsConfineTest, ARecoveryFolderThatIsOrBecomesALinkLetsNothingOutside) {
    for (bool fromTheStart : {true, false}) {
        SCOPED_TRACE(fromTheStart ? "a link from the start" : "swapped for a link at the first move");
        fs::remove_all(S);
        fs::remove_all(T);
        fs::remove_all(outside);
        fs::remove_all(root + "recover");
        fs::remove_all(root + "recover.real");
        Put(S + "/keep.txt", "k");
        for (int i = 0; i < 5; ++i) Put(T + "/u" + std::to_string(i) + ".txt", "unmatched");
        Put(T + "/gone/deep.txt", "unmatched folder");
        Put(outside + "/sentinel.txt", "outside");
        const auto outsideBefore = Snapshot(outside);
        fs::create_directories(root + "recover");
        if (fromTheStart) {
            fs::remove(root + "recover");
            fs::create_directory_symlink(outside, root + "recover");
        }
        app->RecoverFolderPath = root + "recover/";
        g_swapFolder = T;
        g_swapStep = "rename";
        g_swapAt = 1;
        g_swapSeen = 0;
        g_swapped = false;
        if (!fromTheStart) {
            // Swapping the recovery folder (not the target) at the target's first move.
            hostfs::testhooks::BeforeChange = [](const char* step, const std::string& path) {
                if (g_swapped || std::string(step) != "rename" || path.compare(0, g_swapFolder.size() + 1, g_swapFolder + "/"))
                    return;
                g_swapped = true;
                SwapForLink(g_recoverFolder, g_swapTo);
            };
            g_recoverFolder = root + "recover";
            g_swapTo = outside;
        }
        ReportForm1->MemoMessages.Items.Clear();
        ShowPair(S, T);
        Sync();
        hostfs::testhooks::BeforeChange = nullptr;
        app->RecoverFolderPath.clear();

        EXPECT_EQ(Snapshot(outside), outsideBefore) << "something was moved through the link";
        if (fromTheStart) {
            EXPECT_TRUE(MessageWith("Recovery Folder Refused:"));
            for (int i = 0; i < 5; ++i) EXPECT_TRUE(Exists(T + "/u" + std::to_string(i) + ".txt")) << "erased";
            EXPECT_TRUE(Exists(T + "/gone/deep.txt"));
        } else {
            EXPECT_TRUE(g_swapped) << "the moment never came";
            EXPECT_EQ(Read(root + "recover.real/u0.txt"), "unmatched") << "the opened folder did not take the files";
        }
    }
}

// ------------------------------------------------------------------ a source that cannot tell

// A target file whose source file exists but cannot be examined now (its folder lost its search
// permission after it was listed) is not "plainly missing": it keeps its target. The run drops
// root's right to pass over permissions, in a child process.
TEST_F(FaultsConfineTest, ATargetWhoseSourceCannotBeExaminedIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up the right to pass over permissions";
    Put(S + "/sub/big.txt", std::string(200, 's'));
    Put(T + "/sub/big.txt", std::string(50, 't'));  // below the size limit: listed, unmatched
    Put(T + "/sub/gone.txt", "unmatched");          // the folder cannot tell of this one either
    app->MaxFileSizeText = "100";                    // the source file is filtered out
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!DropPermissionOverride()) ::_exit(77);
        static std::string s_folder, s_target;
        s_folder = S + "/sub";
        s_target = T + "/sub/";
        hostfs::testhooks::BeforeChange = [](const char* step, const std::string& path) {
            // Once the target of the sub-folder is being listed, its source was listed.
            if (std::string(step) == "list" && path == s_target) ::chmod(s_folder.c_str(), 0444);
        };
        ShowPair(S, T);
        Sync();
        hostfs::testhooks::BeforeChange = nullptr;
        ::chmod(s_folder.c_str(), 0755);
        const bool kept = Exists(T + "/sub/big.txt") && Exists(T + "/sub/gone.txt");
        ::_exit(kept && MessageWith("Source Not Accessible:") ? 0 : kept ? 2 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "capabilities cannot be changed here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a target was deleted, 2: the folder that cannot tell is not named";
    EXPECT_EQ(Read(T + "/sub/big.txt"), std::string(50, 't'));
}

// ------------------------------------------------------------------ temporary files

// A user's file named like the program's temporary files is an ordinary file: copied from the
// source, kept in the target with Delete Unmatched off. A temporary file that another running
// copy of the program writes (marked and locked) is left alone even with Delete Unmatched on, in
// the target's own folder and in an unmatched folder; once that copy has ended it is removed.
TEST_F(FaultsConfineTest, OnlyTheProgramsOwnTemporaryFilesAreTakenForThemAndALiveOneStays) {
    const std::string users = ".notes.txt.fhtmp0123abcd", own = ".big.bin.fhtmp89abcdef";
    Put(S + "/" + users, "a user's notes in the source");
    Put(S + "/keep.txt", "k");
    Put(T + "/.diary.fhtmpfeedf00d", "a user's diary in the target");
    app->CheckHiddenFlag = true;
    app->DeleteUnmatchedFlag = false;
    f->DeleteUnmatched.SetChecked(false);
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(T + "/" + users), "a user's notes in the source");
    EXPECT_EQ(Read(T + "/.diary.fhtmpfeedf00d"), "a user's diary in the target");
    EXPECT_EQ(ReportForm1->MemoDeletion.Items.Count(), 0);

    DeleteUnmatched(0);
    if (!PutStaleOwnTemp(T + "/" + own, "half a copy")) GTEST_SKIP() << "no extended attributes here";
    fs::create_directories(T + "/gone");
    ASSERT_TRUE(PutStaleOwnTemp(T + "/gone/" + own, "half a copy"));
    const int held = ::open((T + "/" + own).c_str(), O_RDONLY | O_CLOEXEC);
    const int heldToo = ::open((T + "/gone/" + own).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_GE(heldToo, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_EQ(::flock(heldToo, LOCK_EX), 0);
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(T + "/" + own), "half a copy") << "another copy's file was taken away mid-copy";
    EXPECT_EQ(Read(T + "/gone/" + own), "half a copy");
    EXPECT_FALSE(Exists(T + "/.diary.fhtmpfeedf00d")) << "the user's unmatched file is deleted as any other";
    ::close(held);
    ::close(heldToo);
    ShowPair(S, T);
    Sync();
    EXPECT_FALSE(Exists(T + "/" + own)) << "a stale temporary file was kept";
    EXPECT_FALSE(Exists(T + "/gone"));
    EXPECT_EQ(Read(T + "/keep.txt"), "k");
}

// ------------------------------------------------------------------ links swapped in


void SwapAtFirst(const char* step, const std::string& path) {
    if (g_swapped || g_swapStep != step || path.compare(0, g_swapFolder.size() + 1, g_swapFolder + "/") != 0) return;
    g_swapped = true;
    SwapForLink(g_swapFolder, g_swapTo);
}

TEST_F(FaultsConfineTest, AFolderSwappedForALinkDuringAWriteRunGetsNothingWrittenThroughIt) {
    for (bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "O_NOFOLLOW walk" : "openat2");
        hostfs::testhooks::ForceWalk = walk;
        fs::remove_all(S);
        fs::remove_all(T);
        fs::remove_all(outside);
        Put(outside + "/sentinel.txt", "outside");
        for (int i = 0; i < 5; ++i) Put(S + "/sub/f" + std::to_string(i) + ".txt", "new");
        Put(S + "/sub/f0.txt", "new");
        fs::create_directories(T + "/sub");
        Put(T + "/sub/f0.txt", "old", 1500000000);
        const auto before = Snapshot(outside);

        g_swapFolder = T + "/sub";
        g_swapTo = outside;
        g_swapStep = "copy";
        g_swapped = false;
        hostfs::testhooks::BeforeChange = &SwapAtFirst;
        ReportForm1->MemoMessages.Items.Clear();
        ShowPair(S, T);
        Sync();
        hostfs::testhooks::BeforeChange = nullptr;
        hostfs::testhooks::ForceWalk = false;

        EXPECT_TRUE(g_swapped) << "the moment never came";
        EXPECT_EQ(Snapshot(outside), before) << "something was written through the link";
        EXPECT_TRUE(MessageWith("Not a Folder:")) << "the link is not reported";
    }
}

TEST_F(FaultsConfineTest, AFolderSwappedForALinkDuringADeleteRunGetsNothingDeletedThroughIt) {
    for (const char* step : {"erase", "rmdir"}) {
        SCOPED_TRACE(step);
        fs::remove_all(S);
        fs::remove_all(T);
        fs::remove_all(outside);
        Put(S + "/keep.txt", "k");
        fs::create_directories(S + "/sub");
        for (int i = 0; i < 20; ++i) {
            Put(T + "/sub/x" + std::to_string(i) + ".txt", "unmatched");
            Put(outside + "/x" + std::to_string(i) + ".txt", "outside, same name");
        }
        Put(T + "/sub/gone/deep.txt", "unmatched folder");
        Put(outside + "/gone/deep.txt", "outside, same name");
        const auto before = Snapshot(outside);

        g_swapFolder = T + "/sub";
        g_swapTo = outside;
        g_swapStep = step;
        g_swapped = false;
        hostfs::testhooks::BeforeChange = &SwapAtFirst;
        ShowPair(S, T);
        Sync();
        hostfs::testhooks::BeforeChange = nullptr;

        EXPECT_TRUE(g_swapped) << "the moment never came";
        EXPECT_EQ(Snapshot(outside), before) << "something was deleted through the link";
    }
}

// A second thread that exchanges `folder`/sub<d> with `folder`/alt<d> (d below `count`) as fast
// as it can until Stop, which gives the number of exchanges made.
class ExchangeLoop {
public:
    ExchangeLoop(const std::string& folder, int count) {
        for (int d = 0; d < count; ++d)
            pairs_.emplace_back(folder + "/sub" + std::to_string(d), folder + "/alt" + std::to_string(d));
        thread_ = std::thread([this] {
            while (!stop_)
                for (const auto& [a, b] : pairs_)
                    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++flips_;
        });
    }
    ~ExchangeLoop() { Stop(); }
    long Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return flips_;
    }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::atomic<bool> stop_{false};
    std::atomic<long> flips_{0};
    std::thread thread_;
};

// A second thread flips a target sub-folder between the real folder and a link out of the
// target, as fast as it can, for the whole run; the run writes and deletes in that folder.
TEST_F(FaultsConfineTest, ALinkFlippedInALoopDuringARunNeverLetsTheRunOutOfTheTarget) {
    constexpr int kFolders = 8;
    for (int d = 0; d < kFolders; ++d) {
        const std::string n = std::to_string(d);
        for (int i = 0; i < 10; ++i) {
            Put(S + "/sub" + n + "/n" + std::to_string(i) + ".txt", "new " + std::to_string(i));
            Put(T + "/sub" + n + "/u" + std::to_string(i) + ".txt", "unmatched");
            Put(outside + "/" + n + "/u" + std::to_string(i) + ".txt", "outside");
            Put(outside + "/" + n + "/n" + std::to_string(i) + ".txt", "outside");
        }
        Put(T + "/sub" + n + "/d/deep.txt", "unmatched folder");
        Put(outside + "/" + n + "/d/deep.txt", "outside");
        fs::create_directory_symlink(outside + "/" + n, T + "/alt" + n);
    }
    const auto before = Snapshot(outside);

    ExchangeLoop flipper(T, kFolders);
    for (int run = 0; run < 3; ++run) {
        ShowPair(S, T);
        Sync();
    }
    EXPECT_GT(flipper.Stop(), 0);
    EXPECT_EQ(Snapshot(outside), before) << "the run reached outside its target";
}

// ------------------------------------------------------------------ source folders swapped in



void SwapAtNth(const char* step, const std::string& path) {
    if (g_swapped || g_swapStep != step || path.compare(0, g_swapFolder.size() + 1, g_swapFolder + "/") != 0) return;
    if (++g_swapSeen < g_swapAt) return;
    g_swapped = true;
    SwapForLink(g_swapFolder, g_swapTo);
}

// A source sub-folder swapped for a link to an outside folder while the run lists it or reads
// its files: nothing of the outside folder reaches the target, and nothing in the sub-folder's
// target goes, since the run could not tell what its source holds.
TEST_F(FaultsConfineTest, ASourceFolderSwappedForALinkIsNotReadThroughAndItsTargetKeepsEverything) {
    struct Case {
        const char* what;
        const char* step;
        int at;  // the walk lists the folder first, the pair's own listing second
        const char* message;
    };
    const Case cases[] = {
        {"while the tree is walked", "list", 1, "Folder Link Skipped:"},
        {"before its own listing", "list", 2, "Folder Link Skipped:"},
        {"before its first file is read", "read", 1, "Could Not Read File:"},
    };
    for (bool walk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (walk ? ", O_NOFOLLOW walk" : ", openat2"));
            hostfs::testhooks::ForceWalk = walk;
            fs::remove_all(S);
            fs::remove_all(T);
            fs::remove_all(outside);
            for (int i = 0; i < 4; ++i) {
                const std::string n = std::to_string(i);
                Put(S + "/sub/n" + n + ".txt", "new " + n);
                Put(T + "/sub/u" + n + ".txt", "unmatched");
                Put(outside + "/o" + n + ".txt", "outside");
                Put(outside + "/n" + n + ".txt", "outside, same name", 1700000000);
            }
            Put(S + "/sub/kept.txt", "same", 1500000000);
            Put(T + "/sub/kept.txt", "same", 1500000000);
            Put(outside + "/deeper/o.txt", "outside");
            const auto outsideBefore = Snapshot(outside);

            g_swapFolder = S + "/sub";
            g_swapTo = outside;
            g_swapStep = c.step;
            g_swapAt = c.at;
            g_swapSeen = 0;
            g_swapped = false;
            hostfs::testhooks::BeforeChange = &SwapAtNth;
            ReportForm1->MemoMessages.Items.Clear();
            ShowPair(S, T);
            Sync();
            hostfs::testhooks::BeforeChange = nullptr;
            hostfs::testhooks::ForceWalk = false;

            EXPECT_TRUE(g_swapped) << "the moment never came";
            EXPECT_EQ(Snapshot(outside), outsideBefore);
            for (const std::string& entry : Snapshot(T)) {
                EXPECT_EQ(entry.find("outside"), std::string::npos) << "read through the link: " << entry;
                EXPECT_EQ(entry.find("o.txt"), std::string::npos) << "read through the link: " << entry;
            }
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(Exists(T + "/sub/u" + std::to_string(i) + ".txt")) << "deleted in a target not listed";
            EXPECT_EQ(Read(T + "/sub/kept.txt"), "same");
            EXPECT_TRUE(MessageWith(c.message));
        }
    }
}

// A second thread exchanges source sub-folders with links to outside folders, as fast as it
// can, while Delete Unmatched runs follow one another: no outside file reaches the target, and
// no target file whose source file exists is deleted.
TEST_F(FaultsConfineTest, SourceFoldersExchangedWithLinksInALoopNeverLeakOutsideFilesOrCostTargets) {
    constexpr int kFolders = 4, kFiles = 12, kRuns = 40;
    for (int d = 0; d < kFolders; ++d) {
        const std::string n = std::to_string(d);
        for (int i = 0; i < kFiles; ++i) {
            const std::string f = std::to_string(i);
            Put(S + "/sub" + n + "/k" + f + ".txt", "source " + f, 1500000000);
            Put(T + "/sub" + n + "/k" + f + ".txt", "source " + f, 1500000000);
            Put(outside + "/" + n + "/k" + f + ".txt", "outside", 1700000000);
            Put(outside + "/" + n + "/o" + f + ".txt", "outside", 1700000000);
        }
        Put(outside + "/" + n + "/deep/o.txt", "outside");
        fs::create_directory_symlink(outside + "/" + n, S + "/alt" + n);
    }
    const auto outsideBefore = Snapshot(outside);

    ExchangeLoop flipper(S, kFolders);
    std::vector<std::string> lost, leaked;
    for (int run = 0; run < kRuns && lost.empty() && leaked.empty(); ++run) {
        ShowPair(S, T);
        Sync();
        for (int d = 0; d < kFolders; ++d)
            for (int i = 0; i < kFiles; ++i) {
                const std::string rel = "/sub" + std::to_string(d) + "/k" + std::to_string(i) + ".txt";
                if (!Exists(T + rel)) lost.push_back("run " + std::to_string(run) + ": " + rel);
            }
        for (const std::string& entry : Snapshot(T))
            if (entry.find("outside") != std::string::npos || entry.find("o.txt") != std::string::npos)
                leaked.push_back("run " + std::to_string(run) + ": " + entry);
    }
    EXPECT_GT(flipper.Stop(), 0);
    EXPECT_TRUE(lost.empty()) << "deleted although its source exists: " << lost.front();
    EXPECT_TRUE(leaked.empty()) << "copied from outside: " << leaked.front();
    EXPECT_EQ(Snapshot(outside), outsideBefore) << "the run reached outside its folders";
}

// ------------------------------------------------------------------ archives that lie

// An expand run from a source archive that lies, with Delete Unmatched on: the lie is reported,
// no stale or partial file appears, and nothing of the target folder is deleted.
class HostileArchiveRunTest : public FaultsConfineTest {
protected:
    void SetUp() override {
        FaultsConfineTest::SetUp();
        f->UseCompression.SetChecked(true);
        f->CompressExpand.SetItemIndex(1);  // Expand Source
        Put(T + "/a.txt", "current", 1500000000);
        Put(T + "/extra.txt", "only in the target", 1500000000);
    }
    std::string Archive() const { return S + "/src.ZIP"; }
};

TEST_F(HostileArchiveRunTest, ADuplicateEntryOrALyingHeaderExpandsNothingAndDeletesNothing) {
    const std::string big(50000, 'q');
    struct Case {
        const char* what;
        std::vector<ZipEntrySpec> entries;
        std::function<bool(const std::string&)> lie;
        const char* message;
    };
    const Case cases[] = {
        {"a duplicate entry", {{"a.txt", "stale"}, {"b.txt", "newer"}},
         [](const std::string& a) { return PatchBytes(a, "b.txt", "a.txt"); }, "Duplicate Archive Entry:"},
        {"a header that declares 1,000 bytes", {{"a.txt", big, true}},
         [](const std::string& a) { return DeclareSize(a, 1000); }, "Expand Incomplete:"},
        {"a wrong check value", {{"a.txt", big, false}},
         [](const std::string& a) { return DeclareCrc(a, 0xdeadbeef); }, "Expand Incomplete:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeZip(Archive(), c.entries));
        ASSERT_TRUE(c.lie(Archive()));
        ReportForm1->MemoMessages.Items.Clear();
        ShowPair(S, T);
        Sync();
        EXPECT_EQ(Read(T + "/a.txt"), "current");
        EXPECT_TRUE(Exists(T + "/extra.txt")) << "a failed expand deleted an unmatched file";
        EXPECT_EQ(Tree(T), (std::vector<std::string>{"a.txt", "extra.txt"}));
        EXPECT_TRUE(MessageWith(c.message));
    }
}

// A source archive that cannot be read (cut in half, overwritten with garbage, another format)
// is a failed listing of its folder, not an empty one: everything expanded from it earlier
// stays in the target, and the Messages list says why.
TEST_F(HostileArchiveRunTest, AnUnreadableSourceArchiveDeletesNothingThatWasExpandedFromIt) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
    };
    const Case cases[] = {
        {"cut in half",
         [](const std::string& a) { fs::resize_file(a, fs::file_size(a) / 2); }},
        {"overwritten with garbage",
         [](const std::string& a) { TempDir::WriteFile(a, std::string(5000, '\x5a') + "no archive here"); }},
        {"another format", [](const std::string& a) { TempDir::WriteFile(a, "\x1f\x8b\x08\x00 a gzip stream"); }},
        {"an empty file", [](const std::string& a) { TempDir::WriteFile(a, ""); }},
        // The archive opens and lists, but one entry part-way through cannot be read.
        {"an entry that cannot be read",
         [](const std::string&) { zipc::testhooks::EntryReadFails = [](std::uint64_t i) { return i == 7; }; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Restore {
            ~Restore() { zipc::testhooks::EntryReadFails = nullptr; }
        } restore;
        std::vector<ZipEntrySpec> entries;
        for (int i = 0; i < 20; ++i) entries.push_back({"e" + std::to_string(i) + ".txt", std::string(3000, 'a' + i % 26)});
        entries.push_back({"a.txt", "current"});
        ASSERT_TRUE(MakeZip(Archive(), entries));
        for (int i = 0; i < 20; ++i) Put(T + "/e" + std::to_string(i) + ".txt", std::string(3000, 'a' + i % 26), 1500000000);
        c.spoil(Archive());
        ReportForm1->MemoMessages.Items.Clear();
        ShowPair(S, T);
        Sync();
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(Exists(T + "/e" + std::to_string(i) + ".txt")) << "deleted: e" << i;
        EXPECT_EQ(Read(T + "/a.txt"), "current");
        EXPECT_TRUE(Exists(T + "/extra.txt"));
        if (fs::file_size(Archive()) > 0) {
            EXPECT_TRUE(MessageWith("Not a readable zip archive."));
            EXPECT_TRUE(MessageWith("Source Listing Incomplete:"));
        }
    }
}

// An entry that carries more data than it declares stops being written at its declared size (on
// a 1 MiB disk its 16 MiB never fill the disk), one that carries less is incomplete; either way
// the current file stays. The disk is a small file system in a private mount namespace.
TEST_F(HostileArchiveRunTest, AnEntryWritesNoMoreThanItDeclaresAndAShortOneKeepsTheCurrentFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    struct Case {
        const char* what;
        std::string data;
        std::uint32_t declared;
    };
    const Case cases[] = {
        {"16 MiB behind a declared 1,000 bytes", std::string(16 << 20, 'q'), 1000},
        {"10 bytes behind a declared 100,000", std::string(10, 'q'), 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeZip(Archive(), {{"a.txt", c.data, true}}));
        ASSERT_TRUE(DeclareSize(Archive(), c.declared));
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", T.c_str(), "tmpfs", 0, "size=1m") != 0)
                ::_exit(77);
            hostfs::EndConfinement();  // folders opened before the mount are forgotten
            Put(T + "/a.txt", "current", 400000000);  // older than the entry: it is expanded over
            ShowPair(S, T);
            Sync();
            const bool kept = Read(T + "/a.txt") == "current" && Tree(T) == std::vector<std::string>{"a.txt"};
            const bool readError = MessageWith("An entry could not be read.") && !MessageWith("could not be written");
            ::_exit(kept && readError ? 0 : kept ? 2 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the current file was lost, 2: written past its declared size";
    }
}

// A small archive whose entry declares more than the target's disk holds: the disk-space
// message, and nothing written. The disk is a 1 MiB file system in a private mount namespace.
TEST_F(HostileArchiveRunTest, AnArchiveBombDoesNotFillTheTarget) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    ASSERT_TRUE(MakeZip(Archive(), {{"bomb.bin", std::string(16 << 20, '\0'), true}}));
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", T.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        Put(T + "/extra.txt", "only in the target", 1500000000);
        ShowPair(S, T);
        Sync();
        const bool said = MessageWith("Does Not Have Enough Available Space!");
        const bool nothing = !Exists(T + "/bomb.bin") && Tree(T) == std::vector<std::string>{"extra.txt"};
        ::_exit(said && nothing ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the bomb was written, or no disk-space message";
}

}  // namespace
