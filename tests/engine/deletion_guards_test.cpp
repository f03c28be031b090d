// What Delete Unmatched must leave alone, whatever the target listing says: a target entry whose
// source twin stands in its name as something that is no file (a broken link, a FIFO), and the
// recovery folder when it lies in the target.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/run_fixture.h"
#include "platform/fs/confined.h"

namespace fs = std::filesystem;

namespace {

class DeletionGuardsTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        DeleteUnmatched(0);
    }
    void TearDown() override {
        hostfs::testhooks::BeforeChange = nullptr;
        RunFixture::TearDown();
    }
    // Runs the pair with three target twins of odd source entries and one plainly unmatched file.
    void CheckTwins();
};

std::string g_source;
bool g_made = false;

// Once the listings are done (the first copy), the source gets a broken link and a FIFO under
// the names of three target entries that the listing found unmatched.
void MakeOddEntries(const char* step, const std::string&) {
    if (g_made || std::string(step) != "copy") return;
    g_made = true;
    fs::create_symlink(g_source + "/nowhere", g_source + "/dangling.txt");
    fs::create_symlink(g_source + "/nowhere", g_source + "/dangling-folder");
    ::mkfifo((g_source + "/pipe.txt").c_str(), 0600);
}

// A target entry whose source twin stands in its name as something that is no file or folder
// (a broken link, a FIFO), also one that appears after the listing, cannot be told to be
// unmatched: the twin stays. A target file whose name the source plainly lacks goes.
TEST_F(DeletionGuardsTest, ATargetEntryWhoseSourceTwinIsABrokenLinkOrAFifoStays) {
    for (bool afterListing : {false, true}) {
        SCOPED_TRACE(afterListing ? "they appear after the listing" : "they are there from the start");
        fs::remove_all(S);
        fs::remove_all(T);
        g_source = S;
        g_made = false;
        Put(S + "/keep.txt", "kept");
        if (afterListing) {
            hostfs::testhooks::BeforeChange = MakeOddEntries;
        } else {
            MakeOddEntries("copy", "");
        }
        CheckTwins();
        hostfs::testhooks::BeforeChange = nullptr;
        ASSERT_TRUE(g_made);
    }
}

void DeletionGuardsTest::CheckTwins() {
    Put(T + "/dangling.txt", "the backup of a file whose source is a broken link now");
    Put(T + "/dangling-folder/x.txt", "inside the twin of a broken link");
    Put(T + "/pipe.txt", "the twin of a FIFO");
    Put(T + "/plainly-gone.txt", "unmatched");
    ShowPair(S, T);
    Sync();
    EXPECT_EQ(Read(T + "/dangling.txt"), "the backup of a file whose source is a broken link now");
    EXPECT_EQ(Read(T + "/dangling-folder/x.txt"), "inside the twin of a broken link");
    EXPECT_EQ(Read(T + "/pipe.txt"), "the twin of a FIFO");
    EXPECT_FALSE(Exists(T + "/plainly-gone.txt")) << "the deletion did not run at all";
    EXPECT_EQ(Read(T + "/keep.txt"), "kept");
}

// A recovery folder inside the target has no source twin, so the target listing enters it as
// unmatched; it is never deleted, nor moved into itself, and it keeps what it held and gets the
// unmatched files.
TEST_F(DeletionGuardsTest, ARecoveryFolderInsideTheTargetIsNeverDeletedNorMovedIntoItself) {
    Put(S + "/keep.txt", "kept");
    Put(T + "/Recovered/earlier.txt", "recovered before");
    Put(T + "/unmatched.txt", "unmatched");
    app->RecoverFolderPath = T + "/Recovered/";
    ShowPair(S, T);
    Sync();
    app->RecoverFolderPath.clear();
    EXPECT_EQ(Read(T + "/Recovered/earlier.txt"), "recovered before");
    EXPECT_EQ(Read(T + "/Recovered/unmatched.txt"), "unmatched") << "the unmatched file was not recovered";
    EXPECT_FALSE(Exists(T + "/unmatched.txt"));
    EXPECT_FALSE(Exists(T + "/Recovered/Recovered")) << "the recovery folder was moved into itself";
}

}  // namespace
