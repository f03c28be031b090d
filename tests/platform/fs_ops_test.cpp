/*
 * Exercises the hostfs file operations, the volume queries and the program folder lookup on real
 * files in a temporary folder. File tests check that failures come back as errno values in the
 * result's error field. They also check that renames and moves do not replace an existing target
 * and that links are handled as links. Volume tests cover drive roots, free space, network paths
 * and the mount table, and compare MountOf with a model built from realpath and the longest
 * matching mount point. Tests that need a second file system or root rights skip themselves
 * otherwise.
 */
#include "platform/fs/file_ops.h"
#include "platform/fs/program_folder.h"
#include "platform/fs/result.h"
#include "platform/fs/volumes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

TEST(FsOps, ExistsCreateRemoveErase) {
    TempDir td;
    const std::string d = td.path();
    EXPECT_TRUE(hostfs::FolderExists(d));
    // The folder is found without its trailing slash as well.
    EXPECT_TRUE(hostfs::FolderExists(d.substr(0, d.size() - 1)));
    EXPECT_FALSE(hostfs::FileExists(d));

    // CreateFolder accepts a trailing slash and reports an existing folder as EEXIST. It makes
    // only the last level, so a missing parent gives ENOENT.
    ASSERT_TRUE(hostfs::CreateFolder(d + "sub/").ok());
    EXPECT_EQ(hostfs::CreateFolder(d + "sub").error, EEXIST);
    EXPECT_EQ(hostfs::CreateFolder(d + "a/b").error, ENOENT);  // one level only
    ASSERT_TRUE(TempDir::WriteFile(d + "sub/f", "x"));
    EXPECT_TRUE(hostfs::FileExists(d + "sub/f"));
    EXPECT_FALSE(hostfs::FolderExists(d + "sub/f"));
    // Each remove call keeps to its kind: RemoveEmptyFolder refuses a folder with content, and
    // EraseFile refuses a folder.
    EXPECT_EQ(hostfs::RemoveEmptyFolder(d + "sub").error, ENOTEMPTY);
    EXPECT_EQ(hostfs::EraseFile(d + "sub").error, EISDIR);
    ASSERT_TRUE(hostfs::EraseFile(d + "sub/f").ok());
    EXPECT_EQ(hostfs::EraseFile(d + "sub/f").error, ENOENT);
    ASSERT_TRUE(hostfs::RemoveEmptyFolder(d + "sub/").ok());
    EXPECT_FALSE(hostfs::FolderExists(d + "sub"));

    // Links: erasing one removes the link only; a link to a folder is never removed as a folder.
    ASSERT_EQ(::mkdir((d + "real").c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "real/keep", "k"));
    ASSERT_EQ(::symlink("real", (d + "dirlink").c_str()), 0);
    ASSERT_EQ(::symlink("real/keep", (d + "filelink").c_str()), 0);
    // FileExists and FolderExists judge a link by what it points at.
    EXPECT_TRUE(hostfs::FileExists(d + "filelink"));
    EXPECT_TRUE(hostfs::FolderExists(d + "dirlink"));
    // RemoveEmptyFolder does not follow a link to a folder, so it answers ENOTDIR for it.
    EXPECT_EQ(hostfs::RemoveEmptyFolder(d + "dirlink").error, ENOTDIR);
    ASSERT_TRUE(hostfs::EraseFile(d + "filelink").ok());
    // EraseFile removes a link to a folder as a link; the kept file behind both links shows that
    // the targets were untouched.
    ASSERT_TRUE(hostfs::EraseFile(d + "dirlink").ok());
    EXPECT_EQ(TempDir::ReadFile(d + "real/keep"), "k");
}

TEST(FsOps, RenameAndMoveNeverReplace) {
    TempDir td;
    const std::string d = td.path();
    ASSERT_TRUE(TempDir::WriteFile(d + "a", "A"));
    ASSERT_TRUE(TempDir::WriteFile(d + "b", "B"));
    // Unlike rename(2), which replaces the target, Rename fails with EEXIST and leaves b as it
    // was.
    EXPECT_EQ(hostfs::Rename(d + "a", d + "b").error, EEXIST);
    EXPECT_EQ(TempDir::ReadFile(d + "b"), "B");
    ASSERT_EQ(::symlink("nowhere", (d + "broken").c_str()), 0);
    // A dangling link counts as an existing target, so the name itself is checked, not what it
    // points to.
    EXPECT_EQ(hostfs::Rename(d + "a", d + "broken").error, EEXIST);
    ASSERT_TRUE(hostfs::Rename(d + "a", d + "c").ok());
    EXPECT_FALSE(hostfs::FileExists(d + "a"));
    EXPECT_EQ(TempDir::ReadFile(d + "c"), "A");

    ASSERT_EQ(::mkdir((d + "recover").c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "recover/c", "kept earlier"));
    // MoveIntoFolder keeps the base name, so a file of that name already in the folder blocks the
    // move and both copies stay.
    EXPECT_EQ(hostfs::MoveIntoFolder(d + "c", d + "recover").error, EEXIST);
    EXPECT_EQ(TempDir::ReadFile(d + "recover/c"), "kept earlier");
    EXPECT_EQ(TempDir::ReadFile(d + "c"), "A");
    ASSERT_TRUE(hostfs::MoveIntoFolder(d + "b", d + "recover/").ok());
    EXPECT_EQ(TempDir::ReadFile(d + "recover/b"), "B");
    EXPECT_EQ(hostfs::MoveNoReplace(d + "missing", d + "x").error, ENOENT);

    // Folders rename too, and never over an existing one.
    ASSERT_EQ(::mkdir((d + "f1").c_str(), 0755), 0);
    EXPECT_EQ(hostfs::Rename(d + "f1", d + "recover").error, EEXIST);
    EXPECT_TRUE(hostfs::Rename(d + "f1/", d + "f2").ok());
}

TEST(FsOps, MoveAcrossFileSystemsCopiesThenErases) {
    struct stat shm {}, tmp {};
    TempDir td;
    // The test needs /dev/shm to be writable and on a different device from the temp folder, so
    // that the move cannot be a plain rename.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(td.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system";
    const std::string src = "/dev/shm/fhtest_move_" + std::to_string(::getpid());
    ASSERT_TRUE(TempDir::WriteFile(src, "moving"));
    ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
    // UTIME_OMIT leaves the access time alone, and the modified time gets a known second and
    // nanosecond so the copy can be shown to keep it exactly.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1500000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), ts, 0), 0);

    ASSERT_TRUE(TempDir::WriteFile(td.path() + "taken", "earlier"));
    // The no-replace rule holds across file systems too: the target is untouched and the source
    // stays.
    EXPECT_EQ(hostfs::MoveNoReplace(src, td.path() + "taken").error, EEXIST);
    EXPECT_EQ(TempDir::ReadFile(td.path() + "taken"), "earlier");
    EXPECT_TRUE(hostfs::FileExists(src));

    // After copying, the source is erased, and the copy keeps mode 0640 and the modified time to
    // the nanosecond.
    ASSERT_TRUE(hostfs::MoveIntoFolder(src, td.path()).ok());
    EXPECT_FALSE(hostfs::FileExists(src));
    const std::string moved = td.path() + hostfs::BaseName(src);
    EXPECT_EQ(TempDir::ReadFile(moved), "moving");
    struct stat st {};
    ASSERT_EQ(::stat(moved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 5);
    ::unlink(src.c_str());
}

TEST(FsOps, TimeSizeAndProbe) {
    TempDir td;
    const std::string f = td.path() + "f";
    ASSERT_TRUE(TempDir::WriteFile(f, "12345"));
    // SetModifiedTime takes nanoseconds since the Unix epoch and keeps the fraction, here 42 ns.
    ASSERT_TRUE(hostfs::SetModifiedTime(f, int64_t{1234567890} * 1000000000 + 42).ok());
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 42);
    EXPECT_EQ(hostfs::SetModifiedTime(td.path() + "missing", 0).error, ENOENT);

    EXPECT_EQ(hostfs::FileSize(f).value, 5);
    EXPECT_EQ(hostfs::FileSize(td.path() + "missing").error, ENOENT);
    // A folder has no file size, so FileSize answers EISDIR.
    EXPECT_EQ(hostfs::FileSize(td.path()).error, EISDIR);

    EXPECT_TRUE(hostfs::ProbeOpen(f, hostfs::ProbeAccess::ReadOnly).ok());
    EXPECT_TRUE(hostfs::ProbeOpen(f, hostfs::ProbeAccess::ReadWrite).ok());
    EXPECT_EQ(hostfs::ProbeOpen(td.path() + "missing", hostfs::ProbeAccess::ReadOnly).error, ENOENT);
    EXPECT_EQ(hostfs::ProbeOpen(td.path(), hostfs::ProbeAccess::ReadOnly).error, EISDIR);
    ASSERT_EQ(::mkfifo((td.path() + "fifo").c_str(), 0644), 0);
    // A FIFO is refused with EINVAL.
    EXPECT_EQ(hostfs::ProbeOpen(td.path() + "fifo", hostfs::ProbeAccess::ReadOnly).error, EINVAL);
}

TEST(FsOps, WindowsErrorNumbers) {
    struct Case {
        int err, win;
    };
    // Several errno values fold into one Windows code. Access, permission and read-only errors
    // give 5, and network and stale-handle errors give 53. Full disk, quota and oversize errors
    // give 112.
    const Case cases[] = {
        {0, 0},           {ENOENT, 2},        {ENOTDIR, 3},     {EACCES, 5},      {EPERM, 5},
        {EROFS, 5},       {ENODEV, 15},       {ENETUNREACH, 53}, {EHOSTDOWN, 53},  {ESTALE, 53},
        {ENOTCONN, 53},   {EIO, 101},         {ENOSPC, 112},    {EDQUOT, 112},    {EFBIG, 112},
        {EEXIST, 80},     {ENOTEMPTY, 145},   {EXDEV, 17},      {EDOM, 31},
    };
    for (const Case& c : cases) EXPECT_EQ(hostfs::WindowsErrorFromErrno(c.err), c.win) << c.err;

    TempDir td;
    // WindowsErrorForPath refines ENOENT from the path: a missing file in an existing folder gives
    // 2, and a missing folder on the way gives 3; other errors map as above.
    EXPECT_EQ(hostfs::WindowsErrorForPath(ENOENT, td.path() + "missing.txt"), 2);
    EXPECT_EQ(hostfs::WindowsErrorForPath(ENOENT, td.path() + "no_folder/missing.txt"), 3);
    EXPECT_EQ(hostfs::WindowsErrorForPath(EACCES, td.path() + "no_folder/x"), 5);
}

TEST(FsVolumes, RootsFreeSpaceAndNetworkPaths) {
    TempDir td;
    // DriveRoot returns a mount point that ends in '/' and is a prefix of the path.
    EXPECT_EQ(hostfs::DriveRoot("/"), "/");
    std::string root = hostfs::DriveRoot(td.path());
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), '/');
    EXPECT_EQ(td.path().compare(0, root.size(), root), 0) << root;
    // A path that does not exist yet lies on the drive of its existing part.
    EXPECT_EQ(hostfs::DriveRoot(td.path() + "not/yet/there"), root);

    // FreeBytes gives -1 for a missing folder and for an empty path.
    EXPECT_GT(hostfs::FreeBytes(td.path()), 0);
    EXPECT_EQ(hostfs::FreeBytes(td.path() + "missing/"), -1);
    EXPECT_EQ(hostfs::FreeBytes(""), -1);

    EXPECT_TRUE(hostfs::IsNetworkPath("//server/share/dir/file"));
    // NetworkRoot keeps only the server and share parts and ends them with '/', whether or not one
    // was given.
    EXPECT_EQ(hostfs::NetworkRoot("//server/share/dir/file"), "//server/share/");
    EXPECT_EQ(hostfs::NetworkRoot("//server/share"), "//server/share/");
    EXPECT_EQ(hostfs::DriveKindOf("//server/share"), hostfs::DriveKind::Network);
    EXPECT_FALSE(hostfs::IsNetworkPath(td.path()));
    EXPECT_EQ(hostfs::NetworkRoot(td.path()), "");
    // Network file system types are recognized by name, FUSE types such as sshfs included.
    EXPECT_TRUE(hostfs::IsNetworkFsType("nfs4"));
    EXPECT_TRUE(hostfs::IsNetworkFsType("cifs"));
    EXPECT_TRUE(hostfs::IsNetworkFsType("fuse.sshfs"));
    EXPECT_FALSE(hostfs::IsNetworkFsType("ext4"));
    if (hostfs::FolderExists("/dev/shm")) {
        EXPECT_EQ(hostfs::DriveKindOf("/dev/shm/"), hostfs::DriveKind::Ram);
    }

    // MountedVolumes must list / first, leave out the kernel's pseudo file systems and anything
    // under /proc/, and end every mount point with '/'.
    auto vols = hostfs::MountedVolumes();
    ASSERT_FALSE(vols.empty());
    EXPECT_EQ(vols.front().mount_point, "/");
    for (const auto& v : vols) {
        EXPECT_NE(v.fs_type, "proc") << v.mount_point;
        EXPECT_NE(v.fs_type, "sysfs") << v.mount_point;
        EXPECT_NE(v.fs_type, "devpts") << v.mount_point;
        EXPECT_NE(v.fs_type.rfind("cgroup", 0), 0u) << v.mount_point;
        EXPECT_NE(v.mount_point.rfind("/proc/", 0), 0u) << v.mount_point;
        EXPECT_EQ(v.mount_point.back(), '/');
    }
}

// The mount of a path, which the kernel names by number, is the one that resolving the path's
// existing part through its links and taking the longest mount point before it gives: for
// folders on other mounts, links into them, paths not made yet and relative ones.
TEST(FsVolumes, TheMountOfAPathIsTheOneItsResolvedPathLiesOn) {
    TempDir td;
    const std::vector<hostfs::MountEntry> mounts = hostfs::ReadMounts();
    ASSERT_FALSE(mounts.empty());
    // The test's own model of MountOf. A relative path is made absolute from the working folder,
    // then its last component is dropped until realpath succeeds. A path not made yet therefore
    // resolves through its nearest existing ancestor and that ancestor's links. An empty result
    // means nothing resolved.
    auto byPath = [&](const std::string& path) {
        char buf[PATH_MAX];
        std::string head = path;
        if (head[0] != '/' && ::getcwd(buf, sizeof buf)) head = std::string(buf) + "/" + head;
        while (!::realpath(head.c_str(), buf)) {
            const auto slash = head.rfind('/');
            if (slash == std::string::npos || head == "/") return std::string();
            head = slash == 0 ? std::string("/") : head.substr(0, slash);
        }
        std::string real = buf;
        // The slash keeps a mount point such as /dev/shm/ from matching a sibling such as
        // /dev/shmx.
        if (real.back() != '/') real += '/';
        std::string best;
        // Of the mount points that prefix the resolved path, the longest wins, e.g. /dev/shm/ over
        // / for /dev/shm/fh-not-there/deeper.
        for (const auto& m : mounts)
            if (real.compare(0, m.mount_point.size(), m.mount_point) == 0 && m.mount_point.size() > best.size())
                best = m.mount_point;
        return best;
    };
    // One link leads into another mount, and one dangles. The model cannot resolve the dangling
    // link, so it falls back to the folder holding the link, not its target's.
    ASSERT_EQ(::symlink("/proc", (td.path() + "to-proc").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/shm/fh-not-there/x", (td.path() + "dangling").c_str()), 0);
    ASSERT_EQ(::mkdir((td.path() + "sub").c_str(), 0755), 0);
    const std::vector<std::string> paths = {
        "/", "/proc/self", "/proc/self/fd", "/sys/kernel", "/dev/shm", "/dev/shm/fh-not-there/deeper", "/tmp",
        td.path(), td.path() + "sub", td.path() + "sub/", td.path() + "not/yet/there", td.path() + "to-proc",
        td.path() + "to-proc/self", td.path() + "dangling", td.path() + "sub/../to-proc/", ".", "no-such-folder/x"};
    for (const std::string& p : paths) {
        SCOPED_TRACE(p);
        hostfs::MountEntry m;
        const std::string want = byPath(p);
        // MountOf must succeed exactly when the model finds a mount, and then name the same mount
        // point.
        ASSERT_EQ(hostfs::MountOf(p, &m), !want.empty());
        if (!want.empty()) {
            EXPECT_EQ(m.mount_point, want);
        }
    }
}

// A folder asked for with and without its trailing '/' has one answer, and a file asked for
// with a '/' after it the answer of its folder; a mount made later on a folder that was asked
// for, or below it, is seen once the table says it changed. In a mount namespace of its own.
TEST(FsVolumes, AFolderAskedForWithAndWithoutItsSlashAndAMountMadeOnItLater) {
    // Mounting tmpfs needs root. The child takes a private mount namespace, so its mounts stay
    // unseen outside and vanish with it.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights";
    TempDir td;
    const std::string f = td.path() + "folder", below = f + "/below";
    ASSERT_EQ(::mkdir(f.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(below.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(f + "/file", "x"));
    // Pending output is flushed before fork so it cannot be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Exit code 77 means "cannot test here", and the parent turns it into a skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        // The cached mount table is dropped after each change so that MountOf reads the table
        // afresh.
        hostfs::testhooks::ForgetMountTable();
        auto point = [](const std::string& p) {
            hostfs::MountEntry m;
            return hostfs::MountOf(p, &m) ? m.mount_point : std::string("?");
        };
        // Failures are or-ed in as bits so one exit status reports every failing group.
        int bad = 0;
        const std::string disk = point(td.path());
        // Every spelling of the folder, a file in it and that file with a slash after it must give
        // the disk's mount.
        for (const std::string& p : {f, f + "/", f, below + "/", below, f + "/file", f + "/file/"})
            if (point(p) != disk) bad |= 1;
        if (::mount("fhtest", below.c_str(), "tmpfs", 0, "size=1m") != 0) ::_exit(77);
        hostfs::testhooks::ForgetMountTable();  // what the kernel's notice of a changed table does
        // Once a tmpfs is mounted below, paths at and under it name the new mount, while the
        // folder above keeps the disk's.
        for (const std::string& p : {below, below + "/", below + "/not-yet"})
            if (point(p) != below + "/") bad |= 2;
        for (const std::string& p : {f, f + "/"})
            if (point(p) != disk) bad |= 4;
        if (::mount("fhtest", f.c_str(), "tmpfs", 0, "size=1m") != 0) ::_exit(77);
        hostfs::testhooks::ForgetMountTable();
        // A mount on the folder itself must be found for both spellings.
        for (const std::string& p : {f + "/", f})
            if (point(p) != f + "/") bad |= 8;
        ::umount(f.c_str());
        ::umount(below.c_str());
        ::_exit(bad);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace or tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the folder's mount, 2: a mount below it, 4: the folder after a mount "
                                         "below it, 8: a mount on the folder itself";
}

TEST(FsProgramFolder, EnvironmentOverridesTheExecutableFolder) {
    // The caller's FERNHOLD_HOME is saved and restored at the end so that other tests see it
    // unchanged.
    const char* old = std::getenv("FERNHOLD_HOME");
    std::string saved = old ? old : "";
    ::unsetenv("FERNHOLD_HOME");
    // Without the variable, the folder is the one holding the running program's file, with a
    // trailing slash.
    std::string exe_folder = hostfs::ProgramFolder();
    EXPECT_EQ(exe_folder.back(), '/');
    EXPECT_TRUE(hostfs::FileExists(exe_folder + hostfs::ProgramFileName())) << exe_folder;

    ::setenv("FERNHOLD_HOME", "/some/home", 1);
    // A set variable wins, and a missing trailing slash is added.
    EXPECT_EQ(hostfs::ProgramFolder(), "/some/home/");
    ::setenv("FERNHOLD_HOME", "/other/", 1);
    EXPECT_EQ(hostfs::ProgramFolder(), "/other/");
    ::setenv("FERNHOLD_HOME", "", 1);
    // An empty value counts as unset.
    EXPECT_EQ(hostfs::ProgramFolder(), exe_folder);

    if (old) ::setenv("FERNHOLD_HOME", saved.c_str(), 1); else ::unsetenv("FERNHOLD_HOME");
}

}  // namespace
