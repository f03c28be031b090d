// Reading files that come from outside the program, and finding the program's own file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fs/program_folder.h"
#include "platform/fs/read_file.h"
#include "platform/vcl/inifile.h"
#include "support/temp_dir.h"

namespace {

// A socket bound at `path`; the descriptor (closed by the caller), -1 on failure.
int BoundSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof a.sun_path) return -1;
    path.copy(a.sun_path, path.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Only a regular file is read. A FIFO without a writer, a device and a socket are refused at
// once (an open that waited for a writer would hold the program until it is killed), a folder
// is told apart, and a missing file gives the open's own error.
TEST(ReadRegularFile, ReadsOnlyRegularFilesAndNeverBlocks) {
    TempDir td;
    const std::string file = td.path() + "settings.CFG";
    ASSERT_TRUE(TempDir::WriteFile(file, std::string("a=1\r\n\0b", 8)));
    const std::string fifo = td.path() + "fifo.CFG";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = td.path() + "null.CFG";  // the null device, made inside the test's folder
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno);
    const std::string socket = td.path() + "s.CFG";
    const int sock = BoundSocket(socket);
    ASSERT_GE(sock, 0);
    const std::string folder = td.path() + "folder.CFG";
    std::filesystem::create_directories(folder);
    const std::string link = td.path() + "link.CFG";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const std::string linkToFifo = td.path() + "linkfifo.CFG";
    ASSERT_EQ(::symlink(fifo.c_str(), linkToFifo.c_str()), 0);
    struct Case {
        std::string path;
        int error;
    } cases[] = {
        {file, 0},         {link, 0},          {fifo, EINVAL},   {linkToFifo, EINVAL},
        {device, EINVAL},  {socket, ENXIO},    {folder, EISDIR}, {td.path() + "missing.CFG", ENOENT},
        {td.path() + "missing/x.CFG", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string bytes = "left over";
        EXPECT_EQ(hostfs::ReadRegularFile(c.path, bytes), c.error);
        EXPECT_EQ(bytes, c.error == 0 ? std::string("a=1\r\n\0b", 8) : std::string());
    }
    ::close(sock);
    EXPECT_EQ(hostfs::ReadFileProblem(EISDIR), "a folder, not a file");
    EXPECT_EQ(hostfs::ReadFileProblem(EINVAL), "not a regular file");
    EXPECT_EQ(hostfs::ReadFileProblem(ENOENT), "no such file");
    EXPECT_EQ(hostfs::ReadFileProblem(0), "");
}

// A settings file in place of which stands a FIFO reads as empty and says why; a byte-order
// mark is read past; of a key given twice the first counts.
TEST(ReadRegularFile, AnIniFileReadsPastAByteOrderMarkAndRefusesAFifo) {
    TempDir td;
    const std::string fifo = td.path() + "FHDef.CFG";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        vcl::TIniFile ini(fifo);
        EXPECT_EQ(ini.LoadError(), EINVAL);
        EXPECT_FALSE(ini.SectionExists("Misc Options"));
    }
    const std::string bom = td.path() + "bom.CFG";
    ASSERT_TRUE(TempDir::WriteFile(bom, "\xEF\xBB\xBF[Misc Options]\r\nCompile Date=x\r\nKey=first\r\nKey=second\r\n"));
    vcl::TIniFile ini(bom);
    EXPECT_EQ(ini.LoadError(), 0);
    EXPECT_EQ(ini.ReadString("Misc Options", "Compile Date", ""), "x");
    EXPECT_EQ(ini.ReadString("Misc Options", "Key", ""), "first");
    vcl::TIniFile missing(td.path() + "none.CFG");
    EXPECT_EQ(missing.LoadError(), ENOENT);
}

// The program's own file: the kernel's link when /proc can be read, else the path it was
// started by, taken from the folder it was started in when relative, links resolved. Nothing
// that leads to no file is taken for the program.
TEST(ExecutablePath, FromTheKernelsLinkOrThePathItWasStartedBy) {
    TempDir td;
    const std::string bin = td.path() + "bin";
    std::filesystem::create_directories(bin);
    const std::string exe = bin + "/prog";
    ASSERT_TRUE(TempDir::WriteFile(exe, "x"));
    const std::string linked = td.path() + "prog-link";
    ASSERT_EQ(::symlink(exe.c_str(), linked.c_str()), 0);
    const std::string base = td.path().substr(0, td.path().size() - 1);  // without its trailing '/'
    struct Case {
        std::string proc, startedBy, startFolder, expected;
    } cases[] = {
        {"/opt/x/prog", "whatever", "/", "/opt/x/prog"},
        {"", exe, "/", exe},
        {"", "bin/prog", base, exe},
        {"", "./bin/../bin/prog", td.path(), exe},
        {"", "prog", bin, exe},
        {"", linked, "/", exe},
        {"", "bin/prog", "", ""},              // relative to a start folder that is unknown
        {"", "bin/prog", "relative", ""},
        {"", "/dev/fd/999", "/", ""},          // started from a descriptor that leads nowhere
        {"", bin, "/", ""},                    // a folder is no program
        {"", td.path() + "missing", "/", ""},
        {"", "", base, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startedBy + " from " + c.startFolder);
        std::string expected = c.expected;
        if (!expected.empty() && c.proc.empty()) {
            char buf[PATH_MAX];
            ASSERT_NE(::realpath(expected.c_str(), buf), nullptr);
            expected = buf;
        }
        EXPECT_EQ(hostfs::ExecutablePathFrom(c.proc, c.startedBy, c.startFolder), expected);
    }
    // The running test program is found, and its folder is the one that holds it.
    const std::string self = hostfs::ExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(hostfs::ExecutableFolder(), self.substr(0, self.rfind('/')));
}
