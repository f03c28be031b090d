// Archives are outside input: duplicate names, declared sizes that lie, check values that do
// not match, and entries too big for the disk never leave stale or partial files behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/zip/xceed_zip.h"
#include "support/hostile_zip.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace zipc;

namespace {

class HostileZip : public ::testing::Test {
protected:
    void SetUp() override {
        // The extraction folder is made before each test so every test starts with it present and
        // empty; OutNames() iterates it and expects it to exist.
        archive = tmp.path() + "a.zip";
        out = tmp.path() + "out";
        fs::create_directories(out);
        zip.ZipFileName = archive;
        zip.ExtractDirectory = out;
        // The handlers keep only the entry name, so tests compare lists of names; both vectors
        // grow across calls until a test clears them.
        zip.OnDuplicate = [this](vcl::TObject*, const TXcdFileStats& s) { duplicates.push_back(s.FileName); };
        zip.OnNoSpace = [this](vcl::TObject*, const TXcdFileStats& s) { noSpace.push_back(s.FileName); };
    }
    // The names in the extraction folder, temporary files included.
    std::vector<std::string> OutNames() const {
        std::vector<std::string> names;
        // The names are sorted so the comparisons don't depend on directory order; every entry
        // counts, so a leftover temporary file of any name makes a comparison fail.
        for (auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Listed() {
        std::vector<std::string> names;
        // The handler holds a reference to the local `names`, so it is reset before returning; a
        // later List() through a stale handler would write into a vector that no longer exists.
        zip.OnListing = [&](vcl::TObject*, const TXcdFileStats& s) { names.push_back(s.FileName); };
        zip.List();
        zip.OnListing = nullptr;
        return names;
    }
    // "a.txt" twice: the second entry ("b.txt" when made) holds the newer data.
    void MakeDuplicate() {
        ASSERT_TRUE(MakeZip(archive, {{"a.txt", "stale"}, {"b.txt", "newer"}}));
        // Both names are five characters long, so the patch changes no length or offset in the
        // archive.
        ASSERT_TRUE(PatchBytes(archive, "b.txt", "a.txt"));
    }
    TempDir tmp;
    std::string archive, out;
    TXceedZip zip;
    std::vector<std::string> duplicates, noSpace;
};

TEST_F(HostileZip, ADuplicateNameIsReportedAndNeverExpandedOverTheCurrentFile) {
    MakeDuplicate();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.txt", "a.txt"}));
    // Listing reports two entries, but the duplicate event fires once: for the second "a.txt".
    EXPECT_EQ(duplicates, std::vector<std::string>{"a.txt"});

    // A file already in the folder has the same name as the duplicated entry; each extraction
    // below must fail without touching it.
    ASSERT_TRUE(TempDir::WriteFile(out + "/a.txt", "current"));
    // The three selections hold zero, one and two "a.txt" names; SCOPED_TRACE shows 0, 1 or 2 when
    // one of them fails.
    for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{"a.txt"},
                                                  std::vector<std::string>{"a.txt", "a.txt"}}) {
        SCOPED_TRACE(names.size());
        // Cleared on each pass because the handler appends to the list across extractions.
        duplicates.clear();
        zip.FilesToProcess = names;
        EXPECT_NE(zip.Extract(), xrSuccess);
        EXPECT_EQ(duplicates, std::vector<std::string>{"a.txt"});
        EXPECT_EQ(TempDir::ReadFile(out + "/a.txt"), "current");
        EXPECT_EQ(OutNames(), std::vector<std::string>{"a.txt"});
    }
}

TEST_F(HostileZip, AddingANameReplacesEveryEntryOfThatName) {
    MakeDuplicate();
    const std::string file = tmp.path() + "a.txt";
    ASSERT_TRUE(TempDir::WriteFile(file, "added now"));
    zip.FilesToProcess = {file};
    ASSERT_EQ(zip.Add(), xrSuccess);
    // Cleared after Add so that only events from the listing below count.
    duplicates.clear();
    EXPECT_EQ(Listed(), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(duplicates.empty());
    zip.FilesToProcess = {"a.txt"};
    ASSERT_EQ(zip.Extract(), xrSuccess);
    EXPECT_EQ(TempDir::ReadFile(out + "/a.txt"), "added now");
}

TEST_F(HostileZip, AnEntryWhoseDataDoesNotMatchItsHeaderLeavesNothingBehind) {
    // 100,000 bytes lie between the two false sizes tried below: 1,000 is smaller and 200,000 is
    // larger.
    const std::string big(100000, 'z');
    struct Case {
        const char* what;
        bool deflate;
        std::function<bool(const std::string&)> lie;
    };
    const Case cases[] = {
        {"stored, declares 1,000 bytes", false, [](const std::string& a) { return DeclareSize(a, 1000); }},
        {"deflated, declares 1,000 bytes", true, [](const std::string& a) { return DeclareSize(a, 1000); }},
        {"stored, declares more than it holds", false, [](const std::string& a) { return DeclareSize(a, 200000); }},
        {"deflated, wrong check value", true, [](const std::string& a) { return DeclareCrc(a, 0x12345678); }},
        {"stored, wrong check value", false, [](const std::string& a) { return DeclareCrc(a, 0x12345678); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is rebuilt for each case so that a file left by one case cannot pass or fail
        // the next one.
        fs::remove_all(out);
        fs::create_directories(out);
        ASSERT_TRUE(TempDir::WriteFile(out + "/old.txt", "the copy that was there"));
        // The archive also holds an "old.txt", so the existing file is the one an extraction would
        // replace; it must still hold its own text after the failure.
        ASSERT_TRUE(MakeZip(archive, {{"old.txt", big, c.deflate}, {"big.txt", big, c.deflate}}));
        ASSERT_TRUE(c.lie(archive));
        EXPECT_NE(zip.Extract(), xrSuccess);
        // Nothing of a failed entry stays, not even a temporary file; the old file is intact.
        EXPECT_EQ(OutNames(), std::vector<std::string>{"old.txt"});
        EXPECT_EQ(TempDir::ReadFile(out + "/old.txt"), "the copy that was there");
    }
}

// An entry that declares more than the disk holds is not started: a small archive must not
// fill a disk. The disk is a 1 MiB file system of its own, in a private mount namespace.
TEST_F(HostileZip, AnEntryLargerThanTheFreeSpaceIsNotWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights here";
    // 8 << 20 is 8,388,608 zero bytes, eight times the 1 MiB file system; deflated, it stays under
    // the 100,000-byte bound checked next.
    ASSERT_TRUE(MakeZip(archive, {{"bomb.bin", std::string(8 << 20, '\0'), true}, {"small.txt", "fits"}}));
    ASSERT_LT(fs::file_size(archive), 100000u);
    // Buffered output is flushed before the fork so the child does not write a second copy of it.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child gets its own mount namespace and marks "/" private so that the tmpfs mounted
        // over `out` is never seen outside the child; exit code 77 means this setup failed.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(77);
        // The checks run in the child and are folded into its exit code, because gtest
        // expectations made in a child process would not reach the parent; _exit skips the child's
        // exit handlers.
        const TXcdResult r = zip.Extract();
        const bool bombRefused = noSpace == std::vector<std::string>{"bomb.bin"} && !fs::exists(out + "/bomb.bin");
        const bool smallDone = TempDir::ReadFile(out + "/small.txt") == "fits";
        const bool onlySmall = OutNames() == std::vector<std::string>{"small.txt"};
        ::_exit(r != xrSuccess && bombRefused && smallDone && onlySmall ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal fails here instead of being read as an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
