// Which folders a run refuses as its target, and why.
#include "engine/target_guard.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/app_fixture.h"
#include "ui/app.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class TargetGuardTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        root = tmp.path();
        fs::create_directories(root + "src/inner");
        fs::create_directories(root + "tgt");
        fs::create_directory_symlink(root + "src", root + "alias");
        app->ProgramFolder = Home();
    }
    TempDir tmp;
    std::string root;
};

TEST_F(TargetGuardTest, EachDangerousPlaceIsRefusedWithItsReason) {
    const std::string src = root + "src";
    struct Case {
        std::string target;
        const char* reason;  // "" when allowed
    };
    const Case cases[] = {
        {"", "no target folder given"},
        {"relative/folder", "not a full path"},
        {"/", "the file-system root"},
        {"//", "the file-system root"},
        {"/usr", "a system folder"},
        {"/etc/", "a system folder"},
        {"/var/log/..", "a system folder"},
        {"/proc", "a system folder"},
        {Home(), "the program folder"},
        {Home().substr(0, Home().size() - 1) + "/../" + fs::path(Home()).parent_path().filename().string(),
         "the program folder"},
        {fs::path(Home()).parent_path().parent_path().string(), "holds the program folder"},
        {src, "the source itself"},
        {root + "alias", "the source itself"},
        {src + "/inner", "inside the source"},
        {src + "/not-yet-made/x", "inside the source"},
        {root.substr(0, root.size() - 1), "holds the source"},
        {root + "tgt", ""},
        {root + "tgt/not-yet-made", ""},
        {root + "srcx", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(TargetRefusalReason(c.target, src), c.reason);
    }
    app->SettingsInUsePath = root + "tgt/settings/My.CFG";
    EXPECT_EQ(TargetRefusalReason(root + "tgt", src), "holds the settings in use");
    EXPECT_EQ(TargetRefusalReason(root + "tgt/other", src), "");
}

// The system's folders are refused with everything inside them, also when given as links (here
// /bin, /sbin and /lib lead into /usr); below /var, /srv, /home and /root a data folder is an
// ordinary target, the folder itself is not.
TEST_F(TargetGuardTest, SystemFoldersAndWhatTheyHoldAreRefusedDataFoldersBelowVarAndHomeAreNot) {
    const std::string src = root + "src";
    struct Case {
        const char* target;
        const char* reason;
    };
    const Case cases[] = {
        {"/usr/share", "inside a system folder"},
        {"/usr/local/bin", "inside a system folder"},
        {"/etc/ssh", "inside a system folder"},
        {"/etc/not-yet-made", "inside a system folder"},
        {"/bin", "a system folder"},
        {"/sbin", "a system folder"},
        {"/lib", "a system folder"},
        {"/bin/../etc", "inside a system folder"},  // /usr/etc, as the kernel reads it
        {"/var", "a system folder"},
        {"/srv", "a system folder"},
        {"/home", "a system folder"},
        {"/root", "a system folder"},
        {"/var/backups", ""},
        {"/var/not-yet-made-backup", ""},
        {"/srv/not-yet-made", ""},
        {"/home/not-yet-made", ""},
    };
    for (const Case& c : cases) {
        struct stat st {};
        if (std::string(c.target).find("not-yet") == std::string::npos && ::stat(c.target, &st) != 0) continue;
        SCOPED_TRACE(c.target);
        EXPECT_EQ(TargetRefusalReason(c.target, src), c.reason);
    }
}

// The folder of the running program is protected whatever FERNHOLD_HOME names, and a target
// whose part still to be made climbs back into the source is inside it.
TEST_F(TargetGuardTest, TheExecutablesFolderAndAClimbBackIntoTheSourceAreRefused) {
    const std::string exe = fs::read_symlink("/proc/self/exe").parent_path().string();
    ASSERT_NE(fs::path(Home()).parent_path().string(), exe);
    const std::string src = root + "src";
    EXPECT_EQ(TargetRefusalReason(exe, src), "the program folder");
    EXPECT_EQ(TargetRefusalReason(fs::path(exe).parent_path().string(), src), "holds the program folder");
    EXPECT_EQ(TargetRefusalReason(root + "tgt/new/../../src/x", src), "inside the source");
    EXPECT_EQ(TargetRefusalReason(root + "tgt/new/../../src", src), "the source itself");
    EXPECT_EQ(TargetRefusalReason(root + "tgt/new/../../srcx", src), "");
}

// One folder under other names: a bind mount (in a private mount namespace) of the root, of a
// system folder, of the source and of the source's parent. Each is known by what it is.
TEST_F(TargetGuardTest, ABindMountGivesAProtectedFolderNoNewIdentity) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    const std::string src = root + "data/src";
    fs::create_directories(src + "/inner");
    fs::create_directories(root + "data/sibling");
    for (const char* m : {"mnt/r", "mnt/p", "mnt/s", "mnt/e", "mnt/h"}) fs::create_directories(root + m);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("/", (root + "mnt/r").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount((root + "data").c_str(), (root + "mnt/p").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(src.c_str(), (root + "mnt/s").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("/etc", (root + "mnt/e").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(Home().c_str(), (root + "mnt/h").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        struct Case {
            std::string target;
            const char* reason;
        };
        const Case cases[] = {
            {root + "mnt/r", "the file-system root"},
            {root + "mnt/r/usr", "a system folder"},
            {root + "mnt/r/usr/share", "inside a system folder"},
            {root + "mnt/r/var", "a system folder"},
            {root + "mnt/e", "a system folder"},
            {root + "mnt/e/ssh", "inside a system folder"},
            {root + "mnt/p", "holds the source"},
            {root + "mnt/p/src", "the source itself"},
            {root + "mnt/p/src/inner", "inside the source"},
            {root + "mnt/p/src/not-yet-made", "inside the source"},
            {root + "mnt/s", "the source itself"},
            {root + "mnt/h", "the program folder"},
            {root + "mnt/p/sibling", ""},
        };
        int bad = 0;
        for (const Case& c : cases) {
            const std::string why = TargetRefusalReason(c.target, src);
            if (why != c.reason) {
                std::fprintf(stderr, "%s: \"%s\", expected \"%s\"\n", c.target.c_str(), why.c_str(), c.reason);
                ++bad;
            }
        }
        // Deleting is refused the same way, whichever path names the folder.
        TheApp->RunSources = {src};
        for (const std::string& f : {root + "mnt/p", root + "mnt/r/etc", root + "mnt/h"})
            if (DeletionRefusalReason(f, src).empty() && ProtectedPlaceReason(f).empty()) {
                std::fprintf(stderr, "%s may be emptied\n", f.c_str());
                ++bad;
            }
        ::_exit(bad == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a bind mount was taken for another folder (see standard error)";
}

// A drive of its own (a USB stick) is its own mount point: it may be a target.
TEST_F(TargetGuardTest, AFolderThatIsItsOwnMountPointIsAllowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    const std::string usb = root + "media/usb";
    fs::create_directories(usb);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A private mount namespace: the mount is gone when the child ends.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", usb.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        ::_exit(TargetRefusalReason(usb, root + "src").empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a mount point was refused";
}

}  // namespace
