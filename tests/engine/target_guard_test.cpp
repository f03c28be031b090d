// Which folders a run refuses as its target, and why.
#include "engine/target_guard.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/app_fixture.h"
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
