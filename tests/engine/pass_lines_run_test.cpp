// What a run leaves behind, line by line: the log, the report window's lists and the tree on disk,
// for a first copy and a re-run of a tree with every kind of folder a pass meets (files at the
// top, sub-folders with files, empty folders, nested empty ones, a folder whose only file lies
// two levels down, a replaced file). The work a pass does per folder and per file is laid out
// for speed; none of that may change a line. The expected lines were taken from the program as
// it stood before that work.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/batch_rows.h"
#include "run_fixture.h"

namespace fs = std::filesystem;

namespace {

using PassLinesRunTest = RunFixture;

// A file dated by a local date and time (the lines show local times, whatever the time zone).
void PutAt(const std::string& path, const std::string& bytes, int h, int mi, int sec, int year = 2020) {
    // Parent folders are made first, so a caller can name a file several levels down
    // (docs/inner/c.txt, deep/one/two/only.txt) without making its folders beforehand.
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
    // The time is packed as a DOS date-time on 13 September of the given year. DOS keeps seconds
    // in two-second steps, and every second passed in this file is even (40, 20, 0, 2), so the
    // times in the expected lines, such as 12:31:40, come back unchanged.
    const auto dos = hostfs::PackDosDateTime({year, 9, 13, h, mi, sec});
    ASSERT_TRUE(dos.has_value());
    // The DOS value is turned into nanoseconds and set as the file's modified time. This gives the
    // file exactly the date the report lists print.
    const auto ns = hostfs::NsFromDos(*dos);
    ASSERT_TRUE(ns.has_value());
    ASSERT_TRUE(hostfs::SetModifiedTime(path, *ns).ok());
}

// The log without the lines that carry the clock, with the temporary folder's path as "<root>/".
std::vector<std::string> LogLines(const std::string& log, const std::string& root) {
    // Splits the log on CRLF pairs. A last piece without a CRLF runs to the end of the text. A log
    // that ends in CRLF adds no empty last line, because start then equals the size and the loop
    // stops. An empty log gives no lines.
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        // Skipping two characters steps past the CRLF. When no CRLF was found, start passes the
        // size and the loop ends.
        start = end + 2;
        // Lines holding the clock differ on every run, so they are dropped rather than compared.
        if (line.find("Started: ") != std::string::npos || line.find("Completed: ") != std::string::npos) continue;
        // Only the date after " To: " changes from day to day. "     File Dates: 01/01/1980 To:
        // 09/13/2020" is cut just after the five characters of " To: " and becomes "     File
        // Dates: 01/01/1980 To: <today>".
        if (line.find("File Dates: ") != std::string::npos && line.find(" To: ") != std::string::npos)
            line = line.substr(0, line.find(" To: ") + 5) + "<today>";
        // Every occurrence of root is replaced, not just the first, because a "From:" or "Creating
        // Folder:" line can hold it more than once. The search resumes at the replacement's start.
        // Root ends in a slash (root + "s1" names <root>/s1), and "<root>/" keeps that slash.
        for (std::size_t p = line.find(root); p != std::string::npos; p = line.find(root, p)) line.replace(p, root.size(), "<root>/");
        out.push_back(line);
    }
    return out;
}

// Reads a report list box item by item with the same root replacement as LogLines. No lines are
// dropped, because list lines carry the file dates PutAt set rather than the clock.
std::vector<std::string> ListLines(const vcl::TListBox& list, const std::string& root) {
    std::vector<std::string> out;
    // An empty list gives an empty vector, which is what a round expecting {} compares against.
    for (int i = 0; i < list.Items.Count(); ++i) {
        std::string line = list.Items[i];
        for (std::size_t p = line.find(root); p != std::string::npos; p = line.find(root, p)) line.replace(p, root.size(), "<root>/");
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Runs the same pair twice, a first copy and a re-run, and checks the log, the three report lists
// and the target tree after each run.
TEST_F(PassLinesRunTest, AFirstCopyAndAReRunWriteTheSameLinesAndTreeAsEver) {
    // Five files in all: one at the top, two in docs, one in docs/inner, and one two folders below
    // deep/one. This gives the "5 Files checked." in both rounds.
    PutAt(S + "/top.txt", "top", 12, 26, 40);
    PutAt(S + "/docs/a.txt", "aaaa", 12, 28, 20);
    PutAt(S + "/docs/b.txt", "bb", 12, 30, 0);
    PutAt(S + "/docs/inner/c.txt", "c", 12, 31, 40);
    PutAt(S + "/deep/one/two/only.txt", "only", 12, 33, 20);
    // Two folders with no files anywhere below them. Their "Creating Folder:" lines appear in both
    // rounds, yet neither appears in expectedTree.
    fs::create_directories(S + "/empty");
    fs::create_directories(S + "/nested/empty/deeper");
    PutAt(T + "/docs/b.txt", "old", 9, 0, 0, 2019);  // replaced by the first run

    // The sorted target tree expected after either round. Folders carry a trailing slash. nested/
    // and empty/ are absent although the log names them.
    const std::string expectedTree[] = {"deep/", "deep/one/", "deep/one/two/", "deep/one/two/only.txt", "docs/",
                                        "docs/a.txt", "docs/b.txt", "docs/inner/", "docs/inner/c.txt", "top.txt"};
    // The expected lines of one run: the filtered log, then the added, updated and messages lists.
    struct Round {
        const char* what;
        std::vector<std::string> log, added, updated, messages;
    };
    // The re-run finds every file in step: 0 updated, 0 added, 5 checked. It still writes
    // "Creating Folder:" for nested and empty, since those never exist on disk. It does not do so
    // for deep, which the first run made when only.txt went in.
    const Round rounds[] = {
        {"first copy",
         {
             " ",
             "=================================================",
             "From: <root>/src",
             "  To: <root>/tgt",
             "  Added: top.txt   \t",
             "Creating Folder: <root>/tgt/nested",
             "Creating Folder: <root>/tgt/nested/empty",
             "Creating Folder: <root>/tgt/nested/empty/deeper",
             "Creating Folder: <root>/tgt/empty",
             "Creating Folder: <root>/tgt/deep",
             "Creating Folder: <root>/tgt/deep/one",
             "Creating Folder: <root>/tgt/deep/one/two",
             "From: <root>/src/deep/one/two",
             "  To: <root>/tgt/deep/one/two",
             "  Added: only.txt  \t",
             "From: <root>/src/docs",
             "  To: <root>/tgt/docs",
             "Updated: b.txt     \t",
             "  Added: a.txt     \t",
             "Creating Folder: <root>/tgt/docs/inner",
             "From: <root>/src/docs/inner",
             "  To: <root>/tgt/docs/inner",
             "  Added: c.txt     \t",
             "-------------------------------------------------------",
             "     File Dates: 01/01/1980 To: <today>",
             "   File Filters: *.*",
             "File Exclusions: None",
             "     1 Files updated.",
             "     4 Files added.",
             "     5 Files checked.",
             "=================================================",
             " ",
         },
         {
             "c.txt                       \t       1\t 09/13/2020 12:31:40\t<root>/tgt/docs/inner/",
             "a.txt                       \t       4\t 09/13/2020 12:28:20\t<root>/tgt/docs/",
             "only.txt                    \t       4\t 09/13/2020 12:33:20\t<root>/tgt/deep/one/two/",
             "top.txt                     \t       3\t 09/13/2020 12:26:40\t<root>/tgt/",
         },
         {
             "b.txt                       \t       2\t 09/13/2020 12:30:00\t<root>/tgt/docs/",
         },
         {}},
        {"re-run",
         {
             " ",
             "=================================================",
             "Creating Folder: <root>/tgt/nested",
             "Creating Folder: <root>/tgt/nested/empty",
             "Creating Folder: <root>/tgt/nested/empty/deeper",
             "Creating Folder: <root>/tgt/empty",
             "-------------------------------------------------------",
             "     File Dates: 01/01/1980 To: <today>",
             "   File Filters: *.*",
             "File Exclusions: None",
             "     0 Files updated.",
             "     0 Files added.",
             "     5 Files checked.",
             "=================================================",
             " ",
         },
         {},
         {},
         {}},
    };
    // The rounds run in order on the same tree, so the re-run sees what the first copy left.
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        // The log file is removed first so that Log() returns only this run's lines. Otherwise the
        // re-run's lines would follow the first copy's.
        fs::remove(Home() + "Fernhold.Log");
        ShowPair(S, T);
        Sync();
        const auto log = LogLines(Log(), root);
        const auto added = ListLines(ReportForm1->MemoAdded, root);
        const auto updated = ListLines(ReportForm1->MemoUpdated, root);
        const auto messages = ListLines(ReportForm1->MemoMessages, root);
        EXPECT_EQ(log, r.log);
        EXPECT_EQ(added, r.added);
        EXPECT_EQ(updated, r.updated);
        EXPECT_EQ(messages, r.messages);
        // The tree is compared after both rounds, so the re-run must neither add nor remove an
        // entry.
        EXPECT_EQ(Tree(T), std::vector<std::string>(std::begin(expectedTree), std::end(expectedTree)));
        // The bytes show that the 2019 b.txt was replaced by the newer two-byte one.
        EXPECT_EQ(Read(T + "/docs/b.txt"), "bb");
        EXPECT_EQ(Read(T + "/deep/one/two/only.txt"), "only");
    }
}

// Target folders are made only when their first entry goes in: a run over folders that stay empty
// makes none and removes none, and still writes the lines it always wrote. Each case runs the
// way a user would (a first run, then a re-run where it says so); its lines are those the
// program wrote before folders were made late, and the folders made and removed are what a run
// does now. A folder that cannot be made is said as before; one that stops taking entries
// between the listing and the first copy is said when the copy comes.
namespace {

// What the file layer made and removed below the temporary folder, in order ("mkdir <root>/x"),
// and a change to the tree made just before a folder is made (a race at the one place it can
// happen: between the listing and the first entry).
std::vector<std::string> g_folderChanges;
// The temporary folder's path, cut from the front of recorded paths so they read "<root>/...".
std::string g_folderRoot;
// The one path at which g_trap fires.
std::string g_trapAt;
// A one-shot hook called with the path just before that path is made. It is cleared before it
// runs, so it fires at most once per arming.
void (*g_trap)(const std::string& path) = nullptr;

// Installed as the file layer's BeforeChange hook. It records only "mkdir" and "rmdir"; every
// other step, such as "read", returns at once.
void RecordFolderChange(const char* step, const std::string& path) {
    const std::string s = step;
    if (s != "mkdir" && s != "rmdir") return;
    // The trap is taken into a local and cleared before it is called. In
    // TargetThatStopsTakingEntriesBeforeTheFirstCopy the run asks for "mkdir <root>/tgt/f" twice,
    // and only the first request must lock the target.
    if (g_trap && path == g_trapAt) {
        auto trap = g_trap;
        g_trap = nullptr;
        trap(path);
    }
    std::string p = path;
    // Only a leading root is replaced. Paths outside the temporary folder are kept whole.
    if (p.compare(0, g_folderRoot.size(), g_folderRoot) == 0) p = "<root>/" + p.substr(g_folderRoot.size());
    g_folderChanges.push_back(s + " " + p);
}

// The immutable flag on a folder: nothing can be made in it, also by root.
bool SetImmutable(const std::string& folder, bool on) {
    // Opens the folder itself. Any failure to open, read the flags or write them returns false.
    // The descriptor is closed on every path after a successful open.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the immutable bit is changed; every other flag the folder has is written back as
        // read.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Set to the target in SetUp, so LockTarget knows what to lock whatever path its trap fires on.
std::string g_lockedTarget;
// Ignores the path it is given and locks the whole target. No new entry can then go anywhere in
// it, including the folder about to be made.
void LockTarget(const std::string&) { SetImmutable(g_lockedTarget, true); }
void PutFileInTheFoldersPlace(const std::string& path) { TempDir::WriteFile(path, "mine"); }

// Declared ahead so that FolderCase's function pointers can take a PassFoldersTest&.
class PassFoldersTest;

// One run's expectations. folderChanges holds the mkdir and rmdir steps the hook records, in
// order, each as "mkdir <root>/...".
struct Round {
    std::vector<std::string> log, added, messages, folderChanges;
};

// One parameterized case. arrange runs once, then run is called once for each entry in rounds. The
// log read back is logName under Home().
struct FolderCase {
    const char* name;
    void (*arrange)(PassFoldersTest& t);
    void (*run)(PassFoldersTest& t);
    const char* logName;
    // An empty tree, as in PreSyncReport, means no entry exists under tgt, t1 or t2 after any
    // round.
    std::vector<Round> rounds;
    std::vector<std::string> tree;  // the targets' trees after every round ("tgt/f/", "t1/e/")
};

// Lets the test framework print a case by its name in failure output.
std::ostream& operator<<(std::ostream& os, const FolderCase& c) { return os << c.name; }

// The using-declarations make these RunFixture members public, so the free functions SyncPair,
// Report, RunBatch and SmallFoldersInStep can reach them through a PassFoldersTest&.
class PassFoldersTest : public RunFixture, public ::testing::WithParamInterface<FolderCase> {
public:
    using RunFixture::DeleteUnmatched;
    using RunFixture::f;
    using RunFixture::root;
    using RunFixture::S;
    using RunFixture::ShowPair;
    using RunFixture::Sync;
    using RunFixture::T;
    using RunFixture::Tree;
    // The globals are reset for every case, because they outlive a single test. The hook is
    // installed last, after the root it uses for printing has been set.
    void SetUp() override {
        RunFixture::SetUp();
        g_folderChanges.clear();
        g_folderRoot = root;
        g_trap = nullptr;
        g_lockedTarget = T;
        hostfs::testhooks::BeforeChange = &RecordFolderChange;
    }
    // The hook is removed first so the base TearDown's own deletions are not recorded. The
    // immutable flag is cleared before the temporary folder goes, since a folder with that flag
    // set cannot have entries removed.
    void TearDown() override {
        hostfs::testhooks::BeforeChange = nullptr;
        g_trap = nullptr;
        SetImmutable(T, false);
        RunFixture::TearDown();
    }
    // Arms the one-shot trap. It fires when RecordFolderChange next sees that exact folder path.
    void Trap(const std::string& folder, void (*trap)(const std::string&)) {
        g_trapAt = folder;
        g_trap = trap;
    }
    // Two batch rows with sub-folders: s1 into t1, s2 into t2.
    void WriteTwoRowBatch() {
        // Builds the two batch rows: s1 into t1 and s2 into t2, both under root. bcIncludeSub is
        // set to "-1" on each, which the comment above gives as with sub-folders.
        std::vector<BatchRow> rows;
        for (int n : {1, 2}) {
            BatchRow r = batchtest::FullRow(n, root + "s" + std::to_string(n), root + "t" + std::to_string(n));
            r[bcIncludeSub] = "-1";
            rows.push_back(r);
        }
        // The batch list file lives in the temporary folder, so it goes with it. RunBatch reads
        // the path back from batchList.
        batchList = root + "Two rows.SNC";
        ASSERT_EQ(WriteBatchListFile(batchList, "Two rows", rows), 0);
    }
    std::string batchList;
};

// One ordinary run of the pair: show it, then synchronize.
void SyncPair(PassFoldersTest& t) {
    t.ShowPair(t.S, t.T);
    t.Sync();
}

// Shows the pair and presses the pre-sync report button instead of synchronizing. The lines go to
// PreSync.Log rather than Fernhold.Log.
void Report(PassFoldersTest& t) {
    t.ShowPair(t.S, t.T);
    t.f->PreReportButton.Click();
}

// Runs the batch list written by WriteTwoRowBatch. The run must have switched batch mode on, or
// Sync would work on a single pair instead.
void RunBatch(PassFoldersTest& t) {
    t.f->RunBatchFile(&t.f->OpenBatchForSync, t.batchList);
    ASSERT_TRUE(t.f->RunBatchList.Checked());
    t.Sync();
}

// Prints lines as a braced list of quoted strings, so a failing expectation shows text that can be
// pasted straight into a case. Quotes and backslashes get a backslash, and a tab becomes \t. For
// example, the line a<TAB>"b" prints as "a\t\"b\"",.
std::string Quoted(const std::vector<std::string>& lines) {
    std::string out = "{";
    for (const std::string& l : lines) {
        out += "\n    \"";
        for (char c : l) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\t') {
                out += "\\t";
                continue;
            }
            out += c;
        }
        out += "\",";
    }
    return out + "\n}";
}

// A tree of many small folders whose target is in step: a folder with nine sub-folders of a
// file or two, and a few more folders beside it. The run reads the folders of several pairs
// ahead of the one it synchronizes.
void SmallFoldersInStep(PassFoldersTest& t) {
    // Writes the same files with the same dates under both src and tgt, so the first run finds
    // nothing to copy. The count is 1 x.txt, nine y.txt, three z.txt (c3, c6, c9) and three w.txt,
    // which is the "16 Files checked." of every round.
    for (const char* side : {"/src", "/tgt"}) {
        const std::string top = t.root + side;
        PutAt(top + "/a/x.txt", "x", 10, 0, 0);
        for (int c = 1; c <= 9; ++c) {
            const std::string sub = top + "/a/c" + std::to_string(c);
            PutAt(sub + "/y.txt", std::string(c, 'y'), 10, c, 0);
            // A z.txt only in c3, c6 and c9, dated two seconds past the minute.
            if (c % 3 == 0) PutAt(sub + "/z.txt", "z", 10, c, 2);
        }
        for (const char* other : {"/b", "/d/e", "/f"}) PutAt(top + other + "/w.txt", "w", 11, 0, 0);
    }
}

// During the second run, as the run copies the one file it finds newer in a/ (after the
// folders below a/ were read ahead), another program puts an older tgt/a/c6/y.txt and a newer
// src/a/c6/z.txt in place: the pairs after a pass that changed something are listed as their
// folders stand then, so both are updated.
int g_smallRound = 0;
bool g_laterFoldersReadAhead = false;

// Replaces RecordFolderChange during the second round and still records through it. Its work runs
// only at the "read" of src/a/x.txt, the one file found newer in a.
void ChangeLaterFolders(const char* step, const std::string& path) {
    RecordFolderChange(step, path);
    if (std::string(step) != "read" || path != g_folderRoot + "src/a/x.txt") return;
    // This is checked before waiting, since afterwards nothing is pending.
    g_laterFoldersReadAhead = hostfs::FolderPrefetchPending(g_folderRoot + "tgt/a/c6") &&
                              hostfs::FolderPrefetchPending(g_folderRoot + "src/a/c6");
    // Waiting lets the read-ahead of c6 finish, so those listings predate the changes below. Both
    // files are still expected as updated, so the pass must list c6 again rather than use what was
    // read ahead.
    hostfs::WaitForFolderPrefetches();
    // 09:00 is older than the 10:06 y.txt under src/a/c6, and 10:30 is newer than the 10:06:02
    // z.txt under tgt/a/c6. Together with x.txt this gives "3 Files updated." in round 2.
    PutAt(g_folderRoot + "tgt/a/c6/y.txt", "old", 9, 0, 0);
    PutAt(g_folderRoot + "src/a/c6/z.txt", "zz", 10, 30, 0);
}

// g_smallRound counts calls across the case's rounds and is reset to 0 in the case's arrange. Only
// round 2 makes x.txt newer (10:30 against 10:00, two bytes) and installs ChangeLaterFolders.
void SyncSmallFolders(PassFoldersTest& t) {
    if (++g_smallRound == 2) {
        PutAt(t.S + "/a/x.txt", "xx", 10, 30, 0);
        hostfs::testhooks::BeforeChange = &ChangeLaterFolders;
    }
    SyncPair(t);
    // The plain hook is put back after every round, so rounds 1 and 3 record without the changes.
    hostfs::testhooks::BeforeChange = &RecordFolderChange;
    if (g_smallRound == 2) {
        EXPECT_TRUE(g_laterFoldersReadAhead);
    }
}

}  // namespace

// Each case is arranged once and then run once per round. After every round the log, the added and
// messages lists, the folder steps and the trees of tgt, t1 and t2 are compared.
TEST_P(PassFoldersTest, TargetFoldersAreMadeWhenTheirFirstEntryGoesIn) {
    const FolderCase& c = GetParam();
    c.arrange(*this);
    int n = 0;
    for (const Round& r : c.rounds) {
        SCOPED_TRACE("round " + std::to_string(++n));
        // The log is removed before each round so that only this round's lines are read. The
        // recorded steps are cleared for the same reason.
        fs::remove(Home() + c.logName);
        g_folderChanges.clear();
        c.run(*this);
        const auto log = LogLines(Log(c.logName), root);
        const auto added = ListLines(ReportForm1->MemoAdded, root);
        const auto messages = ListLines(ReportForm1->MemoMessages, root);
        // On a mismatch the actual lines are printed by Quoted in the form the case lists them.
        EXPECT_EQ(log, r.log) << Quoted(log);
        EXPECT_EQ(added, r.added) << Quoted(added);
        EXPECT_EQ(messages, r.messages) << Quoted(messages);
        EXPECT_EQ(g_folderChanges, r.folderChanges) << Quoted(g_folderChanges);
        // The flag is cleared after every round, so any later round and TearDown find a writable
        // target. Clearing a flag that is not set leaves the folder as it was.
        SetImmutable(T, false);
        std::vector<std::string> tree;
        // Only targets that exist are listed. Each entry is prefixed with its target's name, as in
        // "t1/f/k.txt", so one list covers single-pair and batch cases.
        for (const char* target : {"tgt", "t1", "t2"})
            if (fs::exists(root + target))
                for (const std::string& e : Tree(root + target)) tree.push_back(std::string(target) + "/" + e);
        EXPECT_EQ(tree, c.tree) << Quoted(tree);
        // A file of the user's where a folder would go keeps its bytes.
        if (Exists(T + "/f") && !fs::is_directory(T + "/f")) {
            EXPECT_EQ(Read(T + "/f"), "mine");
        }
    }
}

// Each FolderCase becomes its own test, named by the case's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, PassFoldersTest,
    ::testing::Values(
        FolderCase{"NestedEmptyFoldersAndAFileDeepBelow",
                   [](PassFoldersTest& t) {
                       // e1/e2/e3 stays empty, so it is logged as created in both rounds but never
                       // made. only.txt lies three folders down, so d, d/x and d/x/y are made in
                       // that order when it goes in.
                       fs::create_directories(t.S + "/e1/e2/e3");
                       PutAt(t.S + "/d/x/y/only.txt", "only", 12, 33, 20);
                   },
                   SyncPair, "Fernhold.Log", {{{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/tgt/e1",
                            "Creating Folder: <root>/tgt/e1/e2",
                            "Creating Folder: <root>/tgt/e1/e2/e3",
                            "Creating Folder: <root>/tgt/d",
                            "Creating Folder: <root>/tgt/d/x",
                            "Creating Folder: <root>/tgt/d/x/y",
                            "From: <root>/src/d/x/y",
                            "  To: <root>/tgt/d/x/y",
                            "  Added: only.txt  \t",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     1 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {
                            "only.txt                    \t       4\t 09/13/2020 12:33:20\t<root>/tgt/d/x/y/",
                        }, {}, {
                            "mkdir <root>/tgt/d",
                            "mkdir <root>/tgt/d/x",
                            "mkdir <root>/tgt/d/x/y",
                            "rmdir <root>/tgt/d/x/y",
                            "rmdir <root>/tgt/d/x",
                            "rmdir <root>/tgt/d",
                        }}, {{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/tgt/e1",
                            "Creating Folder: <root>/tgt/e1/e2",
                            "Creating Folder: <root>/tgt/e1/e2/e3",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     0 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {}, {}, {}}},
                    {
                        "tgt/d/",
                        "tgt/d/x/",
                        "tgt/d/x/y/",
                        "tgt/d/x/y/only.txt",
                    }},
        FolderCase{"BatchListWithEmptyFolders",
                   [](PassFoldersTest& t) {
                       // t1 and t2 exist beforehand. In s1, f holds one file and e is empty; s2
                       // holds only empty folders. Of all these, only t1/f is made.
                       fs::create_directories(t.root + "s1/e");
                       PutAt(t.root + "s1/f/k.txt", "k", 12, 0, 0);
                       fs::create_directories(t.root + "s2/n/m");
                       fs::create_directories(t.root + "t1");
                       fs::create_directories(t.root + "t2");
                       t.WriteTwoRowBatch();
                   },
                   RunBatch, "Fernhold.Log", {{{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/t1/f",
                            "From: <root>/s1/f",
                            "  To: <root>/t1/f",
                            "  Added: k.txt     \t",
                            "Creating Folder: <root>/t1/e",
                            "Creating Folder: <root>/t2/n",
                            "Creating Folder: <root>/t2/n/m",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     1 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {
                            "k.txt                       \t       1\t 09/13/2020 12:00:00\t<root>/t1/f/",
                        }, {}, {
                            "mkdir <root>/t1/f",
                            "rmdir <root>/t1/f",
                        }}, {{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/t1/e",
                            "Creating Folder: <root>/t2/n",
                            "Creating Folder: <root>/t2/n/m",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     0 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {}, {}, {}}},
                    {
                        "t1/f/",
                        "t1/f/k.txt",
                    }},
        FolderCase{"PreSyncReport",
                   [](PassFoldersTest& t) {
                       // A report reads and writes nothing in the target. Its lines say "Need to
                       // Create Folder" and "Add", no step is recorded, and there is a single
                       // round.
                       fs::create_directories(t.S + "/e");
                       PutAt(t.S + "/f/g/k.txt", "k", 12, 0, 0);
                   },
                   Report, "PreSync.Log", {{{
                            " ",
                            "=======================================================",
                            "Need to Create Folder: <root>/tgt/f",
                            "Need to Create Folder: <root>/tgt/f/g",
                            "From: <root>/src/f/g",
                            "  To: <root>/tgt/f/g",
                            "    Add: k.txt     \t",
                            "Need to Create Folder: <root>/tgt/e",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     1 Files added.",
                            "     1 Files checked.",
                            "=======================================================",
                            " ",
                        }, {
                            "k.txt                       \t       1\t 09/13/2020 12:00:00\t<root>/tgt/f/g/",
                        }, {}, {}}},
                    {}},
        FolderCase{"DeleteUnmatchedOn",
                   [](PassFoldersTest& t) {
                       // tgt/f/old.txt and the whole of tgt/gone have no match in the pair.
                       // DeleteUnmatched is passed 0 here. The run deletes both files and removes
                       // gone, which is recorded as the one rmdir.
                       fs::create_directories(t.S + "/e");
                       PutAt(t.S + "/f/k.txt", "k", 12, 0, 0);
                       PutAt(t.T + "/f/old.txt", "old", 9, 0, 0);
                       PutAt(t.T + "/gone/z.txt", "z", 9, 0, 0);
                       t.DeleteUnmatched(0);
                   },
                   SyncPair, "Fernhold.Log", {{{
                            " ",
                            "=================================================",
                            "From: <root>/src/f",
                            "  To: <root>/tgt/f",
                            "  Added: k.txt     \t",
                            "Creating Folder: <root>/tgt/e",
                            "Deleted: <root>/tgt/f/old.txt",
                            "Deleted: <root>/tgt/gone/z.txt",
                            "Deleted: <root>/tgt/gone",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     1 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {
                            "k.txt                       \t       1\t 09/13/2020 12:00:00\t<root>/tgt/f/",
                        }, {}, {
                            "rmdir <root>/tgt/gone",
                        }}, {{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/tgt/e",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     0 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {}, {}, {}}},
                    {
                        "tgt/f/",
                        "tgt/f/k.txt",
                    }},
        FolderCase{"CompressionPutsTheArchiveIntoTheFolder",
                   [](PassFoldersTest& t) {
                       // UseCompression is checked and CompressExpand is set to item 0. The
                       // expected tree then holds f.ZIP in tgt/f where the other cases hold k.txt.
                       t.f->UseCompression.SetChecked(true);
                       t.f->CompressExpand.SetItemIndex(0);
                       fs::create_directories(t.S + "/e");
                       PutAt(t.S + "/f/k.txt", "k", 12, 0, 0);
                   },
                   SyncPair, "Fernhold.Log", {{{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/tgt/f",
                            "From: <root>/src/f",
                            "  To: <root>/tgt/f",
                            "  Added: k.txt     \t",
                            "Creating Folder: <root>/tgt/e",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     1 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {
                            "k.txt                       \t       1\t 09/13/2020 12:00:00\t<root>/tgt/f/",
                        }, {}, {
                            "mkdir <root>/tgt/f",
                            "rmdir <root>/tgt/f",
                        }}, {{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/tgt/e",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*;",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     0 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {}, {}, {}}},
                    {
                        "tgt/f/",
                        "tgt/f/f.ZIP",
                    }},
        FolderCase{"TargetThatTakesNoNewFolders",
                   [](PassFoldersTest& t) {
                       // The target is locked before the run, so both mkdir steps are recorded but
                       // nothing is made. The run checks no file and writes both folders into the
                       // messages list.
                       fs::create_directories(t.S + "/e");
                       PutAt(t.S + "/f/k.txt", "k", 12, 0, 0);
                       ASSERT_TRUE(SetImmutable(t.T, true));
                   },
                   SyncPair, "Fernhold.Log", {{{
                            " ",
                            "=================================================",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     0 Files added.",
                            "     0 Files checked.",
                            "=================================================",
                            " ",
                        }, {}, {
                            "Possible disconnected drive: /",
                            "Could not create/goto folder: <root>/tgt/f",
                            "Could not create/goto folder: <root>/tgt/e",
                        }, {
                            "mkdir <root>/tgt/f",
                            "mkdir <root>/tgt/e",
                        }}},
                    {}},
        FolderCase{"TargetThatStopsTakingEntriesBeforeTheFirstCopy",
                   [](PassFoldersTest& t) {
                       // The trap fires at the first request for tgt/f and locks the target before
                       // that folder is made. The log keeps the "Creating Folder" and "From"
                       // lines, and the messages name f and f/g.
                       PutAt(t.S + "/f/k.txt", "k", 12, 0, 0);
                       PutAt(t.S + "/f/g/l.txt", "l", 12, 0, 0);
                       t.Trap(t.T + "/f", LockTarget);
                   },
                   SyncPair, "Fernhold.Log", {{{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/tgt/f",
                            "From: <root>/src/f",
                            "  To: <root>/tgt/f",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     0 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {}, {
                            "Possible disconnected drive: /",
                            "Could not create/goto folder: <root>/tgt/f",
                            "Could not create/goto folder: <root>/tgt/f/g",
                        }, {
                            "mkdir <root>/tgt/f",
                            "mkdir <root>/tgt/f",
                        }}},
                    {}},
        FolderCase{"FileWhereTheFolderWouldGo",
                   [](PassFoldersTest& t) {
                       // A file of the user's already stands where tgt/f would go. The run records
                       // no step, writes one conflict message, and the tree keeps "tgt/f" as a
                       // file.
                       PutAt(t.S + "/f/k.txt", "k", 12, 0, 0);
                       PutAt(t.T + "/f", "mine", 9, 0, 0);
                   },
                   SyncPair, "Fernhold.Log", {{{
                            " ",
                            "=================================================",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     0 Files added.",
                            "     0 Files checked.",
                            "=================================================",
                            " ",
                        }, {}, {
                            "File/Folder Conflict:     <root>/tgt/f - a folder in the source, a file in the target; nothing written, nothing removed",
                        }, {}}},
                    {
                        "tgt/f",
                    }},
        FolderCase{"FileThatAppearsWhereTheFolderWouldGo",
                   [](PassFoldersTest& t) {
                       // The file appears only at the moment tgt/f is requested. One mkdir is
                       // recorded, one folder is named in the messages, and the file stays.
                       PutAt(t.S + "/f/k.txt", "k", 12, 0, 0);
                       t.Trap(t.T + "/f", PutFileInTheFoldersPlace);
                   },
                   SyncPair, "Fernhold.Log", {{{
                            " ",
                            "=================================================",
                            "Creating Folder: <root>/tgt/f",
                            "From: <root>/src/f",
                            "  To: <root>/tgt/f",
                            "-------------------------------------------------------",
                            "     File Dates: 01/01/1980 To: <today>",
                            "   File Filters: *.*",
                            "File Exclusions: None",
                            "     0 Files updated.",
                            "     0 Files added.",
                            "     1 Files checked.",
                            "=================================================",
                            " ",
                        }, {}, {
                            "Possible disconnected drive: /",
                            "Could not create/goto folder: <root>/tgt/f",
                        }, {
                            "mkdir <root>/tgt/f",
                        }}},
                    {
                        "tgt/f",
                    }},
        FolderCase{"ManySmallFoldersReadAheadAcrossAPassThatChangesSomething",
                   [](PassFoldersTest& t) {
                       // The round counter is global, so it is reset here before the three rounds
                       // of this case.
                       g_smallRound = 0;
                       SmallFoldersInStep(t);
                   },
                   SyncSmallFolders, "Fernhold.Log", {
                           {{
                               " ",
                               "=================================================",
                               "-------------------------------------------------------",
                               "     File Dates: 01/01/1980 To: <today>",
                               "   File Filters: *.*",
                               "File Exclusions: None",
                               "     0 Files updated.",
                               "     0 Files added.",
                               "    16 Files checked.",
                               "=================================================",
                               " ",
                           }, {}, {}, {}},
                           {{
                               " ",
                               "=================================================",
                               "From: <root>/src/a",
                               "  To: <root>/tgt/a",
                               "Updated: x.txt     \t",
                               "From: <root>/src/a/c6",
                               "  To: <root>/tgt/a/c6",
                               "Updated: z.txt     \t",
                               "Updated: y.txt     \t",
                               "-------------------------------------------------------",
                               "     File Dates: 01/01/1980 To: <today>",
                               "   File Filters: *.*",
                               "File Exclusions: None",
                               "     3 Files updated.",
                               "     0 Files added.",
                               "    16 Files checked.",
                               "=================================================",
                               " ",
                           }, {}, {}, {}},
                           {{
                               " ",
                               "=================================================",
                               "-------------------------------------------------------",
                               "     File Dates: 01/01/1980 To: <today>",
                               "   File Filters: *.*",
                               "File Exclusions: None",
                               "     0 Files updated.",
                               "     0 Files added.",
                               "    16 Files checked.",
                               "=================================================",
                               " ",
                           }, {}, {}, {}},
                   },
                   {
                       "tgt/a/",
                       "tgt/a/c1/",
                       "tgt/a/c1/y.txt",
                       "tgt/a/c2/",
                       "tgt/a/c2/y.txt",
                       "tgt/a/c3/",
                       "tgt/a/c3/y.txt",
                       "tgt/a/c3/z.txt",
                       "tgt/a/c4/",
                       "tgt/a/c4/y.txt",
                       "tgt/a/c5/",
                       "tgt/a/c5/y.txt",
                       "tgt/a/c6/",
                       "tgt/a/c6/y.txt",
                       "tgt/a/c6/z.txt",
                       "tgt/a/c7/",
                       "tgt/a/c7/y.txt",
                       "tgt/a/c8/",
                       "tgt/a/c8/y.txt",
                       "tgt/a/c9/",
                       "tgt/a/c9/y.txt",
                       "tgt/a/c9/z.txt",
                       "tgt/a/x.txt",
                       "tgt/b/",
                       "tgt/b/w.txt",
                       "tgt/d/",
                       "tgt/d/e/",
                       "tgt/d/e/w.txt",
                       "tgt/f/",
                       "tgt/f/w.txt",
                   }}),
    [](const ::testing::TestParamInfo<FolderCase>& i) { return std::string(i.param.name); });
