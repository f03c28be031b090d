// Find-first / find-next over one folder and one mask.
//
// A folder that lies under a run's root (see confined.h) is opened beneath that root without
// following a link on the way, so a source or target folder swapped for a link is never read
// through; elsewhere it is opened as named.
//
// Entries come in the file system's order. "." and ".." are not listed, nor are sockets, FIFOs,
// devices and broken links. A link to a file is listed as that file (its target's size, time and
// mode); a link to a folder is listed as a folder with `is_link` set, and callers must never
// descend into it. One stat per entry, relative to the open folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/types.h>

#include "platform/fs/dos_time.h"

namespace hostfs {

struct SearchEntry {
    std::string name;
    int64_t size = 0;          // bytes (0 for folders)
    DosDateTime dos_time = 0;  // the mtime as a DOS date-time (see dos_range)
    DosRange dos_range = DosRange::Invalid;
    int attributes = 0;        // kAttr* bits (attributes.h); exactly kAttrNormal for a plain file
    int64_t mtime_ns = 0;      // nanoseconds since the Unix epoch
    mode_t mode = 0;           // st_mode (of the target, for a link)
    bool is_folder = false;
    bool is_link = false;      // the entry is a symbolic link (to a file or to a folder)
    // False when the search was asked not to read the archive bit (SetArchiveBitRead): the
    // attributes then leave it out, and ArchiveBitSet(path, mtime_ns, size) reads it later.
    bool archive_read = true;
};

// An entry of the folder that matched the mask but is no file or folder to list.
struct PassedOverEntry {
    enum Kind { BrokenLink, SpecialFile };  // a link that leads nowhere (or loops); a socket, FIFO or device
    std::string name;
    Kind kind = SpecialFile;
};

struct FolderPrefetch;  // a folder being read ahead (folder_search.cpp)
class FolderReader;    // a folder's entries read from its descriptor (folder_search.cpp)

// Reading folders ahead. A run lists the source and the target folder of each pair; reading
// both at once on worker threads lets their examinations (one stat per entry) overlap each
// other and the run's own work, which consumes the entries one by one and keeps pumping and
// polling for a stop between them.
//
// PrefetchFolder starts reading `folder` (every entry, examined as First/Next examine them,
// archive bits unread). The next First(folder, mask) of a search that does not read archive
// bits and is not folders-only takes its entries from there instead of reading the folder
// itself: the same entries in the same order, the same passed-over entries and the same
// failures as its own reading would give, the mask applied as it goes; the reading keeps only
// a few thousand entries ahead of the search that takes them. It does so only when
// the path still names the folder that was read (same device and inode) and nothing was
// changed through the file layer since the reading was asked for (ChangeCount, confined.h);
// else, and when the folder could not be opened ahead, it reads the folder afresh. Asking again
// for a folder whose reading began before a change starts it anew. A reading ahead that no
// search takes must be dropped (it holds a worker while it waits for its search). `whole`: the
// reading does not stop a few thousand entries ahead of its search but reads the whole folder
// meanwhile, for a folder whose search comes only after another folder has been listed (its
// entries are held here until then instead of being examined only as the search goes).
// Asked again with `whole` for a folder whose reading is still good, that reading reads on to
// the end.
void PrefetchFolder(const std::string& folder, bool whole = false);
// PrefetchFolder (not whole) for several folders at once, begun in their order, for pairs still
// to come: the workers are woken once for them all. Such a reading holds fewer entries ahead,
// and once it holds them it does not keep its worker waiting for its search but stands aside
// (its folder kept open) until its folder is asked for again by PrefetchFolder or a search
// takes it; so a later folder's reading never waits behind one whose search comes later.
void PrefetchFolders(const std::vector<std::string>& folders);
// Drops every reading ahead that no search took; their workers stop after the current entry.
void DropFolderPrefetches();
// The same, but for the readings of `folders` (as given to PrefetchFolder), which stay.
void KeepFolderPrefetches(const std::vector<std::string>& folders);
// The real sub-folders of `folder` (links left out), in the folder's order, as a reading ahead
// of it that waits to be taken found them: true only once that reading has read the whole
// folder without a failure, nothing was changed since it was asked for and the path still names
// the folder it read. It waits for a reading under way, but for none that has not begun or has
// stopped to wait for its search; on false the caller reads the folder itself.
bool ReadAheadSubFolders(const std::string& folder, std::vector<std::string>& names);
// The same for a folder that the caller has just opened (as a search of it would reach it) and
// found to be (dev, ino): the reading counts as of that folder when it read that one, without
// opening the folder again.
bool ReadAheadSubFoldersOf(const std::string& folder, unsigned long long dev, unsigned long long ino,
                           std::vector<std::string>& names);
// Whether `folder`, just found to be (dev, ino), may be read: a reading ahead of it that opened
// that folder for reading tells at once; else the folder is opened for reading now, as a search
// of it would open it, and must still be that folder.
bool FolderReadableAs(const std::string& folder, unsigned long long dev, unsigned long long ino);
// On by default; off, PrefetchFolder does nothing (every search reads its folder itself).
void SetFolderPrefetch(bool on);
bool FolderPrefetchOn();
// Whether a reading ahead of `folder` waits to be taken (for tests).
bool FolderPrefetchPending(const std::string& folder);
// Waits until every reading ahead that waits to be taken has read its whole folder, or as far
// ahead as a reading goes before a search takes its entries (for tests, which must not depend
// on how far a worker has got; a reading of the whole folder is waited for to its end).
void WaitForFolderPrefetches();

class FolderSearch {
public:
    FolderSearch();
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // Opens `folder` (with or without a trailing '/') and moves to the first entry matching
    // `mask` (MatchesMask). True when there is one; false at once when the folder holds none or
    // cannot be read (then Failed()).
    bool First(const std::string& folder, const std::string& mask);
    // The same for sub-folders only: entries the folder reports as plain files are passed
    // over without being examined, and one it reports as a folder is taken as a real
    // sub-folder without a stat: its entry holds its name and kind only (no dates, no
    // permission bits). A walk of a large tree only wants its folders' names; an entry of an
    // unknown type, and a link, are examined as First does.
    bool FirstFolder(const std::string& folder, const std::string& mask);
    // Moves to the next matching entry; false when there is none left or reading failed.
    bool Next();
    // The current entry; valid after First/Next returned true.
    const SearchEntry& Current() const { return current_; }

    // True when the listing is incomplete: the folder could not be opened or read, or an entry
    // could not be examined (that entry is left out, the search goes on). Entries already
    // delivered stay valid. Distinct from a plain end of the folder.
    bool Failed() const { return error_ != 0; }
    // The errno of the first failure, 0 when none.
    int Error() const { return error_; }
    // True when the folder itself could not be opened because it, or a folder on the way
    // beneath its run's root, is a link or no folder (nothing was read through it).
    bool NotAFolder() const { return not_a_folder_; }

    // The matching entries passed over so far (broken links, sockets, FIFOs, devices), in the
    // order met, so that a caller can name them; a folders-only search records none.
    const std::vector<PassedOverEntry>& PassedOver() const { return passed_over_; }

    // Whether files' archive bits are read while listing (the default). The bit costs an
    // extended-attribute read per file; a caller that may not need it reads it later itself.
    void SetArchiveBitRead(bool read) { read_archive_ = read; }

    // Closes the folder; also done by the destructor and by the next First.
    void Close();

    // True when the entries come from a reading ahead (PrefetchFolder).
    bool FromPrefetch() const { return pre_ != nullptr; }

private:
    bool Advance();
    bool AdvancePrefetched();
    bool TakeReadAhead();
    bool First(const std::string& folder, const std::string& mask, bool foldersOnly);

    std::unique_ptr<FolderReader> reader_;  // kept from one First to the next, its folder closed
    bool reading_ = false;                  // reader_ has a folder open
    bool foldersOnly_ = false;
    std::string folder_;  // with trailing '/'
    std::string mask_;
    SearchEntry current_;
    std::vector<PassedOverEntry> passed_over_;
    int error_ = 0;
    bool not_a_folder_ = false;
    bool read_archive_ = true;
    std::shared_ptr<FolderPrefetch> pre_;
    std::size_t trimCount_ = 0;
};

}  // namespace hostfs
