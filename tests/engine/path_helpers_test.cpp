// Path and size helpers on this host's paths, and the two folder routines that delete.
#include <climits>
#include <cstdio>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/volumes.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

using namespace vcl;

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

void Write(const std::string& path, const std::string& text = "x") { ASSERT_TRUE(TempDir::WriteFile(path, text)) << path; }

bool ListHas(const TListBox& list, const std::string& a, const std::string& b = {}) {
    for (int i = 0; i < list.Items.Count(); ++i) {
        const std::string& s = list.Items[i];
        if (s.find(a) != std::string::npos && s.find(b) != std::string::npos) return true;
    }
    return false;
}

// Makes a file that cannot be erased, also for root: the immutable flag where the file system
// has it, else a folder without write permission. Undone when the guard goes.
class Undeletable {
public:
    Undeletable(const std::string& folder, const std::string& file) : folder_(folder), file_(file) {
        int fd = ::open(file.c_str(), O_RDONLY);
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            ::close(fd);
        }
        if (!immutable_ && ::geteuid() != 0) readOnlyFolder_ = ::chmod(folder.c_str(), 0555) == 0;
    }
    ~Undeletable() {
        if (immutable_) {
            int fd = ::open(file_.c_str(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        if (readOnlyFolder_) ::chmod(folder_.c_str(), 0755);
    }
    bool ok() const { return immutable_ || readOnlyFolder_; }

private:
    std::string folder_, file_;
    bool immutable_ = false, readOnlyFolder_ = false;
};

}  // namespace

TEST(PathHelpers, PathTexts) {
    const std::string p254(254, 'a'), p255(255, 'a');
    struct {
        std::string in, out;
    } trailing[] = {
        {"", "/"}, {"/", "/"}, {"/data", "/data/"}, {"/data/", "/data/"}, {"/" + p254.substr(1), "/" + p254.substr(1) + "/"},
        // Long paths still get their separator, so joins never glue two names together.
        {p255, p255 + "/"}, {p255 + "b", p255 + "b/"},
    };
    for (const auto& c : trailing) EXPECT_EQ(AddTrailingBackslash(c.in), c.out) << c.in.size();

    struct {
        const char *in, *out;
    } last[] = {{"/", ""}, {"/data", "data"}, {"/a/b/", ""}, {"/a/b", "b"}, {"name", "name"}, {"", ""}};
    for (const auto& c : last) EXPECT_EQ(LastPathPart(c.in), c.out) << c.in;

    EXPECT_EQ(RemoveSpaces(" a b\tc  d "), "ab\tcd");
    EXPECT_EQ(RemoveSpaces(""), "");

    EXPECT_EQ(RootArchiveBaseName("/"), "ROOT_");
    EXPECT_EQ(RootArchiveBaseName("/media/usb/"), "ROOT_usb");
    EXPECT_EQ(RootArchiveBaseName("/media/usb"), "ROOT_usb");
}

TEST(PathHelpers, DriveAndShareRoots) {
    TempDir tmp;
    const std::string root = DriveRootOf(tmp.path());
    // The mount point that holds the folder: a prefix of it, with the same device.
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), '/');
    EXPECT_EQ(tmp.path().compare(0, root.size(), root), 0);
    struct stat a {}, b {};
    ASSERT_EQ(::stat(root.c_str(), &a), 0);
    ASSERT_EQ(::stat(tmp.path().c_str(), &b), 0);
    EXPECT_EQ(a.st_dev, b.st_dev);
    EXPECT_EQ(root, hostfs::DriveRoot(tmp.path()));
    EXPECT_EQ(DriveRootOf("/"), "/");

    struct {
        std::string in, out;
    } shares[] = {
        {"", ""},
        {"//srv/share/a/b", "//srv/share"},
        {"//srv/share", "//srv/share"},
        {"//srv/share/", "//srv/share"},
        {"///srv/share", ""},
        {tmp.path() + "sub/file", root},
        {"/", "/"},
    };
    for (const auto& c : shares) EXPECT_EQ(ExtractDriveOrShare(c.in), c.out) << c.in;

    EXPECT_TRUE(IsNetworkPath("//srv/share/x"));
    EXPECT_FALSE(IsNetworkPath(""));
    EXPECT_EQ(IsNetworkPath(tmp.path()), hostfs::IsNetworkPath(tmp.path()));
    EXPECT_FALSE(IsFixedDrive(""));
    EXPECT_EQ(IsFixedDrive(root), hostfs::IsFixedDrive(root));
}

TEST(PathHelpers, FreeSpace) {
    TempDir tmp;
    const std::string root = DriveRootOf(tmp.path());
    struct statvfs vs {};
    ASSERT_EQ(::statvfs(root.c_str(), &vs), 0);
    const std::int64_t expected = static_cast<std::int64_t>(vs.f_bavail) * static_cast<std::int64_t>(vs.f_frsize);
    const std::int64_t got = GetDiskFreeBytes(root);
    ASSERT_GE(got, 0);
    // Other programs write meanwhile; the figure is the same within a few megabytes.
    EXPECT_LT(std::llabs(got - expected), 64LL << 20);
    EXPECT_EQ(GetDiskFreeBytes(""), -1);
    EXPECT_EQ(GetDiskFreeBytes(tmp.path() + "missing/drive/"), -1);
    EXPECT_EQ(GetDiskFreeBytes("//nosuchserver/share"), -1);
}

TEST(PathHelpers, ByteCountTexts) {
    struct {
        std::int64_t n;
        const char* text;
    } cases[] = {
        {INT64_MIN, "0 bytes"},
        {-1, "0 bytes"},
        {0, "0 bytes"},
        {1, "1 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1,024.00 KB"},
        {1048576, "1.00 MB"},
        {1097153000, "1,046.33 MB"},
        {1097153001, "1.00 GB"},
        {4294967296LL, "3.91 GB"},          // beyond 32 bits
        {5000000000000LL, "4,557.25 GB"},
        {INT64_MAX, "8,406,641,586.77 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatByteCount(c.n), c.text) << c.n;
}

TEST(PathHelpers, ByteCountTextsAreTheSameExactlyWhenTheirTextsAre) {
    // Neighbours that share or just miss a text (rounding steps, ties, unit boundaries), and
    // pairs of a spread of sizes a few units apart.
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs = {
        {INT64_MIN, 0}, {-5, 0}, {0, 1}, {1, 2}, {1023, 1024}, {1024, 1029}, {1024, 1030}, {1030, 1034},
        {1048575, 1048576}, {1048576, 1053818}, {1048576, 1053819}, {1097153000, 1097153001},
        {1097153001, 1102638766}, {INT64_MAX - 1, INT64_MAX}};
    for (std::int64_t k = 0; k < 2048; ++k) {
        pairs.push_back({1024 + 5 * k, 1024 + 5 * k + 5});               // KB, around a hundredth
        pairs.push_back({1048576 + 5243 * k, 1048576 + 5243 * k + 5243});  // MB likewise
        pairs.push_back({1097153001 + 5485765 * k, 1097153001 + 5485765 * k + 5485765});
        // GB sizes whose figure falls exactly on a half hundredth, small and very large.
        for (const std::int64_t odd : {2 * (k + 100) + 1, 2 * (k * 1000003 + 100) + 1}) {
            const std::int64_t tie = odd * 5485765;
            pairs.push_back({tie - 1, tie});
            pairs.push_back({tie, tie + 1});
        }
    }
    std::uint64_t x = 0x2545f4914f6cdd1dull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const auto a = static_cast<std::int64_t>(x >> (4 + i % 56));
        pairs.push_back({a, a + static_cast<std::int64_t>(x % 40000)});
    }
    for (const auto& [a, b] : pairs) {
        const bool same = FormatByteCount(a) == FormatByteCount(b);
        ASSERT_EQ(SameByteCountText(a, b), same) << a << " " << b;
        ASSERT_EQ(SameByteCountText(b, a), same) << b << " " << a;
    }
}

TEST(PathHelpers, ALabelGivenAByteCountReadsAndNoticesAsItsText) {
    vcl::TLabel label("L");
    int notices = 0;
    const int id = vcl::AddChangeObserver([&](const vcl::ChangeNotice& n) {
        if (n.component == &label) ++notices;
    });
    label.Caption = "0";
    notices = 0;
    label.Caption.SetMade(5000, kByteCountText);  // "0" is no byte count's text
    EXPECT_EQ(notices, 1);
    label.Caption.SetMade(5001, kByteCountText);  // both "4.88 KB": no notice
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(label.Caption.get(), "4.88 KB");
    label.Caption.SetMade(6000, kByteCountText);
    EXPECT_EQ(notices, 2);
    label.Caption = "5.86 KB";  // the same text: no notice
    EXPECT_EQ(notices, 2);
    label.Caption.SetMade(6001, kByteCountText);  // a text in hand that reads alike: no notice
    EXPECT_EQ(notices, 2);
    label.Caption = "0";
    EXPECT_EQ(notices, 3);
    label.Caption.SetNumber(7);
    label.Caption.SetMade(7, kByteCountText);  // "7" -> "7 bytes"
    EXPECT_EQ(notices, 5);
    EXPECT_EQ(label.Caption.get(), "7 bytes");
    std::int64_t held = 0;
    EXPECT_FALSE(label.Caption.HoldsNumber(held));  // a byte count is not a counter
    vcl::RemoveChangeObserver(id);
}

TEST(PathHelpers, ByteCountsRoundAsPrintfRoundsTheirQuotient) {
    // The two decimals come from the quotient's exact binary value, halves to even, as "%.2f"
    // gives them: checked against printf over exact halves, the unit boundaries and a spread of
    // sizes up to the largest.
    auto expected = [](std::int64_t n) {
        double v;
        const char* unit;
        if (n > 1097153000) {
            v = static_cast<double>(n) / 1097153000.0, unit = " GB";
        } else if (n >= 1048576) {
            v = static_cast<double>(n) / 1048576.0, unit = " MB";
        } else if (n >= 1024) {
            v = static_cast<double>(n) / 1024.0, unit = " KB";
        } else {
            return n > 0 ? std::to_string(n) + " bytes" : std::string("0 bytes");
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        std::string s(buf), whole = s.substr(0, s.find('.')), grouped;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            grouped += whole[i];
            const std::size_t left = whole.size() - 1 - i;
            if (left > 0 && left % 3 == 0) grouped += ',';
        }
        return grouped + s.substr(s.find('.')) + unit;
    };
    std::vector<std::int64_t> sizes;
    for (std::int64_t k = 0; k < 4096; ++k) {
        sizes.push_back(1024 + 128 * k);        // KB with exact eighths: .125 .375 ... ties
        sizes.push_back(1048576 + 131072 * k);  // MB likewise
        sizes.push_back(1023 + k), sizes.push_back(1048570 + k), sizes.push_back(1097152990 + k);
    }
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        sizes.push_back(static_cast<std::int64_t>(x >> (1 + i % 60)));
    }
    sizes.push_back(INT64_MAX);
    for (std::int64_t n : sizes) ASSERT_EQ(FormatByteCount(n), expected(n)) << n;
}

// ---------------------------------------------------------------- folder routines

namespace {

class FolderDeleteTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        f->UseReportForm.SetChecked(true);  // the report window takes Deletions lines
        app->OperationRunning = true;
        top = tmp.path() + "tree";
        MakeDir(top);
    }
    TMainSyncForm* f = nullptr;
    TempDir tmp;
    std::string top;
    const TListBox& Deletions() { return ReportForm1->MemoDeletion; }
    const TListBox& Messages() { return ReportForm1->MemoMessages; }
};

}  // namespace

TEST_F(FolderDeleteTest, EmptiesTheTreeAndKeepsTheFolder) {
    MakeDir(top + "/a");
    MakeDir(top + "/a/b");
    Write(top + "/plain.txt", "12345");
    Write(top + "/.hidden");
    Write(top + "/a/readonly.txt");
    ASSERT_EQ(::chmod((top + "/a/readonly.txt").c_str(), 0444), 0);
    Write(top + "/a/b/deep.txt");
    ASSERT_EQ(::mkfifo((top + "/a/pipe").c_str(), 0644), 0);  // erased without being opened

    EXPECT_TRUE(DeleteFolderTree(top + "/"));
    EXPECT_TRUE(Exists(top));
    for (const char* gone : {"/plain.txt", "/.hidden", "/a", "/a/readonly.txt", "/a/b/deep.txt", "/a/pipe"})
        EXPECT_FALSE(Exists(top + gone)) << gone;
    EXPECT_TRUE(app->OperationRunning);
    EXPECT_TRUE(ListHas(Deletions(), "plain.txt", top + "/"));
    EXPECT_TRUE(ListHas(Deletions(), "deep.txt", top + "/a/b/"));
    EXPECT_TRUE(ListHas(Deletions(), "b", top + "/a/b"));
    EXPECT_EQ(Messages().Items.Count(), 0);
}

TEST_F(FolderDeleteTest, NeverFollowsALink) {
    const std::string outside = tmp.path() + "outside";
    MakeDir(outside);
    Write(outside + "/keep.txt");
    Write(tmp.path() + "keepfile.txt");
    ASSERT_EQ(::chmod((tmp.path() + "keepfile.txt").c_str(), 0444), 0);
    MakeDir(top + "/sub");
    ASSERT_EQ(::symlink(outside.c_str(), (top + "/sub/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink((tmp.path() + "keepfile.txt").c_str(), (top + "/filelink").c_str()), 0);
    ASSERT_EQ(::symlink("/nowhere/at/all", (top + "/broken").c_str()), 0);

    EXPECT_TRUE(DeleteFolderTree(top));
    EXPECT_FALSE(Exists(top + "/sub"));
    EXPECT_FALSE(Exists(top + "/filelink"));
    EXPECT_FALSE(Exists(top + "/broken"));
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path() + "keepfile.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // the target's attributes are not touched either

    // The given folder itself being a link: nothing behind it is emptied.
    ASSERT_EQ(::symlink(outside.c_str(), (tmp.path() + "toplink").c_str()), 0);
    EXPECT_TRUE(DeleteFolderTree(tmp.path() + "toplink"));
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
}

TEST_F(FolderDeleteTest, WorksOnlyWhileAnOperationRuns) {
    Write(top + "/f.txt");
    app->OperationRunning = false;
    EXPECT_TRUE(DeleteFolderTree(top));
    EXPECT_TRUE(Exists(top + "/f.txt"));
    app->OperationRunning = true;
    EXPECT_TRUE(DeleteFolderTree(tmp.path() + "missing"));
}

TEST_F(FolderDeleteTest, RefusesEmptyRelativeRootAndProgramFolders) {
    // Roots are only asked about: a fault here must never get as far as deleting.
    EXPECT_TRUE(IsProtectedFolder("/"));
    EXPECT_TRUE(IsProtectedFolder(DriveRootOf(tmp.path())));
    EXPECT_TRUE(IsProtectedFolder(""));
    EXPECT_TRUE(IsProtectedFolder("relative/x"));
    EXPECT_FALSE(IsProtectedFolder(top));
    EXPECT_FALSE(RemoveFolder("/"));

    // The program folder, and a folder that holds it, are refused with a message.
    const std::string program = top + "/app/prog";
    MakeDir(top + "/app");
    MakeDir(program);
    Write(program + "/FHDef.CFG");
    app->ProgramFolder = program + "/";
    f->DisplayMessages->Checked = false;
    struct {
        std::string folder;
    } refused[] = {{program}, {program + "/"}, {top + "/app"}, {top}, {""}, {"tree"}};
    char cwd[PATH_MAX];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);  // so that "tree" names our folder
    for (const auto& c : refused) {
        SCOPED_TRACE(c.folder);
        app->OperationRunning = true;
        EXPECT_FALSE(DeleteFolderTree(c.folder));
        EXPECT_FALSE(app->OperationRunning);
        EXPECT_TRUE(Exists(program + "/FHDef.CFG"));
        EXPECT_TRUE(ListHas(Messages(), "Could Not Delete Folder:  " + c.folder));
    }
    EXPECT_EQ(::chdir(cwd), 0);
    EXPECT_FALSE(RemoveFolder(program));
}

TEST_F(FolderDeleteTest, MoveModeNeverReplacesARecoveredFile) {
    const std::string recover = tmp.path() + "recover/";
    MakeDir(recover);
    Write(recover + "x.txt", "kept earlier");
    app->RecoverFolderPath = recover;
    MakeDir(top + "/a");
    MakeDir(top + "/a/b");
    Write(top + "/a/b/x.txt", "new");
    Write(top + "/y.txt", "moved");
    ASSERT_EQ(::chmod((top + "/y.txt").c_str(), 0444), 0);
    dialogs.Expect("Could Not Delete Folder:", mrOk);

    // The walk meets y.txt or a first, depending on the folder's order; either way the
    // collision below a ends it and the result says the tree was not emptied.
    bool result = DeleteFolderTree(top);
    EXPECT_FALSE(result);
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_EQ(TempDir::ReadFile(recover + "x.txt"), "kept earlier");
    EXPECT_EQ(TempDir::ReadFile(top + "/a/b/x.txt"), "new");
    // The file that could not be moved is named, and its folder that had to stay; the levels
    // above stay silent.
    EXPECT_TRUE(ListHas(Messages(), "Could Not Move File:      " + top + "/a/b/x.txt"));
    EXPECT_TRUE(ListHas(Messages(), "Could Not Delete Folder:  " + top + "/a/b"));
    EXPECT_EQ(Messages().Items.Count(), 2);
    if (!Exists(top + "/y.txt")) {
        EXPECT_EQ(TempDir::ReadFile(recover + "y.txt"), "moved");
        struct stat st {};
        ASSERT_EQ(::stat((recover + "y.txt").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IWUSR);  // a moved file loses its read-only attribute
    }
    EXPECT_FALSE(ListHas(Deletions(), "File Deleted"));  // moved files write no lines
}

TEST_F(FolderDeleteTest, AFileThatCannotBeErasedEndsTheWalkAtEveryDepth) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "in a sub-folder" : "directly inside");
        const std::string folder = nested ? top + "/sub" : top;
        if (nested) MakeDir(folder);
        Write(folder + "/stuck.txt");
        app->OperationRunning = true;
        Undeletable guard(folder, folder + "/stuck.txt");
        if (!guard.ok()) GTEST_SKIP() << "no way to make an undeletable file here";
        dialogs.Expect("Could Not Delete File:", mrOk);
        EXPECT_FALSE(DeleteFolderTree(top));
        EXPECT_FALSE(app->OperationRunning);
        EXPECT_TRUE(ListHas(Messages(), "Could Not Delete File:    " + folder + "/stuck.txt"));
        EXPECT_TRUE(Exists(folder + "/stuck.txt"));
        EXPECT_TRUE(dialogs.Done());
    }
}

TEST_F(FolderDeleteTest, AConfirmedStopEndsTheWalk) {
    for (int i = 0; i < 5; ++i) Write(top + "/f" + std::to_string(i));
    app->Loop.Post([this] { f->StopButtonClick(&f->StopButton); });
    dialogs.Expect("Are you sure you want to terminate the current operation?", mrYes);
    EXPECT_FALSE(DeleteFolderTree(top));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Exists(top + "/f" + std::to_string(i)));
    EXPECT_EQ(Messages().Items.Count(), 0);
}

TEST_F(FolderDeleteTest, ADeclinedStopAndQuietWorkGoOn) {
    for (int i = 0; i < 3; ++i) Write(top + "/f" + std::to_string(i));
    f->SetQuietFlag(1);
    app->Loop.Post([this] { f->StopButtonClick(&f->StopButton); });
    dialogs.Expect("Are you sure you want to terminate the current operation?", mrNo);
    EXPECT_TRUE(DeleteFolderTree(top));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Exists(top + "/f" + std::to_string(i)));
    EXPECT_EQ(Deletions().Items.Count(), 0);  // no "File Deleted" lines during quiet work
}

TEST_F(FolderDeleteTest, AnotherCommandEndingTheOperationEndsTheWalk) {
    for (int i = 0; i < 3; ++i) Write(top + "/f" + std::to_string(i));
    app->Loop.Post([this] { app->OperationRunning = false; });
    EXPECT_TRUE(DeleteFolderTree(top));
    int left = 0;
    for (int i = 0; i < 3; ++i) left += Exists(top + "/f" + std::to_string(i));
    EXPECT_EQ(left, 3);
}

TEST_F(FolderDeleteTest, RemoveFolder) {
    MakeDir(top + "/empty");
    EXPECT_TRUE(RemoveFolder(top + "/empty/"));
    EXPECT_FALSE(Exists(top + "/empty"));
    EXPECT_TRUE(ListHas(Deletions(), "empty", top + "/empty"));
    EXPECT_TRUE(ListHas(Deletions(), "---"));

    // Not empty: refused, and nothing reported.
    MakeDir(top + "/full");
    Write(top + "/full/f");
    const int lines = Deletions().Items.Count();
    EXPECT_FALSE(RemoveFolder(top + "/full"));
    EXPECT_TRUE(Exists(top + "/full/f"));
    EXPECT_EQ(Deletions().Items.Count(), lines);

    // The process's current folder: it steps out to the parent first.
    MakeDir(top + "/here");
    char cwd[PATH_MAX];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    ASSERT_EQ(::chdir((top + "/here").c_str()), 0);
    EXPECT_TRUE(RemoveFolder(top + "/here"));
    char now[PATH_MAX];
    ASSERT_TRUE(::getcwd(now, sizeof now));
    struct stat a {}, b {};
    ASSERT_EQ(::stat(now, &a), 0);
    ASSERT_EQ(::stat(top.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(::chdir(cwd), 0);

    // A link to a folder goes as a link.
    const std::string outside = tmp.path() + "outside";
    MakeDir(outside);
    Write(outside + "/keep");
    ASSERT_EQ(::symlink(outside.c_str(), (top + "/link").c_str()), 0);
    EXPECT_TRUE(RemoveFolder(top + "/link"));
    EXPECT_FALSE(Exists(top + "/link"));
    EXPECT_TRUE(Exists(outside + "/keep"));
}
