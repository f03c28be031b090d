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
// texts, kept once for all records.
// Lives only inside its record (TFileData::AttrLetters), which it finds from its own place, and
// whose spare bytes keep its unread mark: a record costs memory per listed file on both sides.
class TFileAttrLetters {
public:
    explicit TFileAttrLetters(const std::string& text) : text_(text) {}
    TFileAttrLetters(const TFileAttrLetters&) = delete;
    TFileAttrLetters& operator=(const TFileAttrLetters&) = delete;
    TFileAttrLetters& operator=(const std::string& text);

    const std::string& str() const;
    operator const std::string&() const { return str(); }
    bool ArchiveUnread() const;
    // The letters known so far, without reading the archive bit.
    const std::string& Known() const { return text_; }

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
    mutable SharedReportText text_;
};

// One listed file. Created only by FilterAndListFile; owned by the list entry that carries it.
// A folder of 100,000 files holds as many records on each side at once: the folder, archive
// and letter texts are shared, and the fields are ordered to leave no holes.
class TFileData final : public vcl::TObject {
public:
    TFileData(const std::string& Name, std::int64_t Size, std::int32_t Time, std::int64_t CompressedSize,
              const std::string& AttrLetters, const std::string& Folder, const std::string& ArchiveName);
    // The same with the folder and archive texts already shared (a listing makes many records
    // of one folder).
    TFileData(const std::string& Name, std::int64_t Size, std::int32_t Time, std::int64_t CompressedSize,
              const std::string& AttrLetters, const SharedReportText& Folder, const SharedReportText& ArchiveName);

    std::string Name;                 // file name without folder, at most 255 characters
    std::int64_t Size = 0;            // bytes
    std::int64_t CompressedSize = -1; // -1 for a file listed from a folder, else the stored size
    SharedReportText Folder;          // the folder listed, with trailing separator (one copy for all its files)
    SharedReportText ArchiveName;     // the archive when Use Compression was checked, else empty
    // Host details of a file listed from a folder (0 / false for archive entries).
    std::int64_t MtimeNs = 0;         // exact last-write time, nanoseconds since the Unix epoch
    TFileAttrLetters AttrLetters;     // "adv shr" letters in that order, at most 6
    std::int32_t Time = 0;            // DOS date-time of the last write (never below 1980)
    bool IsLink = false;              // listed through a symbolic link to a file

    // The archive bit is looked up (from Folder + Name, MtimeNs and Size) when the letters are
    // first read.
    void DeferArchiveBit() { archiveUnread_ = true; }

    // Records come and go by the hundred thousand at once: they are kept in blocks of their own,
    // without the allocator's bookkeeping per record.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

private:
    friend class TFileAttrLetters;
    mutable bool archiveUnread_ = false;  // AttrLetters' mark, kept in the record's spare bytes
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
