#include "platform/fs/attributes.h"
#include "platform/fs/folder_search.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/safe_copy.h"
#include "platform/vcl/controls.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/fs/confined.h"
#include "support/drop_permission_override.h"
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

// A folder that may be searched but not read (or not even searched) fails as a folder that
// cannot be read, with EACCES, never as an empty one or as no folder, read in place or ahead,
// under a run's root or not. Root gives up its right to pass over permissions in a child.
TEST(FsSearch, AFolderThatMayNotBeReadFailsWithNoRightToReadIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up the right to pass over permissions";
    TempDir td;
    const std::string d = td.path() + "closed";
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "/inside.txt", "x"));
    const int bad = InChildWithoutPermissionOverride([&] {
        int bad = 0;
        for (mode_t mode : {mode_t(0111), mode_t(0)}) {
            ::chmod(d.c_str(), mode);
            for (bool confined : {false, true}) {
                if (confined && !hostfs::ConfineTo(td.path())) bad |= 64;
                for (bool ahead : {false, true}) {
                    if (ahead) hostfs::PrefetchFolder(d);
                    FolderSearch s;
                    s.SetArchiveBitRead(!ahead);
                    if (s.First(d, "*")) bad |= 1;
                    if (s.Error() != EACCES) bad |= 2;
                    if (s.NotAFolder()) bad |= 4;
                    if (hostfs::FolderPrefetchPending(d)) bad |= 8;
                }
                hostfs::EndConfinement();
            }
        }
        ::chmod(d.c_str(), 0755);
        return bad;
    });
    ::chmod(d.c_str(), 0755);
    if (bad == kCannotDropPermissionOverride) GTEST_SKIP() << "capabilities cannot be changed here";
    EXPECT_EQ(bad, 0) << "1: entries listed, 2: not EACCES, 4: said to be no folder, "
                                         "8: the reading ahead left waiting, 64: no root held";
}

// A folder larger than one reading of the file system's entries gives each entry once, read in
// place and ahead; one removed while it is read ends there, as a clean end.
TEST(FsSearch, EveryEntryOfALargeFolderComesOnceAndARemovedFolderEndsCleanly) {
    TempDir td;
    const std::string d = td.path() + "large/";
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    std::set<std::string> made;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "a-rather-long-file-name-to-fill-the-buffer-" + std::to_string(i);
        ASSERT_TRUE(TempDir::WriteFile(d + name, ""));
        made.insert(name);
    }
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "read in place");
        if (ahead) hostfs::PrefetchFolder(d);
        FolderSearch s;
        s.SetArchiveBitRead(!ahead);
        std::multiset<std::string> seen;
        bool fromPrefetch = false;
        for (bool more = s.First(d, "*"); more; more = s.Next()) {
            seen.insert(s.Current().name);
            fromPrefetch = fromPrefetch || s.FromPrefetch();
        }
        EXPECT_EQ(fromPrefetch, ahead);
        EXPECT_FALSE(s.Failed());
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), made);
        EXPECT_EQ(seen.size(), made.size());
    }

    const std::string gone = td.path() + "gone";
    ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(gone + "/only.txt", "x"));
    FolderSearch s;
    ASSERT_TRUE(s.First(gone, "*"));
    ASSERT_EQ(::unlink((gone + "/only.txt").c_str()), 0);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
    EXPECT_FALSE(s.Next());
    EXPECT_FALSE(s.Failed()) << s.Error();
}

// Everything a search hands out, in its order: entries, passed-over entries, failure.
struct Reading {
    std::vector<std::string> lines;
    bool fromPrefetch = false;
    int entries = 0;
};

Reading ReadOnce(const std::string& folder, const std::string& mask) {
    Reading r;
    FolderSearch s;
    s.SetArchiveBitRead(false);
    for (bool more = s.First(folder, mask); more; more = s.Next()) {
        if (s.FromPrefetch()) r.fromPrefetch = true;
        ++r.entries;
        const SearchEntry& e = s.Current();
        r.lines.push_back(e.name + " size=" + std::to_string(e.size) + " ns=" + std::to_string(e.mtime_ns) +
                          " dos=" + std::to_string(e.dos_time) + " range=" + std::to_string(static_cast<int>(e.dos_range)) +
                          " attr=" + std::to_string(e.attributes) + " mode=" + std::to_string(e.mode) +
                          " folder=" + std::to_string(e.is_folder) + " link=" + std::to_string(e.is_link) +
                          " archive=" + std::to_string(e.archive_read));
    }
    for (const auto& p : s.PassedOver()) r.lines.push_back("passed " + p.name + " " + std::to_string(p.kind));
    r.lines.push_back("failed " + std::to_string(s.Error()));
    return r;
}

// A folder read ahead on a worker hands out exactly what reading it in place gives, mask by
// mask, whether or not the worker has finished when the search starts.
TEST(FsSearch, AFolderReadAheadGivesWhatItsOwnReadingGives) {
    TempDir td;
    const std::string d = td.path();
    for (int i = 0; i < 700; ++i) ASSERT_TRUE(TempDir::WriteFile(d + "f" + std::to_string(i) + ".txt", std::string(i % 7, 'x')));
    ASSERT_TRUE(TempDir::WriteFile(d + "README", "r"));
    ASSERT_TRUE(TempDir::WriteFile(d + ".hidden", "h"));
    ASSERT_EQ(::chmod((d + "README").c_str(), 0444), 0);
    ASSERT_EQ(::mkdir((d + "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("README", (d + "link_to_file").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (d + "link_to_folder").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (d + "broken").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (d + "loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((d + "fifo").c_str(), 0644), 0);
    struct timespec old[2] = {{0, UTIME_OMIT}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d + "f3.txt").c_str(), old, 0), 0);

    for (const std::string mask : {"*.*", "*", "f1*.txt", "*i*", "README", "nothing*"}) {
        for (bool waitFirst : {false, true}) {
            SCOPED_TRACE(mask + (waitFirst ? " (worker done)" : " (worker running)"));
            hostfs::SetFolderPrefetch(false);
            const Reading own = ReadOnce(d, mask);
            hostfs::SetFolderPrefetch(true);
            hostfs::PrefetchFolder(d);
            EXPECT_TRUE(hostfs::FolderPrefetchPending(d.substr(0, d.size() - 1)));
            if (waitFirst) hostfs::WaitForFolderPrefetches();
            const Reading ahead = ReadOnce(d.substr(0, d.size() - 1), mask);  // with or without the slash
            EXPECT_EQ(ahead.lines, own.lines);
            EXPECT_EQ(ahead.fromPrefetch, ahead.entries > 0);
            EXPECT_FALSE(own.fromPrefetch);
            EXPECT_FALSE(hostfs::FolderPrefetchPending(d));  // taken once
            EXPECT_FALSE(ReadOnce(d, mask).fromPrefetch);    // the next search reads for itself
        }
    }
}

// A reading ahead is taken only by a search it fits, only for the folder it read, and never
// after it was dropped.
TEST(FsSearch, AReadingAheadIsTakenOnlyWhereItFits) {
    TempDir td;
    const std::string d = td.path() + "pair";
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "/old.txt", "o"));
    hostfs::SetFolderPrefetch(true);

    // Dropped: the search reads the folder as it now stands.
    hostfs::PrefetchFolder(d);
    hostfs::WaitForFolderPrefetches();
    hostfs::DropFolderPrefetches();
    ASSERT_TRUE(TempDir::WriteFile(d + "/new.txt", "n"));
    Reading r = ReadOnce(d, "*");
    EXPECT_FALSE(r.fromPrefetch);
    EXPECT_EQ(r.lines.size(), 3u);

    // Another folder in the path's place since it was read: read afresh.
    hostfs::PrefetchFolder(d);
    hostfs::WaitForFolderPrefetches();
    ASSERT_EQ(::rename(d.c_str(), (d + ".moved").c_str()), 0);
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "/other.txt", "x"));
    r = ReadOnce(d, "*");
    EXPECT_FALSE(r.fromPrefetch);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].substr(0, 10), "other.txt ");
    EXPECT_FALSE(hostfs::FolderPrefetchPending(d));

    // A folder that could not be opened ahead is read (and fails) in place.
    const std::string missing = td.path() + "missing";
    hostfs::PrefetchFolder(missing);
    FolderSearch gone;
    gone.SetArchiveBitRead(false);
    EXPECT_FALSE(gone.First(missing, "*"));
    EXPECT_EQ(gone.Error(), ENOENT);

    // Folders-only searches and searches that read archive bits leave it for the next one.
    hostfs::PrefetchFolder(d);
    FolderSearch folders;
    folders.SetArchiveBitRead(false);
    folders.FirstFolder(d, "*");
    EXPECT_FALSE(folders.FromPrefetch());
    FolderSearch withArchive;
    EXPECT_TRUE(withArchive.First(d, "*"));
    EXPECT_FALSE(withArchive.FromPrefetch());
    EXPECT_TRUE(hostfs::FolderPrefetchPending(d));

    // A search left half-way lets go of it; the next one reads for itself.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(TempDir::WriteFile(d + "/m" + std::to_string(i), "m"));
    FolderSearch half;
    half.SetArchiveBitRead(false);
    EXPECT_TRUE(half.First(d, "*"));
    EXPECT_TRUE(half.FromPrefetch());
    half.Close();
    EXPECT_FALSE(half.Next());
    EXPECT_EQ(ReadOnce(d, "*").lines.size(), 52u);

    // A child made by fork() forgets the parent's readings (their workers are not in it) and
    // reads ahead with workers of its own.
    hostfs::PrefetchFolder(d);
    // Read, not yet taken: the parent's workers wait idle. A worker inside the allocator at the
    // fork would leave the child of a sanitized build stuck in its next allocation.
    hostfs::WaitForFolderPrefetches();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(20);  // a hang would be the fault
        bool ok = !hostfs::FolderPrefetchPending(d) && ReadOnce(d, "*").lines.size() == 52u;
        hostfs::PrefetchFolder(d);
        ok = ok && ReadOnce(d, "*").fromPrefetch;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ReadOnce(d, "*").fromPrefetch);

    // Off: nothing is read ahead.
    hostfs::SetFolderPrefetch(false);
    hostfs::PrefetchFolder(d);
    EXPECT_FALSE(hostfs::FolderPrefetchPending(d));
    hostfs::SetFolderPrefetch(true);
}

// A reading ahead that began before the program changed something is not used, whatever the
// change and wherever it was made: the search reads the folder as it stands. Asking again for
// a reading that began before a change reads the folder anew, and that reading is used.
TEST(FsSearch, AReadingBegunBeforeAChangeIsNotUsed) {
    TempDir td;
    const std::string d = td.path() + "pair";
    const std::string elsewhere = td.path() + "elsewhere";
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "/old.txt", "o"));
    ASSERT_TRUE(TempDir::WriteFile(elsewhere + "/e.txt", "e"));
    for (const char* n : {"/gone0", "/gone1"}) ASSERT_TRUE(TempDir::WriteFile(d + n, "g"));
    for (const char* n : {"/rm0", "/rm1"}) ASSERT_EQ(::mkdir((d + n).c_str(), 0755), 0);
    hostfs::SetFolderPrefetch(true);
    using Make = bool (*)(const std::string& d, const std::string& elsewhere, const std::string& n);
    const std::pair<const char*, Make> changes[] = {
        {"folder made", [](const std::string& d, const std::string&, const std::string& n) {
             return hostfs::CreateFolder(d + "/new" + n).ok();
         }},
        {"folder removed", [](const std::string& d, const std::string&, const std::string& n) {
             return hostfs::RemoveEmptyFolder(d + "/rm" + n).ok();
         }},
        {"file copied in", [](const std::string& d, const std::string& e, const std::string& n) {
             return hostfs::CopyFileNoReplace(e + "/e.txt", d + "/e" + n + ".txt").ok();
         }},
        {"file erased", [](const std::string& d, const std::string&, const std::string& n) {
             return hostfs::EraseFile(d + "/gone" + n).ok();
         }},
        {"time set", [](const std::string& d, const std::string&, const std::string& n) {
             return hostfs::SetModifiedTime(d + "/old.txt", (1500000000LL + std::stoi(n)) * 1000000000LL).ok();
         }},
        {"attributes set", [](const std::string& d, const std::string&, const std::string& n) {
             return hostfs::SetAttributes(d + "/old.txt", n == "0" ? hostfs::kAttrReadOnly : 0).ok();
         }},
        {"changed in another folder", [](const std::string&, const std::string& e, const std::string& n) {
             return hostfs::CreateFolder(e + "/other" + n).ok();
         }},
    };
    auto ownReading = [&] {
        hostfs::SetFolderPrefetch(false);
        const Reading r = ReadOnce(d, "*");
        hostfs::SetFolderPrefetch(true);
        return r;
    };
    for (const auto& [what, make] : changes) {
        SCOPED_TRACE(what);
        hostfs::PrefetchFolder(d);
        hostfs::WaitForFolderPrefetches();
        ASSERT_TRUE(make(d, elsewhere, "0"));
        const Reading after = ReadOnce(d, "*");
        EXPECT_FALSE(after.fromPrefetch);
        EXPECT_EQ(after.lines, ownReading().lines);
        EXPECT_FALSE(hostfs::FolderPrefetchPending(d));

        hostfs::PrefetchFolder(d);
        hostfs::WaitForFolderPrefetches();
        ASSERT_TRUE(make(d, elsewhere, "1"));
        hostfs::PrefetchFolder(d);
        hostfs::WaitForFolderPrefetches();
        const Reading anew = ReadOnce(d, "*");
        EXPECT_TRUE(anew.fromPrefetch);
        EXPECT_EQ(anew.lines, ownReading().lines);
    }
    hostfs::DropFolderPrefetches();
}

// A folder tree takes a folder's sub-folders from a finished reading ahead of it: the same
// items as its own reading gives (real folders only, no links to folders, no files). Where no
// reading fits (none asked for, one begun before a change, another folder in the path's place,
// one that stopped to wait for its search in a big folder) the tree reads the folder itself.
TEST(FsSearch, AFolderTreeTakesItsSubFoldersFromAFinishedReadingAhead) {
    TempDir td;
    const std::string d = td.path() + "tree";
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    for (const char* sub : {"b", "A", "c d", ".hidden"}) ASSERT_EQ(::mkdir((d + "/" + sub).c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "/file.txt", "f"));
    ASSERT_EQ(::symlink("b", (d + "/link_to_folder").c_str()), 0);
    ASSERT_EQ(::symlink("file.txt", (d + "/link_to_file").c_str()), 0);
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0644), 0);
    hostfs::SetFolderPrefetch(true);

    // From a reading ahead: checked by opening the folder again, and by the identity the tree
    // opened it with (the same items both ways, or the tree's own reading).
    auto itemsOf = [](const std::string& folder, bool fromReadingAhead) {
        std::vector<std::string> items[2];
        for (const bool keyed : {false, true}) {
            vcl::TDirectoryListBox tree;
            if (fromReadingAhead && !keyed) tree.SubFolderSource = &hostfs::ReadAheadSubFolders;
            if (fromReadingAhead && keyed)
                tree.SubFolderSourceOf = [](const std::string& f, const vcl::TDirectoryListBox::FolderKey& k,
                                            std::vector<std::string>& subs) {
                    return hostfs::ReadAheadSubFoldersOf(f, k.dev, k.ino, subs);
                };
            tree.SetDirectory(folder);
            for (int i = 0; i < tree.Items.Count(); ++i) items[keyed].push_back(tree.Items[i]);
        }
        EXPECT_EQ(items[0], items[1]);
        return items[0];
    };
    const std::vector<std::string> own = itemsOf(d, false);
    ASSERT_EQ(std::vector<std::string>(own.end() - 4, own.end()),
              (std::vector<std::string>{".hidden", "A", "b", "c d"}));

    std::vector<std::string> subs;
    EXPECT_FALSE(hostfs::ReadAheadSubFolders(d, subs));  // nothing read ahead
    hostfs::PrefetchFolder(d);
    hostfs::WaitForFolderPrefetches();
    EXPECT_TRUE(hostfs::ReadAheadSubFolders(d, subs));
    EXPECT_EQ(subs.size(), 4u);
    EXPECT_EQ(itemsOf(d, true), own);
    EXPECT_TRUE(hostfs::FolderPrefetchPending(d));       // still there for the folder's listing
    EXPECT_TRUE(ReadOnce(d, "*").fromPrefetch);
    // What the tree shows comes from the reading: a sub-folder another program made since then
    // is not among them.
    hostfs::PrefetchFolder(d);
    hostfs::WaitForFolderPrefetches();
    ASSERT_EQ(::mkdir((d + "/late").c_str(), 0755), 0);
    EXPECT_EQ(itemsOf(d, true), own);
    ASSERT_EQ(::rmdir((d + "/late").c_str()), 0);
    hostfs::DropFolderPrefetches();

    hostfs::PrefetchFolder(d);
    hostfs::WaitForFolderPrefetches();
    ASSERT_TRUE(hostfs::CreateFolder(d + "/e").ok());
    EXPECT_FALSE(hostfs::ReadAheadSubFolders(d, subs));  // begun before the change
    const std::vector<std::string> withE = itemsOf(d, true);
    EXPECT_EQ(withE.back(), "e");
    hostfs::DropFolderPrefetches();

    hostfs::PrefetchFolder(d);
    hostfs::WaitForFolderPrefetches();
    ASSERT_EQ(::rename(d.c_str(), (d + ".moved").c_str()), 0);
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((d + "/other").c_str(), 0755), 0);
    EXPECT_FALSE(hostfs::ReadAheadSubFolders(d, subs));  // another folder in its place
    EXPECT_EQ(itemsOf(d, true).back(), "other");
    hostfs::DropFolderPrefetches();

    // A reading of a big folder stops to wait for its search: not waited for, and no hang.
    for (int i = 0; i < 1500; ++i) ASSERT_TRUE(TempDir::WriteFile(d + "/f" + std::to_string(i), ""));
    hostfs::SetFolderPrefetch(false);
    const Reading bigOwn = ReadOnce(d, "*");
    hostfs::SetFolderPrefetch(true);
    hostfs::PrefetchFolder(d);
    EXPECT_FALSE(hostfs::ReadAheadSubFolders(d, subs));
    EXPECT_EQ(itemsOf(d, true).back(), "other");
    EXPECT_EQ(ReadOnce(d, "*").entries, 1501);
    hostfs::DropFolderPrefetches();
    // One asked to read the whole folder meanwhile does so before its search comes: the tree
    // takes its sub-folders, and the search the same entries as its own reading.
    hostfs::PrefetchFolder(d, true);
    hostfs::WaitForFolderPrefetches();
    EXPECT_TRUE(hostfs::ReadAheadSubFolders(d, subs));
    EXPECT_EQ(subs, std::vector<std::string>{"other"});
    const Reading whole = ReadOnce(d, "*");
    EXPECT_TRUE(whole.fromPrefetch);
    EXPECT_EQ(whole.lines, bigOwn.lines);
}

// The readings a run keeps while it goes from pair to pair: those of the folders it names, with
// or without a trailing slash; the others (a sibling alike but for its end) stop.
TEST(FsSearch, KeepingReadingsAheadKeepsThoseOfTheFoldersNamedAndDropsTheRest) {
    TempDir td;
    const std::string base = td.path() + "pair";
    std::vector<std::string> folders;
    for (const char* end : {"10", "11", "1", "21"}) {
        folders.push_back(base + end);
        ASSERT_EQ(::mkdir(folders.back().c_str(), 0755), 0);
    }
    hostfs::SetFolderPrefetch(true);
    hostfs::PrefetchFolders(folders);
    hostfs::KeepFolderPrefetches({folders[0] + "/", folders[2], td.path() + "pair2"});
    EXPECT_TRUE(hostfs::FolderPrefetchPending(folders[0]));
    EXPECT_FALSE(hostfs::FolderPrefetchPending(folders[1]));
    EXPECT_TRUE(hostfs::FolderPrefetchPending(folders[2]));
    EXPECT_FALSE(hostfs::FolderPrefetchPending(folders[3]));
    hostfs::KeepFolderPrefetches({});
    for (const std::string& f : folders) EXPECT_FALSE(hostfs::FolderPrefetchPending(f)) << f;
}

// Whether a folder the run just looked at may be read (a pair's looks open it as a path only):
// a reading ahead that opened that folder tells, else it is opened now, and it must still be the
// folder looked at. Root gives up its right to pass over permissions in a child.
TEST(FsSearch, WhetherAFolderMayBeReadIsToldByItsReadingAheadOrByOpeningItNow) {
    TempDir td;
    const std::string d = td.path() + "folder", other = td.path() + "other";
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    auto id = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return std::make_pair(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    };
    const auto [dev, ino] = id(d);
    hostfs::SetFolderPrefetch(true);
    EXPECT_TRUE(hostfs::FolderReadableAs(d, dev, ino));
    EXPECT_FALSE(hostfs::FolderReadableAs(d, id(other).first, id(other).second)) << "another folder";
    EXPECT_FALSE(hostfs::FolderReadableAs(td.path() + "missing", dev, ino));
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up the right to pass over permissions";
    const int bad = InChildWithoutPermissionOverride([&] {
        int bad = 0;
        for (mode_t mode : {mode_t(0111), mode_t(0)}) {
            for (bool confined : {false, true}) {
                if (confined && !hostfs::ConfineTo(td.path())) bad |= 64;
                ::chmod(d.c_str(), 0755);
                hostfs::PrefetchFolder(d);  // opened while it could be read
                hostfs::WaitForFolderPrefetches();
                ::chmod(d.c_str(), mode);
                if (!hostfs::FolderReadableAs(d, dev, ino)) bad |= 1;
                hostfs::DropFolderPrefetches();
                if (hostfs::FolderReadableAs(d, dev, ino)) bad |= 2;
                hostfs::EndConfinement();
            }
        }
        ::chmod(d.c_str(), 0755);
        return bad;
    });
    ::chmod(d.c_str(), 0755);
    if (bad == kCannotDropPermissionOverride) GTEST_SKIP() << "capabilities cannot be changed here";
    EXPECT_EQ(bad, 0) << "1: its reading ahead not asked, 2: a folder it may not read said readable, 64: no root held";
}

// A walk's folders-only search: real sub-folders by their entry type, links to folders marked as
// links (never to be walked into), files, links to files and broken links left out.
TEST(FsSearch, AFoldersOnlySearchGivesRealSubFoldersAndMarksLinksToFolders) {
    TempDir td;
    const std::string d = td.path();
    ASSERT_EQ(::mkdir((d + "real").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((d + ".hidden").c_str(), 0755), 0);
    ASSERT_TRUE(TempDir::WriteFile(d + "file.txt", "f"));
    ASSERT_EQ(::symlink("real", (d + "to_folder").c_str()), 0);
    ASSERT_EQ(::symlink("file.txt", (d + "to_file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (d + "broken").c_str()), 0);
    std::map<std::string, bool> seen;  // folder name -> is a link
    FolderSearch s;
    for (bool more = s.FirstFolder(d, "*"); more; more = s.Next())
        if (s.Current().is_folder) seen[s.Current().name] = s.Current().is_link;
    EXPECT_EQ(seen, (std::map<std::string, bool>{{".hidden", false}, {"real", false}, {"to_folder", true}}));
    EXPECT_TRUE(s.PassedOver().empty());
}

int OpenDescriptors() {
    int n = 0;
    FolderSearch s;
    for (bool more = s.First("/proc/self/fd", "*"); more; more = s.Next()) ++n;
    return n;
}

// The folders of pairs still to come are read ahead several at once. One that holds more
// entries than a reading keeps ahead stands aside instead of holding its worker, so that more
// such folders than there are workers never keep a later folder's reading from beginning; it
// goes on when its search takes it or when it is asked for again, and one dropped meanwhile
// closes its folder.
TEST(FsSearch, ReadingsOfPairsToComeStandAsideWhenFullAndGoOnWhenTaken) {
    TempDir td;
    hostfs::SetFolderPrefetch(true);
    std::vector<std::string> folders;
    for (int b = 0; b < 9; ++b) {
        const std::string d = td.path() + "big" + std::to_string(b);
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0755), 0);
        for (int i = 0; i < 1200; ++i) ASSERT_TRUE(TempDir::WriteFile(d + "/f" + std::to_string(i), std::string(i % 5, 'x')));
        folders.push_back(d);
    }
    const std::string small = td.path() + "small";
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(TempDir::WriteFile(small + "/" + n, n));
    folders.push_back(small);
    std::vector<Reading> own;
    hostfs::SetFolderPrefetch(false);
    for (const std::string& d : folders) own.push_back(ReadOnce(d, "*"));
    hostfs::SetFolderPrefetch(true);
    const int descriptors = OpenDescriptors();

    hostfs::PrefetchFolders(folders);
    hostfs::WaitForFolderPrefetches();  // returns: no reading waits for its search
    std::vector<std::string> subs;
    EXPECT_TRUE(hostfs::ReadAheadSubFolders(small, subs));
    EXPECT_FALSE(hostfs::ReadAheadSubFolders(folders[0], subs));  // not read to its end
    // Taken in any order, each gives what its own reading gives.
    for (std::size_t k = folders.size() - 1; k >= 1; --k) {
        SCOPED_TRACE(folders[k]);
        const Reading r = ReadOnce(folders[k], "*");
        EXPECT_TRUE(r.fromPrefetch);
        EXPECT_EQ(r.lines, own[k].lines);
    }
    // Asked for again, to be read whole, the one left reads on to its end.
    hostfs::PrefetchFolder(folders[0], true);
    hostfs::WaitForFolderPrefetches();
    EXPECT_TRUE(hostfs::ReadAheadSubFolders(folders[0], subs));
    EXPECT_EQ(subs, std::vector<std::string>{"sub"});
    const Reading first = ReadOnce(folders[0], "*");
    EXPECT_TRUE(first.fromPrefetch);
    EXPECT_EQ(first.lines, own[0].lines);
    for (const std::string& d : folders) EXPECT_FALSE(hostfs::FolderPrefetchPending(d));
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // Dropped while they stand aside, they close their folders; read again, they are read anew.
    hostfs::PrefetchFolders(folders);
    hostfs::WaitForFolderPrefetches();
    hostfs::DropFolderPrefetches();
    EXPECT_EQ(OpenDescriptors(), descriptors);
    hostfs::PrefetchFolders(folders);
    const Reading again = ReadOnce(folders[4], "*");
    EXPECT_TRUE(again.fromPrefetch);
    EXPECT_EQ(again.lines, own[4].lines);
    hostfs::DropFolderPrefetches();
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
