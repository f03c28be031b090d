// The program as a real process under faults: killed at random moments, a full disk, a source it
// may not read, names and file kinds that are hard for a synchronizer, hostile input files.
// Whatever happens, every target file holds either its old or its complete new contents and
// nothing outside the target tree is touched.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Standard error and every log of the program folder: where a run says what happened.
std::string Said(const std::string& home, const Outcome& o) {
    std::string all = o.err;
    for (const char* log : {"Fernhold.Log", "FHError.LOG", "FHError.Log"}) all += TempDir::ReadFile(home + log);
    return all;
}

// Settings the runs start from: the pair syncs into the target itself, and Delete Unmatched
// with no countdown when asked.
void WriteSettings(const std::string& home, bool deleteUnmatched) {
    std::ofstream(home + "FHDef.CFG") << "[Misc Options]\r\nCompile Date=01/01/2000\r\n"
                                      << "[File Options]\r\nCreateSubFolderOption=0\r\n"
                                      << "DeleteUnmatched=" << (deleteUnmatched ? 1 : 0) << "\r\n"
                                      << "DeleteUnmatchedWarningDelay=0\r\n"
                                      << "[Report Options]\r\nListUnMatchedFiles=1\r\n";
}

void Put(const std::string& path, const std::string& bytes, std::int64_t secs) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
    timespec ts[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool Exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Every name below a folder (relative), never following links.
std::vector<std::string> AllNames(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(fs::relative(it->path(), root).string());
    return out;
}

bool IsCopyTemp(const std::string& rel) {
    const std::string base = fs::path(rel).filename().string();
    const auto p = base.rfind(".fhtmp");
    if (base.empty() || base[0] != '.' || p == std::string::npos) return false;
    const std::string tail = base.substr(p + 6);
    return tail.size() == 8 && tail.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The per-run folders left in FHTEMP00.
std::vector<std::string> RunFolders(const std::string& home) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(home + "FHTEMP00", ec)) out.push_back(e.path().filename().string());
    return out;
}

// Content that tells old from new and one file from another.
std::string Content(const std::string& rel, const std::string& version, std::size_t size) {
    std::string s;
    s.reserve(size);
    const std::string unit = version + ":" + rel + ";";
    while (s.size() < size) s += unit;
    s.resize(size);
    return s;
}

class FaultsProcessTest : public ::testing::Test {
protected:
    TempDir td;
    std::string root_;  // the folder that holds the program folder, the source and the target
    std::string home() const { return root_ + "home/"; }
    std::string S() const { return root_ + "src/"; }
    std::string T() const { return root_ + "tgt/"; }
    void SetUp() override { UseFolder(td.path()); }
    void UseFolder(const std::string& root) {
        root_ = root;
        fs::create_directories(home());
        fs::create_directories(S());
        fs::create_directories(T());
    }
    Outcome Sync(const RunOptions& opt = {}) { return RunProgram(home(), {S(), T(), "AUTORUN"}, opt); }
};

// ------------------------------------------------------------------------------ interruption

TEST_F(FaultsProcessTest, KilledAtRandomMomentsEveryTargetIsOldOrNewAndARerunFinishes) {
    WriteSettings(home(), /*deleteUnmatched=*/false);
    const std::int64_t oldTime = 1500000000, newTime = 1600000000;
    struct Want {
        std::string now, old;  // new contents; old contents ("" when there was no target)
    };
    std::map<std::string, Want> want;
    std::mt19937 gen(20240613);
    for (int d = 0; d < 8; ++d) {
        for (int i = 0; i < 40; ++i) {
            const std::string rel = "d" + std::to_string(d) + "/f" + std::to_string(i) + ".dat";
            const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 30000)(gen);
            Want w{Content(rel, "new", size), ""};
            Put(S() + rel, w.now, newTime);
            if (i % 2 == 0) {  // half of them replace a different old target
                w.old = Content(rel, "old", size / 2 + 1);
                Put(T() + rel, w.old, oldTime);
            }
            want[rel] = w;
        }
    }
    for (int b = 0; b < 3; ++b) {
        const std::string rel = "big" + std::to_string(b) + ".bin";
        Want w{Content(rel, "new", (6u << 20) + b * 12345u), ""};
        Put(S() + rel, w.now, newTime);
        if (b != 1) {
            w.old = Content(rel, "old", (4u << 20) + b);
            Put(T() + rel, w.old, oldTime);
        }
        want[rel] = w;
    }

    auto checkInvariant = [&](const std::string& when) {
        for (const auto& [rel, w] : want) {
            const std::string path = T() + rel;
            if (!Exists(path)) {
                EXPECT_TRUE(w.old.empty()) << when << ": old target lost: " << rel;
                continue;
            }
            const std::string got = TempDir::ReadFile(path);
            EXPECT_TRUE(got == w.now || (!w.old.empty() && got == w.old))
                << when << ": " << rel << " holds neither its old nor its new contents (" << got.size() << " bytes)";
        }
        for (const std::string& rel : AllNames(T())) {
            if (fs::is_directory(T() + rel) || want.count(rel)) continue;
            EXPECT_TRUE(IsCopyTemp(rel)) << when << ": unexpected entry " << rel;
        }
    };

    std::uniform_int_distribution<int> delay(1, 120);
    int interrupted = 0;
    for (int round = 0; round < 8; ++round) {
        RunOptions opt;
        opt.killAfterMs = delay(gen);
        Outcome o = Sync(opt);
        interrupted += o.killed ? 1 : 0;
        checkInvariant("after a kill at " + std::to_string(opt.killAfterMs) + " ms");
        if (HasFailure()) return;
    }
    EXPECT_GT(interrupted, 0) << "no run was interrupted: the kill points are all too late";

    Outcome done = Sync();
    EXPECT_EQ(done.status, 0) << done.err;
    for (const auto& [rel, w] : want) EXPECT_EQ(TempDir::ReadFile(T() + rel), w.now) << rel;
    for (const std::string& rel : AllNames(T())) EXPECT_FALSE(IsCopyTemp(rel)) << "left behind: " << rel;
    EXPECT_TRUE(RunFolders(home()).empty()) << "FHTEMP00 still holds " << RunFolders(home()).front();
}

// ------------------------------------------------------------------------------ full disk

// A target that runs out of room in the middle of a file keeps every old file as it was, says
// so and does not end with "done".
TEST_F(FaultsProcessTest, AFullDiskKeepsEveryOldTargetAndFailsTheRun) {
    WriteSettings(home(), /*deleteUnmatched=*/true);
    const std::string mnt = td.path() + "small/";
    fs::create_directories(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << ")";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mnt};

    const std::string tgt = mnt + "t/";
    // The old target leaves about 600 KiB free; its replacement of 900 KiB passes the free-space
    // check (it needs only 500 KiB more) but does not fit beside the old one.
    const std::string oldBig = Content("big", "old", 400 << 10), keep = "keep me";
    Put(tgt + "big.bin", oldBig, 1500000000);
    Put(tgt + "keep.txt", keep, 1500000000);
    Put(S() + "big.bin", Content("big", "new", 900 << 10), 1600000000);
    Put(S() + "keep.txt", keep, 1500000000);
    Put(S() + "small.txt", "small", 1600000000);

    Outcome o = RunProgram(home(), {S(), tgt, "AUTORUN"});
    EXPECT_FALSE(o.hung);
    EXPECT_NE(o.status, 0) << o.err;
    EXPECT_LT(o.status, 128) << "ended by a signal";
    EXPECT_EQ(TempDir::ReadFile(tgt + "big.bin"), oldBig);
    EXPECT_EQ(TempDir::ReadFile(tgt + "keep.txt"), keep);
    const std::string said = Said(home(), o);
    EXPECT_TRUE(said.find("Could Not Write File:") != std::string::npos ||
                said.find("Does Not Have Enough Available Space") != std::string::npos)
        << said;
    // Standard error says why a write failed.
    const auto failed = o.err.find("Could Not Write File:");
    if (failed != std::string::npos) {
        EXPECT_EQ(o.err.substr(failed, o.err.find('\n', failed) - failed).find(": No space left on device"),
                  o.err.find('\n', failed) - failed - std::strlen(": No space left on device"))
            << o.err;
    }
    for (const std::string& rel : AllNames(tgt)) EXPECT_FALSE(IsCopyTemp(rel)) << "left behind: " << rel;
}

// The same with a file-size limit instead of a full disk: the write fails (not the process).
TEST_F(FaultsProcessTest, AFileSizeLimitFailsTheCopyNotTheProcess) {
    WriteSettings(home(), /*deleteUnmatched=*/false);
    const std::string oldBig = Content("big", "old", 100 << 10);
    Put(T() + "big.bin", oldBig, 1500000000);
    Put(S() + "big.bin", Content("big", "new", 600 << 10), 1600000000);
    Put(S() + "small.txt", "small", 1600000000);
    RunOptions opt;
    opt.fileSizeLimit = 256 << 10;
    Outcome o = Sync(opt);
    EXPECT_FALSE(o.hung);
    EXPECT_LT(o.status, 128) << "ended by signal " << o.status - 128;
    EXPECT_NE(o.status, 0) << o.err;
    EXPECT_EQ(TempDir::ReadFile(T() + "big.bin"), oldBig);
    EXPECT_EQ(TempDir::ReadFile(T() + "small.txt"), "small");
    EXPECT_NE(Said(home(), o).find("Could Not Write File:"), std::string::npos) << Said(home(), o);
    // Standard error ends the failure's line with the system's reason.
    EXPECT_NE(o.err.find(T() + "big.bin: File too large\n"), std::string::npos) << o.err;
    for (const std::string& rel : AllNames(T())) EXPECT_FALSE(IsCopyTemp(rel)) << "left behind: " << rel;
}

// ------------------------------------------------------------------------------ unreadable source

bool CanDropPrivileges() { return ::geteuid() == 0; }

void ChownTree(const std::string& root) {
    ::lchown(root.c_str(), kNobody, kNobody);
    for (auto& e : fs::recursive_directory_iterator(root))
        ::lchown(e.path().c_str(), kNobody, kNobody);
}

TEST_F(FaultsProcessTest, UnreadableSourceFilesAndFoldersAreReportedAndTheirTargetsStay) {
    if (!CanDropPrivileges()) GTEST_SKIP() << "needs root to run the program as another user";
    // That user reaches neither a private temporary folder nor the build folder: everything the
    // run needs, the program included, lies in a folder open to all.
    TempDir shared(TempDir::Reach::Everyone);
    if (shared.path().empty()) GTEST_SKIP() << "no folder another user can enter: " << shared.why();
    UseFolder(shared.path());
    RunOptions opt;
    opt.asNobody = true;
    opt.program = CopyOfProgram(shared.path() + "bin");
    ASSERT_NE(opt.program, "") << "cannot copy the program into " << shared.path();
    WriteSettings(home(), /*deleteUnmatched=*/true);
    const std::int64_t oldTime = 1500000000, newTime = 1600000000;
    Put(S() + "ok.txt", "ok", newTime);
    Put(S() + "a/secret.txt", "new secret", newTime);
    Put(S() + "a/fine.txt", "fine", newTime);
    Put(S() + "locked/x.txt", "x new", newTime);
    Put(S() + "locked/inner/y.txt", "y new", newTime);
    Put(S() + "listless/z.txt", "z new", newTime);  // may be entered, not listed
    Put(T() + "a/secret.txt", "old secret", oldTime);
    Put(T() + "locked/x.txt", "x old", oldTime);
    Put(T() + "locked/only-here.txt", "target only", oldTime);
    Put(T() + "locked/inner/y.txt", "y old", oldTime);
    Put(T() + "listless/z.txt", "z old", oldTime);
    Put(T() + "listless/only-here.txt", "target only", oldTime);
    Put(T() + "extra.txt", "really unmatched", oldTime);
    ChownTree(shared.path());
    ::chmod((S() + "a/secret.txt").c_str(), 0);
    ::chmod((S() + "locked").c_str(), 0);
    ::chmod((S() + "listless").c_str(), 0100);

    Outcome o = Sync(opt);
    ASSERT_NE(o.status, 126) << "could not drop privileges";
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.status, 1) << o.err;  // done, with messages
    const std::string said = Said(home(), o);
    EXPECT_NE(said.find("secret.txt"), std::string::npos) << said;
    EXPECT_NE(o.err.find("a/secret.txt: Permission denied\n"), std::string::npos) << o.err;
    EXPECT_NE(said.find("locked"), std::string::npos) << said;
    EXPECT_NE(said.find("listless"), std::string::npos) << said;
    // The rest is synchronized, and the deletion did run where the source was read.
    EXPECT_EQ(TempDir::ReadFile(T() + "ok.txt"), "ok");
    EXPECT_EQ(TempDir::ReadFile(T() + "a/fine.txt"), "fine");
    EXPECT_FALSE(Exists(T() + "extra.txt"));
    // Nothing of the unreadable items' twins is gone.
    EXPECT_EQ(TempDir::ReadFile(T() + "a/secret.txt"), "old secret");
    for (const char* rel : {"locked/x.txt", "locked/only-here.txt", "locked/inner/y.txt", "listless/z.txt",
                            "listless/only-here.txt"})
        EXPECT_TRUE(Exists(T() + rel)) << rel;
    ::chmod((S() + "locked").c_str(), 0755);
    ::chmod((S() + "listless").c_str(), 0755);
}

// ------------------------------------------------------------------------------ hard names and kinds

// Makes a chain of folders whose full path passes 4096 bytes, relative to an open folder (the
// path is too long for the ordinary calls). Returns the relative chain.
std::string MakeDeepChain(const std::string& root, const std::string& leafName, const std::string& leafBytes) {
    const std::string part(200, 'd');
    std::string rel;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 22; ++i) {
        ::mkdirat(fd, part.c_str(), 0755);
        int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        rel += part + "/";
        if (fd < 0) return rel;
    }
    int f = ::openat(fd, leafName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (f >= 0) {
        (void)!::write(f, leafBytes.data(), leafBytes.size());
        ::close(f);
    }
    ::close(fd);
    return rel + leafName;
}

// Reads a file by a path of any length (walking it folder by folder); "" when it is not there.
std::string ReadDeep(const std::string& root, const std::string& rel) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    std::string rest = rel;
    for (auto p = rest.find('/'); p != std::string::npos && fd >= 0; p = rest.find('/')) {
        int next = ::openat(fd, rest.substr(0, p).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(fd);
        fd = next;
        rest = rest.substr(p + 1);
    }
    if (fd < 0) return "";
    int f = ::openat(fd, rest.c_str(), O_RDONLY | O_NOFOLLOW);
    ::close(fd);
    if (f < 0) return "";
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(f);
    return out;
}

bool MakeSocket(const std::string& path) {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) return false;
    std::strcpy(a.sun_path, path.c_str());
    bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

TEST_F(FaultsProcessTest, HardNamesAndFileKindsAreCopiedSkippedOrReportedAndNothingOutsideIsDeleted) {
    WriteSettings(home(), /*deleteUnmatched=*/true);
    const std::int64_t t = 1600000000;
    // Names that are plain files to the file system, however odd they look.
    const std::vector<std::string> names = {
        "tab\there",          "new\nline",           "back\\slash",   "  leading blanks",
        "star*quest?[br",     std::string("bad\xff\xfeutf8"), std::string(255, 'n'), "-dash",
        "Case.txt",           "CASE.txt",
    };
    for (const auto& n : names) Put(S() + n, "content of " + n, t);
    Put(S() + "dir/inside.txt", "inside", t);
    Put(S() + "plain.txt", "plain", t);
    fs::create_symlink("plain.txt", S() + "link-to-file");
    fs::create_directory_symlink("dir", S() + "link-to-dir");
    fs::create_directory_symlink("..", S() + "dir/loop");
    fs::create_symlink("nowhere", S() + "broken");
    ASSERT_EQ(::mkfifo((S() + "fifo").c_str(), 0644), 0);
    const bool srcSocket = MakeSocket(S() + "sock");
    const std::string deep = MakeDeepChain(S(), "deep.txt", "deep");

    // Outside the target: what the target's links point at.
    const std::string outside = td.path() + "outside/";
    Put(outside + "precious.txt", "precious", t);
    Put(outside + "sub/more.txt", "more", t);
    fs::create_directory_symlink(outside, T() + "tlink-dir");
    fs::create_symlink(outside + "precious.txt", T() + "tlink-file");
    fs::create_directory_symlink(".", T() + "tloop");
    fs::create_symlink("nowhere", T() + "tbroken");
    ASSERT_EQ(::mkfifo((T() + "tfifo").c_str(), 0644), 0);
    const bool tgtSocket = MakeSocket(T() + "tsock");
    Put(T() + "only.TXT", "target twin differing in case", 1500000000);
    Put(S() + "ONLY.txt", "source", t);
    const std::string deepTarget = MakeDeepChain(T(), "deep.txt", "old deep");

    RunOptions opt;
    opt.boundMs = 30000;
    Outcome o = Sync(opt);
    ASSERT_FALSE(o.hung) << "the run hung";
    EXPECT_LE(o.status, 1) << o.err;

    for (const auto& n : names) EXPECT_EQ(TempDir::ReadFile(T() + n), "content of " + n) << n;
    EXPECT_EQ(TempDir::ReadFile(T() + "dir/inside.txt"), "inside");
    // A link to a file arrives as that file.
    EXPECT_FALSE(fs::is_symlink(T() + "link-to-file"));
    EXPECT_EQ(TempDir::ReadFile(T() + "link-to-file"), "plain");
    // A link to a folder is not walked into; a loop does not hang the run.
    EXPECT_FALSE(Exists(T() + "link-to-dir/inside.txt"));
    EXPECT_FALSE(Exists(T() + "dir/loop/dir"));
    // Broken links, FIFOs and sockets are not listed, so not copied.
    EXPECT_FALSE(Exists(T() + "broken"));
    EXPECT_FALSE(Exists(T() + "fifo"));
    if (srcSocket) {
        EXPECT_FALSE(Exists(T() + "sock"));
    }
    // Deleting the target's unmatched links removes the links only.
    EXPECT_EQ(TempDir::ReadFile(outside + "precious.txt"), "precious");
    EXPECT_EQ(TempDir::ReadFile(outside + "sub/more.txt"), "more");
    EXPECT_TRUE(fs::is_directory(T()));
    EXPECT_TRUE(Exists(T() + "tfifo"));
    if (tgtSocket) {
        EXPECT_TRUE(Exists(T() + "tsock"));
    }
    // Names differing only in case: nothing of the target's is lost.
    EXPECT_TRUE(TempDir::ReadFile(T() + "ONLY.txt") == "source" || Exists(T() + "only.TXT"));
    // The deep file: copied, or left as it was and reported; never deleted.
    const std::string deepNow = ReadDeep(T(), deepTarget);
    EXPECT_TRUE(deepNow == "deep" || deepNow == "old deep") << "deep target lost";
    if (deepNow != "deep") {
        EXPECT_EQ(o.status, 1) << "a file not synchronized must be reported";
    }
    (void)deep;
}

// ------------------------------------------------------------------------------ the trial's tree

namespace {

// Every entry below a folder, never following links, by an open-folder walk (the paths may be
// longer than the system's calls take): relative path and what it is.
struct TreeEntry {
    std::string rel;
    mode_t mode;
};
void WalkTree(int fd, const std::string& rel, std::vector<TreeEntry>& out) {
    DIR* d = ::fdopendir(::dup(fd));
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : names) {
        struct stat st {};
        if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string r = rel.empty() ? n : rel + "/" + n;
        out.push_back({r, st.st_mode});
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (sub >= 0) {
                WalkTree(sub, r, out);
                ::close(sub);
            }
        }
    }
}

// A path as the Messages lines show it: control characters escaped, TABs kept.
std::string AsShown(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if ((c < 0x20 && c != '\t') || c == 0x7F) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else out += static_cast<char>(c);
    }
    return out;
}

// Whether a Messages line on standard error names `path` itself (not merely a longer name that
// begins with it).
bool Named(const std::string& err, const std::string& path) {
    const std::string shown = AsShown(path);
    std::size_t at = 0;
    while ((at = err.find(shown, at)) != std::string::npos) {
        const std::size_t lineStart = err.rfind('\n', at);
        const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        const char after = at + shown.size() < err.size() ? err[at + shown.size()] : '\n';
        if (err.compare(from, 9, "Message: ") == 0 && (after == '\n' || after == ' ' || after == ':' || after == '/'))
            return true;
        at += shown.size();
    }
    return false;
}

}  // namespace

// The tree of the trial: a home folder as users have it (blanks, both Unicode normal forms, a
// 255-byte name, a line break in a name, dot files, links, a FIFO, names that differ only in
// case beside an unrelated target twin, a file that becomes a folder and a folder that becomes
// a file between two runs, files of 2050 and 2150, a path beyond 4,096 bytes), backed up twice
// with Delete Unmatched on. After the second run every file of the source is in the target with
// its contents, or a Messages line names it or a folder above it; the run ends with status 0 or 1.
TEST_F(FaultsProcessTest, TheTrialsTreeEndsWithEveryFileBackedUpOrNamed) {
    WriteSettings(home(), /*deleteUnmatched=*/true);
    const std::int64_t t = 1600000000;
    for (const std::string& n :
         {std::string("plain.txt"), std::string("with blanks .txt"), std::string("  leading blanks"),
          std::string("caf\xc3\xa9.txt"), std::string("cafe\xcc\x81.txt"), std::string(255, 'n'),
          std::string("new\nline"), std::string(".profile"), std::string("Case.txt"), std::string("CASE.txt"),
          std::string("b.TXT"), std::string("becomes_dir")})
        Put(S() + n, "content of " + n, t);
    Put(S() + ".config/app.ini", "dot folder", t);
    Put(S() + "sub/nested.txt", "nested", t);
    Put(S() + "becomes_file/x.txt", "x", t);
    Put(S() + "y2050.txt", "of 2050", 2524608000);  // 1 January 2050
    Put(S() + "y2150.txt", "of 2150", 5680000000);  // in 2150: no DOS date holds it
    fs::create_symlink("plain.txt", S() + "link-to-file");
    fs::create_directory_symlink("sub", S() + "link-to-dir");
    fs::create_symlink("nowhere", S() + "broken");
    ASSERT_EQ(::mkfifo((S() + "fifo").c_str(), 0644), 0);
    MakeDeepChain(S(), "deep.txt", "deep");
    Put(T() + "b.txt", "an unrelated, newer file", t + 1000);

    RunOptions opt;
    opt.boundMs = 30000;
    Outcome first = Sync(opt);
    ASSERT_FALSE(first.hung);
    EXPECT_LE(first.status, 1) << first.err;

    // Between the runs a file becomes a folder and a folder a file.
    ASSERT_EQ(::unlink((S() + "becomes_dir").c_str()), 0);
    Put(S() + "becomes_dir/in.txt", "now a folder", t + 10);
    fs::remove_all(S() + "becomes_file");
    Put(S() + "becomes_file", "now a file", t + 10);
    Outcome o = Sync(opt);
    ASSERT_FALSE(o.hung);
    EXPECT_LE(o.status, 1) << o.err;
    for (const char* failure : {"Could Not Write File:", "Could not create/goto folder:", "Possible disconnected drive:"})
        EXPECT_EQ(o.err.find(failure), std::string::npos) << failure << "\n" << o.err;

    std::vector<TreeEntry> entries;
    const int root = ::open(S().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    WalkTree(root, "", entries);
    ::close(root);
    int files = 0, backedUp = 0;
    for (const TreeEntry& e : entries) {
        if (S_ISDIR(e.mode)) continue;
        ++files;
        std::string contents;
        if (S_ISREG(e.mode)) contents = ReadDeep(S(), e.rel);
        if (S_ISLNK(e.mode)) contents = TempDir::ReadFile(S() + e.rel);  // a link to a file is copied as it
        const bool copied = (S_ISREG(e.mode) || S_ISLNK(e.mode)) && !contents.empty() &&
                            ReadDeep(T(), e.rel) == contents;
        backedUp += copied ? 1 : 0;
        bool named = false;
        for (std::string p = e.rel; !named; p = p.substr(0, p.rfind('/'))) {
            named = Named(o.err, S() + p);
            if (p.find('/') == std::string::npos) break;
        }
        EXPECT_TRUE(copied || named) << "neither backed up nor named: " << AsShown(e.rel).substr(0, 300);
    }
    EXPECT_GT(backedUp, 15) << o.err;
    EXPECT_GT(files, backedUp);  // some are named instead: the FIFO, the links, 2150, the deep file
    // The details the trial looked at.
    EXPECT_EQ(TempDir::ReadFile(T() + "b.TXT"), "content of b.TXT");
    EXPECT_EQ(TempDir::ReadFile(T() + "becomes_dir/in.txt"), "now a folder");
    EXPECT_EQ(TempDir::ReadFile(T() + "becomes_file"), "now a file");
    struct stat st {};
    ASSERT_EQ(::stat((T() + "y2050.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 2524608000);
    EXPECT_EQ(o.err.find("older than 1980"), std::string::npos) << o.err;
}

// ------------------------------------------------------------------------------ the program's own folder

// The folder of the running program is protected whatever FERNHOLD_HOME names: as the target of
// a Delete Unmatched run (or as a folder that holds it) it is refused, and the program, its
// windows module and the scheduler beside it stay.
TEST_F(FaultsProcessTest, TheExecutablesFolderIsRefusedAsTargetWithTheProgramFolderElsewhere) {
    WriteSettings(home(), /*deleteUnmatched=*/true);
    Put(S() + "a.txt", "a", 1600000000);
    const std::string bin = td.path() + "apps/bin/";
    const std::string program = CopyOfProgram(bin);
    ASSERT_FALSE(program.empty());
    Put(bin + "libfernhold_windows.so", "the windows module", 1500000000);
    Put(bin + "vkrschdl", "the scheduler", 1500000000);
    for (const std::string& target : {bin, td.path() + "apps/"}) {
        SCOPED_TRACE(target);
        RunOptions opt;
        opt.program = program;
        const Outcome o = RunProgram(home(), {S(), target, "AUTORUN"}, opt);
        EXPECT_FALSE(o.hung);
        EXPECT_EQ(o.status, 2) << Said(home(), o);
        EXPECT_NE(Said(home(), o).find("Target Refused:"), std::string::npos) << Said(home(), o);
        EXPECT_TRUE(Exists(program));
        EXPECT_EQ(TempDir::ReadFile(bin + "libfernhold_windows.so"), "the windows module");
        EXPECT_EQ(TempDir::ReadFile(bin + "vkrschdl"), "the scheduler");
        EXPECT_FALSE(Exists(bin + "a.txt"));
    }
}

// The program's own files are never moved into the recovery folder: runs that delete unmatched
// files into it leave it only what they deleted, and FHTEMP00 holds no run folder afterwards.
TEST_F(FaultsProcessTest, TheRecoveryFolderReceivesOnlyWhatARunDeletes) {
    const std::string recover = td.path() + "recover/";
    fs::create_directories(recover);
    WriteSettings(home(), /*deleteUnmatched=*/true);
    std::ofstream(home() + "FHDef.CFG", std::ios::app)
        << "[Application Options]\r\nRecoverDelFilesFolder=" << recover << "\r\n";
    Put(S() + "a.txt", "a", 1600000000);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        Put(T() + "old" + std::to_string(run) + ".txt", "unmatched", 1500000000);
        const Outcome o = Sync();
        EXPECT_EQ(o.status, 0) << Said(home(), o);
        EXPECT_FALSE(Exists(T() + "old" + std::to_string(run) + ".txt"));
        EXPECT_EQ(TempDir::ReadFile(recover + "old" + std::to_string(run) + ".txt"), "unmatched");
        EXPECT_TRUE(RunFolders(home()).empty()) << "FHTEMP00 still holds " << RunFolders(home()).front();
    }
    std::vector<std::string> received = AllNames(recover);
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, (std::vector<std::string>{"old0.txt", "old1.txt", "old2.txt"}));
}

// ------------------------------------------------------------------------------ hostile input files

// Settings files and batch lists that are truncated, binary, huge or name places outside:
// the run is refused or runs on what is valid, and nothing is written outside the target.
TEST_F(FaultsProcessTest, HostileSettingsAndBatchListsAreRefusedOrLoadedAsFarAsValid) {
    Put(S() + "a.txt", "a", 1600000000);
    const std::string outside = td.path() + "outside/";
    fs::create_directories(outside);
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) & 0xff);
    std::string huge = "[Misc Options]\r\nCompile Date=x\r\n[File Options]\r\n";
    while (huge.size() < (24u << 20)) huge += "Junk" + std::to_string(huge.size()) + "=" + std::string(200, 'j') + "\r\n";
    const std::string traversalSnc = "[Batch File List]\r\n" + S() + "\t" + outside + "../../../../etc\r\n";
    struct Case {
        const char* what;
        std::string file;     // name in the program folder
        std::string content;
        bool asSettings;      // -C: switch; otherwise the batch list parameter
    } cases[] = {
        {"truncated settings", "t.CFG", "[Misc Options]\r\nCompile Da", true},
        {"binary settings", "b.CFG", binary, true},
        {"huge settings", "h.CFG", huge, true},
        {"binary batch list", "b.SNC", binary, false},
        {"truncated batch list", "t.SNC", "[Batch", false},
        {"huge batch list", "h.SNC", huge, false},
        {"traversal batch list", "x.SNC", traversalSnc, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(T());
        fs::create_directories(T());
        std::ofstream(home() + c.file, std::ios::binary) << c.content;
        RunOptions opt;
        opt.boundMs = 30000;
        Outcome o = c.asSettings ? RunProgram(home(), {S(), T(), "AUTORUN", "-C:" + home() + c.file}, opt)
                                 : RunProgram(home(), {home() + c.file, "AUTORUN"}, opt);
        EXPECT_FALSE(o.hung);
        EXPECT_LT(o.status, 128) << "ended by a signal";
        // Either refused (2) or run; a refused one wrote nothing.
        if (o.status == 2) {
            EXPECT_TRUE(AllNames(T()).empty());
        }
        EXPECT_TRUE(AllNames(outside).empty()) << "written outside";
        EXPECT_TRUE(Exists("/etc/passwd"));
    }
}

}  // namespace
