// The block copy of one file, the access probe and the small file routines, on real folders.
#include <filesystem>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/copy.h"
#include "engine/stop_poll.h"
#include "engine/sync_files_fixture.h"

namespace fs = std::filesystem;

namespace {

// Tests the single-file copy CopySyncFile, the access probe CheckFileAccess and the small file
// helpers against real source and target folders. Each test stages files with Put and DOS times,
// sets application or form state (free space, stop state, check boxes, batch grid), and scripts
// the dialog answers it expects. It then calls the copy and checks the result code, the target's
// bytes and metadata, the file gauge, the Skip button and the message log. Stop and Skip presses
// are injected through a change observer that fires on component updates, so they land while
// blocks are moving. Tests that set StopState or an observer clear them again before they end.
class CopyTest : public SyncFilesTest {
protected:
    void SetUp() override {
        SyncFilesTest::SetUp();
        // A free space of -1 lets every size through, as the network.bin case shows with 5000
        // bytes. Tests that exercise the space check set their own figure.
        app->TargetFreeSpace = -1;
    }
    // The size is passed apart from the file on disk, so a test can name a source that does not
    // exist (the missing-source test passes 10). Every copy is stamped with 2020-01-01, and the
    // attribute defaults to 32, the DOS archive bit.
    int Copy(const std::string& name, std::int64_t size, int attr = 32) {
        return CopySyncFile(name, src.path(), tgt.path(), size, Dos(2020, 1, 1), attr);
    }
    static std::int64_t MtimeNs(const std::string& path) {
        struct stat st{};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Seconds and nanoseconds are folded into one count, so times compare at full resolution;
        // for example 5 s and 7 ns give 5000000007.
        return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    }
    static mode_t Mode(const std::string& path) {
        struct stat st{};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
        // bits, so a result like 0751 compares directly.
        return st.st_mode & 07777;
    }
    // Only the target itself: no temporary file stays behind.
    void ExpectOnlyTargetFiles(std::initializer_list<std::string> names) {
        std::vector<std::string> got;
        // directory_iterator yields entries in no fixed order, which is why both lists are sorted
        // before comparing.
        for (const auto& e : fs::directory_iterator(tgt.path())) got.push_back(e.path().filename().string());
        std::sort(got.begin(), got.end());
        std::vector<std::string> want(names);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
};

}  // namespace

TEST_F(CopyTest, CopiesContentModificationTimeAndPermissionBits) {
    const std::string data = Bytes(20000, 'q');
    Put(src.path() + "f.bin", data, Dos(2019, 4, 5, 6, 7, 8));
    ::chmod((src.path() + "f.bin").c_str(), 0751);
    // An older target with other content must be replaced, not appended to or kept.
    Put(tgt.path() + "f.bin", "old", Dos(2018, 1, 1));
    EXPECT_EQ(Copy("f.bin", static_cast<std::int64_t>(data.size())), srDone);
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "f.bin"), data);
    // The target's modification time must equal the source's at nanosecond level, not only the DOS
    // time handed to the copy.
    EXPECT_EQ(MtimeNs(tgt.path() + "f.bin"), MtimeNs(src.path() + "f.bin"));
    EXPECT_EQ(Mode(tgt.path() + "f.bin"), 0751u);
    EXPECT_EQ(f->FileGauge.Progress.get(), 100);
    // Once the copy has finished, the Skip button is disabled again.
    EXPECT_FALSE(f->SkipFileButton.Enabled);
    ExpectOnlyTargetFiles({"f.bin"});
}

TEST_F(CopyTest, BlockBoundaries) {
    // The sizes sit around 8192 and its double: empty, one byte, one short, exact, one over, and
    // two whole multiples. Even the empty file must end with the gauge at 100.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{8191}, std::size_t{8192}, std::size_t{8193},
                          std::size_t{16384}}) {
        const std::string name = "b" + std::to_string(n);
        const std::string data = Bytes(n, 'b');
        Put(src.path() + name, data, Dos(2020, 2, 2));
        EXPECT_EQ(Copy(name, static_cast<std::int64_t>(n)), srDone) << n;
        EXPECT_EQ(TempDir::ReadFile(tgt.path() + name), data) << n;
        EXPECT_EQ(f->FileGauge.Progress.get(), 100) << n;
    }
}

TEST_F(CopyTest, AMissingSourceIsReportedAndLeavesTheTargetAlone) {
    Put(tgt.path() + "m.txt", "keep", Dos(2020, 1, 1));
    // A missing source gives srSkip, not srAbort, and logs exactly one line whose label is padded
    // to 26 characters.
    EXPECT_EQ(Copy("m.txt", 10), srSkip);
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "m.txt"), "keep");
    EXPECT_EQ(LinesWith(rlMessages, {PadMessage26("Could Not Read File:") + src.path() + "m.txt"}).size(), 1u);
}

TEST_F(CopyTest, APendingStopCopiesNothing) {
    Put(src.path() + "s.txt", "new", Dos(2020, 1, 1));
    // With state 2 set beforehand, no confirmation dialog is scripted, unlike state 1 in the
    // mid-copy stop tests. The copy aborts before any target file is made.
    app->StopState = 2;
    EXPECT_EQ(Copy("s.txt", 3), srAbort);
    EXPECT_FALSE(fs::exists(tgt.path() + "s.txt"));
    app->StopState = 0;
}

// Free space 1000 on the target drive, with the figures of the documented examples.
TEST_F(CopyTest, SpaceCheckFigures) {
    // The figures show two rules. A replacement counts the old file as freed and needs free > size
    // - old: 1500 - 600 = 900 passes, but 1500 - 500 = 1000 does not. A new file needs free >=
    // size, so 1000 passes and 1001 fails.
    struct Case {
        const char* name;
        std::int64_t freeSpace;
        std::size_t size;
        long oldSize;  // -1: no target
        bool ignore;
        bool copied;
    };
    const Case cases[] = {
        {"replace600.bin", 1000, 1500, 600, false, true},   // 1000 > 900
        {"replace500.bin", 1000, 1500, 500, false, false},  // 1000 is not > 1000
        {"new1000.bin", 1000, 1000, -1, false, true},       // at least its size
        {"new1001.bin", 1000, 1001, -1, false, false},
        {"ignored.bin", 1000, 5000, -1, true, true},
        {"network.bin", -1, 5000, -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(src.path() + c.name, Bytes(c.size, 'n'), Dos(2020, 1, 1));
        if (c.oldSize >= 0) Put(tgt.path() + c.name, Bytes(static_cast<std::size_t>(c.oldSize), 'o'), Dos(2019, 1, 1));
        app->TargetFreeSpace = c.freeSpace;
        f->IgnoreTargetSpace.SetChecked(c.ignore);
        // Only a refused copy raises the space notice. Done() at the end proves every scripted
        // notice was consumed, one per refused case.
        if (!c.copied) dialogs.Expect("Does Not Have Enough Available Space!", vcl::mrOk);
        const int r = Copy(c.name, static_cast<std::int64_t>(c.size));
        if (c.copied) {
            EXPECT_EQ(r, srDone);
            EXPECT_EQ(fs::file_size(tgt.path() + c.name), c.size);
        } else {
            // A refusal leaves an existing target at its old size and creates no new one.
            EXPECT_EQ(r, srAbort);
            if (c.oldSize >= 0)
                EXPECT_EQ(fs::file_size(tgt.path() + c.name), static_cast<std::uintmax_t>(c.oldSize));
            else
                EXPECT_FALSE(fs::exists(tgt.path() + c.name));
        }
    }
    EXPECT_TRUE(dialogs.Done());
}

TEST_F(CopyTest, NoSpaceInABatchWithRowsLeftMayGoOnWithTheNextRow) {
    Put(src.path() + "big.bin", Bytes(2000), Dos(2020, 1, 1));
    app->TargetFreeSpace = 10;
    {
        // Only the check mark: the batch machinery itself plays no part here.
        vcl::TNotifyEvent click = f->RunBatchList.OnClick;
        // The handler is detached so that setting the check mark does not start the batch
        // machinery, and it is restored afterwards.
        f->RunBatchList.OnClick = nullptr;
        f->RunBatchList.SetChecked(true);
        f->RunBatchList.OnClick = click;
    }
    f->BatchSyncGrid.SetRowCount(4);
    // Four rows with row 1 current leave rows after it, which is what makes the continue question
    // appear.
    f->BatchSyncGrid.Row = 1;
    dialogs.Expect("Do you want to continue batch processing?", vcl::mrYes);
    // Answering Yes ends this folder with srEndFolder so the batch can move on; Cancel on the next
    // call aborts instead. In both cases nothing is written.
    EXPECT_EQ(Copy("big.bin", 2000), srEndFolder);
    dialogs.Expect("Do you want to continue batch processing?", vcl::mrCancel);
    EXPECT_EQ(Copy("big.bin", 2000), srAbort);
    EXPECT_FALSE(fs::exists(tgt.path() + "big.bin"));
}

TEST_F(CopyTest, AReadOnlyTargetIsReplacedOnlyWithTheReadOnlyFilterChecked) {
    Put(src.path() + "ro.txt", "new content", Dos(2020, 1, 1));
    Put(tgt.path() + "ro.txt", "old", Dos(2019, 1, 1));
    ASSERT_TRUE(hostfs::AddAttributes(tgt.path() + "ro.txt", hostfs::kAttrReadOnly).ok());

    f->CheckReadOnly.SetChecked(false);
    // With the read-only filter unchecked, the target is refused: the result is srSkip and one
    // Could Not Write line is logged.
    EXPECT_EQ(Copy("ro.txt", 11), srSkip);
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "ro.txt"), "old");
    EXPECT_EQ(LinesWith(rlMessages, {PadMessage26("Could Not Write File:") + tgt.path() + "ro.txt"}).size(), 1u);
    // The refused target keeps its read-only attribute.
    EXPECT_EQ(hostfs::GetAttributes(tgt.path() + "ro.txt").value & hostfs::kAttrReadOnly, hostfs::kAttrReadOnly);

    f->CheckReadOnly.SetChecked(true);
    // The attribute 32 | 1 adds the DOS read-only bit. The replaced target ends read-only again,
    // and no temporary file is left behind.
    EXPECT_EQ(Copy("ro.txt", 11, 32 | 1), srDone);
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "ro.txt"), "new content");
    EXPECT_EQ(hostfs::GetAttributes(tgt.path() + "ro.txt").value & hostfs::kAttrReadOnly, hostfs::kAttrReadOnly);
    ExpectOnlyTargetFiles({"ro.txt"});
}

TEST_F(CopyTest, AStopDuringTheCopyLeavesTheOldTargetIntact) {
    // Five blocks, so a stop raised after the first progress report still comes before the end.
    const std::string data = Bytes(5 * CopyBufferSize, 'n');
    Put(src.path() + "big.bin", data, Dos(2020, 1, 1));
    Put(tgt.path() + "big.bin", "the old version", Dos(2019, 1, 1));
    // Stop is pressed while the second block is on its way; the user confirms.
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        // The press fires once, at the first gauge update above zero. The StopState == 0 test
        // keeps it from firing again after the stop has been set.
        if (c == &f->FileGauge && f->FileGauge.Progress.get() > 0 && app->StopState == 0) app->StopState = 1;
    });
    dialogs.Expect("terminate the current operation", vcl::mrYes);
    EXPECT_EQ(Copy("big.bin", static_cast<std::int64_t>(data.size())), srAbort);
    vcl::SetChangeObserver(nullptr);
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "big.bin"), "the old version");
    // A gauge below 100 shows the copy ended early, yet the old target is untouched.
    EXPECT_LT(f->FileGauge.Progress.get(), 100);
    EXPECT_FALSE(f->SkipFileButton.Enabled);
    ExpectOnlyTargetFiles({"big.bin"});
    app->StopState = 0;
}

TEST_F(CopyTest, AStopAfterTheLastByteLetsTheFileComplete) {
    // The stop is raised only when the gauge reaches 100. That is after the last byte, so the copy
    // still ends in srDone with the full data.
    const std::string data = Bytes(CopyBufferSize, 'l');  // one full block, then an empty read
    Put(src.path() + "one.bin", data, Dos(2020, 1, 1));
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (c == &f->FileGauge && f->FileGauge.Progress.get() == 100) app->StopState = 2;
    });
    EXPECT_EQ(Copy("one.bin", static_cast<std::int64_t>(data.size())), srDone);
    vcl::SetChangeObserver(nullptr);
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "one.bin"), data);
    app->StopState = 0;
}

TEST_F(CopyTest, ASkipDuringTheCopyLeavesTheOldTargetIntact) {
    const std::string data = Bytes(4 * CopyBufferSize, 's');
    Put(src.path() + "skip.bin", data, Dos(2020, 1, 1));
    Put(tgt.path() + "skip.bin", "previous", Dos(2019, 1, 1));
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (c == &f->FileGauge && f->FileGauge.Progress.get() > 0 && f->SkipFileButton.Tag == 0) {
            EXPECT_TRUE(f->SkipFileButton.Enabled);
            f->SkipFileButton.Click();
        }
    });
    EXPECT_EQ(Copy("skip.bin", static_cast<std::int64_t>(data.size())), srSkip);
    vcl::SetChangeObserver(nullptr);
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "skip.bin"), "previous");
    EXPECT_EQ(LinesWith(rlMessages, {PadMessage26("User Skipped File:") + src.path() + "skip.bin"}).size(), 1u);
    EXPECT_FALSE(f->SkipFileButton.Enabled);
    ExpectOnlyTargetFiles({"skip.bin"});
}

// Stop and Skip pressed in the middle of a file of several megabytes, which moves in calls of many
// blocks: each still acts at the next block, a new target never appears and an old one stays.
TEST_F(CopyTest, StopAndSkipActInTheMiddleOfALargeFile) {
    // 6 << 20 is 6,291,456 bytes, enough for progress to move in calls of many blocks.
    const std::string data = Bytes(6u << 20, 'x');
    Put(src.path() + "large.bin", data, Dos(2020, 1, 1));
    struct Case {
        const char* what;
        bool skip;
        bool oldTarget;
    };
    const Case cases[] = {
        {"stop, new target", false, false},
        {"stop, old target", false, true},
        {"skip, new target", true, false},
        {"skip, old target", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The earlier case's target is cleared first, so the new-target cases really start without
        // one.
        fs::remove(tgt.path() + "large.bin");
        if (c.oldTarget) Put(tgt.path() + "large.bin", "the old version", Dos(2019, 1, 1));
        // Pressed once a third of the file has been reported.
        int pressedAt = -1;
        vcl::SetChangeObserver([&](vcl::TComponent* comp) {
            // pressedAt makes this a single press, taken at the first report of 33 percent or
            // more.
            if (comp != &f->FileGauge || pressedAt >= 0 || f->FileGauge.Progress.get() < 33) return;
            pressedAt = static_cast<int>(f->FileGauge.Progress.get());
            if (c.skip)
                f->SkipFileButton.Click();
            else
                app->StopState = 1;
        });
        // Only a stop asks for confirmation; a skip acts without a dialog.
        if (!c.skip) dialogs.Expect("terminate the current operation", vcl::mrYes);
        const int r = Copy("large.bin", static_cast<std::int64_t>(data.size()));
        vcl::SetChangeObserver(nullptr);
        EXPECT_EQ(r, c.skip ? srSkip : srAbort);
        // It acted at the block where it was pressed (the gauge moved no further).
        EXPECT_EQ(f->FileGauge.Progress.get(), pressedAt);
        EXPECT_FALSE(f->SkipFileButton.Enabled);
        if (c.oldTarget) {
            EXPECT_EQ(TempDir::ReadFile(tgt.path() + "large.bin"), "the old version");
            ExpectOnlyTargetFiles({"large.bin"});
        } else {
            ExpectOnlyTargetFiles({});
        }
        app->StopState = 0;
    }
    EXPECT_TRUE(dialogs.Done());
}

// A full disk, made by a file size limit in a child process.
TEST_F(CopyTest, AFullDiskIsReportedAndLeavesTheOldTargetIntact) {
    const std::string data = Bytes(20 * CopyBufferSize, 'f');
    Put(src.path() + "full.bin", data, Dos(2020, 1, 1));
    Put(tgt.path() + "full.bin", "older copy", Dos(2019, 1, 1));
    // The file size limit is applied in a forked child so that it never binds the test process
    // itself.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is three blocks against a twenty-block file, so the write fails partway
        // through.
        struct rlimit lim{3 * CopyBufferSize, 3 * CopyBufferSize};
        // Each exit code marks which check failed. Code 10 means no limit could be set, and the
        // parent turns that into a skip.
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(10);
        const int r = Copy("full.bin", static_cast<std::int64_t>(data.size()));
        if (r != srSkip) ::_exit(11);
        if (TempDir::ReadFile(tgt.path() + "full.bin") != "older copy") ::_exit(12);
        if (LinesWith(rlMessages, {PadMessage26("Could Not Write File:") + tgt.path() + "full.bin"}).size() != 1) ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no file size limit here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "full.bin"), "older copy");
    ExpectOnlyTargetFiles({"full.bin"});
}

// The space notice names the drive the target is on: the mount point that holds it.
TEST_F(CopyTest, TheSpaceNoticeNamesTheTargetsMountPoint) {
    struct stat shm {}, tmp {};
    // The test needs /dev/shm on a device other than the target folder's, and writable; otherwise
    // it is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(tgt.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second mount to put a target on";
    // The process id in the folder name keeps parallel runs from sharing a folder.
    const std::string target = "/dev/shm/fhtest_space_" + std::to_string(::getpid()) + "/";
    fs::create_directories(target);
    Put(src.path() + "big.bin", Bytes(100, 'b'), Dos(2020, 1, 1));
    app->TargetFreeSpace = 10;
    // The notice names the mount point "/dev/shm/" and not the target folder below it.
    dialogs.Expect("Target Drive \"/dev/shm/\" Does Not Have Enough Available Space!", vcl::mrOk);
    EXPECT_EQ(CopySyncFile("big.bin", src.path(), target, 100, Dos(2020, 1, 1), 32), srAbort);
    EXPECT_TRUE(dialogs.Done());
    fs::remove_all(target);
}

TEST_F(CopyTest, ResetArchiveClearsTheBitOnCopyAndSourceOnlyAfterACompletedCopy) {
    Put(src.path() + "arc.txt", "data", Dos(2020, 1, 1));
    // Precondition: a freshly written source carries the archive bit.
    ASSERT_TRUE(hostfs::GetAttributes(src.path() + "arc.txt").value & hostfs::kAttrArchive);
    app->ResetArchiveFlag = true;

    // A refused copy leaves the source as it was.
    app->TargetFreeSpace = 1;
    dialogs.Expect("Does Not Have Enough Available Space!", vcl::mrOk);
    EXPECT_EQ(Copy("arc.txt", 4), srAbort);
    EXPECT_TRUE(hostfs::GetAttributes(src.path() + "arc.txt").value & hostfs::kAttrArchive);

    app->TargetFreeSpace = -1;
    EXPECT_EQ(Copy("arc.txt", 4, 32), srDone);
    // After a completed copy the bit is cleared on both the new copy and the source, even though
    // attribute 32 was passed in.
    EXPECT_FALSE(hostfs::GetAttributes(tgt.path() + "arc.txt").value & hostfs::kAttrArchive);
    EXPECT_FALSE(hostfs::GetAttributes(src.path() + "arc.txt").value & hostfs::kAttrArchive);
}

TEST_F(CopyTest, ALinkPlantedUnderTheTargetNameIsReplacedNotFollowed) {
    Put(src.path() + "l.txt", "fresh", Dos(2020, 1, 1));
    const std::string outside = src.path() + "outside.txt";
    Put(outside, "must stay", Dos(2020, 1, 1));
    // A symlink under the target name points at a file outside the target. The copy must replace
    // the link, not write through it.
    fs::create_symlink(outside, tgt.path() + "l.txt");
    EXPECT_EQ(Copy("l.txt", 5), srDone);
    EXPECT_EQ(TempDir::ReadFile(outside), "must stay");
    EXPECT_FALSE(fs::is_symlink(tgt.path() + "l.txt"));
    EXPECT_EQ(TempDir::ReadFile(tgt.path() + "l.txt"), "fresh");
}

TEST_F(CopyTest, SmallFileRoutines) {
    Put(src.path() + "s.txt", Bytes(77), Dos(2020, 1, 1));
    EXPECT_EQ(GetFileSizeByName(src.path() + "s.txt"), 77);
    // A missing file and a folder both report size 0.
    EXPECT_EQ(GetFileSizeByName(src.path() + "missing.txt"), 0);
    EXPECT_EQ(GetFileSizeByName(src.path()), 0);  // a folder
    const int h = OpenExistingFile(src.path() + "s.txt", 0);
    EXPECT_GE(h, 0);
    CloseFileHandle(h);
    EXPECT_EQ(OpenExistingFile(src.path() + "missing.txt", 0), -1);
    // Opening a folder fails with -1 just as a missing file does.
    EXPECT_EQ(OpenExistingFile(src.path(), kGenericRead), -1);
    // Short text is padded to 26 characters ("abc" plus 23 spaces), and longer text is returned
    // whole.
    EXPECT_EQ(PadMessage26("abc"), "abc" + std::string(23, ' '));
    EXPECT_EQ(PadMessage26(std::string(30, 'x')), std::string(30, 'x'));
}

TEST_F(CopyTest, TheAccessProbeAsksAbortOrIgnore) {
    Put(src.path() + "ok.txt", "x", Dos(2020, 1, 1));
    // A readable file passes the probe with 0 and raises no dialog.
    EXPECT_EQ(CheckFileAccess(src.path() + "ok.txt", 0), 0);

    const std::string missing = src.path() + "missing.txt";
    // Each failure asks the user: Ignore returns srIgnored and Abort returns srAbort.
    dialogs.Expect("File Access Error:", vcl::mrIgnore);
    EXPECT_EQ(CheckFileAccess(missing, 0), srIgnored);
    dialogs.Expect("File Access Error:", vcl::mrAbort);
    EXPECT_EQ(CheckFileAccess(missing, 0), srAbort);
    EXPECT_EQ(LinesWith(rlMessages, {PadMessage26("File Access Error:") + missing}).size(), 1u);
}

TEST_F(CopyTest, TheProgramsOwnLogIsIgnoredWithoutAQuestion) {
    // The log's name in the program folder, made unreadable as a folder of that name.
    const std::string log = Home() + "Fernhold.Log";
    // A folder with the log's name in the program folder makes the probe fail. For this name and
    // place the failure is ignored silently, and message display stays checked.
    fs::create_directory(log);
    EXPECT_EQ(CheckFileAccess(log, 0), srIgnored);  // no dialog scripted: none may come
    EXPECT_TRUE(f->DisplayMessages->Checked.get());
    // The same name elsewhere is asked about.
    const std::string other = src.path() + "Fernhold.Log";
    // The same name in another folder goes through the usual question.
    dialogs.Expect("File Access Error:", vcl::mrIgnore);
    EXPECT_EQ(CheckFileAccess(other, 0), srIgnored);
}
