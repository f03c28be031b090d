// The zip component on real archives in temporary folders: adding, listing, replacing,
// deleting, extracting (also hostile archives), passwords, and stops in the middle.
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "platform/zip/xceed_zip.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Declared so RunTool can hand the test's own environment, including PATH, to each spawned tool.
extern char** environ;

namespace ziptest {
namespace {

// Creates a unique folder under TMPDIR, or under /tmp when TMPDIR is unset or empty. The
// destructor deletes the folder and everything in it. Copying is deleted so two objects never
// remove the same folder. path() ends in '/', so callers append names directly.
class ZipTempDir {
public:
    ZipTempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fhzip.XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs a writable NUL-terminated buffer
        // rather than the string's read-only c_str().
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        // Throwing here means no object exists, so the destructor never runs on an unset path.
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
        path_ = std::string(buf.data()) + "/";
    }
    ~ZipTempDir() { Remove(path_); }
    ZipTempDir(const ZipTempDir&) = delete;
    ZipTempDir& operator=(const ZipTempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    // Uses lstat, so a symbolic link is unlinked itself and never followed. This matters where a
    // test leaves a link pointing at a file outside the folder. A path that no longer exists is
    // skipped quietly.
    static void Remove(const std::string& p) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            // Gives the owner full rights on the folder so its entries can be listed and unlinked
            // even if a test left the folder without read or write permission.
            chmod(p.c_str(), 0700);
            if (DIR* d = opendir(p.c_str())) {
                while (dirent* e = readdir(d)) {
                    std::string n = e->d_name;
                    // Adds a separator only when p lacks one: the top path ends in '/', but child
                    // paths built here do not.
                    if (n != "." && n != "..") Remove((p.back() == '/' ? p : p + "/") + n);
                }
                closedir(d);
            }
            // Runs after the children are gone. A failure is ignored because a destructor has no
            // way to report it.
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
    std::string path_;
};

// Builds a time_t from local calendar fields. For example, 2021, 6 becomes tm_year 121 and tm_mon
// 5. tm_isdst = -1 lets mktime decide whether daylight saving applies, so June and January dates
// both give the intended wall-clock time.
std::time_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Creates or truncates the file and writes the bytes. A nonzero mtime then sets both access and
// modification times; zero keeps the current time. The temporary ofstream closes at the end of its
// statement, so the data is flushed before utimensat and no later write can move the time.
void WriteFile(const std::string& path, const std::string& content, std::time_t mtime = 0) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    if (mtime) {
        // Element 0 is the access time and element 1 the modification time, both in whole seconds.
        struct timespec t[2] = {{mtime, 0}, {mtime, 0}};
        utimensat(AT_FDCWD, path.c_str(), t, 0);
    }
}

// Reads the whole file as bytes. A missing file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Uses lstat, so a dangling symbolic link still counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Skips "." and "..". Sorting makes comparisons with expected vectors independent of readdir
// order. An unreadable folder yields an empty list.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// One entry for BuildArchive. The password is only used when encryption is not ZIP_EM_NONE.
struct RawEntry {
    RawEntry(std::string n, std::string c, zip_uint32_t mode = 0, zip_uint16_t enc = ZIP_EM_NONE, std::string pw = {})
        : name(std::move(n)), content(std::move(c)), unixMode(mode), encryption(enc), password(std::move(pw)) {}
    std::string name;
    std::string content;
    zip_uint32_t unixMode = 0;               // 0: leave libzip's default attributes
    zip_uint16_t encryption = ZIP_EM_NONE;
    std::string password;
};

// Builds an archive with libzip alone, so that a test can hold entries this component would
// never write (hostile names, links, traditional encryption).
void BuildArchive(const std::string& path, const std::vector<RawEntry>& entries) {
    int err = 0;
    // ZIP_TRUNCATE replaces any archive already at path, so one test can build twice on the same
    // file.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // A failed ASSERT_* returns from this helper only. The test goes on, but the failure is
    // recorded.
    ASSERT_NE(za, nullptr);
    for (const RawEntry& e : entries) {
        // freep is 0, so libzip does not own the bytes. It reads them at zip_close, while the
        // caller's entries are still alive.
        zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
        ASSERT_NE(src, nullptr);
        // ZIP_FL_ENC_RAW stores the name bytes unchanged, so names like "../evil1" or Latin-1
        // bytes reach the archive exactly as given.
        zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(idx, 0) << zip_strerror(za);
        if (e.unixMode)
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
        if (e.encryption != ZIP_EM_NONE) {
            ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), e.encryption, e.password.c_str()), 0);
        }
    }
    // The archive is only written here, including any encryption. A nonzero result means the test
    // cannot rely on the file.
    ASSERT_EQ(zip_close(za), 0);
}

// Content of one entry read back with libzip; empty optional on failure.
bool ReadEntry(const std::string& archive, const std::string& name, std::string& out,
                      const char* password = nullptr, zip_uint16_t* method = nullptr,
                      zip_int32_t* compression = nullptr) {
    int err = 0;
    // Opened read-only and dropped with zip_discard, so checking an archive never changes it.
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!za) return false;
    // Exact, byte-for-byte lookup by name; it does not ignore case.
    zip_int64_t idx = zip_name_locate(za, name.c_str(), ZIP_FL_ENC_RAW);
    bool ok = false;
    if (idx >= 0) {
        zip_stat_t st;
        // The stat is taken before opening, so method and compression are reported even when the
        // entry then fails to open.
        zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st);
        if (method) *method = st.encryption_method;
        if (compression) *compression = static_cast<zip_int32_t>(st.comp_method);
        // The password only matters for encrypted entries. If opening fails, the function returns
        // false with out left untouched.
        zip_file_t* f = zip_fopen_index_encrypted(za, static_cast<zip_uint64_t>(idx), 0, password);
        if (f) {
            out.clear();
            char buf[4096];
            zip_int64_t n;
            while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
            // Success only when the loop ended at end of data (n == 0). A negative n, such as a
            // failed data check after decryption, gives false.
            ok = n == 0;
            zip_fclose(f);
        }
    }
    zip_discard(za);
    return ok;
}

// Looks for an executable named tool in each PATH folder, skipping empty components. Tests use it
// to run checks with external tools only where those tools are installed.
bool HaveTool(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a tool with an argument vector (no shell) and returns its exit code and output.
int RunTool(const std::vector<std::string>& args, std::string& output) {
    // One pipe takes both stdout and stderr, so output holds the two streams interleaved.
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    // The child closes its copy of the read end. With the parent closing the write end, the read
    // end is then held only by the parent.
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    // Standard input is /dev/null, so a tool that prompts, for example for a password, gets end of
    // file instead of stalling the test.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // posix_spawnp searches PATH for argv[0]. No shell is involved, so paths need no quoting.
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write end; otherwise read never sees end of file after the child
    // exits, and the loop blocks.
    close(pipefd[1]);
    output.clear();
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    // When the spawn failed there is no child to wait for.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Files whose name marks a temporary file, left behind in a folder.
std::vector<std::string> TempLeftovers(const std::string& folder, const std::string& archiveBase) {
    std::vector<std::string> out;
    for (const std::string& n : FolderNames(folder))
        if (n.find(".fhtmp") != std::string::npos || (n.rfind(archiveBase + ".", 0) == 0 && n != archiveBase))
            out.push_back(n);
    return out;
}

}  // namespace
}  // namespace ziptest

using namespace ziptest;
using namespace zipc;

namespace {

// Records the name passed to each event, in call order, plus the full stats from listing and the
// number of status events at 100 percent. Attach replaces the component's handlers; tests that
// assign a handler afterwards override only that one.
struct Recorder {
    std::vector<std::string> adding, updating, extracting, listing, deleting, refused, pwd;
    std::vector<TXcdFileStats> listed;
    int status100 = 0;
    void Attach(TXceedZip& z) {
        z.OnAdding = [this](vcl::TObject*, const TXcdFileStats& s) { adding.push_back(s.FileName); };
        z.OnUpdating = [this](vcl::TObject*, const TXcdFileStats& s) { updating.push_back(s.FileName); };
        z.OnExtracting = [this](vcl::TObject*, const TXcdFileStats& s) { extracting.push_back(s.FileName); };
        z.OnListing = [this](vcl::TObject*, const TXcdFileStats& s) {
            listing.push_back(s.FileName);
            listed.push_back(s);
        };
        z.OnDeleting = [this](vcl::TObject*, const std::string& n) { deleting.push_back(n); };
        z.OnRefused = [this](vcl::TObject*, const TXcdFileStats& s) { refused.push_back(s.FileName); };
        z.OnStatus = [this](vcl::TObject*, const TXcdFileStats& s) { if (s.Percent == 100) ++status100; };
    }
};

// Packs a local time into a DOS date (high 16 bits) and time (low 16 bits): year from 1980, month,
// day; hour, minute, seconds halved. For t1, 2021-06-15 10:20:30, the date is 41<<9 | 6<<5 | 15 =
// 21199 and the time is 10<<11 | 20<<5 | 15 = 21135.
std::uint32_t Dos(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<std::uint32_t>(((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday) << 16 |
                                      (tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2));
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Each test gets a fresh temporary folder with a Docs/ subfolder holding the archive Docs.ZIP.
// Members initialise in declaration order, so td must come before dir and archive, which are built
// from td.path().
class ZipComponent : public ::testing::Test {
protected:
    ZipTempDir td;
    std::string dir = td.path() + "Docs/";
    std::string archive = dir + "Docs.ZIP";
    TXceedZip zip;
    Recorder rec;
    // Both times have even seconds, so the DOS two-second resolution keeps them exact through a
    // round trip.
    std::time_t t1 = LocalTime(2021, 6, 15, 10, 20, 30);
    std::time_t t2 = LocalTime(2019, 1, 2, 3, 4, 6);

    void SetUp() override {
        mkdir(dir.c_str(), 0755);
        zip.ZipFileName = archive;
        zip.ExtractDirectory = dir;
        rec.Attach(zip);
    }
    // Add is expected to empty FilesToProcess afterwards; several tests check this.
    TXcdResult AddNames(std::vector<std::string> names) {
        zip.FilesToProcess = std::move(names);
        return zip.Add();
    }
    std::vector<std::string> ListAll() {
        // Cleared first because Recorder keeps adding across calls. With an empty queue, List
        // reports every entry.
        rec.listing.clear();
        rec.listed.clear();
        zip.List();
        return Sorted(rec.listing);
    }
};

TEST_F(ZipComponent, AddsListsReplacesAndCounts) {
    WriteFile(dir + "a.txt", "alpha alpha alpha", t1);
    WriteFile(dir + "b.dat", std::string(5000, 'b'), t2);
    WriteFile(dir + ".hidden", "secret", t1);
    std::string outside = td.path() + "full.txt";
    WriteFile(outside, "by full path", t1);

    // The hidden file is left out while IncludeHiddenFiles is off, but the result is still
    // xrSuccess. The full path outside the folder is stored under its base name, full.txt.
    EXPECT_EQ(AddNames({"a.txt", "b.dat", ".hidden", outside}), xrSuccess);
    EXPECT_TRUE(zip.FilesToProcess.empty());
    EXPECT_EQ(Sorted(rec.adding), (std::vector<std::string>{"a.txt", "b.dat", "full.txt"}));
    EXPECT_TRUE(rec.updating.empty());
    // One 100-percent status per added file gives 3.
    EXPECT_EQ(rec.status100, 3);
    EXPECT_EQ(zip.GetFileCount(), 3);

    EXPECT_EQ(ListAll(), (std::vector<std::string>{"a.txt", "b.dat", "full.txt"}));
    for (const TXcdFileStats& s : rec.listed) {
        if (s.FileName == "a.txt") {
            // "alpha alpha alpha" is 17 bytes.
            EXPECT_EQ(s.Size, 17);
            EXPECT_EQ(s.DateTime, Dos(t1));
        } else if (s.FileName == "b.dat") {
            EXPECT_EQ(s.Size, 5000);
            // 5000 identical bytes must compress to fewer than 5000.
            EXPECT_LT(s.CompressedSize, 5000);
            EXPECT_EQ(s.DateTime, Dos(t2));
        }
        EXPECT_FALSE(s.Encrypted);
        EXPECT_EQ(s.Attributes & (xfaFolder | xfaHidden | xfaReadOnly), 0);
    }

    // Same name again: the entry is replaced, not doubled, and reported as an update.
    WriteFile(dir + "a.txt", "new content", t2);
    // Only adding is cleared; updating was already empty, as checked above.
    rec.adding.clear();
    EXPECT_EQ(AddNames({"a.txt"}), xrSuccess);
    EXPECT_EQ(rec.updating, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(rec.adding.empty());
    EXPECT_EQ(zip.GetFileCount(), 3);
    std::string content;
    ASSERT_TRUE(ReadEntry(archive, "a.txt", content));
    EXPECT_EQ(content, "new content");

    // Hidden files are taken when asked for.
    zip.IncludeHiddenFiles = true;
    EXPECT_EQ(AddNames({".hidden"}), xrSuccess);
    // Four entries now: .hidden is added beside the other three.
    EXPECT_EQ(zip.GetFileCount(), 4);

    // The archive must also be readable by the common unzip tool, which lists entry names with -l.
    if (HaveTool("unzip")) {
        std::string out;
        EXPECT_EQ(RunTool({"unzip", "-l", archive}, out), 0) << out;
        for (const char* n : {"a.txt", "b.dat", "full.txt", ".hidden"}) EXPECT_NE(out.find(n), std::string::npos) << n;
    }
}

// What a killed update leaves beside the archive (the start of the new archive under the
// archive's name and six letters or digits) is removed by the next update; a finished archive
// or another file under such a name, and files of other names, stay.
TEST_F(ZipComponent, TheNextUpdateRemovesWhatAKilledUpdateLeftAndNothingElse) {
    WriteFile(dir + "a.txt", std::string(20000, 'a'), t1);
    ASSERT_EQ(AddNames({"a.txt"}), xrSuccess);
    // The leftovers are built from real prefixes of the finished archive, so they start like a
    // genuine archive.
    std::ifstream in(archive, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Ensures half of the archive is a non-trivial prefix.
    ASSERT_GT(whole.size(), 100u);
    WriteFile(dir + "Docs.ZIP.aB3xY9", whole.substr(0, whole.size() / 2), t1);  // killed mid-write
    WriteFile(dir + "Docs.ZIP.backup", whole, t1);                               // a user's copy
    WriteFile(dir + "Docs.ZIP.notes1", "PK but only in name", t1);
    WriteFile(dir + "Docs.ZIP.Q1w2E3x", whole.substr(0, whole.size() / 2), t1);  // seven letters
    WriteFile(dir + "Other.ZIP.aB3xY9", whole.substr(0, whole.size() / 2), t1);  // another archive's
    WriteFile(dir + "b.txt", "b", t2);
    EXPECT_EQ(AddNames({"b.txt"}), xrSuccess);
    struct stat st {};
    // A failing stat means the leftover was removed.
    EXPECT_NE(::stat((dir + "Docs.ZIP.aB3xY9").c_str(), &st), 0) << "the leftover was kept";
    for (const char* kept : {"Docs.ZIP.backup", "Docs.ZIP.notes1", "Docs.ZIP.Q1w2E3x", "Other.ZIP.aB3xY9"})
        EXPECT_EQ(::stat((dir + kept).c_str(), &st), 0) << kept;
    // A delete cleans up the same way.
    WriteFile(dir + "Docs.ZIP.zz9Z99", whole.substr(0, 60), t1);
    zip.FilesToProcess = {"b.txt"};
    EXPECT_EQ(zip.Delete(), xrSuccess);
    EXPECT_NE(::stat((dir + "Docs.ZIP.zz9Z99").c_str(), &st), 0);
    EXPECT_EQ(::stat((dir + "Docs.ZIP.backup").c_str(), &st), 0);
}

TEST_F(ZipComponent, AddSkipsMissingFilesTheArchiveItselfAndTakesNamesLiterally) {
    // A file literally named "*". Add takes names literally, so x1 and x2 are not picked up by it.
    WriteFile(dir + "*", "star", t1);
    WriteFile(dir + "x1", "one", t1);
    WriteFile(dir + "x2", "two", t1);
    // A missing name makes the result xrSkipped while the existing file is still added.
    EXPECT_EQ(AddNames({"*", "missing.txt"}), xrSkipped);
    EXPECT_EQ(ListAll(), std::vector<std::string>{"*"});
    // The archive named in its own file list is never put into itself.
    EXPECT_EQ(AddNames({"Docs.ZIP", "x1"}), xrSuccess);
    EXPECT_EQ(ListAll(), (std::vector<std::string>{"*", "x1"}));
    EXPECT_EQ(AddNames({"missing.txt"}), xrSkipped);
    // An empty queue gives xrNothingToDo, not success.
    EXPECT_EQ(AddNames({}), xrNothingToDo);
    zip.FilesToProcess = {"*"};
    // Delete also matches "*" literally, removing only the entry of that name and leaving x1.
    EXPECT_EQ(zip.Delete(), xrSuccess);
    EXPECT_EQ(ListAll(), std::vector<std::string>{"x1"});
}

TEST_F(ZipComponent, NamesAreKeptAsBytes) {
    const std::string latin1 = "caf\xe9.txt";         // not UTF-8
    const std::string utf8 = "r\xc3\xa9sum\xc3\xa9.txt";  // UTF-8
    WriteFile(dir + latin1, "l", t1);
    WriteFile(dir + utf8, "u", t1);
    EXPECT_EQ(AddNames({latin1, utf8}), xrSuccess);
    // Listing gives back exactly the stored bytes for both names, whether or not they are valid
    // UTF-8.
    EXPECT_EQ(ListAll(), Sorted({latin1, utf8}));
    zip.FilesToProcess = {latin1};
    ZipTempDir out;
    zip.ExtractDirectory = out.path();
    EXPECT_EQ(zip.Extract(), xrSuccess);
    // The extracted file on disk carries the same bytes as its name.
    EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{latin1});
}

TEST_F(ZipComponent, StoredExtensionsAndLevels) {
    // An entry ending in ".zip" is stored uncompressed, even though 4000 equal bytes would
    // compress well; the ".txt" one is deflated.
    WriteFile(dir + "inner.zip", std::string(4000, 'z'), t1);
    WriteFile(dir + "text.txt", std::string(4000, 't'), t1);
    EXPECT_EQ(AddNames({"inner.zip", "text.txt"}), xrSuccess);
    std::string c;
    zip_int32_t method = -1;
    ASSERT_TRUE(ReadEntry(archive, "inner.zip", c, nullptr, nullptr, &method));
    EXPECT_EQ(method, ZIP_CM_STORE);
    ASSERT_TRUE(ReadEntry(archive, "text.txt", c, nullptr, nullptr, &method));
    EXPECT_EQ(method, ZIP_CM_DEFLATE);
    // Levels 1 and 9 each replace text.txt, and the content must survive both. Only the content is
    // checked here.
    for (int level : {1, 9}) {
        zip.Compression = level;
        EXPECT_EQ(AddNames({"text.txt"}), xrSuccess);
        ASSERT_TRUE(ReadEntry(archive, "text.txt", c));
        EXPECT_EQ(c, std::string(4000, 't'));
    }
}

TEST_F(ZipComponent, DeleteMatchesWithoutRegardToCaseOneEntryPerName) {
    // a.txt and A.txt differ only by case.
    BuildArchive(archive, {{"Report.TXT", "r"}, {"a.txt", "1"}, {"A.txt", "2"}, {"keep.doc", "k"}});
    zip.FilesToProcess = {"report.txt", "A.txt", "absent.txt"};
    // One absent name makes the whole result xrSkipped, while the others are still deleted.
    EXPECT_EQ(zip.Delete(), xrSkipped);
    // Each requested name is reported as given, in queue order, including names that match
    // nothing.
    EXPECT_EQ(rec.deleting, (std::vector<std::string>{"report.txt", "A.txt", "absent.txt"}));
    EXPECT_TRUE(zip.FilesToProcess.empty());
    // The exact match wins: "a.txt" stays.
    EXPECT_EQ(ListAll(), (std::vector<std::string>{"a.txt", "keep.doc"}));

    // Two lower-cased names take two entries that differ only by case.
    BuildArchive(archive, {{"a.txt", "1"}, {"A.txt", "2"}, {"keep.doc", "k"}});
    // Each name removes one entry: the first matches a.txt exactly, the second then matches A.txt
    // without regard to case.
    zip.FilesToProcess = {"a.txt", "a.txt"};
    EXPECT_EQ(zip.Delete(), xrSuccess);
    EXPECT_EQ(ListAll(), std::vector<std::string>{"keep.doc"});

    zip.FilesToProcess = {"nothing"};
    EXPECT_EQ(zip.Delete(), xrSkipped);
    // An unmatched name leaves keep.doc alone, so one entry remains.
    EXPECT_EQ(zip.GetFileCount(), 1);
    zip.ZipFileName = dir + "missing.zip";
    zip.FilesToProcess = {"x"};
    EXPECT_EQ(zip.Delete(), xrOpenFailed);
}

TEST_F(ZipComponent, DeletingTheLastEntryRemovesTheArchiveFile) {
    BuildArchive(archive, {{"only.txt", "o"}});
    // An upper-case name still matches without regard to case. With no entries left, the archive
    // file itself goes away and the count reads 0.
    zip.FilesToProcess = {"ONLY.TXT"};
    EXPECT_EQ(zip.Delete(), xrSuccess);
    EXPECT_FALSE(Exists(archive));
    EXPECT_EQ(zip.GetFileCount(), 0);
}

TEST_F(ZipComponent, ListMatchesPatterns) {
    // The folder entry "sub/" never appears in a listing.
    BuildArchive(archive, {{"REPORT.DOC", "1"}, {"plan.wks", "2"}, {"c.txt", "3"}, {"README", "4"},
                           {"sub/", ""}, {"sub/deep.doc", "5"}});
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> expected;
    } cases[] = {
        {{"*.DOC", "*.WKS"}, {"REPORT.DOC", "plan.wks", "sub/deep.doc"}},
        {{"*.*"}, {"README", "REPORT.DOC", "c.txt", "plan.wks", "sub/deep.doc"}},
        {{}, {"README", "REPORT.DOC", "c.txt", "plan.wks", "sub/deep.doc"}},
        {{"", ""}, {"README", "REPORT.DOC", "c.txt", "plan.wks", "sub/deep.doc"}},
        {{"?.TXT"}, {"c.txt"}},
        {{"readme"}, {"README"}},
        {{"*.pdf"}, {}},
    };
    for (const Case& c : cases) {
        zip.FilesToProcess = c.patterns;
        rec.listing.clear();
        TXcdResult r = zip.List();
        EXPECT_EQ(Sorted(rec.listing), c.expected) << ::testing::PrintToString(c.patterns);
        // No match gives xrNothingToDo; any match gives xrSuccess.
        EXPECT_EQ(r, c.expected.empty() ? xrNothingToDo : xrSuccess);
        // List empties the queue in every case.
        EXPECT_TRUE(zip.FilesToProcess.empty());
    }
}

// DOS-style rules: "*.*" and "name.*" also match names without a dot; "?" takes exactly one
// character; "*.c" checks the last extension of "a.b.c"; an empty pattern matches nothing; letters
// match without regard to case.
TEST(ZipPattern, DosWildcards) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"a.txt", "*.TXT", true},   {"a.txt.bak", "*.txt", false}, {"README", "*.*", true},
        {"README", "READ*.*", true}, {"ab", "a?", true},           {"a", "a?", false},
        {"x.doc", "*.do?", true},    {"x.doc", "", false},         {"abc", "a*c*", true},
        {"a.b.c", "*.c", true},      {"name", "name.*", true},     {"names", "name.*", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesZipPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

// The base is stripped with or without a trailing slash, but only at a folder boundary ("DocsX"
// keeps its full path) and only with matching case. An empty base leaves the path unchanged.
TEST(ZipRelativeTo, StripsALeadingFolder) {
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"/d/Docs/Docs.ZIP", "/d/Docs/", "Docs.ZIP"}, {"/d/Docs/Docs.ZIP", "/d/Docs", "Docs.ZIP"},
        {"/d/Docs/sub/x", "/d/Docs/", "sub/x"},       {"/d/Other/x", "/d/Docs/", "/d/Other/x"},
        {"/d/DocsX/x", "/d/Docs", "/d/DocsX/x"},      {"/D/docs/x", "/d/Docs/", "/D/docs/x"},
        {"x", "", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(RelativeTo(c.path, c.base), c.expected) << c.path << " " << c.base;
}

TEST_F(ZipComponent, CountLeavesTheQueueAndReadsZeroWhenUnreadable) {
    // Counts 2 of the 3 entries, leaving out the folder entry "dir/". The count ignores the queued
    // pattern and leaves the queue in place.
    BuildArchive(archive, {{"a", "1"}, {"b", "2"}, {"dir/", ""}});
    zip.FilesToProcess = {"*.DOC"};
    EXPECT_EQ(zip.GetFileCount(), 2);
    EXPECT_EQ(zip.FilesToProcess, std::vector<std::string>{"*.DOC"});
    struct Case {
        const char* content;  // nullptr: no file
    } cases[] = {{nullptr}, {""}, {"this is not an archive"}};
    for (const Case& c : cases) {
        std::string p = dir + "other.zip";
        // Clears the previous iteration's file; failure when it is absent is harmless.
        unlink(p.c_str());
        if (c.content) WriteFile(p, c.content);
        zip.ZipFileName = p;
        // A missing file, an empty file and non-archive bytes all count 0, and List gives
        // xrOpenFailed for each.
        EXPECT_EQ(zip.GetFileCount(), 0);
        EXPECT_EQ(zip.List(), xrOpenFailed);
    }
}

TEST_F(ZipComponent, AddToAnEmptyFileAndRefuseAForeignFile) {
    WriteFile(dir + "a.txt", "a", t1);
    // An empty file at the archive path is accepted as an empty archive to add to.
    WriteFile(archive, "");
    EXPECT_EQ(AddNames({"a.txt"}), xrSuccess);
    EXPECT_EQ(zip.GetFileCount(), 1);

    // A file that is not an archive is never overwritten.
    std::string foreign = dir + "notes.zip";
    WriteFile(foreign, "precious text");
    zip.ZipFileName = foreign;
    // Bytes that are not an archive give xrOpenFailed and stay exactly as they were.
    EXPECT_EQ(AddNames({"a.txt"}), xrOpenFailed);
    EXPECT_EQ(ReadFile(foreign), "precious text");
}

TEST_F(ZipComponent, UnsupportedSettingsChangeNothing) {
    WriteFile(dir + "a.txt", "a", t1);
    // Pointers to members let one loop switch on each flag in turn.
    bool TXceedZip::*flags[] = {&TXceedZip::Recurse, &TXceedZip::UsePaths, &TXceedZip::MoveFiles,
                                &TXceedZip::MultidiskMode, &TXceedZip::ClearDisks, &TXceedZip::IncludeVolumeLabel};
    for (auto flag : flags) {
        zip.*flag = true;
        // Any one of these flags alone makes both Add and Extract return xrUnsupported. Each flag
        // is cleared again, so every case tests a single flag.
        EXPECT_EQ(AddNames({"a.txt"}), xrUnsupported);
        EXPECT_EQ(zip.Extract(), xrUnsupported);
        zip.*flag = false;
    }
    // No archive was created, and with MoveFiles tried, the source file is still there.
    EXPECT_FALSE(Exists(archive));
    EXPECT_TRUE(Exists(dir + "a.txt"));
}

// ------------------------------------------------------------------ extraction

TEST_F(ZipComponent, ExtractRestoresContentTimeAndReadOnly) {
    WriteFile(dir + "a.txt", "alpha", t1);
    WriteFile(dir + "b.txt", std::string(200000, 'q'), t2);
    WriteFile(dir + "ro.txt", "read only", t1);
    // The read-only source mode must come back after extraction.
    chmod((dir + "ro.txt").c_str(), 0444);
    ASSERT_EQ(AddNames({"a.txt", "b.txt", "ro.txt"}), xrSuccess);

    ZipTempDir out;
    // An existing file with other content; under the default overwrite setting it is replaced.
    WriteFile(out.path() + "a.txt", "old content to be overwritten", t2);
    zip.ExtractDirectory = out.path();
    EXPECT_EQ(zip.Extract(), xrSuccess);
    EXPECT_EQ(Sorted(rec.extracting), (std::vector<std::string>{"a.txt", "b.txt", "ro.txt"}));
    // Exactly three files, so no temporary names were left behind.
    EXPECT_EQ(FolderNames(out.path()), (std::vector<std::string>{"a.txt", "b.txt", "ro.txt"}));
    EXPECT_EQ(ReadFile(out.path() + "a.txt"), "alpha");
    EXPECT_EQ(ReadFile(out.path() + "b.txt"), std::string(200000, 'q'));
    struct stat st;
    ASSERT_EQ(stat((out.path() + "a.txt").c_str(), &st), 0);
    // The modification time comes back from the entry's DOS time. Both times have even seconds, so
    // the match is exact.
    EXPECT_EQ(st.st_mtime, t1);
    ASSERT_EQ(stat((out.path() + "b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, t2);
    ASSERT_EQ(stat((out.path() + "ro.txt").c_str(), &st), 0);
    // No write bit remains for owner, group or others.
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // Only the named entry; the name is literal.
    ZipTempDir one;
    zip.ExtractDirectory = one.path();
    // Extract also takes names literally: "*.txt" and "absent" match nothing, which makes the
    // result xrSkipped while only b.txt is written.
    zip.FilesToProcess = {"b.txt", "*.txt", "absent"};
    EXPECT_EQ(zip.Extract(), xrSkipped);
    EXPECT_EQ(FolderNames(one.path()), std::vector<std::string>{"b.txt"});

    // xowNever keeps an existing file.
    zip.Overwrite = xowNever;
    WriteFile(one.path() + "b.txt", "mine");
    zip.FilesToProcess = {"b.txt"};
    // The result is not checked; only the kept content matters.
    zip.Extract();
    EXPECT_EQ(ReadFile(one.path() + "b.txt"), "mine");
}

TEST_F(ZipComponent, ExtractDropsFolderPartsAndChecksItsFolder) {
    // A folder entry, a nested file, and a name with a backslash separator.
    BuildArchive(archive, {{"sub/", ""}, {"sub/inner.txt", "inner"}, {"win\\style.txt", "w"}});
    ZipTempDir out;
    zip.ExtractDirectory = out.path();
    EXPECT_EQ(zip.Extract(), xrSuccess);
    // Folder parts before '/' or '\\' are dropped, and the folder entry itself creates nothing.
    EXPECT_EQ(FolderNames(out.path()), (std::vector<std::string>{"inner.txt", "style.txt"}));

    zip.ExtractDirectory = out.path() + "nope/";
    // A missing target folder is reported as xrNoFolder before anything is written.
    EXPECT_EQ(zip.Extract(), xrNoFolder);
    zip.ExtractDirectory = out.path();
    zip.ZipFileName = dir + "missing.zip";
    EXPECT_EQ(zip.Extract(), xrOpenFailed);
}

TEST_F(ZipComponent, HostileEntriesNeverWriteOutsideTheFolder) {
    std::string outside = td.path() + "outside/";
    mkdir(outside.c_str(), 0755);
    WriteFile(outside + "victim", "untouched");
    ZipTempDir out;
    // An existing link in the folder must be replaced, never written through.
    ASSERT_EQ(symlink((outside + "victim").c_str(), (out.path() + "victim").c_str()), 0);

    // Seven entries are refused: two with parent steps, one with a backslash parent step, an
    // absolute path, a drive prefix, a control character, and a symbolic link entry. victim,
    // Docs.ZIP and good.txt are ordinary files.
    BuildArchive(archive, {
        {"../evil1", "x"},
        {"a/../../evil2", "x"},
        {"..\\evil3", "x"},
        {outside + "evil4", "x"},
        {"C:evil5", "x"},
        {"ctl\x01name", "x"},
        {"link", outside + "victim", S_IFLNK | 0777},
        {"victim", "from archive"},
        {"Docs.ZIP", "would replace the archive"},
        {"good.txt", "good"},
    });
    zip.ExtractDirectory = out.path();
    zip.ZipFileName = archive;
    // Extract into the archive's own folder too, where an entry named like the archive lives.
    EXPECT_EQ(zip.Extract(), xrUnsafeEntry);
    EXPECT_EQ(rec.refused.size(), 7u);
    // Nothing new appears outside, and the link target keeps its content.
    EXPECT_EQ(FolderNames(outside), std::vector<std::string>{"victim"});
    EXPECT_EQ(ReadFile(outside + "victim"), "untouched");
    EXPECT_FALSE(Exists(td.path() + "evil1"));
    EXPECT_FALSE(Exists(td.path() + "evil2"));
    // Docs.ZIP is allowed here because this folder is not the one holding the archive being read.
    EXPECT_EQ(FolderNames(out.path()), (std::vector<std::string>{"Docs.ZIP", "good.txt", "victim"}));
    struct stat st;
    // lstat shows a regular file: the link was replaced, not written through.
    ASSERT_EQ(lstat((out.path() + "victim").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(out.path() + "victim"), "from archive");

    rec.refused.clear();
    // In the archive's own folder, the entry named Docs.ZIP would overwrite the archive being
    // read, so it alone is refused.
    zip.ExtractDirectory = dir;
    zip.FilesToProcess = {"Docs.ZIP", "good.txt"};
    EXPECT_EQ(zip.Extract(), xrUnsafeEntry);
    EXPECT_EQ(rec.refused, std::vector<std::string>{"Docs.ZIP"});
    // The archive still holds all 10 entries.
    EXPECT_EQ(zip.GetFileCount(), 10);  // the archive is still the archive
}

// ------------------------------------------------------------------ passwords

TEST_F(ZipComponent, EncryptedArchiveRoundTripsWithAes) {
    WriteFile(dir + "s.txt", "top secret text", t1);
    // A nonempty Password makes Add encrypt the entries it writes.
    zip.Password = "s3cret";
    ASSERT_EQ(AddNames({"s.txt"}), xrSuccess);
    std::string c;
    zip_uint16_t method = 0;
    // Without the password the entry cannot be read.
    EXPECT_FALSE(ReadEntry(archive, "s.txt", c));
    ASSERT_TRUE(ReadEntry(archive, "s.txt", c, "s3cret", &method));
    EXPECT_EQ(method, ZIP_EM_AES_256);
    EXPECT_EQ(c, "top secret text");
    EXPECT_EQ(ListAll(), std::vector<std::string>{"s.txt"});
    // The listing reports the entry as encrypted.
    EXPECT_TRUE(rec.listed[0].Encrypted);

    ZipTempDir out;
    zip.ExtractDirectory = out.path();
    // Extraction uses zip.Password, so no query is needed.
    EXPECT_EQ(zip.Extract(), xrSuccess);
    EXPECT_EQ(ReadFile(out.path() + "s.txt"), "top secret text");

    // 7z lists names without a password, then tests the data with -p.
    if (HaveTool("7z")) {
        std::string o;
        EXPECT_EQ(RunTool({"7z", "l", archive}, o), 0) << o;
        EXPECT_NE(o.find("s.txt"), std::string::npos) << o;
        EXPECT_EQ(RunTool({"7z", "t", "-ps3cret", archive}, o), 0) << o;
    }
    // Only the listing is checked with unzip; entry names are stored unencrypted.
    if (HaveTool("unzip")) {
        std::string o;
        EXPECT_EQ(RunTool({"unzip", "-l", archive}, o), 0) << o;
        EXPECT_NE(o.find("s.txt"), std::string::npos) << o;
    }
}

// Both encryption methods: what we write (AES-256) and what old archives hold (traditional).
class ZipPassword : public ZipComponent, public ::testing::WithParamInterface<zip_uint16_t> {};

TEST_P(ZipPassword, WrongPasswordReachesTheQuery) {
    std::string body(3000, 'p');
    // Two entries encrypted with "right" under the method being tested, and one plain entry.
    BuildArchive(archive, {{"p1.txt", body, 0, GetParam(), "right"}, {"p2.txt", body, 0, GetParam(), "right"},
                           {"plain.txt", "plain"}});
    ZipTempDir out;
    zip.ExtractDirectory = out.path();
    struct Case {
        std::string password;
        TXcdPwdAnswer answer;
        std::string offered;
        TXcdResult result;
        std::vector<std::string> files;
        int queries;
    } cases[] = {
        {"right", xpaSkip, "", xrSuccess, {"p1.txt", "p2.txt", "plain.txt"}, 0},
        {"", xpaSkip, "", xrBadPassword, {"plain.txt"}, 2},
        {"wrong", xpaSkip, "", xrBadPassword, {"plain.txt"}, 2},
        {"wrong", xpaRetry, "wrong", xrBadPassword, {"plain.txt"}, 2},   // the same password again
        {"wrong", xpaRetry, "right", xrSuccess, {"p1.txt", "p2.txt", "plain.txt"}, 1},  // kept after a retry
        {"wrong", xpaAbort, "", xrAborted, {}, 1},
    };
    for (const Case& c : cases) {
        // Emptying the output folder keeps each case's file list independent of the case before
        // it.
        for (const std::string& n : FolderNames(out.path())) unlink((out.path() + n).c_str());
        std::vector<std::string> asked;
        zip.Password = c.password;
        zip.OnPwdQuery = [&](vcl::TObject*, const std::string& name, std::string& pw, TXcdPwdAnswer& a) {
            asked.push_back(name);
            // The handler receives the current Password in pw.
            EXPECT_EQ(pw, c.password);
            if (!c.offered.empty()) pw = c.offered;
            a = c.answer;
        };
        EXPECT_EQ(zip.Extract(), c.result) << c.password;
        EXPECT_EQ(FolderNames(out.path()), c.files) << c.password;
        EXPECT_EQ(static_cast<int>(asked.size()), c.queries) << c.password;
        if (!asked.empty()) {
            // The first query is about p1.txt, the first encrypted entry in archive order.
            EXPECT_EQ(asked[0], "p1.txt");
        }
    }
    // A false pass of the check bytes (about 1 in 256 for the traditional method) fails the
    // data check instead; it must come to the query too, and leave no file behind.
    zip.OnPwdQuery = nullptr;
    // 300 different wrong passwords make it likely that at least one passes the header check under
    // the traditional method, which exercises the data-check path.
    for (int i = 0; i < 300; ++i) {
        zip.Password = "w" + std::to_string(i);
        zip.FilesToProcess = {"p1.txt"};
        ASSERT_EQ(zip.Extract(), xrBadPassword) << zip.Password;
    }
    // Not even a false pass leaves a partial file.
    EXPECT_TRUE(FolderNames(out.path()).empty());
}

// Runs every ZipPassword test once per encryption method; GetParam() returns the method.
INSTANTIATE_TEST_SUITE_P(Methods, ZipPassword, ::testing::Values(ZIP_EM_AES_256, ZIP_EM_TRAD_PKWARE));

// ------------------------------------------------------------------ stops and failures

TEST_F(ZipComponent, AbortOrFailureDuringAddLeavesTheOldArchive) {
    // The archive starts with one entry, and its bytes are saved as the reference every case is
    // compared against.
    WriteFile(dir + "old.txt", "old", t1);
    ASSERT_EQ(AddNames({"old.txt"}), xrSuccess);
    const std::string before = ReadFile(archive);
    WriteFile(dir + "n1.txt", "n1", t1);
    WriteFile(dir + "n2.txt", "n2", t1);
    // 3 << 20 is 3,145,728 bytes, large enough for status events in the middle of the file.
    // old.txt is changed so that adding it is an update.
    WriteFile(dir + "big.bin", std::string(3 << 20, 'x'), t1);
    WriteFile(dir + "old.txt", "changed", t2);

    // Each case gives hooks for the per-file and status events and the result expected. Queue
    // order is n1.txt, big.bin, old.txt, n2.txt, so "second file" means big.bin. In the vanish
    // case, the first event for a file other than n2.txt deletes n2.txt before it is read.
    struct Case {
        const char* what;
        std::function<void(const TXcdFileStats&)> onAdding, onStatus;
        TXcdResult result;
    } cases[] = {
        {"abort in the second file's event",
         [&](const TXcdFileStats&) { if (rec.adding.size() == 2) zip.Abort = true; }, nullptr, xrAborted},
        {"abort half way through a file", nullptr,
         [&](const TXcdFileStats& s) { if (s.FileName == "big.bin" && s.Percent >= 50 && s.Percent < 100) zip.Abort = true; },
         xrAborted},
        {"a handler's exception", nullptr, nullptr, xrAborted},
        {"a file that vanished before it was read",
         [&](const TXcdFileStats& s) { if (s.FileName != "n2.txt") unlink((dir + "n2.txt").c_str()); }, nullptr,
         xrReadError},
    };
    for (Case& c : cases) {
        rec.adding.clear();
        // Captures c by reference; that is valid because Add runs within this iteration.
        zip.OnAdding = [&](vcl::TObject*, const TXcdFileStats& s) {
            rec.adding.push_back(s.FileName);
            if (c.onAdding) c.onAdding(s);
        };
        // The same handler serves updates, since old.txt already exists in the archive.
        zip.OnUpdating = zip.OnAdding;
        zip.OnStatus = [&](vcl::TObject*, const TXcdFileStats& s) { if (c.onStatus) c.onStatus(s); };
        if (std::string(c.what) == "a handler's exception")
            zip.OnStatus = [](vcl::TObject*, const TXcdFileStats&) { throw std::runtime_error("handler"); };
        zip.FilesToProcess = {"n1.txt", "big.bin", "old.txt", "n2.txt"};
        TXcdResult r;
        try {
            // The exception leaves Add and is turned into xrAborted here for comparison.
            r = zip.Add();
        } catch (const std::runtime_error&) {
            r = xrAborted;
        }
        EXPECT_EQ(r, c.result) << c.what;
        // The archive's bytes are unchanged whatever stopped the run.
        EXPECT_EQ(ReadFile(archive), before) << c.what;
        EXPECT_EQ(TempLeftovers(dir, "Docs.ZIP"), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(zip.GetFileCount(), 1) << c.what;
        // The queue is emptied even when Add fails.
        EXPECT_TRUE(zip.FilesToProcess.empty());
        // Restores n2.txt, which the vanish case deletes.
        WriteFile(dir + "n2.txt", "n2", t1);
    }
    // The flag is cleared at the start of the next operation, which then completes.
    zip.OnAdding = nullptr;
    zip.OnUpdating = nullptr;
    zip.OnStatus = nullptr;
    zip.Abort = true;
    zip.FilesToProcess = {"n1.txt", "big.bin", "old.txt", "n2.txt"};
    // n1.txt, big.bin and n2.txt are added and old.txt is replaced, giving 4 entries.
    EXPECT_EQ(zip.Add(), xrSuccess);
    EXPECT_EQ(zip.GetFileCount(), 4);
}

TEST_F(ZipComponent, AbortDuringExtractLeavesNoHalfFile) {
    // 2 << 20 bytes, so status events at 30 percent occur in the middle of the file.
    WriteFile(dir + "big.bin", std::string(2 << 20, 'n'), t1);
    WriteFile(dir + "after.txt", "after", t1);
    ASSERT_EQ(AddNames({"big.bin", "after.txt"}), xrSuccess);
    ZipTempDir out;
    WriteFile(out.path() + "big.bin", "previous version", t2);
    zip.ExtractDirectory = out.path();
    // Sets Abort at the first status of 30 percent or more, inside big.bin.
    zip.OnStatus = [&](vcl::TObject*, const TXcdFileStats& s) { if (s.Percent >= 30) zip.Abort = true; };
    zip.FilesToProcess = {"big.bin", "after.txt"};
    EXPECT_EQ(zip.Extract(), xrAborted);
    // after.txt is never written, and no other file appears.
    EXPECT_EQ(FolderNames(out.path()), std::vector<std::string>{"big.bin"});
    // The existing file keeps its earlier content, not a partial new one.
    EXPECT_EQ(ReadFile(out.path() + "big.bin"), "previous version");

    // An abort raised in the per-entry event stops before the entry is written.
    zip.OnStatus = nullptr;
    // Sets Abort in the per-entry event of the first entry taken.
    zip.OnExtracting = [&](vcl::TObject*, const TXcdFileStats&) { zip.Abort = true; };
    EXPECT_EQ(zip.Extract(), xrAborted);
    EXPECT_EQ(ReadFile(out.path() + "big.bin"), "previous version");
}

TEST_F(ZipComponent, AbortDuringDeleteRemovesNothing) {
    BuildArchive(archive, {{"a", "1"}, {"b", "2"}});
    const std::string before = ReadFile(archive);
    // Aborts only at the event for "b", after "a" was already reported.
    zip.OnDeleting = [&](vcl::TObject*, const std::string& n) { if (n == "b") zip.Abort = true; };
    zip.FilesToProcess = {"a", "b"};
    EXPECT_EQ(zip.Delete(), xrAborted);
    // Not even "a" is removed: the archive is byte-for-byte unchanged.
    EXPECT_EQ(ReadFile(archive), before);
}

}  // namespace
