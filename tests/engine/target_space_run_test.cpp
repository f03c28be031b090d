// The target's free space during a run, on a small file system of its own (a tmpfs mounted in a
// private mount namespace of a child process, so nothing is left behind whatever happens). The
// figure is not read from the drive after every file: these runs show that a file that does not
// fit is still refused before anything of it is written, that one that fits is still copied, and
// that the figure in between never claims more room than the drive has.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "platform/fs/fs.h"

namespace {

class TargetSpaceRunTest : public RunFixture {};

constexpr int kNoMount = 77;

TEST_F(TargetSpaceRunTest, TheLastFileIsRefusedOnlyWhenItDoesNotFit) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    struct Case {
        const char* what;
        std::size_t lastMiB;  // after twelve files of 1 MiB, about 28 MiB of the 40 are left
        bool fits;
    };
    const Case cases[] = {
        {"a last file that fits", 26, true},
        {"a last file that does not fit", 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(S);
        std::filesystem::create_directories(S);
        for (int i = 0; i < 12; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "/f%02d.bin", i);
            Put(S + name, std::string(1 << 20, static_cast<char>('a' + i)));
        }
        // In a sub-folder, which the run takes after the files beside it.
        Put(S + "/last/zz.bin", std::string(c.lastMiB << 20, 'z'));
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", T.c_str(), "tmpfs", 0, "size=40m") != 0)
                ::_exit(kNoMount);
            hostfs::testhooks::ForgetMountTable();
            // Whenever the figure is shown, the drive has at least that much room.
            bool overstated = false;
            vcl::SetChangeObserver([&](vcl::TComponent* comp) {
                if (comp == &f->RemainingTargetSpace && app->TargetFreeSpace > hostfs::FreeBytes(T)) overstated = true;
            });
            ShowPair(S, T);
            Sync();
            vcl::SetChangeObserver(nullptr);
            int rc = 0;
            for (int i = 0; i < 12 && rc == 0; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "/f%02d.bin", i);
                if (Read(T + name) != std::string(1 << 20, static_cast<char>('a' + i))) rc = 1;
            }
            const bool refused = MessageWith("Does Not Have Enough Available Space!");
            if (rc == 0 && overstated) rc = 2;
            if (rc == 0 && refused == c.fits) rc = 3;
            if (rc == 0 && c.fits && Read(T + "/last/zz.bin") != std::string(c.lastMiB << 20, 'z')) rc = 4;
            // Neither the file nor a temporary one.
            if (rc == 0 && !c.fits) {
                for (const std::string& e : Tree(T))
                    if (e.rfind("last/", 0) == 0 && e != "last/") rc = 5;
            }
            ::_exit(rc);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no private mount namespace here";
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: a small file not copied, 2: the figure claimed more room than the drive had, "
               "3: the last file refused or not as expected, 4: the last file not copied, "
               "5: something of the refused file was written";
    }
}

}  // namespace
