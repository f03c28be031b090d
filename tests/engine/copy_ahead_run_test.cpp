// Whole runs over folders of many new files, which are copied ahead of their turn: what the run
// shows, logs and leaves on disk is what a copy of one file after the other gives, also when it
// is stopped, a file is skipped, or a name is taken before its file's turn.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/copy.h"
#include "engine/replace_ahead.h"
#include "platform/fs/fs.h"
#include "reports/report_window.h"
#include "run_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string NameOf(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "f%03d.txt", i);
    return buf;
}

// Contents of varied sizes, some on and around the copy's step.
std::string ContentOf(int i) {
    static const std::size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 30000};
    std::string s(sizes[i % 7] + static_cast<std::size_t>(i), '\0');
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>('a' + (k + static_cast<std::size_t>(i)) % 26);
    return s;
}

class CopyAheadRunTest : public RunFixture {
protected:
    static constexpr int kFiles = 120;
    void ManyNewFiles() {
        for (int i = 0; i < kFiles; ++i) Put(S + "/" + NameOf(i), ContentOf(i), 1600000000 + i);
    }
    // Every file in the target is its source's copy and is logged once; the others are not there.
    void ExpectCopiedExactlyTheLogged(const std::string& log) {
        for (int i = 0; i < kFiles; ++i) {
            SCOPED_TRACE(NameOf(i));
            const std::string t = T + "/" + NameOf(i);
            const int logged = Count(log, ": " + NameOf(i) + " ");  // "Added: f001.txt", "Updated: ..."
            EXPECT_LE(logged, 1);
            EXPECT_EQ(Exists(t), logged == 1);
            if (Exists(t)) {
                EXPECT_EQ(Read(t), ContentOf(i));
                EXPECT_EQ(MtimeSecs(t), 1600000000 + i);
            }
        }
        for (const std::string& e : Tree(T)) EXPECT_EQ(e.find("fhtmp"), std::string::npos) << e;
    }
};

std::string g_takeName;
bool g_takeReadOnly = false;
bool g_taken = false;

// Puts a file of its own under the name just before that file's copy is named.
void TakeTheName(const char* step, const std::string& path) {
    if (g_taken || std::string(step) != "copy" || path.size() < g_takeName.size() ||
        path.compare(path.size() - g_takeName.size(), g_takeName.size(), g_takeName) != 0)
        return;
    g_taken = true;
    EXPECT_TRUE(TempDir::WriteFile(path, "theirs"));
    if (g_takeReadOnly) {
        EXPECT_TRUE(hostfs::AddAttributes(path, hostfs::kAttrReadOnly).ok());
    }
}

}  // namespace

TEST_F(CopyAheadRunTest, ManyNewFilesAmongReplacementsAndABigFileAreEachCopiedAndLoggedOnce) {
    ManyNewFiles();
    // A replacement and a file too big to be copied ahead in the middle of the new ones.
    Put(T + "/" + NameOf(50), "older", 1500000000);
    const std::string big(3 << 20, 'B');
    Put(S + "/f070big.bin", big, 1600000070);
    fs::create_directories(S + "/sub");
    for (int i = 0; i < 30; ++i) Put(S + "/sub/g" + NameOf(i), ContentOf(i), 1600000000 + i);
    ShowPair(S, T);
    Sync();
    const std::string log = Log();
    ExpectCopiedExactlyTheLogged(log);
    for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(Exists(T + "/" + NameOf(i))) << NameOf(i);
    EXPECT_EQ(Read(T + "/f070big.bin"), big);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(Read(T + "/sub/g" + NameOf(i)), ContentOf(i)) << i;
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), std::to_string(kFiles - 1 + 1 + 30));
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "1");
    EXPECT_EQ(Count(log, "Synchronization Completed"), 1);
}

TEST_F(CopyAheadRunTest, AStopWhileLaterFilesAreCopiedAheadLeavesOnlyTheLoggedOnes) {
    ManyNewFiles();
    ShowPair(S, T);
    bool pressed = false;
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (!pressed && c == &f->CurrentFileName && f->CurrentFileName.Caption.get() == NameOf(30)) {
            pressed = true;
            f->StopButton.Click();
        }
    });
    dialogs.Expect("Are you sure you want to terminate the current operation?", vcl::mrYes);
    Sync();
    vcl::SetChangeObserver(nullptr);
    ASSERT_TRUE(pressed);
    const std::string log = Log();
    ExpectCopiedExactlyTheLogged(log);
    // Nothing is there that the log does not name (above), however many copies were made ahead;
    // the file shown when the stop came is not copied.
    EXPECT_FALSE(Exists(T + "/" + NameOf(30)));
    EXPECT_LT(Tree(T).size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(Count(log, "Synchronization Stopped"), 1);
}

TEST_F(CopyAheadRunTest, ASkippedFileIsNotCopiedAndTheFilesAfterItAre) {
    ManyNewFiles();
    ShowPair(S, T);
    const std::string skipped = NameOf(40);  // 8192 + 40 bytes: more than one step
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (c == &f->FileGauge && f->FileGauge.Progress.get() > 0 && f->CurrentFileName.Caption.get() == skipped &&
            f->SkipFileButton.Tag == 0)
            f->SkipFileButton.Click();
    });
    Sync();
    vcl::SetChangeObserver(nullptr);
    ExpectCopiedExactlyTheLogged(Log());
    EXPECT_FALSE(Exists(T + "/" + skipped));
    EXPECT_TRUE(MessageWith(PadMessage26("User Skipped File:") + S + "/" + skipped));
    for (int i = 0; i < kFiles; ++i) {
        if (i == 40) continue;
        EXPECT_TRUE(Exists(T + "/" + NameOf(i))) << NameOf(i);
    }
}

// A file put under a new file's name after its copy was made ahead, before its turn: it is met
// as an old target is, so a read-only one is kept unless the Read Only filter is checked.
TEST_F(CopyAheadRunTest, ANameTakenBeforeItsFilesTurnIsMetAsAnOldTarget) {
    struct Case {
        bool readOnly;
        const char* kept;  // what the name holds afterwards (null: the source's copy)
        bool refused;
    };
    const Case cases[] = {{false, nullptr, false}, {true, "theirs", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readOnly ? "read-only" : "writable");
        fs::remove_all(T);
        fs::create_directories(T);
        fs::remove_all(S);
        ManyNewFiles();
        ReportForm1->MemoMessages.Items.Clear();
        f->CheckReadOnly.SetChecked(false);
        g_takeName = "/" + NameOf(20);
        g_takeReadOnly = c.readOnly;
        g_taken = false;
        hostfs::testhooks::BeforeChange = &TakeTheName;
        ShowPair(S, T);
        Sync();
        hostfs::testhooks::BeforeChange = nullptr;
        ASSERT_TRUE(g_taken);
        const std::string t = T + "/" + NameOf(20);
        EXPECT_EQ(Read(t), c.kept ? std::string(c.kept) : ContentOf(20));
        EXPECT_EQ(MessageWith(PadMessage26("Could Not Write File:") + t), c.refused);
        for (int i = 0; i < kFiles; ++i) {
            if (i == 20) continue;
            EXPECT_EQ(Read(T + "/" + NameOf(i)), ContentOf(i)) << NameOf(i);
        }
        for (const std::string& e : Tree(T)) EXPECT_EQ(e.find("fhtmp"), std::string::npos) << e;
        if (c.readOnly) {
            ASSERT_TRUE(hostfs::RemoveAttributes(t, hostfs::kAttrReadOnly).ok());
        }
    }
}

namespace {

// Flushes recorded by the inode of the file flushed, and failed on request.
std::mutex g_flushMutex;
std::set<ino_t> g_flushedInodes;
int g_flushFails = 0;

int RecordedFlush(int fd) {
    std::lock_guard<std::mutex> lock(g_flushMutex);
    if (g_flushFails != 0) return g_flushFails;
    struct stat st {};
    if (::fstat(fd, &st) == 0) g_flushedInodes.insert(st.st_ino);
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

class ReplacementRunTest : public CopyAheadRunTest {
protected:
    static constexpr int kFolders = 14;
    void SetUp() override {
        CopyAheadRunTest::SetUp();
        g_flushedInodes.clear();
        g_flushFails = 0;
        hostfs::SetFlushForTest(RecordedFlush);
    }
    void TearDown() override {
        hostfs::SetFlushForTest(nullptr);
        CopyAheadRunTest::TearDown();
    }
    static std::string Folder(int d) { return "/d" + std::to_string(d); }
    // Per folder: two older targets to replace, one new file, and twenty files alike on both sides.
    void FoldersWithAFewReplacements() {
        for (int d = 0; d < kFolders; ++d) {
            for (int i = 0; i < 20; ++i) {
                Put(S + Folder(d) + "/same" + NameOf(i), ContentOf(i), 1600000000 + i);
                Put(T + Folder(d) + "/same" + NameOf(i), ContentOf(i), 1600000000 + i);
            }
            for (int i = 0; i < 2; ++i) {
                Put(S + Folder(d) + "/" + NameOf(i), ContentOf(d + i), 1600000100 + i);
                Put(T + Folder(d) + "/" + NameOf(i), "old" + std::to_string(d), 1500000000);
            }
            Put(S + Folder(d) + "/new.txt", ContentOf(d), 1600000200);
        }
    }
};

}  // namespace

// Replacements here and there across many folders, which are copied and flushed ahead of their
// folder: each is replaced with its source's data and time, logged once, and what lies under
// its name was flushed; nothing else is written.
TEST_F(ReplacementRunTest, ReplacementsAcrossManyFoldersAreFlushedFilesLoggedOnce) {
    FoldersWithAFewReplacements();
    ShowPair(S, T);
    Sync();
    const std::string log = Log();
    for (int d = 0; d < kFolders; ++d) {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(Folder(d) + "/" + NameOf(i));
            const std::string t = T + Folder(d) + "/" + NameOf(i);
            EXPECT_EQ(Read(t), ContentOf(d + i));
            EXPECT_EQ(MtimeSecs(t), 1600000100 + i);
            struct stat st {};
            ASSERT_EQ(::stat(t.c_str(), &st), 0);
            EXPECT_EQ(g_flushedInodes.count(st.st_ino), 1u);
        }
        EXPECT_EQ(Read(T + Folder(d) + "/new.txt"), ContentOf(d));
    }
    EXPECT_EQ(Count(log, "Updated: "), 2 * kFolders);
    EXPECT_EQ(Count(log, "Added: "), kFolders);
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), std::to_string(2 * kFolders));
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), std::to_string(kFolders));
    // A new file with nothing under its name needs no flush.
    EXPECT_EQ(g_flushedInodes.size(), static_cast<std::size_t>(2 * kFolders));
    for (const std::string& e : Tree(T)) EXPECT_EQ(e.find("fhtmp"), std::string::npos) << e;
}

// Every flush failing: no old file is replaced, each is named as not written, and the new
// files, which need no flush, are copied.
TEST_F(ReplacementRunTest, WhenFlushesFailNoOldFileIsReplaced) {
    FoldersWithAFewReplacements();
    g_flushFails = EIO;
    ShowPair(S, T);
    Sync();
    const std::string log = Log();
    for (int d = 0; d < kFolders; ++d) {
        for (int i = 0; i < 2; ++i) {
            const std::string t = T + Folder(d) + "/" + NameOf(i);
            EXPECT_EQ(Read(t), "old" + std::to_string(d)) << t;
            EXPECT_TRUE(MessageWith("Could Not Write File:     " + t)) << t;
        }
        EXPECT_EQ(Read(T + Folder(d) + "/new.txt"), ContentOf(d));
    }
    EXPECT_EQ(Count(log, "Updated: "), 0);
    EXPECT_EQ(f->TotFilesAdded.Caption.get(), std::to_string(kFolders));
    for (const std::string& e : Tree(T)) EXPECT_EQ(e.find("fhtmp"), std::string::npos) << e;
}

// One changed file in a big tree in step (the run a monitored change starts): the folders after
// it are looked at ahead only for a while, not to the end of the tree, and a later replacement
// has the folders after it looked at again. Every replacement is made and logged all the same.
TEST_F(ReplacementRunTest, AReplacementHasOnlyTheNextFewFoldersLookedAtAhead) {
    constexpr int kAlike = 60;   // folders in step, each of a few files
    constexpr int kReach = 8;    // the pairs the scout looks ahead
    auto folder = [](int d) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "/d%02d", d);
        return std::string(buf);
    };
    for (int d = 0; d < kAlike; ++d)
        for (int i = 0; i < 3; ++i) {
            Put(S + folder(d) + "/" + NameOf(i), ContentOf(i), 1600000000 + i);
            Put(T + folder(d) + "/" + NameOf(i), ContentOf(i), 1600000000 + i);
        }
    const int changed[] = {0, 30};
    for (int d : changed) Put(S + folder(d) + "/" + NameOf(1), ContentOf(d + 50), 1600000500);
    ShowPair(S, T);
    const long long before = ReplaceAhead::PairsAskedInAll();
    Sync();
    const long long asked = ReplaceAhead::PairsAskedInAll() - before;
    for (int d : changed) {
        EXPECT_EQ(Read(T + folder(d) + "/" + NameOf(1)), ContentOf(d + 50)) << d;
        EXPECT_EQ(MtimeSecs(T + folder(d) + "/" + NameOf(1)), 1600000500) << d;
    }
    EXPECT_EQ(Count(Log(), "Updated: "), 2);
    EXPECT_EQ(f->TotFilesUpdated.Caption.get(), "2");
    // Each replacement has the scout look up to about twice its reach ahead: more than that in
    // all (it woke again at the second), far fewer than the folders after the first.
    EXPECT_GT(asked, 2 * kReach);
    EXPECT_LE(asked, 2 * 2 * kReach);
    for (const std::string& e : Tree(T)) EXPECT_EQ(e.find("fhtmp"), std::string::npos) << e;
}
