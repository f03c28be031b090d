// The zip component: one object holds the settings of the next archive operation; each
// operation is one blocking call on the calling thread that fires the per-entry events while
// it runs and returns a result code. Built over libzip.
//
// Plain mode only: entries are stored and extracted under bare names (no folder parts), no
// recursion, no multi-disk archives. Names in FilesToProcess are literal for Add, Extract and
// Delete (a file on this host may be called "*"); only List takes wildcard patterns.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/core.h"

namespace zipc {

// Result of one operation. When several things happened, the most serious one is returned
// (aborted, then the hard failures, then skipped entries).
enum TXcdResult : int {
    xrSuccess = 0,
    xrNothingToDo = 1,     // no file or entry was named, found or taken; nothing changed
    xrAborted = 2,         // the abort flag was raised; an Add or Delete changed nothing
    xrBadPassword = 3,     // at least one entry could not be decrypted and was skipped
    xrSkipped = 4,         // some named files or entries were not found (the others were done)
    xrUnsafeEntry = 5,     // an entry would have left the extraction folder, or is a link: refused
    xrOpenFailed = 6,      // the archive is missing or is not a zip archive
    xrNoFolder = 7,        // the extraction folder is missing or is not a folder
    xrReadError = 8,       // a file to add, or an entry, could not be read; an Add changed nothing
    xrWriteError = 9,      // the archive or an extracted file could not be written (disk full...)
    xrUnsupported = 10,    // a setting this component does not support (paths, multi-disk...)
    xrCannotRun = 240,     // the operation could not run at all; kept for the callers' checks
};

// Entry attributes, as the Windows attribute bits (a folder pass maps them straight through).
enum TXcdFileAttribute : int {
    xfaReadOnly = 1,
    xfaHidden = 2,
    xfaSystem = 4,
    xfaVolume = 8,
    xfaFolder = 16,
    xfaArchive = 32,
};

enum TXcdOverwrite : int {
    xowAsk,     // there is nobody to ask during a blocking call: behaves as xowNever
    xowNever,
    xowAlways,
};

// What a handler of OnPwdQuery answers for an entry that cannot be decrypted.
enum TXcdPwdAnswer : int {
    xpaSkip,    // go on with the next entry (the default: the request left unchanged)
    xpaRetry,   // try again with NewPassword (kept for the rest of the operation)
    xpaAbort,   // end the operation
};

// Per-entry record of the events.
struct TXcdFileStats {
    std::string FileName;        // as stored in the archive (possibly with a folder part)
    std::int64_t Size = 0;       // uncompressed size
    std::int64_t CompressedSize = 0;  // stored size (0 while an Add has not written it yet)
    int Attributes = 0;          // TXcdFileAttribute bits
    std::uint32_t DateTime = 0;  // DOS date-time: date in the high 16 bits, time in the low
    int Percent = 0;             // percent done of the current entry
    bool Encrypted = false;
};

class TXceedZip : public vcl::TComponent {
public:
    using TFileEvent = std::function<void(vcl::TObject* Sender, const TXcdFileStats& Stats)>;
    using TNameEvent = std::function<void(vcl::TObject* Sender, const std::string& FileName)>;
    using TPwdQueryEvent = std::function<void(vcl::TObject* Sender, const std::string& FileName,
                                              std::string& NewPassword, TXcdPwdAnswer& Answer)>;

    explicit TXceedZip(std::string name = "ZipControl") : vcl::TComponent(std::move(name)) {}
    ~TXceedZip() override = default;

    // --- settings -------------------------------------------------------------------------
    std::string ZipFileName;
    // Names for Add, Extract and Delete; patterns for List. Emptied after Add, Extract, List
    // and Delete (GetFileCount leaves it, so that a listing can count before it lists).
    std::vector<std::string> FilesToProcess;
    // Where Extract writes. Add also resolves a relative name in it (else in the archive's
    // folder), never in the process's current folder.
    std::string ExtractDirectory;
    std::string Password;        // empty: no encryption; new entries are encrypted with AES-256
    int Compression = 6;         // deflate level 1..9; 0 stores
    bool IncludeHiddenFiles = false;  // hidden = the name begins with "."
    TXcdOverwrite Overwrite = xowAlways;
    std::string StoredExtensions = ".ZIP;.LZH;.ARC;.ARJ;.ZOO";  // kept without compression
    // Accepted for the callers' sake. The archive is always rewritten through a temporary
    // file beside it (so that the rename is atomic); extracted files likewise beside their target.
    std::string TempPath;
    bool UseTempFile = true;
    // Only "off" is supported; an operation with one of them on returns xrUnsupported.
    bool Recurse = false;
    bool UsePaths = false;
    bool MoveFiles = false;
    bool MultidiskMode = false;
    bool ClearDisks = false;
    bool IncludeVolumeLabel = false;

    // Raised by the stop routine, or by an event handler, to end the running operation after
    // the current event. Cleared at the start of each operation. Safe to set from any thread.
    std::atomic<bool> Abort{false};

    // --- events (fired on the calling thread, inside the operation) ------------------------
    TFileEvent OnAdding;      // a file goes into the archive under a new name
    TFileEvent OnUpdating;    // a file replaces an entry of the same name
    TFileEvent OnExtracting;  // an entry is about to be written
    TFileEvent OnListing;     // an entry matched a pattern of List
    TFileEvent OnStatus;      // progress of the current entry (Percent); 100 when it is read
    TNameEvent OnDeleting;    // a name of Delete, before it is removed
    TPwdQueryEvent OnPwdQuery;  // an entry of Extract cannot be decrypted with the password
    TFileEvent OnRefused;     // an entry of Extract refused as unsafe (a path out of the folder, a link)
    // A name that more than one entry holds (as it would be written: the bare name). List
    // reports it once; Extract writes none of those entries, since it cannot tell which one is
    // current, and reports it once.
    TFileEvent OnDuplicate;
    // An entry of Extract whose declared size does not fit in the extraction folder's free
    // space; it is not written.
    TFileEvent OnNoSpace;

    // --- operations ------------------------------------------------------------------------
    // Adds the named files under their bare names; every entry of the same name (exact bytes) is
    // replaced, so no stale duplicate stays behind. All or nothing: a failure or an abort leaves
    // the old archive as it was.
    virtual TXcdResult Add();
    // Writes the named entries (all when FilesToProcess is empty) into ExtractDirectory under
    // their bare names, each through a temporary file renamed over the target. An entry never
    // writes more than its declared size: more data, or data that fails its check, fails the
    // entry and nothing of it stays.
    virtual TXcdResult Extract();
    // Fires OnListing for each entry whose bare name matches a pattern of FilesToProcess
    // (case-insensitive DOS wildcards * and ?; "*.*" also matches names without a dot). No
    // pattern, or only empty ones, lists every entry.
    virtual TXcdResult List();
    // Number of file entries in the archive; 0 when it cannot be read.
    virtual int GetFileCount();
    // Removes the named entries, each matched exactly first, else without regard to case.
    // libzip removes the archive file when its last entry goes.
    virtual TXcdResult Delete();
};

// A path taken relative to a folder: the path without a leading `base` (with its separator),
// or the path unchanged when it does not begin with it. Case counts (paths on this host).
std::string RelativeTo(const std::string& path, const std::string& base);

// Case-insensitive DOS wildcard match used by List; exposed for the callers' own masks.
bool MatchesZipPattern(const std::string& name, const std::string& pattern);

namespace testhooks {
// Tests only: whether the entry at `index` is to read as failed while an archive is read (a
// damaged entry part-way through a listing); null reads every entry as it is.
using EntryReadFailure = bool (*)(std::uint64_t index);
extern EntryReadFailure EntryReadFails;
}  // namespace testhooks

}  // namespace zipc
