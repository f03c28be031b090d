// A folder's letter-case rule and time steps, learnt from what its file system does: on this
// host's own file system, on a real exFAT image served through FUSE, on a read-only mount, and
// through the seam that stands for a folder with case folding of its own.
#include "platform/fs/case_rule.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/safe_copy.h"
#include "support/case_folding.h"
#include "support/private_mount.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using hostfs::CaseRule;
using hostfs::FolderRule;
using hostfs::LearnFolderRule;
using hostfs::Probe;

namespace {

// Every test starts with nothing learnt and leaves the seams as it found them.
class CaseRuleTest : public ::testing::Test {
protected:
    void SetUp() override { hostfs::ForgetFolderRules(); }
    void TearDown() override {
        hostfs::testhooks::CaseFoldFlag = nullptr;
        hostfs::testhooks::ProbeMade = nullptr;
        hostfs::ForgetFolderRules();
    }
    TempDir tmp;
};

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::string OtherCase(std::string s) {
    for (char& c : s) c = std::islower(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c))
                                                                       : static_cast<char>(std::tolower(c));
    return s;
}

int g_probes = 0;
void CountProbe(int, const std::string&) { ++g_probes; }

}  // namespace

// The steps of each kind of file system, from the probe's time as it reads back.
TEST(CaseRuleTimes, TheStepsShowInTheTimeReadBack) {
    const std::int64_t s = 1'000'000'000, set = hostfs::kProbeMtimeNs, whole = set - set % s;
    const struct {
        const char* kind;
        std::int64_t read, step;
    } cases[] = {
        {"kept exactly", set, 1},
        {"100 ns steps (NTFS)", set - set % 100, 100},
        {"microseconds", set - set % 1000, 1000},
        {"milliseconds", set - set % 1'000'000, 1'000'000},
        {"10 ms steps (exFAT)", set - set % 10'000'000, 10'000'000},
        {"whole seconds (FUSE exFAT, HFS+)", whole, s},
        {"2 s steps, rounded down (FAT)", whole - s, 2 * s},
        {"2 s steps, rounded up", whole + s, 2 * s},
        {"the time not taken at all (now instead)", 1'765'000'000 * s + 987'654'321, 0},
        {"moved by an hour", set + 3600 * s, 0},
        {"moved by a nanosecond", set + 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(hostfs::TimeStepFromReadBack(set, c.read), c.step) << c.kind;
}

// This host's temporary folder tells case apart and keeps exact times; the probe that shows it
// is the program's own temporary file while it lives, and it is gone afterwards.
TEST_F(CaseRuleTest, AProbeLearnsTheRuleAndTheTimeStepsAndLeavesNothing) {
    static bool s_ours = false;
    s_ours = false;
    hostfs::testhooks::ProbeMade = [](int dirfd, const std::string& name) {
        s_ours = hostfs::IsCopyTempName(name) && hostfs::OwnTempState(dirfd, name) == hostfs::TempState::Live;
    };
    const FolderRule rule = LearnFolderRule(tmp.path(), Probe::Allowed);
    EXPECT_EQ(rule.case_rule, CaseRule::Exact);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.path().c_str(), &st), 0);
    // What this file system keeps of a time set on a file of its own, as the probe should see it.
    ASSERT_TRUE(TempDir::WriteFile(tmp.path() + "own", "x"));
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(hostfs::kProbeMtimeNs / 1'000'000'000),
                                       hostfs::kProbeMtimeNs % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (tmp.path() + "own").c_str(), times, 0), 0);
    ASSERT_EQ(::stat((tmp.path() + "own").c_str(), &st), 0);
    EXPECT_EQ(rule.time_step_ns,
              hostfs::TimeStepFromReadBack(hostfs::kProbeMtimeNs, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec));
    EXPECT_GT(rule.time_step_ns, 0);
    EXPECT_TRUE(s_ours) << "the probe was not marked and locked as the program's own";
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"own"});
}

// Without a probe, the entries a folder holds tell the rule where they can: an entry whose
// other spelling is not there says names are told apart. Names without letters, and two names
// of one file (hard links, as a file system that tells case apart may hold them), say nothing:
// taking them for one entry would be a guess.
TEST_F(CaseRuleTest, EntriesTellTheRuleWithoutWritingAnything) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        const char* link;  // a second name of the first file
        CaseRule rule;
    } cases[] = {
        {"a name with letters", {"Readme.txt"}, nullptr, CaseRule::Exact},
        {"a folder with letters", {"Photos/"}, nullptr, CaseRule::Exact},
        {"an empty folder", {}, nullptr, CaseRule::Unknown},
        {"names without letters", {"123", "4_5.6"}, nullptr, CaseRule::Unknown},
        {"one file under both spellings", {"a"}, "A", CaseRule::Unknown},
    };
    hostfs::testhooks::ProbeMade = &CountProbe;
    g_probes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostfs::ForgetFolderRules();
        const std::string d = tmp.path() + std::to_string(&c - cases) + "/";
        fs::create_directories(d);
        for (const std::string& f : c.files) {
            if (f.back() == '/') {
                fs::create_directories(d + f);
            } else {
                ASSERT_TRUE(TempDir::WriteFile(d + f, "x"));
            }
        }
        if (c.link) {
            ASSERT_EQ(::link((d + c.files[0]).c_str(), (d + c.link).c_str()), 0);
        }
        const std::vector<std::string> before = Entries(d);
        EXPECT_EQ(LearnFolderRule(d, Probe::No).case_rule, c.rule);
        EXPECT_EQ(LearnFolderRule(d, Probe::No).time_step_ns, 0);  // only a probe learns times
        EXPECT_EQ(Entries(d), before);
    }
    EXPECT_EQ(g_probes, 0);
}

// One probe per file system and run: other folders of it take what was learnt, and a folder
// that is not there yet takes its nearest parent's rule without any probe, also when a probe
// would be allowed in the folder asked about. After ForgetFolderRules the next run asks again.
TEST_F(CaseRuleTest, OneProbePerFileSystemAndRun) {
    hostfs::testhooks::ProbeMade = &CountProbe;
    g_probes = 0;
    fs::create_directories(tmp.path() + "a");
    fs::create_directories(tmp.path() + "b");
    EXPECT_EQ(LearnFolderRule(tmp.path() + "not/made/yet", Probe::Allowed).case_rule, CaseRule::Exact);  // by "a"
    EXPECT_EQ(g_probes, 0);
    EXPECT_FALSE(fs::exists(tmp.path() + "not"));
    EXPECT_EQ(LearnFolderRule(tmp.path() + "a", Probe::Allowed).case_rule, CaseRule::Exact);
    EXPECT_EQ(LearnFolderRule(tmp.path() + "b/", Probe::Allowed).case_rule, CaseRule::Exact);
    EXPECT_EQ(LearnFolderRule(tmp.path() + "b/new/folder", Probe::Allowed).case_rule, CaseRule::Exact);
    EXPECT_EQ(g_probes, 1);
    hostfs::ForgetFolderRules();
    EXPECT_EQ(LearnFolderRule(tmp.path() + "b", Probe::Allowed).case_rule, CaseRule::Exact);
    EXPECT_EQ(g_probes, 2);
}

namespace {
std::string g_planted;  // what the hook did, for the test to check
}  // namespace

// The probe never takes or removes a user's file: a file under the probe's other spelling is
// another file (the names are told apart) and stays as it was; a file that took the probe's own
// name while it was looked up is not removed as the probe.
TEST_F(CaseRuleTest, AProbeNeverTakesOrRemovesAUsersFile) {
    const struct {
        const char* name;
        hostfs::testhooks::ProbeMadeHook plant;
    } cases[] = {
        {"a file under the other spelling",
         [](int dirfd, const std::string& name) {
             g_planted = OtherCase(name);
             const int fd = ::openat(dirfd, g_planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             if (fd >= 0) {
                 (void)!::write(fd, "user's own data!", 16);  // the probe's token is as long
                 ::close(fd);
             }
         }},
        {"a file in the probe's place",
         [](int dirfd, const std::string& name) {
             g_planted = name;
             ::renameat(dirfd, name.c_str(), dirfd, "moved-probe");
             const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             if (fd >= 0) {
                 (void)!::write(fd, "user's own data!", 16);
                 ::close(fd);
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hostfs::ForgetFolderRules();
        const std::string d = tmp.path() + std::to_string(&c - cases) + "/";
        fs::create_directories(d);
        g_planted.clear();
        hostfs::testhooks::ProbeMade = c.plant;
        EXPECT_EQ(LearnFolderRule(d, Probe::Allowed).case_rule, CaseRule::Exact);
        ASSERT_FALSE(g_planted.empty());
        EXPECT_EQ(TempDir::ReadFile(d + g_planted), "user's own data!");
    }
}

// A probe that could not be removed (the program killed at that moment) is a stale temporary
// file of the program's own, which the clean-up of stale temporary files removes.
TEST_F(CaseRuleTest, AProbeLeftBehindIsClearedAsAStaleTemporaryFile) {
    hostfs::testhooks::ProbeMade = [](int dirfd, const std::string& name) {
        g_planted = "." + std::string("left") + name.substr(name.find(".fhtmp"));
        ::linkat(dirfd, name.c_str(), dirfd, g_planted.c_str(), 0);  // a second name stays behind
    };
    LearnFolderRule(tmp.path(), Probe::Allowed);
    ASSERT_TRUE(fs::exists(tmp.path() + g_planted));
    ASSERT_TRUE(TempDir::WriteFile(tmp.path() + ".user.fhtmp0000abcd", "a user's file of such a name"));
    const int fd = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
    const hostfs::TempState state = hostfs::OwnTempState(fd, g_planted);
    ::close(fd);
    if (state == hostfs::TempState::NotOurs) GTEST_SKIP() << "this file system keeps no extended attributes";
    EXPECT_EQ(state, hostfs::TempState::Stale);
    EXPECT_EQ(hostfs::RemoveStaleCopyTemps(tmp.path()), 1);
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{".user.fhtmp0000abcd"});
}

// A folder with case folding of its own (ext4's per-folder flag, here through its seam) folds
// case, and so does a folder not made yet below it; its neighbours keep the file system's rule,
// also when the folded folder was the one probed first.
TEST_F(CaseRuleTest, AFolderWithCaseFoldingOfItsOwnFoldsCase) {
    fs::create_directories(tmp.path() + "folded");
    fs::create_directories(tmp.path() + "plain");
    const CaseFoldingStandIn flag(tmp.path() + "folded");
    ASSERT_TRUE(flag.ok());
    const FolderRule folded = LearnFolderRule(tmp.path() + "folded", Probe::Allowed);
    EXPECT_EQ(folded.case_rule, CaseRule::Folds);
    EXPECT_GT(folded.time_step_ns, 0);  // the probe there still learnt the times
    EXPECT_EQ(LearnFolderRule(tmp.path() + "folded/not/made", Probe::Allowed).case_rule, CaseRule::Folds);
    EXPECT_EQ(LearnFolderRule(tmp.path() + "plain", Probe::Allowed).case_rule, CaseRule::Exact);
    EXPECT_EQ(LearnFolderRule(tmp.path(), Probe::No).case_rule, CaseRule::Exact);
}

// A folder's own flag is read only where its file system can have one: ext4 and f2fs when this
// kernel's driver folds case, never xfs or btrfs, always where the answer comes from elsewhere
// (FUSE servers, overlays' layers, tmpfs, types not known here).
TEST(CaseRuleFlags, AFoldersOwnFlagIsAskedForWhereItsFileSystemCanHaveOne) {
    struct Case {
        int64_t type;
        bool ext4, f2fs, asked;
    };
    const Case cases[] = {
        {0xEF53, false, false, false},    {0xEF53, true, false, true},      {0xEF53, false, true, false},
        {0xF2F52010, false, false, false}, {0xF2F52010, false, true, true}, {0x58465342, true, true, false},
        {0x9123683E, true, true, false},  {0x65735546, false, false, true}, {0x794C7630, false, false, true},
        {0x01021994, false, false, true}, {0x12345678, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.ext4 ? " ext4 folds" : "") + (c.f2fs ? " f2fs folds" : ""));
        EXPECT_EQ(hostfs::CaseFoldingFlagPossible(c.type, c.ext4, c.f2fs), c.asked);
    }
}

// Where no probe can be made (a read-only mount), the entries alone tell the rule; an empty
// read-only folder stays unknown, for the caller to decide.
TEST_F(CaseRuleTest, AReadOnlyFolderIsJudgedByItsEntries) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root rights";
    fs::create_directories(tmp.path() + "ro");
    const int r = InPrivateMount("mount -t tmpfs -o size=1M none '" + tmp.path() + "ro' && mkdir '" + tmp.path() +
                                     "ro/Full' '" + tmp.path() + "ro/empty' && touch '" + tmp.path() +
                                     "ro/Full/Readme.txt' && mount -o remount,ro '" + tmp.path() + "ro'",
                                 tmp.path() + "ro", [](const std::string& at) {
                                     hostfs::testhooks::ProbeMade = &CountProbe;
                                     g_probes = 0;
                                     const FolderRule full = LearnFolderRule(at + "/Full", Probe::Allowed);
                                     hostfs::ForgetFolderRules();
                                     const FolderRule empty = LearnFolderRule(at + "/empty", Probe::Allowed);
                                     return full.case_rule == CaseRule::Exact && full.time_step_ns == 0 &&
                                            empty.case_rule == CaseRule::Unknown && g_probes == 0;
                                 });
    if (r == kCannotMountHere) GTEST_SKIP() << "no tmpfs could be mounted read-only here";
    EXPECT_EQ(r, 0);
}

// A real exFAT image through FUSE: the mount table names it "fuseblk", its nodes are numbered by
// the name they were looked up by, and it keeps whole seconds. The probe learns that it folds
// case and keeps whole seconds; without a probe it is never taken for one that tells case apart.
TEST_F(CaseRuleTest, AnExfatImageThroughFuseFoldsCaseAndKeepsWholeSeconds) {
    const std::string why = WhyNoFuseExfat();
    if (!why.empty()) GTEST_SKIP() << why;
    fs::create_directories(tmp.path() + "mnt");
    const int r = InFuseExfatImage(tmp.path() + "exfat.img", 16, tmp.path() + "mnt", [](const std::string& at) {
        bool ok = true;
        auto expect = [&ok](bool good, const char* what) {
            if (!good) std::fprintf(stderr, "%s\n", what);
            ok = ok && good;
        };
        fs::create_directories(at + "/Sub");
        expect(TempDir::WriteFile(at + "/Sub/Readme.txt", "x"), "no file could be written");
        expect(LearnFolderRule(at + "/Sub", Probe::No).case_rule != CaseRule::Exact,
               "taken for a file system that tells case apart");
        hostfs::ForgetFolderRules();
        const FolderRule rule = LearnFolderRule(at, Probe::Allowed);
        expect(rule.case_rule == CaseRule::Folds, "the probe did not see case folding");
        expect(rule.time_step_ns == 1'000'000'000, "the probe did not see whole seconds");
        expect(LearnFolderRule(at + "/sub/New", Probe::No).case_rule == CaseRule::Folds,
               "a folder below did not take the rule");
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(at)) left.push_back(e.path().filename().string());
        expect(left == std::vector<std::string>{"Sub"}, "the probe was left behind");
        return ok;
    });
    if (r == kCannotMountHere) GTEST_SKIP() << "no exFAT image could be mounted through FUSE here";
    EXPECT_EQ(r, 0);
}
