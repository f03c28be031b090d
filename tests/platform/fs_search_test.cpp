#include "platform/fs/attributes.h"
#include "platform/fs/folder_search.h"
#include "platform/fs/safe_copy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

using hostfs::FolderSearch;
using hostfs::SearchEntry;

std::map<std::string, SearchEntry> ListAll(const std::string& folder, const std::string& mask, bool* failed = nullptr) {
    std::map<std::string, SearchEntry> out;
    FolderSearch s;
    for (bool more = s.First(folder, mask); more; more = s.Next()) out[s.Current().name] = s.Current();
    if (failed) *failed = s.Failed();
    return out;
}

std::set<std::string> Names(const std::map<std::string, SearchEntry>& m) {
    std::set<std::string> out;
    for (const auto& kv : m) out.insert(kv.first);
    return out;
}

bool XattrsWork(const std::string& folder) {
    std::string probe = folder + "xattr_probe";
    TempDir::WriteFile(probe, "x");
    bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    ::unlink(probe.c_str());
    return ok;
}

TEST(FsSearch, MasksAndEntryKinds) {
    TempDir td;
    const std::string d = td.path();
    ASSERT_TRUE(TempDir::WriteFile(d + "README", "r"));
    ASSERT_TRUE(TempDir::WriteFile(d + "A.TXT", "12345"));
    ASSERT_TRUE(TempDir::WriteFile(d + "b.txt", ""));
    ASSERT_TRUE(TempDir::WriteFile(d + ".hidden", "h"));
    ASSERT_EQ(::mkdir((d + "sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((d + "outside").c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "outside/deep.txt", "deep"));
    ASSERT_EQ(::symlink("A.TXT", (d + "link_to_file").c_str()), 0);
    ASSERT_EQ(::symlink("outside", (d + "link_to_folder").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (d + "broken").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (d + "loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((d + "fifo").c_str(), 0644), 0);

    bool failed = true;
    auto all = ListAll(d, "*.*", &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(Names(all), (std::set<std::string>{"README", "A.TXT", "b.txt", ".hidden", "sub", "outside",
                                                 "link_to_file", "link_to_folder"}));

    EXPECT_EQ(Names(ListAll(d, "*.txt")), (std::set<std::string>{"A.TXT", "b.txt"}));
    EXPECT_EQ(Names(ListAll(d, "?.TXT")), (std::set<std::string>{"A.TXT", "b.txt"}));
    EXPECT_TRUE(ListAll(d, "nothing*").empty());
    EXPECT_TRUE(ListAll(d, "").empty());

    const SearchEntry& a = all["A.TXT"];
    EXPECT_EQ(a.size, 5);
    EXPECT_FALSE(a.is_folder);
    EXPECT_FALSE(a.is_link);
    EXPECT_TRUE(S_ISREG(a.mode));

    // A link to a file is that file, with its size and time.
    const SearchEntry& lf = all["link_to_file"];
    EXPECT_FALSE(lf.is_folder);
    EXPECT_TRUE(lf.is_link);
    EXPECT_EQ(lf.size, 5);
    EXPECT_EQ(lf.mtime_ns, a.mtime_ns);

    // A link to a folder is a folder that is flagged, so nobody descends into it.
    const SearchEntry& ld = all["link_to_folder"];
    EXPECT_TRUE(ld.is_folder);
    EXPECT_TRUE(ld.is_link);
    EXPECT_TRUE(ld.attributes & hostfs::kAttrDirectory);
    EXPECT_EQ(ld.size, 0);
    EXPECT_FALSE(all["sub"].is_link);
    EXPECT_EQ(all["sub"].attributes, hostfs::kAttrDirectory);

    EXPECT_TRUE(all[".hidden"].attributes & hostfs::kAttrHidden);
    EXPECT_FALSE(all["README"].attributes & hostfs::kAttrHidden);
    for (const auto& kv : all) {
        EXPECT_FALSE(kv.second.attributes & (hostfs::kAttrSystem | hostfs::kAttrVolume)) << kv.first;
    }
}

TEST(FsSearch, FolderPathWithOrWithoutSlashAndDates) {
    TempDir td;
    ASSERT_TRUE(TempDir::WriteFile(td.path() + "f", "x"));
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1709209845, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (td.path() + "f").c_str(), ts, 0), 0);
    std::string no_slash = td.path().substr(0, td.path().size() - 1);
    auto m = ListAll(no_slash, "*");
    ASSERT_EQ(m.size(), 1u);
    const SearchEntry& e = m["f"];
    EXPECT_EQ(e.mtime_ns, int64_t{1709209845} * 1000000000 + 123456789);
    hostfs::DosStamp want = hostfs::DosFromNs(e.mtime_ns);
    EXPECT_EQ(e.dos_range, want.range);
    EXPECT_EQ(e.dos_time, want.value);

    // An old file reports the range so the caller can clamp and say so.
    struct timespec old[2] = {{0, UTIME_OMIT}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (td.path() + "f").c_str(), old, 0), 0);
    EXPECT_EQ(ListAll(td.path(), "*")["f"].dos_range, hostfs::DosRange::Before1980);
}

TEST(FsSearch, ErrorsAreNotTheEndOfTheFolder) {
    TempDir td;
    FolderSearch s;
    EXPECT_FALSE(s.First(td.path() + "missing/", "*.*"));
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.Error(), ENOENT);

    TempDir::WriteFile(td.path() + "file", "x");
    EXPECT_FALSE(s.First(td.path() + "file", "*.*"));
    EXPECT_EQ(s.Error(), ENOTDIR);

    // An empty folder is a clean end.
    ASSERT_EQ(::mkdir((td.path() + "empty").c_str(), 0755), 0);
    EXPECT_FALSE(s.First(td.path() + "empty", "*.*"));
    EXPECT_FALSE(s.Failed());
    EXPECT_FALSE(s.Next());
}

TEST(FsSearch, CopyTempNamesAreRecognised) {
    EXPECT_TRUE(hostfs::IsCopyTempName(".report.doc.fhtmp0badf00d"));
    EXPECT_FALSE(hostfs::IsCopyTempName("report.doc.fhtmp0badf00d"));   // no leading dot
    EXPECT_FALSE(hostfs::IsCopyTempName(".report.doc.fhtmp0BADF00D"));  // not ours
    EXPECT_FALSE(hostfs::IsCopyTempName(".report.doc.fhtmp0badf0"));
    EXPECT_FALSE(hostfs::IsCopyTempName(".fhtmp0badf00d"));
    EXPECT_FALSE(hostfs::IsCopyTempName(".notes.fhtmpbar"));
}

TEST(FsAttributes, ReadOnlyAndHidden) {
    TempDir td;
    const std::string f = td.path() + "file.txt";
    ASSERT_TRUE(TempDir::WriteFile(f, "x"));
    ASSERT_EQ(::chmod(f.c_str(), 0666), 0);

    EXPECT_TRUE(hostfs::AddAttributes(f, hostfs::kAttrReadOnly).ok());
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // every write bit goes
    EXPECT_TRUE(hostfs::GetAttributes(f).value & hostfs::kAttrReadOnly);

    EXPECT_TRUE(hostfs::RemoveAttributes(f, hostfs::kAttrReadOnly).ok());
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // only the owner's comes back
    EXPECT_FALSE(hostfs::GetAttributes(f).value & hostfs::kAttrReadOnly);

    // Hidden follows the name; asking for it changes nothing.
    const std::string h = td.path() + ".dot";
    ASSERT_TRUE(TempDir::WriteFile(h, "x"));
    EXPECT_TRUE(hostfs::GetAttributes(h).value & hostfs::kAttrHidden);
    EXPECT_TRUE(hostfs::RemoveAttributes(h, hostfs::kAttrHidden).ok());
    EXPECT_TRUE(hostfs::GetAttributes(h).value & hostfs::kAttrHidden);
    EXPECT_TRUE(hostfs::AddAttributes(f, hostfs::kAttrHidden).ok());
    EXPECT_FALSE(hostfs::GetAttributes(f).value & hostfs::kAttrHidden);

    EXPECT_EQ(hostfs::GetAttributes(td.path() + "missing").error, ENOENT);
    EXPECT_EQ(hostfs::AddAttributes(td.path() + "missing", hostfs::kAttrReadOnly).error, ENOENT);
}

TEST(FsAttributes, ArchiveRecordRoundTrip) {
    TempDir td;
    if (!XattrsWork(td.path())) GTEST_SKIP() << "no user extended attributes here";
    const std::string f = td.path() + "data.bin";
    ASSERT_TRUE(TempDir::WriteFile(f, "first"));

    // A new file has changed since the bit was last cleared: it never was.
    EXPECT_TRUE(hostfs::GetAttributes(f).value & hostfs::kAttrArchive);
    ASSERT_TRUE(hostfs::RemoveAttributes(f, hostfs::kAttrArchive).ok());
    EXPECT_EQ(hostfs::GetAttributes(f).value, hostfs::kAttrNormal);  // exactly "normal"
    auto listed = ListAll(td.path(), "*");
    EXPECT_EQ(listed["data.bin"].attributes, hostfs::kAttrNormal);

    // A write with a new size or time sets it again.
    ASSERT_TRUE(TempDir::WriteFile(f, "second!"));
    EXPECT_TRUE(hostfs::GetAttributes(f).value & hostfs::kAttrArchive);

    // Setting and clearing explicitly.
    ASSERT_TRUE(hostfs::RemoveAttributes(f, hostfs::kAttrArchive).ok());
    ASSERT_TRUE(hostfs::AddAttributes(f, hostfs::kAttrArchive).ok());
    EXPECT_TRUE(hostfs::GetAttributes(f).value & hostfs::kAttrArchive);
    ASSERT_TRUE(hostfs::AddAttributes(f, hostfs::kAttrArchive).ok());  // no record left: still fine

    // SetAttributes gives exactly the read-only and archive bits asked for.
    ASSERT_TRUE(hostfs::SetAttributes(f, hostfs::kAttrReadOnly).ok());
    EXPECT_EQ(hostfs::GetAttributes(f).value, hostfs::kAttrReadOnly);
    ASSERT_TRUE(hostfs::SetAttributes(f, hostfs::kAttrArchive | hostfs::kAttrHidden).ok());
    EXPECT_EQ(hostfs::GetAttributes(f).value, hostfs::kAttrArchive);
    ASSERT_TRUE(hostfs::SetAttributes(f, 0).ok());
    EXPECT_EQ(hostfs::GetAttributes(f).value, hostfs::kAttrNormal);

    // A touch that keeps the size but moves the time counts as a change.
    struct timespec ts[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), ts, 0), 0);
    EXPECT_TRUE(hostfs::GetAttributes(f).value & hostfs::kAttrArchive);
}

}  // namespace
