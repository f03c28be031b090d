// What Delete Unmatched must leave alone, whatever the target listing says: a target entry whose
// source twin stands in its name as something that is no file (a broken link, a FIFO), and the
// recovery folder when it lies in the target.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/run_fixture.h"

namespace fs = std::filesystem;

namespace {

class DeletionGuardsTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        DeleteUnmatched(0);
    }
};

// The source's broken link or FIFO is passed over by the listing, so its target twin shows as
// unmatched; but the source does hold an entry of that name, which cannot tell what the twin is
// a copy of: the twin stays. A target file whose name the source plainly lacks goes.
TEST_F(DeletionGuardsTest, ATargetEntryWhoseSourceTwinIsABrokenLinkOrAFifoStays) {
    Put(S + "/keep.txt", "kept");
    fs::create_symlink(root + "nowhere", S + "/dangling.txt");
    fs::create_symlink(root + "nowhere", S + "/dangling-folder");
    ASSERT_EQ(::mkfifo((S + "/pipe.txt").c_str(), 0600), 0);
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
