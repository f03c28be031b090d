// The file lists: one entry per listed file of a folder (or of its archive), each carrying a
// TFileData record, every file having passed the file filter. SourceFileList shows the folder of
// DirectoryListBox1, TargetFileList that of DirectoryListBox2; the comparison consumes them.
//
// The window routines live on the main window (declared in ui/forms.h):
//   void TMainSyncForm::BuildFileListing(vcl::TObject* Sender);   // Sender: a folder tree
//   void TMainSyncForm::RefreshFileListings();
//   void TMainSyncForm::mnuORefreshFileListingClick(vcl::TObject* Sender);
// BuildFileListing below forwards to the main window for callers outside it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "platform/vcl/vcl.h"
#include "reports/report_window.h"

// Side numbers: 1 the source list, 2 the target list.
inline constexpr int kSourceSide = 1;
inline constexpr int kTargetSide = 2;

// The DOS date-time the listing uses for files dated before 1980 (1 January 1980, 00:00:00).
inline constexpr std::int32_t kListingDateFloor = 2162688;

// Given in FilterAndListFile's Attr beside the other bits: the file's archive bit has not been
// read yet (it costs an extended-attribute read per file on this host). The filter reads it when
// its outcome depends on it; otherwise the record reads it when its letters are first asked for.
inline constexpr int kAttrArchiveUnread = 0x10000;

class TFileData;

// The attribute letters of a record. While the archive bit is unread they hold the other
// letters, and the first read of the text looks the bit up. The letters are one of a few dozen
// texts, kept once for all records and named here by their number.
// Lives only inside its record (TFileData::AttrLetters), which it finds from its own place, and
// whose spare bits keep its unread mark: a record costs memory per listed file on both sides.
class TFileAttrLetters {
public:
    explicit TFileAttrLetters(const std::string& text) : code_(CodeOf(text)) {}
    TFileAttrLetters(const TFileAttrLetters&) = delete;
    TFileAttrLetters& operator=(const TFileAttrLetters&) = delete;
    TFileAttrLetters& operator=(const std::string& text);

    const std::string& str() const;
    operator const std::string&() const { return str(); }
    bool ArchiveUnread() const;
    // The letters known so far, without reading the archive bit.
    const std::string& Known() const { return TextOf(code_); }

    friend bool operator==(const TFileAttrLetters& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const TFileAttrLetters& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& os, const TFileAttrLetters& a) { return os << a.str(); }
    friend std::string operator+(const std::string& a, const TFileAttrLetters& b) { return a + b.str(); }
    friend std::string operator+(const char* a, const TFileAttrLetters& b) { return a + b.str(); }
    friend std::string operator+(const TFileAttrLetters& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const TFileAttrLetters& a, const char* b) { return a.str() + b; }

private:
    friend class TFileData;
    const TFileData& Owner() const;
    static std::uint16_t CodeOf(const std::string& text);
    static const std::string& TextOf(std::uint16_t code);
    mutable std::uint16_t code_;
};

struct ListedPlace;  // a record's folder and archive texts, kept once for all its records

// One listed file. Created only by FilterAndListFile; owned by the list entry that carries it.
// A folder of 100,000 files holds as many records on each side at once (72 bytes each): the
// folder, archive and letter texts are shared, a file of a folder and an archive entry share
// the field of the time or the stored size that only one of them has, and the fields are
// ordered to leave no holes.
class TFileData final : public vcl::TTextSource {
public:
    TFileData(const std::string& Name, std::int64_t Size, std::int32_t Time, std::int64_t CompressedSize,
              const std::string& AttrLetters, const std::string& Folder, const std::string& ArchiveName);
    // The same with the folder and archive texts already shared (a listing makes many records
    // of one folder).
    TFileData(const std::string& Name, std::int64_t Size, std::int32_t Time, std::int64_t CompressedSize,
              const std::string& AttrLetters, const SharedReportText& Folder, const SharedReportText& ArchiveName);

    std::string Name;                 // file name without folder, at most 255 characters
    std::int64_t Size = 0;            // bytes
    std::int32_t Time = 0;            // DOS date-time of the last write (never below 1980)
    TFileAttrLetters AttrLetters;     // "adv shr" letters in that order, at most 6
    // Host detail of a file listed from a folder (false for archive entries).
    bool IsLink : 1 = false;          // listed through a symbolic link to a file

    // -1 for a file listed from a folder, else the stored size (an archive entry).
    std::int64_t CompressedSize() const { return archived_ ? stamp_ : -1; }
    // Host detail of a file listed from a folder (0 for archive entries): the exact last-write
    // time, nanoseconds since the Unix epoch. An archive entry keeps none.
    std::int64_t MtimeNs() const { return archived_ ? 0 : stamp_; }
    void SetMtimeNs(std::int64_t ns) {
        if (!archived_) stamp_ = ns;
    }
    // The folder listed, with trailing separator; the archive when Use Compression was
    // checked, else empty.
    const std::string& Folder() const;
    const std::string& ArchiveName() const;

    // The archive bit is looked up (from Folder + Name, MtimeNs and Size) when the letters are
    // first read.
    void DeferArchiveBit() { archiveUnread_ = true; }

    // A file list's item text is the record's Name, which the list reads here instead of
    // keeping a copy (the name does not change while the record is listed).
    std::string ItemText() const override { return Name; }
    const std::string* HeldText() const override { return &Name; }

    // Records come and go by the hundred thousand at once: they are kept in blocks of their own,
    // without the allocator's bookkeeping per record.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

private:
    friend class TFileAttrLetters;
    static const ListedPlace* PlaceOf(const SharedReportText& folder, const SharedReportText& archive);
    mutable bool archiveUnread_ : 1 = false;  // AttrLetters' mark, kept in the record's spare bits
    bool archived_ : 1 = false;               // an archive entry: stamp_ is its stored size
    std::int64_t stamp_ = 0;                  // the last-write time or the stored size
    const ListedPlace* place_;
};

// The attribute letters `known` of a file whose archive bit is still unread (`unread`), with
// that bit looked up for the file at `path` as it was listed (mtime and size).
std::string ResolvedAttrLetters(const std::string& known, bool unread, const std::string& path, std::int64_t mtimeNs,
                                std::int64_t size);

// The filter and the append: true when the file was accepted and appended to the side's list.
// Rejected source files (and date-rejected files of both sides) go to the excluded list during
// a run. MtimeNs and IsLink only fill the host details of the record.
bool FilterAndListFile(const std::string& Name, const std::string& Folder, int Side, std::int64_t Size,
                       std::int32_t Time, int Attr, std::int64_t CompressedSize, std::int64_t MtimeNs = 0,
                       bool IsLink = false);

// Whether the last listing of the target folder found a sub-folder (or a link to one) named
// `Name` (without regard to case when `FoldsCase`): a source file of that name has a folder in
// its place.
bool TargetListingHoldsFolder(const std::string& Name, bool FoldsCase);

// Frees the TFileData of every entry and empties the list; anything but a file list
// (a TListBox or a TStringList) is left alone.
void ClearFileList(vcl::TObject* List);

// Attribute bits to letters ("a" 32, "d" 16, "v" 8, "s" 4, "h" 2, "r" 1 in that order) and back
// (a, s, h and r summed; d and v ignored).
std::string AttrToLetters(int attr);
int AttrLettersToInt(const std::string& letters);

// The record of a list entry (nullptr when it carries none).
TFileData* FileDataOf(const vcl::TStringList& list, int index);

// Date texts of a DOS date-time: the short date, the long time, and "date time" with the time
// left out at midnight.
std::string DosDateText(std::int32_t dos);
std::string DosTimeText(std::int32_t dos);
std::string DosDateTimeText(std::int32_t dos);

// A path for a path label: the whole path when short, else its start and end around "...".
std::string ShortenedPath(const std::string& path);

// MainSyncForm->BuildFileListing(Sender) / RefreshFileListings(), for callers outside the window.
void BuildFileListing(vcl::TObject* Sender);
void RefreshFileListings();
