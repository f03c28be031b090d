// Changes and reads below a registered root never follow a link, with openat2 and with the
// walk; a sparse file keeps its holes when copied.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "support/own_temp.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ConfinedTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        hostfs::testhooks::ForceWalk = GetParam();
        root = tmp.path() + "root";
        outside = tmp.path() + "outside";
        fs::create_directories(root + "/real/deeper");
        fs::create_directories(outside);
        ASSERT_TRUE(TempDir::WriteFile(outside + "/victim.txt", "outside"));
        ASSERT_TRUE(TempDir::WriteFile(root + "/src.txt", "source"));
        fs::create_directory_symlink(outside, root + "/link");
        ASSERT_TRUE(hostfs::ConfineTo(root));
    }
    void TearDown() override {
        hostfs::EndConfinement();
        hostfs::testhooks::ForceWalk = false;
    }
    TempDir tmp;
    std::string root, outside;
};

TEST_P(ConfinedTest, OpeningBeneathARootRefusesEveryLinkAndEveryWayOut) {
    const int base = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base, 0);
    struct Case {
        const char* rel;
        bool opens;
    };
    for (const Case& c : {Case{"", true}, Case{"real", true}, Case{"real/deeper", true}, Case{"real//deeper/", true},
                          Case{"link", false}, Case{"link/", false}, Case{"real/../link", false}, Case{"..", false},
                          Case{"real/../../outside", false}}) {
        SCOPED_TRACE(c.rel);
        const int fd = hostfs::OpenFolderBeneath(base, c.rel);
        EXPECT_EQ(fd >= 0, c.opens);
        if (fd >= 0) ::close(fd);
    }
    ::close(base);
}

TEST_P(ConfinedTest, NoChangeBelowTheRootGoesThroughALinkInTheWay) {
    const std::string through = root + "/link/";
    struct Case {
        const char* what;
        std::function<bool()> change;
    };
    const Case cases[] = {
        {"erase", [&] { return hostfs::EraseFile(through + "victim.txt").ok(); }},
        {"create a folder", [&] { return hostfs::CreateFolder(through + "made").ok(); }},
        {"copy", [&] { return hostfs::SafeCopyFile(root + "/src.txt", through + "victim.txt", 4096).ok(); }},
        {"copy without replacing", [&] { return hostfs::CopyFileNoReplace(root + "/src.txt", through + "new.txt").ok(); }},
        {"rename into", [&] { return hostfs::Rename(root + "/src.txt", through + "moved.txt").ok(); }},
        {"attributes", [&] { return hostfs::SetAttributes(through + "victim.txt", hostfs::kAttrReadOnly).ok(); }},
        {"modified time", [&] { return hostfs::SetModifiedTime(through + "victim.txt", 0).ok(); }},
        {"stale temporary files", [&] {
             PutStaleOwnTemp(outside + "/.victim.txt.fhtmp0123abcd", "x");
             return hostfs::RemoveStaleCopyTemps(through) > 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.change());
    }
    EXPECT_EQ(TempDir::ReadFile(outside + "/victim.txt"), "outside");
    struct stat st {};
    ASSERT_EQ(::stat((outside + "/victim.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_NE(st.st_mtime, 0);
    EXPECT_FALSE(fs::exists(outside + "/made"));
    EXPECT_FALSE(fs::exists(outside + "/new.txt"));
    EXPECT_FALSE(fs::exists(outside + "/moved.txt"));
    EXPECT_TRUE(fs::exists(outside + "/.victim.txt.fhtmp0123abcd"));
    // The same changes in a real folder below the root work.
    EXPECT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", root + "/real/copy.txt", 4096).ok());
    EXPECT_TRUE(hostfs::SetAttributes(root + "/real/copy.txt", hostfs::kAttrReadOnly).ok());
    EXPECT_TRUE(hostfs::EraseFile(root + "/real/copy.txt").ok());
    EXPECT_TRUE(hostfs::CreateFolder(root + "/real/made").ok());
    EXPECT_TRUE(hostfs::RemoveEmptyFolder(root + "/real/made").ok());
    // The link itself may go: that removes the link, not what it points to.
    EXPECT_TRUE(hostfs::EraseFile(root + "/link").ok());
    EXPECT_TRUE(fs::exists(outside + "/victim.txt"));
}

// Reads below a root are confined as well: a folder listing, a walk of sub-folders (also one
// read ahead) and the source of a copy never read through a link in the way. Outside every root
// the same folder is read as named.
TEST_P(ConfinedTest, NoReadBelowTheRootGoesThroughALinkInTheWay) {
    const std::string through = root + "/link";
    {
        hostfs::FolderSearch search;
        EXPECT_FALSE(search.First(through, "*"));
        EXPECT_TRUE(search.NotAFolder());
        EXPECT_TRUE(search.Failed());
        EXPECT_FALSE(search.FirstFolder(through + "/", "*"));
        EXPECT_TRUE(search.NotAFolder());
    }
    {
        hostfs::PrefetchFolder(through);
        hostfs::FolderSearch search;
        search.SetArchiveBitRead(false);  // the kind of search that takes a reading ahead
        EXPECT_FALSE(search.First(through, "*"));
        EXPECT_TRUE(search.NotAFolder());
        hostfs::DropFolderPrefetches();
    }
    {
        const hostfs::CopySource in(through + "/victim.txt");
        EXPECT_FALSE(in.ok());
        EXPECT_TRUE(hostfs::IsNotAFolderError(in.error())) << in.error();
        const hostfs::CopyResult r = hostfs::SafeCopyFile(through + "/victim.txt", root + "/real/copy.txt", 4096);
        EXPECT_EQ(r.outcome, hostfs::CopyOutcome::ReadError);
        EXPECT_FALSE(fs::exists(root + "/real/copy.txt"));
    }
    // A real folder below the root reads as usual; outside every root the link is followed.
    {
        hostfs::FolderSearch search;
        ASSERT_TRUE(search.First(root + "/real", "*"));
        EXPECT_EQ(search.Current().name, "deeper");
        EXPECT_FALSE(search.NotAFolder());
    }
    hostfs::EndConfinement();
    hostfs::FolderSearch search;
    ASSERT_TRUE(search.First(through, "*"));
    EXPECT_EQ(search.Current().name, "victim.txt");
    EXPECT_TRUE(hostfs::CopySource(through + "/victim.txt").ok());
}

// A folder beside the root whose name begins with the root's name is no part of it: a change
// there lands there, not in the root.
TEST_P(ConfinedTest, AFolderBesideTheRootWithTheSameStartIsNotBelowIt) {
    fs::create_directories(root + "2");
    ASSERT_TRUE(TempDir::WriteFile(root + "2/f", "beside"));
    EXPECT_FALSE(hostfs::IsConfined(root + "2/f"));
    EXPECT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", root + "2/f", 4096).ok());
    EXPECT_EQ(TempDir::ReadFile(root + "2/f"), "source");
    EXPECT_FALSE(fs::exists(root + "/f"));
    EXPECT_TRUE(hostfs::EraseFile(root + "2/f").ok());
    EXPECT_FALSE(fs::exists(root + "2/f"));
}

// A folder swapped for a link at the worst moment, between the caller's look at it and the
// change: the change finds the link and fails.
TEST_P(ConfinedTest, AFolderSwappedForALinkJustBeforeAChangeLeadsNowhere) {
    static std::string s_root, s_outside;
    s_root = root;
    s_outside = outside;
    hostfs::testhooks::BeforeChange = [](const char*, const std::string& path) {
        if (path.find("/real/") == std::string::npos || fs::is_symlink(s_root + "/real")) return;
        fs::rename(s_root + "/real", s_root + "/moved");
        fs::create_directory_symlink(s_outside, s_root + "/real");
    };
    ASSERT_TRUE(fs::is_directory(root + "/real"));
    const hostfs::CopyResult r = hostfs::SafeCopyFile(root + "/src.txt", root + "/real/victim.txt", 4096);
    hostfs::testhooks::BeforeChange = nullptr;
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(hostfs::IsNotAFolderError(r.error)) << r.error;
    EXPECT_EQ(TempDir::ReadFile(outside + "/victim.txt"), "outside");
    EXPECT_FALSE(hostfs::EraseFile(root + "/real/victim.txt").ok());
    EXPECT_TRUE(fs::exists(outside + "/victim.txt"));
}

// A folder already open for a run's changes that is swapped afterwards: the changes go on in
// the folder that was opened (now under its new name inside the root), never through the link.
TEST_P(ConfinedTest, AFolderSwappedAfterItWasOpenedKeepsTakingTheChangesItself) {
    ASSERT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", root + "/real/a.txt", 4096).ok());
    fs::rename(root + "/real", root + "/moved");
    fs::create_directory_symlink(outside, root + "/real");
    EXPECT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", root + "/real/victim.txt", 4096).ok());
    EXPECT_EQ(TempDir::ReadFile(outside + "/victim.txt"), "outside");
    EXPECT_EQ(TempDir::ReadFile(root + "/moved/victim.txt"), "source");
}

// The folder an open descriptor is, by identity.
hostfs::FolderIdentity IdentityOfOpen(int fd) {
    struct stat st {};
    hostfs::FolderIdentity id;
    if (fd < 0 || ::fstat(fd, &st) != 0) return id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.known = true;
    return id;
}

// A root held beneath another (a sub-folder's pair) that is removed, as the run removes a target
// folder it made and left empty: the folder made again under its path is reached through the
// root that holds it, for every kind of open, and is held anew by the next pair.
TEST_P(ConfinedTest, ARemovedRootBeneathAnotherGivesWayToTheRootThatHoldsIt) {
    const std::string sub = root + "/real/deeper";
    ASSERT_EQ(hostfs::HoldRoot(sub), hostfs::RootHold::Held);
    ASSERT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", sub + "/before.txt", 4096).ok());
    ASSERT_TRUE(hostfs::EraseFile(sub + "/before.txt").ok());
    ASSERT_TRUE(hostfs::RemoveEmptyFolder(sub).ok());
    EXPECT_FALSE(hostfs::FolderExists(sub));
    EXPECT_TRUE(hostfs::IsConfined(sub + "/f"));

    ASSERT_TRUE(hostfs::CreateFolder(sub).ok());
    ASSERT_TRUE(hostfs::CreateFolder(sub + "/inner").ok());
    EXPECT_TRUE(hostfs::FolderExists(sub));
    EXPECT_EQ(hostfs::FolderOpenError(sub), 0);
    const int fd = hostfs::OpenFolder(sub);
    EXPECT_EQ(IdentityOfOpen(fd), hostfs::IdentityOf(sub));
    if (fd >= 0) ::close(fd);
    const int inner = hostfs::OpenFolder(sub + "/inner");
    EXPECT_EQ(IdentityOfOpen(inner), hostfs::IdentityOf(sub + "/inner"));
    if (inner >= 0) ::close(inner);

    EXPECT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", sub + "/inner/after.txt", 4096).ok());
    EXPECT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", sub + "/after.txt", 4096).ok());
    EXPECT_EQ(TempDir::ReadFile(sub + "/after.txt"), "source");
    EXPECT_EQ(TempDir::ReadFile(sub + "/inner/after.txt"), "source");
    hostfs::FolderSearch search;
    std::vector<std::string> names;
    for (bool more = search.First(sub, "*"); more; more = search.Next()) names.push_back(search.Current().name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"after.txt", "inner"}));
    EXPECT_FALSE(search.Failed());

    EXPECT_EQ(hostfs::HoldRoot(sub), hostfs::RootHold::Held);
    EXPECT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", sub + "/held.txt", 4096).ok());
    EXPECT_EQ(TempDir::ReadFile(sub + "/held.txt"), "source");
}

// A removed root that no other root holds stays in the way: a link put under its path, or a
// folder made there, is reached by none of its paths, whatever the open.
TEST_P(ConfinedTest, ARemovedRootThatNoOtherRootHoldsLeadsNowhere) {
    hostfs::EndConfinement();
    const std::string alone = tmp.path() + "alone";
    fs::create_directories(alone);
    ASSERT_EQ(hostfs::HoldRoot(alone), hostfs::RootHold::Held);
    ASSERT_TRUE(hostfs::RemoveEmptyFolder(alone).ok());
    fs::create_directory_symlink(outside, alone);
    fs::create_directories(outside + "/sub");

    EXPECT_FALSE(hostfs::SafeCopyFile(root + "/src.txt", alone + "/victim.txt", 4096).ok());
    EXPECT_FALSE(hostfs::SafeCopyFile(root + "/src.txt", alone + "/sub/victim.txt", 4096).ok());
    EXPECT_FALSE(hostfs::EraseFile(alone + "/victim.txt").ok());
    EXPECT_FALSE(hostfs::CreateFolder(alone + "/made").ok());
    EXPECT_FALSE(hostfs::FolderExists(alone + "/sub"));
    hostfs::FolderSearch search;
    EXPECT_FALSE(search.First(alone, "*"));
    EXPECT_FALSE(search.First(alone + "/sub", "*"));
    const int fd = hostfs::OpenFolder(alone);
    EXPECT_NE(IdentityOfOpen(fd), hostfs::IdentityOf(outside));
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(TempDir::ReadFile(outside + "/victim.txt"), "outside");
    EXPECT_FALSE(fs::exists(outside + "/made"));
    EXPECT_FALSE(fs::exists(outside + "/sub/victim.txt"));
}

// A root beneath another removed and put back as a link between the look at a folder and the
// change (at the file layer's hook): the change finds the link through the root that holds it,
// and fails; nothing outside is reached. Also when the removed root was the last folder used.
TEST_P(ConfinedTest, ARootRemovedAndLinkedAtTheWorstMomentLeadsNowhere) {
    for (const bool usedJustBefore : {false, true}) {
        SCOPED_TRACE(usedJustBefore ? "used just before" : "not used before");
        hostfs::EndConfinement();
        ASSERT_TRUE(hostfs::ConfineTo(root));
        static std::string s_sub, s_outside;
        s_sub = root + "/real/deeper";
        s_outside = outside;
        fs::remove(s_sub);
        fs::create_directories(s_sub);
        ASSERT_EQ(hostfs::HoldRoot(s_sub), hostfs::RootHold::Held);
        if (usedJustBefore) {
            ASSERT_TRUE(hostfs::SafeCopyFile(root + "/src.txt", s_sub + "/first.txt", 4096).ok());
            ASSERT_TRUE(hostfs::EraseFile(s_sub + "/first.txt").ok());
        }
        hostfs::testhooks::BeforeChange = [](const char* step, const std::string& path) {
            if (std::string(step) != "copy" || path.find("/deeper/") == std::string::npos || fs::is_symlink(s_sub))
                return;
            fs::remove(s_sub);
            fs::create_directory_symlink(s_outside, s_sub);
        };
        const hostfs::CopyResult r = hostfs::SafeCopyFile(root + "/src.txt", s_sub + "/victim.txt", 4096);
        hostfs::testhooks::BeforeChange = nullptr;
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(TempDir::ReadFile(outside + "/victim.txt"), "outside");
        EXPECT_FALSE(hostfs::EraseFile(s_sub + "/victim.txt").ok());
        EXPECT_TRUE(fs::exists(outside + "/victim.txt"));
        fs::remove(s_sub);
    }
}

// Within a pair's scope a look is answered again without opening the folder, until the program
// changes something through the file layer or the roots change; outside a scope, and where asked
// for afresh, the folder is opened every time. A look never leads through a link.
TEST_P(ConfinedTest, AFolderLookedAtInAScopeIsAnsweredAgainUntilSomethingIsChanged) {
    const std::string a = root + "/real";
    auto identity = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return std::make_pair(st.st_dev, st.st_ino);
    };
    auto looked = [](const std::string& p, bool fresh = false) {
        hostfs::FolderLook look;
        EXPECT_TRUE(hostfs::LookAtFolder(p, look, fresh)) << p;
        // Only a look outside a scope, not fresh, tries to open the folder for reading.
        if (hostfs::FolderLooksKept() || fresh)
            EXPECT_FALSE(look.readableKnown);
        else
            EXPECT_TRUE(look.readableKnown && look.readable);
        EXPECT_NE(look.mount_id, 0u);
        return std::make_pair(look.id.dev, look.id.ino);
    };
    // Another program puts another folder in the place of the one looked at.
    auto replaceBehindTheProgram = [&] {
        fs::rename(a, tmp.path() + "moved-" + std::to_string(identity(a).second));
        fs::create_directories(a);
    };
    hostfs::FolderLook look;
    {
        hostfs::FolderLookScope scope;
        const auto first = looked(a + "/");  // with or without its trailing slash
        EXPECT_EQ(first, identity(a));
        replaceBehindTheProgram();
        EXPECT_TRUE(hostfs::KeptLook(a, look));
        EXPECT_EQ(looked(a), first);                // the pair's own look, taken moments before
        EXPECT_EQ(looked(a, true), identity(a));    // opened now
        replaceBehindTheProgram();
        hostfs::NoteChange();                      // the program changed something meanwhile
        EXPECT_FALSE(hostfs::KeptLook(a, look));
        EXPECT_EQ(looked(a), identity(a));
        // A link in the folder's place is never looked through, kept look or not.
        fs::rename(a, tmp.path() + "gone");
        fs::create_directory_symlink(outside, a);
        hostfs::NoteChange();
        EXPECT_FALSE(hostfs::LookAtFolder(a, look));
        EXPECT_TRUE(hostfs::IsNotAFolderError(errno));
        EXPECT_FALSE(hostfs::FolderExists(a));
        fs::remove(a);
        fs::create_directories(a);
        hostfs::NoteChange();
        looked(a);
    }
    EXPECT_FALSE(hostfs::KeptLook(a, look));  // the scope has ended
    replaceBehindTheProgram();
    EXPECT_EQ(looked(a), identity(a));
    hostfs::FolderLookScope scope;
    EXPECT_FALSE(hostfs::KeptLook(a, look));  // a new scope starts with nothing kept
}

INSTANTIATE_TEST_SUITE_P(Resolution, ConfinedTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Openat2"; });

TEST(SparseCopyTest, ASparseSourceStaysSparseAndReadsTheSame) {
    TempDir tmp;
    const std::string source = tmp.path() + "sparse.bin", target = tmp.path() + "copy.bin";
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    constexpr off_t kSize = 256LL << 20;  // 256 MiB, of which 8 KiB are data
    const std::string data(4096, 'x');
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 1 << 20), 4096);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), kSize - 4096), 4096);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(source.c_str(), &st), 0);
    if (st.st_blocks * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";

    ASSERT_TRUE(hostfs::SafeCopyFile(source, target, 1 << 20).ok());
    struct stat ct {};
    ASSERT_EQ(::stat(target.c_str(), &ct), 0);
    EXPECT_EQ(ct.st_size, kSize);
    EXPECT_LT(ct.st_blocks * 512, 4 << 20) << "the holes were filled";
    EXPECT_EQ(ct.st_mtim.tv_sec, st.st_mtim.tv_sec);
    const int in = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    std::string got(4096, '\0');
    ASSERT_EQ(::pread(in, got.data(), got.size(), 1 << 20), 4096);
    EXPECT_EQ(got, data);
    ASSERT_EQ(::pread(in, got.data(), got.size(), kSize - 4096), 4096);
    EXPECT_EQ(got, data);
    ASSERT_EQ(::pread(in, got.data(), got.size(), 8 << 20), 4096);
    EXPECT_EQ(got, std::string(4096, '\0'));
    ::close(in);
}

}  // namespace
