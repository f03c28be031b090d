// The comparison of the two file lists into the delta list, on real folders.
#include <algorithm>
#include <map>

#include "engine/delta.h"
#include "engine/file_times.h"
#include "engine/listing.h"
#include "engine/sync_files_fixture.h"

using DeltaTest = SyncFilesTest;

namespace {

// The delta rows by file name.
std::map<std::string, std::vector<std::string>> RowsByName(const vcl::TStringGrid& g, int count) {
    std::map<std::string, std::vector<std::string>> out;
    for (int r = 1; r <= count; ++r) out[g.Cells(dcName, r)] = g.Rows(r);
    return out;
}

}  // namespace

// One folder pair holding every case of the decision table, compared with Always Overwrite off
// and on.
TEST_F(DeltaTest, DecisionTableWithAndWithoutAlwaysOverwrite) {
    struct Case {
        const char* name;
        std::int32_t srcTime;
        std::size_t srcSize;
        std::int32_t tgtTime;  // 0: no target
        std::size_t tgtSize;
        const char* off;  // status queued with Always Overwrite off ("" = no row)
        const char* on;   // ... and on
        bool discrepancy;
    };
    const std::int32_t d1 = Dos(2021, 6, 1, 10, 0, 0);
    const std::int32_t d1plus2 = Dos(2021, 6, 1, 10, 0, 2);
    const Case cases[] = {
        {"new.txt", d1, 10, 0, 0, "No Match", "No Match", false},
        {"older.txt", d1, 10, d1plus2, 10, "", "Older File", false},
        {"same.txt", d1, 10, d1, 10, "", "Older File", false},
        {"newer.txt", d1plus2, 10, d1, 10, "Older File", "Older File", false},
        {"newer-smaller.txt", d1plus2, 5, d1, 50, "Older File", "Older File", false},
        {"empty-target.txt", d1, 100, d1, 0, "Older File", "Older File", false},
        {"shrunk.txt", d1, 100, d1, 50, "", "", true},
        {"empty-source.txt", d1, 0, d1, 50, "", "", true},
    };
    for (bool always : {false, true}) {
        SCOPED_TRACE(always ? "Always Overwrite on" : "Always Overwrite off");
        ClearReportLists();
        std::filesystem::remove_all(src.path());
        std::filesystem::remove_all(tgt.path());
        std::filesystem::create_directories(src.path());
        std::filesystem::create_directories(tgt.path());
        for (const Case& c : cases) {
            Put(src.path() + c.name, Bytes(c.srcSize), c.srcTime);
            if (c.tgtTime) Put(tgt.path() + c.name, Bytes(c.tgtSize), c.tgtTime);
        }
        ShowBoth();
        f->BuildFileListing(&f->DirectoryListBox1);
        f->BuildFileListing(&f->DirectoryListBox2);
        f->SetQuietFlag(1);  // as the -O switch sets it: no warning
        f->AlwaysOverWrite.SetChecked(always);
        f->SetQuietFlag(0);
        BuildDeltaList(nullptr);

        const int count = std::stoi(f->DeltaCount.Caption.get());
        auto rows = RowsByName(f->TargetDeltaGrid, count);
        std::int64_t add = 0, update = 0, queued = 0;
        for (const Case& c : cases) {
            const std::string want = always ? c.on : c.off;
            auto it = rows.find(c.name);
            if (want.empty()) {
                EXPECT_EQ(it, rows.end()) << c.name;
            } else {
                ASSERT_NE(it, rows.end()) << c.name;
                EXPECT_EQ(it->second[dcStatus], want) << c.name;
                EXPECT_EQ(it->second[dcSize], std::to_string(c.srcSize)) << c.name;
                (want == "No Match" ? add : update) += static_cast<std::int64_t>(c.srcSize);
                queued += static_cast<std::int64_t>(c.srcSize);
            }
            const auto header = LinesWith(rlMessages, {"File Size Discrepancy:    " + std::string(c.name)});
            EXPECT_EQ(header.size(), c.discrepancy ? 1u : 0u) << c.name;
        }
        EXPECT_EQ(f->AddByteValue.Caption.get(), std::to_string(add));
        EXPECT_EQ(f->UpdateByteValue.Caption.get(), std::to_string(update));
        EXPECT_EQ(app->QueuedBytes, queued);
        EXPECT_EQ(f->SourceFileList.Items.Count(), 0);
        EXPECT_EQ(f->TargetFileList.Items.Count(), 0);  // every target had a source
        EXPECT_FALSE(f->UpdateButton.Enabled);
    }
}

TEST_F(DeltaTest, ARowHoldsTheSourceRecordAndBothFolders) {
    // The grid keeps numbers and repeated texts compactly: every cell must still read as the
    // texts always did, for every folder pair it is filled for, a date of 2044 or later too.
    struct Case {
        const char* name;
        std::int32_t time;
        std::size_t size;
        const char* date;
        const char* clock;
    };
    const Case cases[] = {{"r.txt", Dos(2022, 12, 31, 23, 58, 30), 1234, "12/31/2022", "23:58:30"},
                          {"late.txt", Dos(2050, 1, 2, 3, 4, 6), 7, "01/02/2050", "03:04:06"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(src.path());
        std::filesystem::create_directories(src.path());
        Put(src.path() + c.name, Bytes(c.size), c.time);
        ShowBoth();
        f->BuildFileListing(&f->DirectoryListBox1);
        BuildDeltaList(nullptr);
        ASSERT_EQ(f->DeltaCount.Caption.get(), "1");
        const std::vector<std::string> want = {c.name, std::to_string(c.size), c.date, c.clock, "a", "No Match",
                                               src.path(), tgt.path(), std::to_string(c.time), "-1"};
        EXPECT_EQ(f->TargetDeltaGrid.Rows(1), want);
        for (int col = 0; col < static_cast<int>(want.size()); ++col)
            EXPECT_EQ(f->TargetDeltaGrid.Cells(col, 1), want[col]) << col;
        EXPECT_EQ(f->TargetDeltaGrid.RowCount(), 2);
    }
}

TEST_F(DeltaTest, TheSizeDiscrepancyIsThreeMessagesLines) {
    const std::int32_t t = Dos(2021, 6, 1, 10, 0, 0);
    Put(src.path() + "d.txt", Bytes(100), t);
    Put(tgt.path() + "d.txt", Bytes(50), t);
    ShowBoth();
    BuildDeltaList(nullptr);
    EXPECT_EQ(f->DeltaCount.Caption.get(), "0");
    const std::string when = "06/01/2021 10:00:00";
    EXPECT_EQ(LinesWith(rlMessages, {"File Size Discrepancy:    d.txt"}).size(), 1u);
    EXPECT_EQ(LinesWith(rlMessages, {"--" + std::string(24, ' ') + "  Source: 100, " + src.path() + ", " + when}).size(),
              1u);
    EXPECT_EQ(LinesWith(rlMessages, {"--" + std::string(24, ' ') + "  Target: 50, " + tgt.path() + ", " + when}).size(),
              1u);
    // An empty delta list still shows one empty row under the title row.
    EXPECT_EQ(f->TargetDeltaGrid.RowCount(), 2);
    EXPECT_EQ(f->TargetDeltaGrid.Cells(dcName, 1), "");
}

TEST_F(DeltaTest, AMatchedTargetLeavesTheUnmatchedListAndOnlyTrueOrphansRemain) {
    const std::int32_t t = Dos(2021, 6, 1);
    Put(src.path() + "both.txt", "same", t);
    Put(tgt.path() + "both.txt", "same", t);
    Put(tgt.path() + "orphan.txt", "o", t);
    app->OperationRunning = true;
    ShowBoth();
    ASSERT_EQ(LineCount(rlUnmatched), 2);
    BuildDeltaList(nullptr);
    EXPECT_EQ(f->DeltaCount.Caption.get(), "0");
    EXPECT_TRUE(LinesWith(rlUnmatched, {"both.txt"}).empty());
    EXPECT_EQ(LinesWith(rlUnmatched, {"orphan.txt"}).size(), 1u);
    EXPECT_EQ(Names(f->TargetFileList), std::vector<std::string>{"orphan.txt"});
    EXPECT_EQ(f->TotalFilesCheckedValue.Caption.get(), "1");
}

TEST_F(DeltaTest, WithTheTargetListAsRequesterOnlySelectedSourcesAreComparedButAllAreCounted) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) Put(src.path() + n, "x", Dos(2021, 6, 1));
    app->OperationRunning = true;
    ShowBoth();
    f->TotalFilesCheckedValue.Caption = "0";
    const int bi = f->SourceFileList.Items.IndexOf("b.txt");
    ASSERT_GE(bi, 0);
    f->SourceFileList.SetSelected(bi, true);
    BuildDeltaList(&f->TargetFileList);
    ASSERT_EQ(f->DeltaCount.Caption.get(), "1");
    EXPECT_EQ(f->TargetDeltaGrid.Cells(dcName, 1), "b.txt");
    EXPECT_EQ(f->TotalFilesCheckedValue.Caption.get(), "3");
}

TEST_F(DeltaTest, AStopLeavesTheRowsSoFarAndTheUntakenSources) {
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) Put(src.path() + n, "x", Dos(2021, 6, 1));
    ShowBoth();
    // The stop is confirmed once the first row is queued; the next poll sees it.
    vcl::SetChangeObserver([&](vcl::TComponent* c) {
        if (c == &f->TargetDeltaGrid && !f->TargetDeltaGrid.Cells(dcName, 1).empty()) app->StopState = 2;
    });
    BuildDeltaList(nullptr);
    vcl::SetChangeObserver(nullptr);
    EXPECT_EQ(f->DeltaCount.Caption.get(), "1");
    EXPECT_EQ(f->SourceFileList.Items.Count(), 3);
    app->StopState = 0;
}

TEST_F(DeltaTest, GetDeltaActionTruthTable) {
    auto& g = f->TargetDeltaGrid;
    g.SetRowCount(3);
    g.SetCell(dcStatus, 1, "No Match");
    g.SetCell(dcStatus, 2, "Older File");
    struct Case {
        bool add, update;
        int noMatch, older;
    };
    const Case cases[] = {
        {true, true, daAdd, daUpdate},
        {false, true, daNone, daUpdate},
        {true, false, daAdd, daNone},
        {false, false, daNone, daNone},
    };
    for (const Case& c : cases) {
        app->AddFilesFlag = c.add;
        app->UpdateFilesFlag = c.update;
        EXPECT_EQ(GetDeltaAction("ignored", 1), c.noMatch) << c.add << c.update;
        EXPECT_EQ(GetDeltaAction("", 2), c.older) << c.add << c.update;
    }
}

// 100,000 entries on each side: the lookups and the removal from the front stay cheap.
TEST_F(DeltaTest, AHundredThousandEntriesOnEachSidePairUp) {
    const int n = 100000;
    ShowBoth();
    const std::int32_t t = Dos(2021, 6, 1);
    f->SourceFileList.Items.BeginUpdate();
    f->TargetFileList.Items.BeginUpdate();
    for (int i = 0; i < n; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dat";
        ASSERT_TRUE(FilterAndListFile(name, src.path(), kSourceSide, 10, i % 10 == 0 ? t + 2 : t, 32, -1));
        ASSERT_TRUE(FilterAndListFile(name, tgt.path(), kTargetSide, 10, t, 32, -1));
    }
    f->SourceFileList.Items.EndUpdate();
    f->TargetFileList.Items.EndUpdate();
    BuildDeltaList(nullptr);
    EXPECT_EQ(f->DeltaCount.Caption.get(), std::to_string(n / 10));
    EXPECT_EQ(f->SourceFileList.Items.Count(), 0);
    EXPECT_EQ(f->TargetFileList.Items.Count(), 0);
    EXPECT_EQ(f->UpdateByteValue.Caption.get(), std::to_string(10LL * (n / 10)));
}

namespace {

// The target folder stands for a file system of the given type; everything else reads as ext4.
std::string g_targetFolder, g_targetType;
std::string TestFsType(const std::string& folder) {
    std::string prefix = g_targetFolder;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    return folder.rfind(prefix, 0) == 0 ? g_targetType : std::string("ext4");
}

}  // namespace

// Names pair up by the target's rule, decided by its file system: exactly where it tells case
// apart; where it folds case, the exact twin first, then one that differs only in case. A target
// that folds case cannot hold two source names that differ only in case: the second is named
// and not copied over the first one's copy.
TEST_F(DeltaTest, NamesPairUpByTheTargetFileSystemsLetterCaseRule) {
    const struct {
        const char* type;
        bool folds;
    } types[] = {{"ext4", false}, {"xfs", false}, {"btrfs", false}, {"tmpfs", false}, {"nfs4", false},
                 {"vfat", true},  {"exfat", true}, {"msdos", true},  {"fuse.exfat", true}, {"cifs", true},
                 {"smb3", true}};
    g_targetFolder = tgt.path();
    SetFsTypeLookup(&TestFsType);
    struct Restore {
        ~Restore() { SetFsTypeLookup(nullptr); }
    } restore;
    const std::int32_t t = Dos(2021, 6, 1);
    Put(src.path() + "Readme.TXT", "aaaa", t);
    Put(tgt.path() + "README.txt", "bbbbbbbb", Dos(2020, 1, 1));  // older, other case
    Put(tgt.path() + "Readme.TXT", "aaaa", t);                    // the same file, same case
    Put(src.path() + "Only.Case", "c", Dos(2021, 6, 2));
    Put(tgt.path() + "ONLY.CASE", "c", Dos(2021, 6, 1));
    Put(src.path() + "b.txt", "lower", t);
    Put(src.path() + "B.TXT", "upper", t);
    for (const auto& ty : types) {
        SCOPED_TRACE(ty.type);
        g_targetType = ty.type;
        ReportForm1->MemoMessages.Items.Clear();
        ShowBoth();
        f->BuildFileListing(&f->DirectoryListBox1);
        f->BuildFileListing(&f->DirectoryListBox2);
        BuildDeltaList(nullptr);
        auto rows = RowsByName(f->TargetDeltaGrid, std::stoi(f->DeltaCount.Caption.get()));
        // Readme.TXT matched its exact twin either way (same date and size: no row).
        EXPECT_EQ(rows.count("Readme.TXT"), 0u);
        ASSERT_EQ(rows.count("Only.Case"), 1u);
        std::vector<std::string> left = Names(f->TargetFileList);
        std::sort(left.begin(), left.end());
        const auto conflicts = LinesWith(rlMessages, {"Case Conflict:", src.path()});
        if (ty.folds) {
            EXPECT_EQ(rows["Only.Case"][dcStatus], "Older File");  // paired with ONLY.CASE
            EXPECT_EQ(left, std::vector<std::string>{"README.txt"});
            EXPECT_EQ(rows.count("b.txt") + rows.count("B.TXT"), 1u);
            EXPECT_EQ(conflicts.size(), 1u);
        } else {
            EXPECT_EQ(rows["Only.Case"][dcStatus], "No Match");  // another file than ONLY.CASE
            EXPECT_EQ(left, (std::vector<std::string>{"ONLY.CASE", "README.txt"}));
            EXPECT_EQ(rows.count("b.txt") + rows.count("B.TXT"), 2u);
            EXPECT_TRUE(conflicts.empty());
        }
    }
}

// Files of the same size whose times differ by less than a DOS step: an exact target tells
// them apart, a FAT-like one (which keeps two-second steps) takes its own copy as equal.
TEST_F(DeltaTest, ExactTimesDecideAtTheCoarserOfTheTwoResolutions) {
    const std::int64_t s = 1'000'000'000, base = 1'600'000'000 * s;  // an even second
    struct Case {
        const char* name;
        std::int64_t srcNs, tgtNs;
        const char* ext4;  // status with an exact target ("" = no row)
        const char* vfat;  // ... with a two-second target
    };
    const Case cases[] = {
        {"edited-within-a-second.txt", base + s + s / 2, base, "Older File", ""},
        {"edited-a-moment-later.txt", base + 300'000'000, base + 1, "Older File", ""},
        {"edited-next-step.txt", base + 2 * s + s / 2, base, "Older File", "Older File"},
        {"same-time.txt", base + 123, base + 123, "", ""},
        {"target-newer.txt", base, base + 1, "", ""},
    };
    g_targetFolder = tgt.path();
    SetFsTypeLookup(&TestFsType);
    struct Restore {
        ~Restore() { SetFsTypeLookup(nullptr); }
    } restore;
    for (const char* type : {"ext4", "vfat"}) {
        SCOPED_TRACE(type);
        g_targetType = type;
        for (const Case& c : cases) {
            ASSERT_TRUE(TempDir::WriteFile(src.path() + c.name, "same size"));
            ASSERT_TRUE(TempDir::WriteFile(tgt.path() + c.name, "SAME SIZE"));
            ASSERT_TRUE(hostfs::SetModifiedTime(src.path() + c.name, c.srcNs).ok());
            ASSERT_TRUE(hostfs::SetModifiedTime(tgt.path() + c.name, c.tgtNs).ok());
        }
        ShowBoth();
        f->BuildFileListing(&f->DirectoryListBox1);
        f->BuildFileListing(&f->DirectoryListBox2);
        BuildDeltaList(nullptr);
        auto rows = RowsByName(f->TargetDeltaGrid, std::stoi(f->DeltaCount.Caption.get()));
        for (const Case& c : cases) {
            const std::string want = std::string(type) == "vfat" ? c.vfat : c.ext4;
            auto it = rows.find(c.name);
            if (want.empty())
                EXPECT_EQ(it, rows.end()) << c.name;
            else if (it == rows.end())
                ADD_FAILURE() << c.name << " was not queued";
            else
                EXPECT_EQ(it->second[dcStatus], want) << c.name;
        }
        // Pairs told apart only by their exact times are no size discrepancies.
        EXPECT_TRUE(LinesWith(rlMessages, {"File Size Discrepancy:"}).empty());
    }
}

// Sizes above 4 GiB keep every bit from the listing to the delta list and its totals: a pair
// whose sizes agree only in their low 32 bits is still told apart.
TEST_F(DeltaTest, SizesAbove4GiBKeepEveryBitFromListingToComparison) {
    const std::int64_t fourGiB = std::int64_t{1} << 32;
    auto sparse = [&](const std::string& path, std::int64_t size) {
        ASSERT_TRUE(TempDir::WriteFile(path, ""));
        std::error_code ec;
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size), ec);
        if (ec) GTEST_SKIP() << "no sparse files of " << size << " bytes here: " << ec.message();
        ASSERT_TRUE(hostfs::SetModifiedTime(path, 1'600'000'000LL * 1'000'000'000).ok());
    };
    sparse(src.path() + "new.bin", fourGiB + 5);
    sparse(src.path() + "same-low-bits.bin", fourGiB + 100);
    sparse(tgt.path() + "same-low-bits.bin", 100);
    if (IsSkipped()) return;

    ShowBoth();
    f->BuildFileListing(&f->DirectoryListBox1);
    f->BuildFileListing(&f->DirectoryListBox2);
    const TFileData* rec = nullptr;
    for (int i = 0; i < f->SourceFileList.Items.Count(); ++i)
        if (f->SourceFileList.Items[i] == "new.bin") rec = FileDataOf(f->SourceFileList.Items, i);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Size, fourGiB + 5);

    BuildDeltaList(nullptr);
    auto rows = RowsByName(f->TargetDeltaGrid, std::stoi(f->DeltaCount.Caption.get()));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows["new.bin"][dcSize], std::to_string(fourGiB + 5));
    EXPECT_EQ(f->AddByteValue.Caption.get(), std::to_string(fourGiB + 5));
    EXPECT_EQ(app->QueuedBytes, fourGiB + 5);
    EXPECT_EQ(LinesWith(rlMessages, {"File Size Discrepancy:", "same-low-bits.bin"}).size(), 1u);
    EXPECT_EQ(LinesWith(rlMessages, {"Source: " + std::to_string(fourGiB + 100)}).size(), 1u);
}
