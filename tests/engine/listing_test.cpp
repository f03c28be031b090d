// The file lists, the filter and the file records, on real folders.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/archives.h"
#include "engine/delta.h"
#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/sync_files_fixture.h"
#include "platform/zip/xceed_zip.h"
#include "support/case_folding.h"
#include "support/own_temp.h"
#include "support/private_mount.h"

namespace fs = std::filesystem;

using ListingTest = SyncFilesTest;

namespace {

bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

}  // namespace

TEST(ListingAttributes, LettersInFixedOrderAndBack) {
    struct Case {
        int bits;
        const char* letters;
        int back;
    };
    const Case cases[] = {
        {128, "", 0},        {2048, "", 0},          {32, "a", 32},   {16, "d", 0},
        {8, "v", 0},         {4, "s", 4},            {2, "h", 2},     {1, "r", 1},
        {32 | 2 | 1, "ahr", 35}, {63, "adv" "shr", 39}, {32 | 128, "a", 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AttrToLetters(c.bits), c.letters) << c.bits;
        EXPECT_EQ(AttrLettersToInt(c.letters), c.back) << c.letters;
    }
}

// Path labels show a long path by its start and end; a first part too long to keep leaves the
// end only, never a cut at a negative length.
TEST(ListingPathLabel, LongPathsAreShortenedAroundAnEllipsis) {
    EXPECT_EQ(ShortenedPath("/home/me/data"), "/home/me/data");
    const std::string deep = "/home/" + std::string(30, 'a') + "/" + std::string(30, 'b') + "/last";
    const std::string shown = ShortenedPath(deep);
    EXPECT_LE(shown.size(), 48u);
    EXPECT_EQ(shown.rfind("/home/...", 0), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 5), "/last");
    const std::string longFirst = "/" + std::string(60, 'x') + "/tail/end";
    std::string cut;
    ASSERT_NO_THROW(cut = ShortenedPath(longFirst));
    EXPECT_LE(cut.size(), 48u);
    EXPECT_EQ(cut.substr(cut.size() - 9), "/tail/end") << cut;
}

TEST_F(ListingTest, ABigFolderMatchedByTwoMasksListsEachFileOnce) {
    // The names seen are kept by hash: with thousands of them (the set grows many times) every
    // file still comes once, and one that only the second mask takes still comes.
    for (int i = 0; i < 3000; ++i) Put(src.path() + "f" + std::to_string(i) + ".dat", "x", Dos(2021, 3, 4));
    Put(src.path() + "fonly.txt", "x", Dos(2021, 3, 4));
    ShowSource(src.path());
    f->IncludeString.SetText("*.dat;f*");
    f->BuildFileListing(&f->DirectoryListBox1);
    std::vector<std::string> got = Names(f->SourceFileList);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got.size(), 3001u);
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
    EXPECT_TRUE(std::binary_search(got.begin(), got.end(), "fonly.txt"));
}

TEST(ListingRecord, CutsTheNameAndKeepsSixtyFourBitSizes) {
    const std::string longName(300, 'n');
    TFileData d(longName, 5'000'000'000LL, 2162688, -1, "adv" "shrX", "/some/folder/", "");
    EXPECT_EQ(d.Name.size(), 255u);
    EXPECT_EQ(d.Size, 5'000'000'000LL);
    EXPECT_EQ(d.AttrLetters, "adv" "shr");
    EXPECT_EQ(d.CompressedSize(), -1);
    EXPECT_EQ(d.Folder(), "/some/folder/");
}

// The filter's tests run in a fixed order; the first that applies gives the reason.
TEST_F(ListingTest, FilterOrderTable) {
    struct Case {
        const char* name;
        int attr;
        std::function<void(App&)> setup;
        const char* reason;  // "" = accepted
    };
    const Case cases[] = {
        {"n1.txt", 128, [](App& a) { a.CheckNormalFlag = false; }, "Normal File"},
        {"n2.txt", 2048, [](App& a) { a.CheckNormalFlag = false; }, "Normal File"},
        {"n3.txt", 32, [](App& a) { a.CheckNormalFlag = false; }, ""},
        {"a1.txt", 32, [](App& a) { a.CheckArchiveFlag = false; }, "Archive File"},
        {"a2.txt", 128, [](App& a) { a.CheckArchiveFlag = false; }, ""},
        {"s1.txt", 4 | 2, [](App&) {}, "System File"},
        {"h1.txt", 2 | 1, [](App& a) { a.CheckReadOnlyFlag = false; }, "Hidden File"},
        {"r1.txt", 1, [](App& a) { a.CheckReadOnlyFlag = false; }, "Read Only File"},
        {"h2.txt", 2, [](App& a) { a.CheckHiddenFlag = true; }, ""},
        {"o1.txt", 32 | 4 | 2 | 1,
         [](App& a) {
             a.CheckArchiveFlag = false;
             a.CheckReadOnlyFlag = false;
         },
         "Archive File"},
    };
    app->OperationRunning = true;
    for (const Case& c : cases) {
        App& a = *app;
        a.CheckNormalFlag = a.CheckArchiveFlag = a.CheckReadOnlyFlag = true;
        a.CheckSystemFlag = a.CheckHiddenFlag = false;
        c.setup(a);
        const bool accepted = FilterAndListFile(c.name, src.path(), kSourceSide, 10, Dos(2020, 1, 2), c.attr, -1);
        EXPECT_EQ(accepted, std::string(c.reason).empty()) << c.name;
        EXPECT_EQ(Has(Names(f->SourceFileList), c.name), accepted) << c.name;
        if (!accepted) {
            EXPECT_EQ(LinesWith(rlExcluded, {c.name, c.reason}).size(), 1u) << c.name << " " << c.reason;
        }
    }
}

TEST_F(ListingTest, DeleteUnmatchedWithReplicateAcceptsEveryFileWithoutExcludedLines) {
    app->OperationRunning = true;
    app->DeleteUnmatchedFlag = app->ReplicateFoldersFlag = true;
    app->CheckNormalFlag = app->CheckArchiveFlag = app->CheckReadOnlyFlag = false;
    app->ExcludeList.Add("x");
    app->MaxFileSizeText = "1";
    EXPECT_TRUE(FilterAndListFile("x.txt", src.path(), kSourceSide, 99, Dos(2020, 1, 2), 32 | 4 | 2 | 1, -1));
    EXPECT_TRUE(FilterAndListFile("y.txt", src.path(), kSourceSide, 99, Dos(2020, 1, 2), 128, -1));
    EXPECT_EQ(LineCount(rlExcluded), 0);
    EXPECT_EQ(f->SourceFileList.Items.Count(), 2);
}

TEST_F(ListingTest, ExclusionTextsAreCaseInsensitiveSubstringsOfAtMost25Characters) {
    app->OperationRunning = true;
    app->ExcludeList.Add("");
    app->ExcludeList.Add("bak");
    app->ExcludeList.Add("abcdefghijklmnopqrstuvwxyz0123");  // 30 characters
    struct Case {
        const char* name;
        const char* reason;
    };
    const Case cases[] = {
        {"MYBAK.TXT", "Exclude: \"BAK\""},
        {"old.bak.doc", "Exclude: \"BAK\""},
        {"backup.doc", ""},  // "b-a-c-k" holds no "BAK"
        {"report.txt", ""},
        {"q-ABCDEFGHIJKLMNOPQRSTUVWXY-q.txt", "Exclude: \"ABCDEFGHIJKLMNOPQRSTUVWXY\""},
    };
    for (const Case& c : cases) {
        const bool accepted = FilterAndListFile(c.name, src.path(), kSourceSide, 1, Dos(2020, 1, 2), 32, -1);
        EXPECT_EQ(accepted, std::string(c.reason).empty()) << c.name;
        if (!accepted) {
            EXPECT_EQ(LinesWith(rlExcluded, {c.name, c.reason}).size(), 1u) << c.name;
        }
    }
}

TEST_F(ListingTest, SizeLimitsTable) {
    struct Case {
        const char* min;
        const char* max;
        std::int64_t size;
        bool accepted;
    };
    const Case cases[] = {
        {"0500", "0", 10, true},     // a leading "0" sets no limit
        {"100", "0", 99, false},     {"100", "0", 100, true},
        {"0", "100", 100, true},     {"0", "100", 101, false},
        {"", "", 1'000'000, true},   {"abc", "0", 5, true},  // no number: as a minimum it rejects nothing
        {"0", "abc", 1, false},      {"0", "abc", 0, true},  // ... as a maximum every file above 0 bytes
        {"0", "5000000000", 4'294'967'297LL, true},
        {"5000000000", "0", 3'000'000'000LL, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        app->MinFileSizeText = c.min;
        app->MaxFileSizeText = c.max;
        const std::string name = "size" + std::to_string(i++) + ".txt";
        EXPECT_EQ(FilterAndListFile(name, src.path(), kSourceSide, c.size, Dos(2020, 1, 2), 32, -1), c.accepted)
            << c.min << " / " << c.max << " / " << c.size;
    }
}

TEST_F(ListingTest, DateRangeIsWholeDaysAndDateExclusionsAreEnteredForBothSides) {
    app->OperationRunning = true;
    f->UseDatesFromTo.SetChecked(true);
    ASSERT_FALSE(f->UseDatesAll.Checked());
    f->DateFromLabel.Tag = hostfs::DosFromDate(2020, 5, 10).value();
    f->DateToLabel.Tag = hostfs::DosFromDate(2020, 5, 10).value();
    struct Case {
        const char* name;
        std::int32_t time;
        bool accepted;
    };
    const Case cases[] = {
        {"early.txt", Dos(2020, 5, 10, 0, 0, 0), true},
        {"late.txt", Dos(2020, 5, 10, 23, 59, 58), true},
        {"before.txt", Dos(2020, 5, 9, 23, 59, 58), false},
        {"after.txt", Dos(2020, 5, 11, 0, 0, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilterAndListFile(c.name, src.path(), kSourceSide, 1, c.time, 32, -1), c.accepted) << c.name;
    EXPECT_EQ(LinesWith(rlExcluded, {"Date Exclusion"}).size(), 2u);

    // On the target side only the date exclusion is entered.
    EXPECT_FALSE(FilterAndListFile("t-old.txt", tgt.path(), kTargetSide, 1, Dos(2019, 1, 1), 32, -1));
    EXPECT_FALSE(FilterAndListFile("t-hidden.txt", tgt.path(), kTargetSide, 1, Dos(2020, 5, 10), 2, -1));
    EXPECT_EQ(LinesWith(rlExcluded, {"t-old.txt", "Date Exclusion"}).size(), 1u);
    EXPECT_TRUE(LinesWith(rlExcluded, {"t-hidden.txt"}).empty());
}

TEST_F(ListingTest, MasksWithBlanksAreSplitAndEachFileIsListedOnce) {
    for (const char* n : {"a.txt", "b.DOC", "c.pdf", "README", "notes.txt"}) Put(src.path() + n, "x", Dos(2021, 3, 4));
    struct Case {
        const char* include;
        bool replicate;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"*.TXT; *.DOC", false, {"a.txt", "b.DOC", "notes.txt"}},
        {"", false, {"README", "a.txt", "b.DOC", "c.pdf", "notes.txt"}},
        {"*.txt;", false, {"a.txt", "notes.txt"}},
        {"*.txt;a*;n*", false, {"a.txt", "notes.txt"}},
        {"*.pdf", true, {"README", "a.txt", "b.DOC", "c.pdf", "notes.txt"}},
    };
    ShowSource(src.path());
    for (const Case& c : cases) {
        f->IncludeString.SetText(c.include);
        app->ReplicateFoldersFlag = c.replicate;
        f->BuildFileListing(&f->DirectoryListBox1);
        std::vector<std::string> got = Names(f->SourceFileList);
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "include \"" << c.include << "\"";
        EXPECT_EQ(f->SourceFileCount.Caption.get(), std::to_string(want.size()));
    }
    EXPECT_EQ(f->IncludeString.Text(), "*.pdf");
    f->IncludeString.SetText("");
    f->BuildFileListing(&f->DirectoryListBox1);
    EXPECT_EQ(f->IncludeString.Text(), "*.*");
}

// A file dated before 1980 is listed as of 1 January 1980 with one message; DOS dates run to the
// end of 2107, so a later date up to then (negative as a signed DOS date-time from 2044 on) is
// listed as it is, without a message.
TEST_F(ListingTest, DatesBefore1980AreListedAs1980AndLaterOnesUpTo2107AsTheyAre) {
    const struct {
        const char* name;
        std::int64_t unix;
        int year;  // as listed
    } cases[] = {
        {"1979.txt", 300'000'000, 1980},          {"2043.txt", 2'335'000'000, 2043},
        {"2044.txt", 2'340'000'000, 2044},        {"2052.txt", 2'600'000'000, 2052},
        {"2107.txt", 4'354'000'000LL, 2107},
    };
    for (const auto& c : cases) PutAtUnix(src.path() + c.name, "x", c.unix);
    ShowSource(src.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int i = f->SourceFileList.Items.IndexOf(c.name);
        ASSERT_GE(i, 0);
        const std::int32_t listed = FileDataOf(f->SourceFileList.Items, i)->Time;
        EXPECT_EQ(hostfs::UnpackDosDateTime(listed).year, c.year);
        const bool floored = c.year == 1980;
        EXPECT_EQ(listed, floored ? kListingDateFloor : hostfs::DosFromNs(c.unix * 1'000'000'000LL).value);
        const std::string text = src.path() + c.name + "  Date stamp is older than 1980!  Using date: 1980.";
        EXPECT_EQ(LinesWith(rlMessages, {text}).size(), floored ? 1u : 0u);
    }
    EXPECT_FALSE(app->SourceListingIncomplete);
}

// The file itself is left out with a message; the folder's listing is complete otherwise (what
// keeps its target copy is the name the source still has, see the run tests).
TEST_F(ListingTest, ADateBeyondTheLastDosYearIsSkippedWithAMessage) {
    PutAtUnix(src.path() + "far.txt", "x", 4'800'000'000LL);  // 2122
    Put(src.path() + "fine.txt", "x", Dos(2001, 2, 3));
    ShowSource(src.path());
    EXPECT_EQ(Names(f->SourceFileList), std::vector<std::string>{"fine.txt"});
    EXPECT_EQ(LinesWith(rlMessages, {src.path() + "far.txt  Date stamp is not valid!  Skipping file!."}).size(), 1u);
    EXPECT_FALSE(app->SourceListingIncomplete);
}

TEST_F(ListingTest, RecordsAndLabelsOfAListing) {
    Put(src.path() + "one.bin", Bytes(1500), Dos(2022, 7, 8, 9, 10, 12));
    Put(src.path() + "two.bin", Bytes(500), Dos(2022, 7, 8));
    ShowBoth();
    ASSERT_EQ(f->SourceFileList.Items.Count(), 2);
    const TFileData* d = FileDataOf(f->SourceFileList.Items, f->SourceFileList.Items.IndexOf("one.bin"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Size, 1500);
    EXPECT_EQ(d->Time, Dos(2022, 7, 8, 9, 10, 12));
    EXPECT_EQ(d->CompressedSize(), -1);
    EXPECT_EQ(d->Folder(), src.path());
    EXPECT_EQ(d->AttrLetters, "a");  // a new file has changed since its archive bit was last cleared
    EXPECT_GT(d->MtimeNs(), 0);
    EXPECT_EQ(f->SourceFileCount.Caption.get(), "2");
    EXPECT_EQ(f->SDirSize.Caption.get(), "2000");
    EXPECT_EQ(f->SourceDirSize.Caption.get(), FormatByteCount(2000));
    EXPECT_EQ(f->TargetDirSize.Caption.get(), "0 bytes");  // a byte count has its unit, also when empty
    EXPECT_EQ(f->TargetFileCount.Caption.get(), "0");
    EXPECT_GE(app->TargetFreeSpace, 0);
    EXPECT_EQ(f->TDriveSpaceValue.Caption.get(), FormatByteCount(app->TargetFreeSpace));
    EXPECT_EQ(f->RemainingTargetSpace.Caption.get(), f->TDriveSpaceValue.Caption.get());
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
}

TEST_F(ListingTest, TargetListingDuringARunEntersUnmatchedFilesAndFoldersWithoutASourceFolder) {
    Put(tgt.path() + "t.txt", "abc", Dos(2022, 1, 1));
    fs::create_directory(tgt.path() + "shared");
    fs::create_directory(tgt.path() + "only-target");
    fs::create_directory(src.path() + "shared");
    ShowSource(src.path());

    // Outside a run nothing is entered.
    ShowTarget(tgt.path());
    EXPECT_EQ(LineCount(rlUnmatched), 0);

    app->OperationRunning = true;
    f->BuildFileListing(&f->DirectoryListBox2);
    EXPECT_EQ(LinesWith(rlUnmatched, {"t.txt", tgt.path()}).size(), 1u);
    EXPECT_EQ(LinesWith(rlUnmatched, {"only-target", "Folder-------------"}).size(), 1u);
    EXPECT_EQ(LineCount(rlUnmatched), 2);
    EXPECT_TRUE(LinesWith(rlUnmatched, {"shared"}).empty());

    ClearReportLists();
    app->UnmatchedCollectOff = true;
    f->BuildFileListing(&f->DirectoryListBox2);
    EXPECT_EQ(LineCount(rlUnmatched), 0);
}

// A target sub-folder is unmatched where the source holds no folder (nor a link to one) of its
// name, by the target's case rule: the same whether the source listing read every name of the
// folder (and the answer comes from what it found) or only the names its filter takes (and the
// source folder is looked into for each name).
TEST_F(ListingTest, ATargetSubFolderIsUnmatchedWhereTheSourceHoldsNoFolderOfItsNameWhateverTheSourceListingRead) {
    fs::create_directory(src.path() + "shared");
    fs::create_directory(src.path() + "Cased");
    fs::create_directory_symlink(src.path() + "shared", src.path() + "linked");
    Put(src.path() + "file-here", "a file, no folder", Dos(2022, 1, 1));
    Put(src.path() + "s.txt", "s", Dos(2022, 1, 1));
    const std::vector<std::string> names = {"shared", "linked", "file-here", "only-target", "cased"};
    for (const std::string& n : names) fs::create_directory(tgt.path() + n);
    struct Case {
        const char* filter;
        bool folds;
        std::vector<std::string> unmatched;
    };
    const Case cases[] = {
        {"*.*", false, {"file-here", "only-target", "cased"}},
        {"*e*", false, {"file-here", "only-target", "cased"}},
        {"*.*", true, {"file-here", "only-target"}},
        {"*e*", true, {"file-here", "only-target"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + (c.folds ? ", target folds case" : ""));
        std::unique_ptr<CaseFoldingStandIn> folding;
        if (c.folds) {
            folding = std::make_unique<CaseFoldingStandIn>(tgt.path());
            ASSERT_TRUE(folding->ok());
        }
        ClearReportLists();
        app->OperationRunning = false;
        f->IncludeString.SetText(c.filter);
        f->BuildFileListing(&f->DirectoryListBox1);
        ShowSource(src.path());
        ShowTarget(tgt.path());
        app->OperationRunning = true;
        f->BuildFileListing(&f->DirectoryListBox2);
        std::vector<std::string> unmatched;
        for (const std::string& n : names)
            if (!LinesWith(rlUnmatched, {n, "Folder-------------"}).empty()) unmatched.push_back(n);
        EXPECT_EQ(unmatched, c.unmatched);
    }
    app->OperationRunning = false;
}

TEST_F(ListingTest, TheTargetsOwnArchiveIsNotListedInACompressionRun) {
    Put(tgt.path() + "Docs.ZIP", "zip", Dos(2022, 1, 1));
    Put(tgt.path() + "a.txt", "a", Dos(2022, 1, 1));
    ShowSource(tgt.path());
    app->OperationRunning = true;
    f->UseCompression.SetChecked(true);
    f->ZipControl->ZipFileName = tgt.path() + "Docs.ZIP";
    ShowTarget(tgt.path());
    EXPECT_EQ(Names(f->TargetFileList), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(FileDataOf(f->TargetFileList.Items, 0)->ArchiveName(), tgt.path() + "Docs.ZIP");
    // Source and target are the same folder: no unmatched lines.
    EXPECT_EQ(LineCount(rlUnmatched), 0);
}

TEST_F(ListingTest, SourceListingCountsFilesSeenDuringARun) {
    for (const char* n : {"a", "b", "c"}) Put(src.path() + n, "x", Dos(2022, 1, 1));
    app->OperationRunning = true;
    f->TotalFileCount.Caption = "5";
    app->CheckArchiveFlag = false;  // every file is rejected, yet counted
    ShowSource(src.path());
    EXPECT_EQ(f->TotalFileCount.Caption.get(), "8");
    EXPECT_EQ(f->SourceFileList.Items.Count(), 0);
    EXPECT_EQ(LinesWith(rlExcluded, {"Archive File"}).size(), 3u);
}

TEST_F(ListingTest, ASourceFolderThatCannotBeReadMarksTheListingIncomplete) {
    const std::string sub = src.path() + "gone";
    fs::create_directory(sub);
    Put(sub + "/f.txt", "x", Dos(2022, 1, 1));
    ShowSource(sub);
    EXPECT_FALSE(app->SourceListingIncomplete);
    EXPECT_EQ(f->SourceFileList.Items.Count(), 1);
    fs::remove_all(sub);
    f->BuildFileListing(&f->DirectoryListBox1);
    EXPECT_TRUE(app->SourceListingIncomplete);
    EXPECT_EQ(f->SourceFileList.Items.Count(), 0);
    EXPECT_EQ(LinesWith(rlMessages, {sub + "/", "could not be listed completely"}).size(), 1u);

    // The next complete listing clears the mark.
    ShowSource(src.path());
    EXPECT_FALSE(app->SourceListingIncomplete);
}

// The program's own temporary files are never listed and a run removes the stale ones; a user's
// file that is merely named like one is an ordinary file on both sides.
TEST_F(ListingTest, CopyTemporariesAreNeverListedAndARunRemovesStaleOnes) {
    const std::string stale = ".a.txt.fhtmp0123abcd", users = ".notes.fhtmp89abcdef";
    ASSERT_TRUE(hostfs::IsCopyTempName(stale));
    if (!PutStaleOwnTemp(tgt.path() + stale, "partial")) GTEST_SKIP() << "no extended attributes here";
    Put(tgt.path() + "a.txt", "a", Dos(2022, 1, 1));
    Put(tgt.path() + users, "a user's notes", Dos(2022, 1, 1));
    Put(src.path() + users, "a user's notes", Dos(2022, 1, 1));
    app->CheckHiddenFlag = true;
    ShowTarget(tgt.path());
    ShowSource(src.path());
    EXPECT_EQ(Names(f->TargetFileList), (std::vector<std::string>{"a.txt", users}));
    EXPECT_EQ(Names(f->SourceFileList), std::vector<std::string>{users});
    EXPECT_TRUE(fs::exists(tgt.path() + stale));
    app->OperationRunning = true;
    f->BuildFileListing(&f->DirectoryListBox2);
    EXPECT_EQ(Names(f->TargetFileList), (std::vector<std::string>{"a.txt", users}));
    EXPECT_FALSE(fs::exists(tgt.path() + stale));
    EXPECT_TRUE(fs::exists(tgt.path() + users));
}

TEST_F(ListingTest, DotFilesAreListedAsHidden) {
    Put(src.path() + ".profile", "x", Dos(2022, 1, 1));
    ShowSource(src.path());
    EXPECT_EQ(f->SourceFileList.Items.Count(), 0);  // Hidden is off by default
    app->CheckHiddenFlag = true;
    f->BuildFileListing(&f->DirectoryListBox1);
    ASSERT_EQ(Names(f->SourceFileList), std::vector<std::string>{".profile"});
    EXPECT_EQ(FileDataOf(f->SourceFileList.Items, 0)->AttrLetters, "ah");
}

TEST_F(ListingTest, QuietFlagOneRebuildsNothingButStillEndsReady) {
    Put(src.path() + "a.txt", "a", Dos(2022, 1, 1));
    f->DeltaCount.Caption = "7";
    f->SetQuietFlag(1);
    ShowSource(src.path());
    EXPECT_EQ(f->SourceFileList.Items.Count(), 0);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
    EXPECT_EQ(f->DeltaCount.Caption.get(), "0");
    EXPECT_EQ(f->SourceDriveBox.Drive(), DriveRootOf(src.path()));
    EXPECT_EQ(app->BusyCount, 0);
    f->SetQuietFlag(0);
    f->RefreshFileListings();
    EXPECT_EQ(f->SourceFileList.Items.Count(), 1);
}

TEST_F(ListingTest, TheChangeHandlerListsTheTreesSideAndShowsItsDrive) {
    Put(src.path() + "s.txt", "s", Dos(2022, 1, 1));
    Put(tgt.path() + "t.txt", "t", Dos(2022, 1, 1));
    bool driveChangeRan = false;
    f->TargetDriveBox.OnChange = [&](vcl::TObject*) { driveChangeRan = true; };
    ShowBoth();
    EXPECT_EQ(Names(f->SourceFileList), std::vector<std::string>{"s.txt"});
    EXPECT_EQ(Names(f->TargetFileList), std::vector<std::string>{"t.txt"});
    EXPECT_EQ(f->TargetDriveBox.Drive(), DriveRootOf(tgt.path()));
    EXPECT_FALSE(driveChangeRan);  // showing the drive does not move the tree again
    EXPECT_EQ(app->BusyCount, 0);
    EXPECT_EQ(f->StatusPanel.Caption.get(), "Ready");
}

TEST_F(ListingTest, ARequestForTheSameSideDuringAListingRunsAfterIt) {
    Put(src.path() + "a.txt", "a", Dos(2022, 1, 1));
    ShowSource(src.path());
    Put(src.path() + "b.txt", "b", Dos(2022, 1, 1));
    int nested = 0;
    app->Loop.Post([&] {
        ++nested;
        f->BuildFileListing(&f->DirectoryListBox1);
    });
    f->BuildFileListing(&f->DirectoryListBox1);
    EXPECT_EQ(nested, 1);
    std::vector<std::string> got = Names(f->SourceFileList);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ListingTest, RefreshMenuDoesNothingDuringASynchronizeRun) {
    Put(src.path() + "a.txt", "a", Dos(2022, 1, 1));
    f->SetQuietFlag(1);
    ShowSource(src.path());
    f->SetQuietFlag(0);
    app->SyncRunning = true;
    f->mnuORefreshFileListingClick(nullptr);
    EXPECT_EQ(f->SourceFileList.Items.Count(), 0);
    app->SyncRunning = false;
    f->mnuORefreshFileListingClick(nullptr);
    EXPECT_EQ(f->SourceFileList.Items.Count(), 1);
}

// The archive bit lives in an extended attribute here, which the listing reads only where the
// outcome depends on it. Filter, letters and the delta list's attribute column must not tell.
TEST_F(ListingTest, TheArchiveBitDecidesTheFilterAndTheLettersWhereverItIsRead) {
    {
        const std::string probe = src.path() + "probe";
        Put(probe, "x", Dos(2022, 1, 1));
        const bool xattrs = hostfs::RemoveAttributes(probe, hostfs::kAttrArchive).ok() &&
                            !(hostfs::GetAttributes(probe).value & hostfs::kAttrArchive);
        fs::remove(probe);
        if (!xattrs) GTEST_SKIP() << "no user extended attributes here: the archive bit always reads set";
    }
    Put(src.path() + "changed.txt", "x", Dos(2022, 1, 1));
    Put(src.path() + "cleared.txt", "x", Dos(2022, 1, 1));
    ASSERT_TRUE(hostfs::RemoveAttributes(src.path() + "cleared.txt", hostfs::kAttrArchive).ok());
    ShowSource(src.path());

    struct Case {
        bool normal, archive;      // the two attribute boxes of the filter
        const char* rejected;      // the file left out ("" none)
        const char* reason;
    };
    const Case cases[] = {
        {true, true, "", ""},
        {true, false, "changed.txt", "Archive File"},
        {false, true, "cleared.txt", "Normal File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("normal ") + (c.normal ? "on" : "off") + ", archive " + (c.archive ? "on" : "off"));
        ClearReportLists();
        app->CheckNormalFlag = c.normal;
        app->CheckArchiveFlag = c.archive;
        app->OperationRunning = true;
        f->BuildFileListing(&f->DirectoryListBox1);
        app->OperationRunning = false;
        for (const char* name : {"changed.txt", "cleared.txt"}) {
            const int i = f->SourceFileList.Items.IndexOf(name);
            if (std::string(name) == c.rejected) {
                EXPECT_LT(i, 0) << name;
                EXPECT_EQ(LinesWith(rlExcluded, {name, c.reason}).size(), 1u) << name;
                continue;
            }
            ASSERT_GE(i, 0) << name;
            EXPECT_EQ(FileDataOf(f->SourceFileList.Items, i)->AttrLetters, std::string(name) == "changed.txt" ? "a" : "")
                << name;
        }
        EXPECT_EQ(LineCount(rlExcluded), c.rejected[0] ? 1 : 0);
    }

    // The delta list hands the bit on to the copy: "a" only for the file that changed.
    app->CheckNormalFlag = app->CheckArchiveFlag = true;
    ShowTarget(tgt.path());
    f->BuildFileListing(&f->DirectoryListBox1);
    BuildDeltaList(nullptr);
    ASSERT_EQ(f->DeltaCount.Caption.get(), "2");
    for (int r = 1; r <= 2; ++r)
        EXPECT_EQ(f->TargetDeltaGrid.Cells(dcAttr, r), f->TargetDeltaGrid.Cells(dcName, r) == "changed.txt" ? "a" : "")
            << f->TargetDeltaGrid.Cells(dcName, r);
}

// What a listing keeps per file is laid out to be small (records in blocks of their own, the
// attribute letters' mark in the record, the target list's room made at once, a bounded reading
// ahead of a big folder). None of it changes what the panes, the records and the report show:
// a few files listed in a big folder during a run give the pane lines, record fields, detail
// texts and unmatched report lines that they give alone.
TEST_F(ListingTest, AFilesPaneLineRecordAndReportLineAreTheSameInABigFolderAsAlone) {
    struct Sample {
        std::string name;
        std::size_t size;
        std::int32_t dos;
        bool readOnly;
    };
    const std::vector<Sample> samples = {
        {"a.txt", 3, Dos(2021, 3, 4, 5, 6, 8), false},
        {"exactly15chars!", 8192, Dos(2010, 1, 1), true},
        {std::string(120, 'L') + ".bin", 70000, Dos(2099, 12, 31, 23, 59, 58), false},
        {"n\xc3\xa4me with blanks.doc", 0, Dos(1990, 6, 7, 8, 9, 10), false},
    };
    struct Seen {
        std::vector<std::string> pane, fields, unmatched;
    };
    auto look = [&](Seen& seen) {
        app->OperationRunning = true;
        ClearReportLists();
        f->BuildFileListing(&f->DirectoryListBox1);
        f->BuildFileListing(&f->DirectoryListBox2);
        app->OperationRunning = false;
        for (const vcl::TListBox* list : {&f->SourceFileList, &f->TargetFileList}) {
            for (const Sample& s : samples) {
                const int i = list->Items.IndexOf(s.name);
                ASSERT_GE(i, 0) << s.name;
                seen.pane.push_back(list->Items[i]);
                const TFileData* d = FileDataOf(list->Items, i);
                ASSERT_NE(d, nullptr);
                seen.fields.push_back(d->Name + "|" + std::to_string(d->Size) + "|" + std::to_string(d->Time) + "|" +
                                      d->Folder() + "|" + d->AttrLetters.str() + "|" + std::to_string(d->CompressedSize()) +
                                      "|" + std::to_string(d->MtimeNs()) + "|" + d->ArchiveName() + "|" +
                                      (d->IsLink ? "link" : ""));
            }
        }
        for (const Sample& s : samples) {
            const auto lines = LinesWith(rlUnmatched, {s.name});
            ASSERT_EQ(lines.size(), 1u) << s.name;
            seen.unmatched.push_back(lines.front());
        }
    };
    for (const TempDir* dir : {&src, &tgt}) {
        for (const Sample& s : samples) {
            Put(dir->path() + s.name, std::string(s.size, 'x'), s.dos);
            if (s.readOnly) fs::permissions(dir->path() + s.name, fs::perms::owner_write, fs::perm_options::remove);
        }
    }
    app->CheckReadOnlyFlag = true;
    ShowSource(src.path());
    ShowTarget(tgt.path());
    Seen alone;
    look(alone);

    // More files than a reading ahead holds before it is taken, on both sides.
    constexpr int kMany = 10000;
    for (const TempDir* dir : {&src, &tgt})
        for (int i = 0; i < kMany; ++i) Put(dir->path() + "m" + std::to_string(i), "m", Dos(2020, 1, 1));
    Seen big;
    look(big);
    EXPECT_EQ(big.pane, alone.pane);
    EXPECT_EQ(big.fields, alone.fields);
    EXPECT_EQ(big.unmatched, alone.unmatched);
    const int all = kMany + static_cast<int>(samples.size());
    EXPECT_EQ(f->SourceFileList.Items.Count(), all);
    EXPECT_EQ(f->TargetFileList.Items.Count(), all);
    EXPECT_EQ(LineCount(rlUnmatched), all);
    for (const vcl::TListBox* list : {&f->SourceFileList, &f->TargetFileList}) {
        std::vector<std::string> names;
        for (int i = 0; i < list->Items.Count(); ++i) {
            const TFileData* d = FileDataOf(list->Items, i);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(list->Items[i], d->Name);
            names.push_back(list->Items[i]);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    }
}

// A drive of its own (nothing else writes there), so that its free space changes only with
// what the test writes. During a run the source's figure is read at most once a second per
// drive: a listing within the second shows the figure read before, one a second later and every
// listing outside a run shows the drive as it is; a listing of another drive in between never
// lends its figure.
TEST_F(ListingTest, TheSourceDrivesFreeSpaceIsReadAtMostOnceASecondDuringARun) {
    const std::string at = src.path() + "drive";
    fs::create_directories(at);
    const int status = InPrivateMount("mount -t tmpfs -o size=1m none '" + at + "'", at, [&](const std::string& m) {
        const std::string folder = m + "/src";
        fs::create_directories(folder);
        auto listed = [&](const std::string& dir) {
            ShowSource(dir);
            f->BuildFileListing(&f->DirectoryListBox1);
            return f->SDriveSpaceValue.Caption.get();
        };
        auto fill = [&](const std::string& name) { return TempDir::WriteFile(folder + "/" + name, Bytes(256 * 1024)); };
        app->OperationRunning = true;
        const std::string first = listed(folder);
        bool ok = fill("a");
        const std::string other = listed(tgt.path());  // another drive within the second
        ok = ok && listed(folder) == first && other != first;
        vcl::Loop().Advance(1000);
        const std::string second = listed(folder);
        ok = ok && second != first && fill("b");
        app->OperationRunning = false;
        ok = ok && listed(folder) != second;
        if (!ok) std::fprintf(stderr, "first %s, other %s, second %s\n", first.c_str(), other.c_str(), second.c_str());
        return ok;
    });
    ASSERT_NE(status, kCannotMountHere) << "a tmpfs could not be mounted in a private namespace";
    EXPECT_EQ(status, 0);
}

// The View Compressed box is on exactly when the folder's own archive is there as a file (or a
// link to one), however the listing learns it: from its reading of the folder, or by asking the
// file system where the reading cannot tell (a mask that does not take the name, a name of
// another letter case, the box already checked).
TEST_F(ListingTest, TheViewCompressedBoxIsOnExactlyWhenTheFoldersArchiveIsThere) {
    struct Case {
        const char* what;
        std::function<void(const std::string& folder, const std::string& archive)> make;
        const char* masks;
        bool checked;
    };
    const auto file = [](const std::string&, const std::string& a) { ASSERT_TRUE(TempDir::WriteFile(a, "PK")); };
    const Case cases[] = {
        {"no archive", [](const std::string&, const std::string&) {}, "*.*", false},
        {"the archive", file, "*.*", false},
        {"the archive, a mask that does not take it", file, "*.txt", false},
        {"the archive, one of two masks takes it", file, "*.txt;*.ZIP", false},
        {"the archive, the box checked", file, "*.*", true},
        {"a folder of its name", [](const std::string&, const std::string& a) { fs::create_directories(a); }, "*.*", false},
        {"a link to a file", [](const std::string& d, const std::string& a) {
             ASSERT_TRUE(TempDir::WriteFile(d + "real.bin", "PK"));
             fs::create_symlink(d + "real.bin", a);
         }, "*.*", false},
        {"a link to a folder", [](const std::string& d, const std::string& a) {
             fs::create_directories(d + "sub");
             fs::create_directory_symlink(d + "sub", a);
         }, "*.*", false},
        {"a broken link", [](const std::string& d, const std::string& a) { fs::create_symlink(d + "gone", a); }, "*.*", false},
        {"its name in other letters", [](const std::string& d, const std::string& a) {
             ASSERT_TRUE(TempDir::WriteFile(d + fs::path(a).filename().string().substr(0, 1) + "x.zip", "PK"));
         }, "*.*", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = src.path() + "Docs" + std::to_string(n++) + "/";
        fs::create_directories(folder);
        ASSERT_TRUE(TempDir::WriteFile(folder + "a.txt", "a"));
        const std::string archive = CompressedFileNameOf(folder);
        c.make(folder, archive);
        f->IncludeString.SetText(c.masks);
        f->SourceViewCompressed.Enabled = !hostfs::FileExists(archive);  // the opposite of what must come
        f->SetQuietFlag(1);
        f->SourceViewCompressed.SetChecked(c.checked);
        f->SetQuietFlag(0);
        ShowSource(folder);
        f->BuildFileListing(&f->DirectoryListBox1);
        EXPECT_EQ(f->SourceViewCompressed.Enabled.get(), hostfs::FileExists(archive));
        f->SetQuietFlag(1);
        f->SourceViewCompressed.SetChecked(false);
        f->SetQuietFlag(0);
    }
}
