// Per-folder archives on real folders and real zip archives: naming, compress, consolidate,
// expand, the archive view, passwords, stops, and what the archive may write.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/archives.h"
#include "engine/delta.h"
#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "platform/zip/xceed_zip.h"
#include "reports/report_window.h"
#include "support/unzip_tools.h"
#include "sync_files_fixture.h"

namespace fs = std::filesystem;
using namespace vcl;

namespace {

// Returns a whole file as one string, so tests can compare an archive's bytes before and after a
// command or check file contents after an expand.
std::string Read(const std::string& path) { return TempDir::ReadFile(path); }

}  // namespace

// Fixture for archive tests; every test starts with sub-folders off and messages sent to the
// report form, so Messages() can read what a command reported.
class ArchivesTest : public SyncFilesTest {
protected:
    void SetUp() override {
        SyncFilesTest::SetUp();
        // f is set up by the base SetUp, so the zip control can only be taken after it has run.
        z = f->ZipControl.get();
        // Sub-folders are off by default; the tests that walk a whole tree turn the option on
        // themselves.
        f->IncludeSubFolderOption.SetChecked(false);
        f->DisplayMessages->Checked = true;
        // With the report form in use, messages land in ReportForm1's rlMessages list, which
        // Messages() and AnyMessageWith() read.
        f->UseReportForm.SetChecked(true);
    }

    // Puts a tree of files under `root` (relative name -> content), all dated 2001-05-06.
    void MakeTree(const std::string& root, const std::map<std::string, std::string>& files) {
        // Parent folders are created before each Put so nested names such as "sub/deep/d.txt" can
        // be written; the fixed date lets the expand test compare restored times with the same Dos
        // value.
        for (const auto& [rel, bytes] : files) {
            fs::create_directories(fs::path(root + rel).parent_path());
            Put(root + rel, bytes, Dos(2001, 5, 6, 10, 20, 30));
        }
    }
    // Precondition: p ends in '/'; for example "/tmp/t/" gives "/tmp/t".
    static std::string Folder(const std::string& p) { return p.substr(0, p.size() - 1); }  // without '/'
    // For "/tmp/t/" this gives "t", the base name the tests use to build the expected archive path
    // T + Last(T) + ".ZIP".
    static std::string Last(const std::string& p) { return LastPathPart(Folder(p)); }
    std::string ArchiveOf(const std::string& folderWithSlash) { return CompressedFileNameOf(folderWithSlash); }

    // The popup command on one side, answering its question with Yes.
    void Command(TMenuItem* item, int side, const std::string& question) {
        // Tag picks the side the popup command acts on; every call in this file passes 2 for the
        // target side.
        f->FilePopUpMenu1.Tag = side;
        // The answer is queued before Click because the command asks its confirmation while the
        // click runs.
        dialogs.Expect(question, mrYes);
        item->Click();
    }
    // Copies the message list in display order; it is empty when the command reported nothing.
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        TListBox* m = ReportForm1->List(rlMessages);
        for (int i = 0; i < m->Items.Count(); ++i) out.push_back(m->Items[i]);
        return out;
    }
    // Matches a substring in any message, so tests can check a message without its full prefix.
    bool AnyMessageWith(const std::string& part) const {
        for (const auto& m : Messages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }

    // Taken with get() from the form, so the fixture does not own it; it stays valid only as long
    // as f.
    TXceedZip* z = nullptr;
};

// ------------------------------------------------------------------------ naming rule

TEST_F(ArchivesTest, NamingRuleForFoldersDriveRootsAndExtensions) {
    const std::string docs = tgt.path() + "Docs";
    fs::create_directories(docs);
    // With or without the trailing slash the folder gives the same name: folder, its last part,
    // then the extension.
    EXPECT_EQ(CompressedFileNameOf(docs), docs + "/Docs.ZIP");
    EXPECT_EQ(CompressedFileNameOf(docs + "/"), docs + "/Docs.ZIP");
    // The filesystem root has no last part, so its archive base name is just "ROOT_".
    EXPECT_EQ(CompressedFileNameOf("/"), "/ROOT_.ZIP");
    EXPECT_EQ(CompressedFileNameOf(""), "");
    // Before any folder is shown on the target side there is no name to derive.
    EXPECT_EQ(GetCompressedFileName(kTargetSide), "");  // the tree shows no folder yet
    // Any other mount point is a drive root too: the archive is named after its last part.
    const std::string root = DriveRootOf(tgt.path());
    // Checked only when the temporary folder lies on a mount point other than "/".
    if (root != "/") {
        EXPECT_EQ(CompressedFileNameOf(root), root + RootArchiveBaseName(root) + ".ZIP");
    }
    // Checked only when /dev/shm is its own mount point; its archive takes "ROOT_" plus the
    // mount's last part, "shm".
    if (DriveRootOf("/dev/shm/") == "/dev/shm/") {
        EXPECT_EQ(CompressedFileNameOf("/dev/shm"), "/dev/shm/ROOT_shm.ZIP");
    }

    // The side's tree decides; the extension edit changes every name.
    ShowTarget(docs);
    // The name follows the folder the target tree shows, and a later change to the extension edit
    // changes it at once.
    EXPECT_EQ(GetCompressedFileName(kTargetSide), docs + "/Docs.ZIP");
    f->CompressedFileExt.SetText("7z");
    EXPECT_EQ(GetCompressedFileName(kTargetSide), docs + "/Docs.7z");
}

TEST_F(ArchivesTest, ExtensionTextIsOneDotAndLettersOrDigits) {
    // text is what is typed into the extension edit; ext is the normalized extension expected
    // back.
    struct Case {
        const char* text;
        const char* ext;
    } cases[] = {
        {"ZIP", ".ZIP"},          {".7z", ".7z"},         {"7z", ".7z"},
        {"zipx12345678", ".zipx12345"}, {".zipx123456789", ".zipx12345"},
        // Anything that is not a plain extension falls back rather than name another place.
        {"", ".ZIP"},             {".", ".ZIP"},          {"../x", ".ZIP"},
        {"a/b", ".ZIP"},          {"z.ip", ".ZIP"},       {" zip", ".ZIP"},
        {"zip\n", ".ZIP"},
    };
    // Both routes are checked, the pure function and the edit box feeding
    // app->CompressedExtension, so they cannot disagree; for example "zipx12345678" is cut to
    // ".zipx12345", ten characters counting the dot.
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeCompressedExtension(c.text), c.ext) << "'" << c.text << "'";
        f->CompressedFileExt.SetText(c.text);
        EXPECT_EQ(app->CompressedExtension, c.ext) << "'" << c.text << "'";
    }
}

TEST_F(ArchivesTest, ZipAttributesKeepReadOnlyHiddenSystemArchive) {
    // Read-only keeps the DOS value 1, while the zip folder and volume bits are dropped.
    EXPECT_EQ(ZipAttrToFileAttr(zipc::xfaReadOnly | zipc::xfaFolder | zipc::xfaVolume), 1);
    // Hidden, system and archive map to the DOS bits 2, 4 and 32.
    EXPECT_EQ(ZipAttrToFileAttr(zipc::xfaHidden | zipc::xfaSystem | zipc::xfaArchive), 2 | 4 | 32);
    EXPECT_EQ(ZipAttrToFileAttr(0), 0);
}

// ----------------------------------------------------------------- compress a tree

TEST_F(ArchivesTest, CompressWithSubFoldersGivesEveryFolderItsOwnArchive) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}, {"b.doc", "bravo bravo"}, {"sub/c.txt", "charlie"},
                 {"sub/deep/d.txt", "delta"}, {".cache/e.txt", "hidden folder"}});
    ShowTarget(T);
    // Turned on after ShowTarget so the command itself walks the sub-folders.
    f->IncludeSubFolderOption.SetChecked(true);
    Command(f->CompressFolder1, 2, "Are you sure you want to Compress " + Folder(T) + " and all of the sub-folders?");
    EXPECT_TRUE(dialogs.Done());

    // Each folder is expected to have its own archive holding only its direct files, not those of
    // its sub-folders and not the archive itself.
    struct Want {
        std::string folder;
        std::set<std::string> names;
    } wants[] = {
        {T, {"a.txt", "b.doc"}},
        {T + "sub/", {"c.txt"}},
        {T + "sub/deep/", {"d.txt"}},
    };
    for (const Want& w : wants) {
        // The expected archive path is built the same way as the naming rule, e.g. T + "sub/" +
        // "sub.ZIP".
        const std::string archive = w.folder + Last(w.folder) + ".ZIP";
        ASSERT_TRUE(fs::exists(archive)) << archive;
        UnzipListing l = UnzipL(archive);
        EXPECT_TRUE(l.ok) << archive;
        EXPECT_EQ(l.names, w.names) << archive;
        // Besides the names, every archive must pass the unzip integrity test.
        EXPECT_TRUE(UnzipTestOk(archive)) << archive;
    }
    // Hidden folders are not walked; the files themselves stay (no consolidation).
    EXPECT_FALSE(fs::exists(T + ".cache/.cache.ZIP"));
    EXPECT_TRUE(fs::exists(T + "a.txt"));

    // The command ends where it started, in archive view, with its state given back.
    EXPECT_EQ(f->DirectoryListBox2.Directory(), Folder(T));
    // After the command the target side is back in archive view, red and enabled, and the busy and
    // stop counters are back to zero.
    EXPECT_TRUE(f->TargetViewCompressed.Checked());
    EXPECT_TRUE(f->TargetViewCompressed.Enabled.get());
    EXPECT_EQ(f->TargetFileList.FontColor.get(), clRed);
    EXPECT_EQ(app->StopState, 0);
    EXPECT_EQ(app->BusyCount, 0);
    EXPECT_FALSE(app->OperationRunning);
    EXPECT_TRUE(f->SyncButton.Enabled.get());
    EXPECT_FALSE(f->CompressionMessage.Visible.get());
}

TEST_F(ArchivesTest, CompressingAFolderNeverPutsTheArchiveIntoItself) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}});
    ShowTarget(T);
    Command(f->CompressFolder1, 2, "Compress");
    // Compress again: the archive is now one of the folder's files.
    f->TargetViewCompressed.SetChecked(false);
    // Unchecking the view shows the real folder listing, which now includes the archive made by
    // the first compress.
    ASSERT_NE(f->TargetFileList.Items.IndexOf(Last(T) + ".ZIP"), -1);
    Command(f->CompressFolder1, 2, "Compress");
    // The second compress must leave the archive holding only a.txt, not a copy of itself.
    EXPECT_EQ(UnzipL(T + Last(T) + ".ZIP").names, (std::set<std::string>{"a.txt"}));
}

TEST_F(ArchivesTest, DriveRootArchiveIsNamedAfterTheMountPoint) {
    const std::string root = "/dev/shm/";
    // Skipped where /dev/shm is not a mount point or cannot be written.
    if (DriveRootOf(root) != root || ::access(root.c_str(), W_OK) != 0) GTEST_SKIP() << "no writable mount point";
    const std::string archive = root + "ROOT_shm.ZIP";
    // The archive's name is the mount point's, the same for every copy of the suite: a second
    // suite running at the same time waits here rather than compressing into the same archive.
    const int lock = ::open((root + ".fharch-test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // flock blocks until any other copy of the suite releases the lock file.
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // Closing the descriptor at scope end releases the flock, even when the test skips or fails an
    // assertion.
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    // An archive already there may belong to someone else, so the test neither uses nor removes
    // it.
    if (fs::exists(archive)) GTEST_SKIP() << "an archive is already there";
    // The process id keeps file names apart between copies of the suite, e.g. "fharch1234x1.txt".
    const std::string mine = "fharch" + std::to_string(::getpid()) + "x";
    Put(root + mine + "1.txt", "one", Dos(2002, 1, 2));
    Put(root + mine + "2.txt", "two", Dos(2002, 1, 2));
    // Only this test's files are listed, so only they go into the root's archive.
    f->IncludeString.SetText(mine + "*.txt");
    // The include mask is set before the folder is shown, so the listing holds only the two files
    // made here.
    ShowTarget(root);
    CompressFolder(&f->TargetViewCompressed, &f->TargetFileList, &f->DirectoryListBox2);
    // Results are read before the cleanup and asserted after it, so a failure still removes the
    // files from the shared folder.
    const bool made = fs::exists(archive);
    const UnzipListing l = UnzipL(archive);
    fs::remove(archive);
    fs::remove(root + mine + "1.txt");
    fs::remove(root + mine + "2.txt");
    ASSERT_TRUE(made);
    EXPECT_EQ(l.names, (std::set<std::string>{mine + "1.txt", mine + "2.txt"}));
}

// ------------------------------------------------------ a second pass adds what changed

TEST_F(ArchivesTest, ASecondCompressTargetPassQueuesOnlyWhatChanged) {
    // The folder pass's archive step, driven here through the comparison: the target list is
    // the target folder's archive, and only the rows of the delta list are queued.
    const std::string S = src.path(), T = tgt.path();
    // The archive does not exist yet, so the first pass should add all three files.
    MakeTree(S, {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}});
    ShowBoth();
    f->UseCompression.SetChecked(true);
    // One folder pass: the target list is the archive's listing, the delta grid compares it with
    // the source folder, and only its rows are queued with their full source paths.
    auto pass = [&]() -> std::vector<std::string> {
        f->TargetViewCompressed.SetChecked(true);
        RefreshCompressedListing(kTargetSide);
        f->DirectoryListBox1.SetDirectory(Folder(S));
        BuildFileListing(&f->DirectoryListBox1);
        BuildDeltaList(&f->SyncButton);
        std::vector<std::string> queued;
        z->FilesToProcess.clear();
        // Row 0 of the grid is the header; rows with an empty name carry nothing to queue.
        for (int row = 1; row < f->TargetDeltaGrid.RowCount(); ++row) {
            const std::string name = f->TargetDeltaGrid.Cells(dcName, row);
            if (name.empty()) continue;
            queued.push_back(name);
            z->FilesToProcess.push_back(f->TargetDeltaGrid.Cells(dcSourceFolder, row) + name);
        }
        z->ZipFileName = GetCompressedFileName(kTargetSide);
        std::vector<std::string> events;
        // The hooks record whether each entry was added or updated, then call the form's own
        // handlers so the usual work still happens.
        z->OnAdding = [&](TObject* s, const zipc::TXcdFileStats& st) {
            events.push_back("add " + st.FileName);
            f->ZipControlAdding(s, st);
        };
        z->OnUpdating = [&](TObject* s, const zipc::TXcdFileStats& st) {
            events.push_back("update " + st.FileName);
            f->ZipControlUpdating(s, st);
        };
        // With nothing queued the archive is not touched, so the pass records no events.
        if (!queued.empty()) CompressOrExpand(kArchiveAdd);
        return events;
    };

    auto first = pass();
    // First pass: one add for each of the three source files.
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(UnzipL(T + Last(T) + ".ZIP").names, (std::set<std::string>{"a.txt", "b.txt", "c.txt"}));

    // Nothing changed: the archive listing compares equal, nothing is queued.
    EXPECT_TRUE(pass().empty());

    // b.txt changes in size and date and d.txt is new, so the third pass must update b.txt, add
    // d.txt and leave a.txt and c.txt alone.
    Put(S + "b.txt", "bravo, newer", Dos(2003, 7, 8));
    Put(S + "d.txt", "new", Dos(2003, 7, 8));
    auto third = pass();
    EXPECT_EQ(std::set<std::string>(third.begin(), third.end()),
              (std::set<std::string>{"update b.txt", "add d.txt"}));
    RefreshCompressedListing(kTargetSide);
    const int b = f->TargetFileList.Items.IndexOf("b.txt");
    ASSERT_NE(b, -1);
    // The archived b.txt now has the new content's size: "bravo, newer" is 12 bytes.
    EXPECT_EQ(FileDataOf(f->TargetFileList.Items, b)->Size, 12);
}

// ------------------------------------------------------------------ consolidation

TEST_F(ArchivesTest, ConsolidationDeletesExactlyTheFilesTheArchiveHolds) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"keep.doc", "not listed"}, {".h.txt", "hidden"}});
    // The filter lets the hidden file through, but the archive component does not take it
    // (hidden files are included only with the Hidden box): it must not be deleted.
    app->CheckHiddenFlag = true;
    // The mask lets keep.doc stay out of the listing while .h.txt is let in.
    f->IncludeString.SetText("*.txt");
    ShowTarget(T);
    // The hidden file must be in the listing, or its survival would not show that consolidation
    // checked the archive.
    ASSERT_NE(f->TargetFileList.Items.IndexOf(".h.txt"), -1);
    Command(f->ConsolidateFolder1, 2, "Are you sure you want to Consolidate " + Folder(T) + "?");

    const std::string archive = T + Last(T) + ".ZIP";
    EXPECT_EQ(UnzipL(archive).names, (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE(fs::exists(T + "a.txt"));
    EXPECT_FALSE(fs::exists(T + "b.txt"));
    EXPECT_TRUE(fs::exists(T + "keep.doc"));  // excluded by the filter
    EXPECT_TRUE(fs::exists(T + ".h.txt"));     // skipped by the archive
    EXPECT_TRUE(fs::exists(archive));
    // A listed file that the archive lacks is reported with two spaces before "Not in archive",
    // and it is kept.
    EXPECT_TRUE(AnyMessageWith(T + ".h.txt  Not in archive"));
    // Exactly two deletion lines, one for each archived file, each naming the file and its folder.
    EXPECT_EQ(LineCount(rlDeletions), 2);
    EXPECT_EQ(LinesWith(rlDeletions, {"a.txt", T}).size(), 1u);
    EXPECT_EQ(LinesWith(rlDeletions, {"b.txt", T}).size(), 1u);
}

TEST_F(ArchivesTest, AFailedAddConsolidatesNothingAndIsReported) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    // Something that is not an archive sits where the archive belongs.
    ASSERT_TRUE(TempDir::WriteFile(T + Last(T) + ".ZIP", "this is not a zip archive"));
    f->IncludeString.SetText("*.txt");
    ShowTarget(T);
    // A failed add must delete nothing; the non-archive file keeps its bytes exactly.
    Command(f->ConsolidateFolder1, 2, "Consolidate");
    EXPECT_TRUE(fs::exists(T + "a.txt"));
    EXPECT_TRUE(fs::exists(T + "b.txt"));
    EXPECT_EQ(Read(T + Last(T) + ".ZIP"), "this is not a zip archive");
    // The message pads the label with spaces before the path, and the same text goes to the error
    // log.
    EXPECT_TRUE(AnyMessageWith("Could Not Write File:     " + T + Last(T) + ".ZIP"));
    EXPECT_EQ(LineCount(rlDeletions), 0);
    // No run log is open for a command: the error log has it.
    EXPECT_NE(Read(Home() + "FHError.LOG").find("Could Not Write File:     " + T + Last(T) + ".ZIP"), std::string::npos);
}

TEST_F(ArchivesTest, APasswordAbortEndsTheOperationButNotTheRun) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    // The archive is built directly with the password "right", relative names, and
    // ExtractDirectory as their base.
    f->PassWordName.SetText("right");
    z->FilesToProcess = {"a.txt", "b.txt"};
    z->ExtractDirectory = T;
    z->ZipFileName = T + "p.ZIP";
    CompressOrExpand(kArchiveAdd);
    ASSERT_EQ(LastArchiveResult(), zipc::xrSuccess);
    // The originals are removed so that any extraction under the wrong password would show.
    fs::remove(T + "a.txt");
    fs::remove(T + "b.txt");

    f->PassWordName.SetText("wrong");
    // The wrong password is answered with Abort, which must end this operation only.
    dialogs.Expect("Password is incorrect!", mrAbort);
    z->ExtractDirectory = T;
    CompressOrExpand(kArchiveExtract);
    EXPECT_TRUE(dialogs.Done());
    // Aborted, with nothing extracted and the stop state back to zero afterwards.
    EXPECT_EQ(LastArchiveResult(), zipc::xrAborted);
    EXPECT_FALSE(fs::exists(T + "a.txt"));
    EXPECT_FALSE(fs::exists(T + "b.txt"));
    // The one-shot abort went with the operation: the run's next poll goes on.
    EXPECT_EQ(app->StopState, 0);
    EXPECT_EQ(StopRequested(), 0);
}

TEST_F(ArchivesTest, AFileChangedAfterItWasListedIsNotConsolidated) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    ShowTarget(T);
    // The list shows the old b.txt; the archive gets the new one. Only a.txt is known to be
    // the same in both.
    Put(T + "b.txt", "bravo changed after listing", Dos(2001, 5, 6, 10, 20, 30));
    // b.txt is rewritten with the listed date but new content, so the listing no longer matches
    // what is archived; only a.txt may be deleted.
    CompressFolderTree(&f->TargetViewCompressed, &f->TargetFileList, &f->DirectoryListBox2, false, true);
    EXPECT_FALSE(fs::exists(T + "a.txt"));
    EXPECT_EQ(Read(T + "b.txt"), "bravo changed after listing");
}

// A file whose archived entry has the same date but another size is not what the archive holds:
// it stays. One whose entry matches in size and date goes.
TEST_F(ArchivesTest, AFileWhoseArchivedEntryHasAnotherSizeIsNotConsolidated) {
    const std::string T = tgt.path();
    // a.txt starts as 3 bytes ("alp"), and that version goes into the archive.
    MakeTree(T, {{"a.txt", "alp"}, {"b.txt", "bravo"}});
    z->FilesToProcess = {"a.txt", "b.txt"};
    z->ExtractDirectory = T;
    z->ZipFileName = ArchiveOf(T);
    CompressOrExpand(kArchiveAdd);
    ASSERT_EQ(LastArchiveResult(), zipc::xrSuccess);
    // The same date, another size: the archive holds an older a.txt.
    Put(T + "a.txt", "alpha", Dos(2001, 5, 6, 10, 20, 30));
    // The listing is rebuilt so it shows the 5-byte a.txt; against the 3-byte entry it must stay,
    // while b.txt, 5 bytes in both, is deleted.
    ShowTarget(T);
    f->BuildFileListing(&f->DirectoryListBox2);
    ASSERT_NE(f->TargetFileList.Items.IndexOf("a.txt"), -1);
    // Called directly, without a compress, so it works only from the archive made above.
    DeleteConsolidatedFiles(&f->TargetViewCompressed, &f->TargetFileList, &f->DirectoryListBox2);
    EXPECT_EQ(Read(T + "a.txt"), "alpha") << "a file the archive does not hold was deleted";
    EXPECT_FALSE(fs::exists(T + "b.txt")) << "the file the archive holds was kept";
}

// ------------------------------------------------------------------------ expand

TEST_F(ArchivesTest, ExpandRestoresFilesWithTheirDatesIntoEveryFolder) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}, {"sub/c.txt", "charlie"}});
    // 70000 bytes with its own date; 58 seconds is even, so DOS time's two-second steps hold it
    // exactly.
    Put(T + "b.bin", std::string(70000, 'q'), Dos(1999, 12, 31, 23, 59, 58));
    ShowTarget(T);
    f->IncludeSubFolderOption.SetChecked(true);
    Command(f->ConsolidateFolder1, 2, "Consolidate");
    ASSERT_FALSE(fs::exists(T + "a.txt"));
    ASSERT_FALSE(fs::exists(T + "sub/c.txt"));
    // A file of the same name is overwritten without asking.
    ASSERT_TRUE(TempDir::WriteFile(T + "a.txt", "stale"));

    // The folder is shown again so the command sees the state left by the consolidation.
    ShowTarget(T);
    Command(f->ExpandFolder1, 2,
            "Are you sure you want to Expand the compressed folder: " + Folder(T) + " and all of the sub-folders?");
    EXPECT_EQ(Read(T + "a.txt"), "alpha");
    EXPECT_EQ(Read(T + "b.bin"), std::string(70000, 'q'));
    EXPECT_EQ(Read(T + "sub/c.txt"), "charlie");
    struct stat st{};
    ASSERT_EQ(::stat((T + "b.bin").c_str(), &st), 0);
    // st_mtime is in seconds, so it is scaled to nanoseconds to compare with NsFromDos.
    EXPECT_EQ(static_cast<std::int64_t>(st.st_mtime) * 1000000000LL, *hostfs::NsFromDos(Dos(1999, 12, 31, 23, 59, 58)));
    ASSERT_EQ(::stat((T + "sub/c.txt").c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::int64_t>(st.st_mtime) * 1000000000LL, *hostfs::NsFromDos(Dos(2001, 5, 6, 10, 20, 30)));
    // After an expand the target side is out of archive view and back in the same folder.
    EXPECT_FALSE(f->TargetViewCompressed.Checked());
    EXPECT_EQ(f->DirectoryListBox2.Directory(), Folder(T));
    EXPECT_EQ(app->BusyCount, 0);
}

TEST_F(ArchivesTest, ExpandingAFolderWithoutAnArchiveChangesNothing) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}});
    ShowTarget(T);
    // With no archive the command changes no file and reports no message.
    Command(f->ExpandFolder1, 2, "Expand the compressed folder");
    EXPECT_EQ(Read(T + "a.txt"), "alpha");
    EXPECT_TRUE(Messages().empty());
}

// --------------------------------------------------------------------- passwords

TEST_F(ArchivesTest, EncryptedArchiveRoundTripsWithItsPassword) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "secret alpha"}, {"b.txt", "secret bravo"}});
    // The password is set before consolidating, so the archive is encrypted.
    f->PassWordName.SetText("s3cret pass");
    ShowTarget(T);
    Command(f->ConsolidateFolder1, 2, "Consolidate");
    const std::string archive = T + Last(T) + ".ZIP";
    EXPECT_EQ(UnzipL(archive).names, (std::set<std::string>{"a.txt", "b.txt"}));
    // The archive does not hold the texts in the clear.
    EXPECT_EQ(Read(archive).find("secret alpha"), std::string::npos);
    // The plaintext search above shows encryption; this confirms the originals went, so the expand
    // must bring them back.
    ASSERT_FALSE(fs::exists(T + "a.txt"));

    ShowTarget(T);
    Command(f->ExpandFolder1, 2, "Expand");
    EXPECT_EQ(Read(T + "a.txt"), "secret alpha");
    EXPECT_EQ(Read(T + "b.txt"), "secret bravo");
    // Expanding with the same password reports nothing.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ArchivesTest, WrongPasswordReachesThePasswordHandler) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "secret alpha"}, {"b.txt", "secret bravo"}});
    f->PassWordName.SetText("right");
    ShowTarget(T);
    Command(f->ConsolidateFolder1, 2, "Consolidate");
    ASSERT_FALSE(fs::exists(T + "a.txt"));

    struct Case {
        int answer;
        // Ignore asks once per entry, so twice for the two files; Abort asks once and ends the
        // operation.
        size_t questions;  // Ignore goes on with the next entry, Abort ends the operation
    } cases[] = {{mrIgnore, 2}, {mrAbort, 1}};
    for (const Case& c : cases) {
        // Report lists and recorded questions are cleared so each case checks only its own expand.
        ClearReportLists();
        dialogs.Asked.clear();
        f->PassWordName.SetText("wrong");
        dialogs.Always("Password is incorrect!", c.answer);
        Command(f->ExpandFolder1, 2, "Expand");
        size_t asked = 0;
        for (const auto& q : dialogs.Asked)
            if (q.text.find(") cannot be accessed.  Password is incorrect!") != std::string::npos) ++asked;
        EXPECT_EQ(asked, c.questions) << c.answer;
        EXPECT_FALSE(fs::exists(T + "a.txt"));
        EXPECT_FALSE(fs::exists(T + "b.txt"));
        EXPECT_TRUE(AnyMessageWith("cannot be accessed.  Password is incorrect!"));
        EXPECT_TRUE(AnyMessageWith("Could Not Read File:"));
        EXPECT_EQ(app->StopState, 0);  // the one-shot abort is used up with the operation
        // The answerer is replaced so the Always rule of one case does not answer for the next,
        // and any unexpected question fails the test.
        dialogs = ScriptedAnswerer{};
        dialogs.OnUnexpected = [](const std::string& q) { ADD_FAILURE() << "unexpected dialog: " << q; };
    }
}

// --------------------------------------------------------------------------- stops

TEST_F(ArchivesTest, AStopInTheMiddleOfACompressLeavesTheOldArchiveWhole) {
    // Two small files are compressed first; the archive's bytes are saved to check it is left
    // unchanged.
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    ShowTarget(T);
    Command(f->CompressFolder1, 2, "Compress");
    const std::string archive = T + Last(T) + ".ZIP";
    const std::string before = Read(archive);

    // Both files are rewritten at 300000 bytes with a new date, so the consolidate has work to do
    // when the stop comes.
    Put(T + "a.txt", std::string(300000, 'n'), Dos(2004, 1, 1));
    Put(T + "b.txt", std::string(300000, 'm'), Dos(2004, 1, 1));
    f->TargetViewCompressed.SetChecked(false);
    f->IncludeSubFolderOption.SetChecked(false);
    // Stop is pressed while the first file goes in, and confirmed.
    f->FilePopUpMenu1.Tag = 2;
    // Questions come in order: the consolidate confirmation, then the stop confirmation.
    dialogs.Expect("Consolidate", mrYes);
    dialogs.Expect("terminate the current operation", mrYes);
    bool pressed = false;
    // The form's handlers are saved so the wrappers below can call them after pressing stop.
    auto adding = z->OnAdding, updating = z->OnUpdating;
    // The click is posted once to the loop, so it runs the next time the loop is pumped during the
    // operation, not straight away.
    auto pressOnce = [&] {
        if (!pressed) app->Loop.Post([this] { f->StopButtonClick(&f->StopButton); });
        pressed = true;
    };
    z->OnAdding = [&](TObject* s, const zipc::TXcdFileStats& st) { pressOnce(); adding(s, st); };
    z->OnUpdating = [&](TObject* s, const zipc::TXcdFileStats& st) { pressOnce(); updating(s, st); };
    f->ConsolidateFolder1->Click();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(dialogs.Done());

    // A stopped compress leaves the old archive byte for byte, still valid, and deletes no file.
    EXPECT_EQ(Read(archive), before);
    EXPECT_TRUE(UnzipTestOk(archive));
    EXPECT_TRUE(fs::exists(T + "a.txt"));  // nothing consolidated
    EXPECT_TRUE(fs::exists(T + "b.txt"));
    EXPECT_TRUE(AnyMessageWith("Archive not changed: operation stopped"));
    EXPECT_EQ(app->StopState, 0);  // the command has ended
    EXPECT_EQ(app->BusyCount, 0);
}

TEST_F(ArchivesTest, AConfirmedStopDuringAnArchiveOperationStaysConfirmed) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    // Both files are queued for a new archive in the folder.
    z->FilesToProcess = {"a.txt", "b.txt"};
    z->ExtractDirectory = T;
    z->ZipFileName = T + Last(T) + ".ZIP";
    // The stop click is posted before the add starts and is confirmed with Yes.
    app->Loop.Post([this] { f->StopButtonClick(&f->StopButton); });
    dialogs.Expect("terminate the current operation", mrYes);
    // The add returns 0, ends as aborted and leaves no archive.
    EXPECT_EQ(CompressOrExpand(kArchiveAdd), 0);
    EXPECT_EQ(LastArchiveResult(), zipc::xrAborted);
    EXPECT_FALSE(fs::exists(T + Last(T) + ".ZIP"));
    // The run around it must stop as well.
    EXPECT_EQ(app->StopState, 2);
    // Unlike the one-shot password abort, a confirmed stop stays set, so the run around it stops
    // too.
    EXPECT_GT(StopRequested(), 0);
}

// ------------------------------------------------------------------- archive view

TEST_F(ArchivesTest, ArchiveViewListsTheEntriesInRed) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.DOC", "alpha"}, {"b.WKS", "bravo!"}, {"c.txt", "charlie"}});
    ShowTarget(T);
    Command(f->CompressFolder1, 2, "Compress");
    // Outside the archive view the target list and its count are black.
    f->TargetViewCompressed.SetChecked(false);
    EXPECT_EQ(f->TargetFileList.FontColor.get(), clBlack);
    EXPECT_EQ(f->TargetFileCount.FontColor.get(), clBlack);

    f->IncludeString.SetText("*.DOC; *.WKS");
    f->TargetViewCompressed.SetChecked(true);
    // Turning the view on rewrites the masks with a trailing ';'.
    EXPECT_EQ(f->IncludeString.Text(), "*.DOC; *.WKS;");
    EXPECT_EQ(Names(f->TargetFileList).size(), 2u);
    EXPECT_NE(f->TargetFileList.Items.IndexOf("a.DOC"), -1);
    EXPECT_NE(f->TargetFileList.Items.IndexOf("b.WKS"), -1);
    EXPECT_EQ(f->TargetFileList.FontColor.get(), clRed);
    EXPECT_EQ(f->TargetFileCount.FontColor.get(), clRed);
    EXPECT_EQ(f->TargetDirSize.FontColor.get(), clRed);
    EXPECT_EQ(f->TargetFileCount.Caption.get(), "2");
    // Only the two matched entries count: "alpha" (5) plus "bravo!" (6) is 11 bytes.
    EXPECT_EQ(app->ArchiveListedSize, 11);
    EXPECT_EQ(f->TargetDirSize.Caption.get(), FormatByteCount(11));
    TFileData* rec = FileDataOf(f->TargetFileList.Items, f->TargetFileList.Items.IndexOf("a.DOC"));
    ASSERT_NE(rec, nullptr);
    EXPECT_GE(rec->CompressedSize(), 0);
    // Each entry's record has a non-negative compressed size and the date it was archived with.
    EXPECT_EQ(rec->Time, Dos(2001, 5, 6, 10, 20, 30));

    // No archive: an empty list with "0" in both labels, still in red.
    fs::remove(T + Last(T) + ".ZIP");
    // With the archive gone, refreshing gives an empty list with "0" in both labels.
    RefreshCompressedListing(kTargetSide);
    EXPECT_EQ(f->TargetFileList.Items.Count(), 0);
    EXPECT_EQ(f->TargetFileCount.Caption.get(), "0");
    EXPECT_EQ(f->TargetDirSize.Caption.get(), "0");
}

// An archive listing takes every mask, also those past the first 100 characters, as a folder
// listing does; during a run a source archive adds to the file count only the entries the
// masks found, as a folder listing counts the files it lists.
TEST_F(ArchivesTest, ArchiveListingsTakeEveryMaskAndCountWhatTheyFound) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.DOC", "alpha"}, {"b.WKS", "bravo!"}, {"c.txt", "charlie"}});
    ShowTarget(T);
    Command(f->CompressFolder1, 2, "Compress");
    // "*.none;" is repeated until the masks reach 120 characters, so "*.WKS;" lies past the first
    // 100.
    std::string masks = "*.DOC;";
    while (masks.size() < 120) masks += "*.none;";
    masks += "*.WKS;";
    f->IncludeString.SetText(masks);
    z->ZipFileName = ArchiveOf(T);
    // Running is set only around the call, so the listing adds to the run's total and nothing is
    // left running for the rest of the test.
    f->TotalFileCount.Caption = "5";
    app->OperationRunning = true;
    const int listed = ListCompressedFile(&f->SourceFileList);
    app->OperationRunning = false;
    EXPECT_EQ(listed, 2);
    EXPECT_NE(f->SourceFileList.Items.IndexOf("b.WKS"), -1);
    EXPECT_EQ(f->SourceFileList.Items.IndexOf("c.txt"), -1);
    // The two entries found are added to the run total: 5 + 2 = 7.
    EXPECT_EQ(f->TotalFileCount.Caption.get(), "7");
}

TEST_F(ArchivesTest, ALargeArchiveIsAnnouncedBeforeItIsListed) {
    const std::string T = tgt.path();
    std::map<std::string, std::string> files;
    // 101 one-byte files go into one archive.
    for (int i = 0; i < 101; ++i) files["f" + std::to_string(i) + ".txt"] = "x";
    MakeTree(T, files);
    ShowTarget(T);
    CompressFolder(&f->TargetViewCompressed, &f->TargetFileList, &f->DirectoryListBox2);
    std::vector<std::string> statuses;
    // Status texts are caught so the announcement can be found among them.
    app->StatusEcho = [&](const std::string& s) { statuses.push_back(s); };
    f->TargetViewCompressed.SetChecked(true);
    // Turning the view on lists the archive and announces the entry count first.
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Listing 101 files..."), statuses.end());
    EXPECT_EQ(f->TargetFileList.Items.Count(), 101);
}

// ------------------------------------------------------------ what may be written

TEST_F(ArchivesTest, EntriesThatWouldLeaveTheFolderAreRefusedAndReported) {
    const std::string T = tgt.path();
    fs::create_directories(T + "in");
    const std::string archive = T + "in/in.ZIP";
    int err = 0;
    // The archive is built with libzip, which stores entry names as given, including one that
    // climbs out of the folder.
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE, &err);
    ASSERT_NE(za, nullptr);
    for (const char* name : {"../escaped.txt", "ok.txt"}) {
        // Static, so the buffer outlives zip_close, where libzip reads it; the terminating NUL is
        // left out of the size.
        static const char data[] = "payload";
        zip_source_t* s = zip_source_buffer(za, data, sizeof data - 1, 0);
        ASSERT_GE(zip_file_add(za, name, s, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(za), 0);

    ShowTarget(T + "in");
    Command(f->ExpandFolder1, 2, "Expand");
    // The safe entry is written, the climbing one is refused and reported with its name.
    EXPECT_EQ(Read(T + "in/ok.txt"), "payload");
    EXPECT_FALSE(fs::exists(T + "escaped.txt"));
    EXPECT_TRUE(AnyMessageWith("Entry refused, it would be written outside the folder: ../escaped.txt"));
}

// ------------------------------------------------------------- Compression page

TEST_F(ArchivesTest, UseCompressionEnablesItsControlsAndMirrorsTheSyncPageBox) {
    // A complete builder row is current, so the change marks it changed.
    f->BuildBatchGrid.SetCell(1, 1, "/src");
    // Columns 1 and 3 of row 1 are filled and the row is made current, so it is a complete row.
    f->BuildBatchGrid.SetCell(3, 1, "/tgt");
    f->BuildBatchGrid.Row = 1;
    // Turning compression on checks the sync page's box and enables every compression control.
    f->UseCompression.SetChecked(true);
    EXPECT_TRUE(f->SyncOptUseCompression.Checked());
    for (TControl* c : std::initializer_list<TControl*>{&f->PasswordEncrypt, &f->CompressExpand, &f->CompressionSpeed,
                                                        &f->CompressedFileExt, &f->CompressedFileExtLabel,
                                                        &f->ChgPassWordButton})
        EXPECT_TRUE(c->Enabled.get()) << c->Name;
    // The current builder row is marked changed, which enables its update button.
    EXPECT_TRUE(f->UpdateBatchItem.Enabled.get());

    // The mirroring works both ways: unchecking the sync page box turns compression off.
    f->SyncOptUseCompression.SetChecked(false);
    EXPECT_FALSE(f->UseCompression.Checked());
    EXPECT_FALSE(f->CompressExpand.Enabled.get());

    // A right-button release switches the direction only while compression is on.
    f->CompressExpand.SetItemIndex(0);
    // A right-button release flips the direction between 0 and 1 only while compression is on;
    // other buttons change nothing.
    f->SyncOptUseCompressionMouseUp(&f->SyncOptUseCompression, kRightMouseButton);
    EXPECT_EQ(f->CompressExpand.ItemIndex(), 0);
    f->UseCompression.SetChecked(true);
    f->SyncOptUseCompressionMouseUp(&f->SyncOptUseCompression, kRightMouseButton);
    EXPECT_EQ(f->CompressExpand.ItemIndex(), 1);
    f->SyncOptUseCompressionMouseUp(&f->SyncOptUseCompression, 0);
    EXPECT_EQ(f->CompressExpand.ItemIndex(), 1);
    f->SyncOptUseCompressionMouseUp(&f->SyncOptUseCompression, kRightMouseButton);
    EXPECT_EQ(f->CompressExpand.ItemIndex(), 0);
}

TEST_F(ArchivesTest, CompressionSpeedChoosesTheLevel) {
    const std::string T = tgt.path();
    MakeTree(T, {{"a.txt", "alpha"}});
    struct Case {
        int index, level;
    } cases[] = {{0, 6}, {1, 9}, {2, 1}};
    for (const Case& c : cases) {
        // Index 0 gives level 6, index 1 gives 9 and index 2 gives 1.
        f->CompressionSpeed.SetItemIndex(c.index);
        // The queue and archive name are set again each time, and every case writes the same
        // t.ZIP.
        z->FilesToProcess = {"a.txt"};
        z->ExtractDirectory = T;
        z->ZipFileName = T + "t.ZIP";
        CompressOrExpand(kArchiveAdd);
        EXPECT_EQ(z->Compression, c.level) << c.index;
        EXPECT_EQ(LastArchiveResult(), zipc::xrSuccess);
    }
}
