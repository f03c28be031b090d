// The file lists of the two folder trees, the file filter and the file records.
#include "engine/listing.h"

#include <dirent.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/archives.h"
#include "engine/copy.h"
#include "engine/name_case.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "platform/zip/xceed_zip.h"
#include "reports/report_window.h"
#include "ui/app.h"

using namespace vcl;

namespace {

constexpr std::size_t kNameWidth = 255;
constexpr std::size_t kAttrWidth = 6;
constexpr std::size_t kExcludeWidth = 25;

// Cuts a text to at most `width` characters (UTF-8 sequences are kept whole; other bytes count
// as one character each).
std::string CutChars(const std::string& s, std::size_t width) {
    if (s.size() <= width) return s;  // no more characters than bytes: nothing to cut
    std::size_t chars = 0, i = 0;
    while (i < s.size()) {
        if (chars == width) return s.substr(0, i);
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = 1;
        if (c >= 0xF0 && c < 0xF8) len = 4;
        else if (c >= 0xE0) len = (c < 0xF0) ? 3 : 1;
        else if (c >= 0xC0) len = 2;
        if (len > 1) {
            bool ok = i + len <= s.size();
            for (std::size_t k = 1; ok && k < len; ++k)
                ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (!ok) len = 1;
        }
        i += len;
        ++chars;
    }
    return s;
}

// The folder with exactly one trailing separator, whatever its length (long host paths must
// still join with a name).
std::string WithSlash(const std::string& folder) {
    if (!folder.empty() && folder.back() == PathDelim) return folder;
    return folder + PathDelim;
}

// The whole number a size box holds, 0 when it holds none.
std::int64_t SizeTextValue(const std::string& text) {
    if (text.empty()) return 0;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return 0;
    return v;
}

bool SizeLimitSet(const std::string& text) { return !text.empty() && text[0] != '0'; }

hostfs::CivilTime CivilOf(std::int32_t dos) { return hostfs::UnpackDosDateTime(dos); }

bool IsSourceTree(const TObject* sender) {
    const auto* tree = dynamic_cast<const TDirectoryListBox*>(sender);
    return tree && !tree->Name.empty() && tree->Name.back() == '1';
}

TListBox* ListOfSide(int side) {
    if (!MainSyncForm) return nullptr;
    return side == kSourceSide ? &MainSyncForm->SourceFileList : &MainSyncForm->TargetFileList;
}


std::string Upper(const std::string& s) { return FoldCase(s); }

// Listings in progress per side: a listing pumps messages, and a handler that asks for the same
// side's listing meanwhile would rebuild the list under the running one; it is run again once
// the running one has finished instead.
int g_listingDepth[3] = {0, 0, 0};
bool g_listingAgain[3] = {false, false, false};

// The sub-folders the last listing of the target side found (links to folders too): a source
// file of such a name has a folder in its place, which the comparison must know.
std::unordered_set<std::string> g_targetFolders;
std::unordered_set<std::string> g_targetFoldersFolded;  // made when first asked for
bool g_targetFoldersFoldedMade = false;

// The sub-folders (links to folders too) that the last listing of the source side found, when
// that listing read every name of its folder to the end without a failure: the target listing
// of the same pair asks it whether the source holds a folder of a name, instead of looking in
// the source folder once more for each of its own sub-folders.
struct SourceFoldersListed {
    std::string folder;  // with trailing delimiter; empty when the last source listing was not whole
    const App* app = nullptr;
    std::unordered_set<std::string> names;
};
SourceFoldersListed g_sourceFolders;

// The names already listed in the current listing of each side: a file that matches several
// masks is listed once.
std::unordered_set<std::string> g_listedNames[3];

// The shared text of a folder: a listing makes every record of a folder with the same one, so
// the last is kept rather than looked up for each file.
SharedReportText SharedFolderText(const std::string& folder) {
    static std::string last;
    static SharedReportText shared;
    if (folder != last) {
        shared = folder;
        last = folder;
    }
    return shared;
}

// The source drive's free space only fills a label: during a run it is read at most once a
// second per drive (on a tree of small folders a pair is listed every few milliseconds, and each
// reading is a call to the file system). Outside a run every listing reads it. The target
// drive's free space also decides whether a copy fits: during a run a reading is used again
// within the second only while the run has written nothing since it was taken (the copies charge
// what they take against it, and a pass that wrote something reads it afresh).
struct DriveSpaceReading {
    const void* loop;
    const App* app;
    std::string root;
    bool target;
    std::int64_t bytes;
    std::int64_t atMs;
    std::uint64_t changes;
};
constexpr std::int64_t kDriveSpaceRereadMs = 1000;
constexpr std::size_t kDriveSpaceDrives = 8;
std::vector<DriveSpaceReading> g_driveSpace;

std::int64_t DriveFreeBytes(const App* app, const std::string& root, bool target) {
    if (!app->OperationRunning) {
        g_driveSpace.clear();
        return GetDiskFreeBytes(root);
    }
    const void* loop = &vcl::Loop();
    const std::int64_t now = vcl::Loop().NowMs();
    const std::uint64_t changes = hostfs::ChangeCount();
    for (DriveSpaceReading& r : g_driveSpace) {
        if (r.loop != loop || r.app != app || r.root != root || r.target != target) continue;
        if (now < r.atMs || now - r.atMs >= kDriveSpaceRereadMs || (target && r.changes != changes)) {
            r.bytes = GetDiskFreeBytes(root);
            r.atMs = now;
            r.changes = changes;
        }
        return r.bytes;
    }
    if (g_driveSpace.size() >= kDriveSpaceDrives) g_driveSpace.erase(g_driveSpace.begin());
    g_driveSpace.push_back({loop, app, root, target, GetDiskFreeBytes(root), now, changes});
    return g_driveSpace.back().bytes;
}

void MarkSourceIncomplete(const std::string& folder, const std::string& why) {
    if (!TheApp) return;
    TheApp->SourceListingIncomplete = true;
    ReportError(folder + "  Folder could not be listed completely (" + why + ")." +
                    "  Unmatched files will not be deleted.",
                ecLogOnly);
}

void ListFolder(TMainSyncForm* f, TDirectoryListBox* tree, int side);

std::string Trimmed(std::string p) {
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    return p;
}

// The source folder of a target listing, asked whether it holds a sub-folder (or a link to
// one) of a name: opened once, beneath the run's root, so that a source folder swapped for a
// link is not looked into. A source folder that cannot be opened may hold anything. Where the
// target folds case (`foldsCase` asked only when there is no exact twin), a source folder whose
// name differs only in case is the twin.
class SourceFolderLook {
public:
    explicit SourceFolderLook(std::string folder) : folder_(std::move(folder)) {
        listed_ = !g_sourceFolders.folder.empty() && g_sourceFolders.folder == folder_ &&
                  g_sourceFolders.app == TheApp;
    }
    ~SourceFolderLook() {
        if (fd_ >= 0) ::close(fd_);
    }
    SourceFolderLook(const SourceFolderLook&) = delete;
    SourceFolderLook& operator=(const SourceFolderLook&) = delete;
    template <typename FoldsCase>
    bool MayHoldFolder(const std::string& name, FoldsCase foldsCase) {
        if (listed_) {
            // The source listing of this pair read the whole folder a moment ago.
            const std::unordered_set<std::string>& names = g_sourceFolders.names;
            if (names.count(name)) return true;
            if (!foldsCase()) return false;
            if (!foldedRead_) {
                foldedRead_ = true;
                for (const std::string& n : names) folded_.insert(FoldCase(n));
            }
            return folded_.count(FoldCase(name)) > 0;
        }
        if (!tried_) {
            tried_ = true;
            fd_ = hostfs::OpenFolder(folder_);
        }
        if (fd_ < 0) return true;
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, 0) == 0) return S_ISDIR(st.st_mode);
        if (errno != ENOENT) return true;
        if (!foldsCase()) return false;
        if (!foldedRead_) ReadFoldedFolders();
        return folded_.count(FoldCase(name)) > 0;
    }

private:
    void ReadFoldedFolders() {
        foldedRead_ = true;
        const int dup = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        DIR* d = dup >= 0 ? ::fdopendir(dup) : nullptr;
        if (!d) {
            if (dup >= 0) ::close(dup);
            return;
        }
        while (dirent* e = ::readdir(d)) {
            struct stat st {};
            if (::fstatat(fd_, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) folded_.insert(FoldCase(e->d_name));
        }
        ::closedir(d);
    }
    std::string folder_;
    bool listed_ = false;  // answered from the source listing's sub-folders
    int fd_ = -1;
    bool tried_ = false;
    bool foldedRead_ = false;
    std::unordered_set<std::string> folded_;
};

void NamePassedOver(const std::string& folder, const std::vector<hostfs::PassedOverEntry>& entries) {
    for (const hostfs::PassedOverEntry& e : entries) {
        const bool link = e.kind == hostfs::PassedOverEntry::BrokenLink;
        AddReportItem("", "", "", "", PadMessage26(link ? "Broken Link Skipped:" : "Special File Skipped:") + folder + e.name,
                      rlMessages);
    }
}

}  // namespace

// A path for a label: the whole path when short, else its start and its end around "...".
std::string ShortenedPath(const std::string& path) {
    constexpr std::size_t kFit = 48;
    if (path.size() <= kFit) return path;
    std::string head = path.substr(0, path.find(PathDelim, 1) + 1);
    // A first part too long to keep leaves only the end (never a negative length to cut).
    if (head.size() + 3 >= kFit) head.clear();
    std::string tail = path.substr(path.size() - (kFit - head.size() - 3));
    const auto cut = tail.find(PathDelim);
    if (cut != std::string::npos && cut + 1 < tail.size()) tail = tail.substr(cut);
    return head + "..." + tail;
}

// ------------------------------------------------------------------------------ records

TFileData::TFileData(const std::string& Name_, std::int64_t Size_, std::int32_t Time_, std::int64_t CompressedSize_,
                     const std::string& AttrLetters_, const std::string& Folder_, const std::string& ArchiveName_)
    : TFileData(Name_, Size_, Time_, CompressedSize_, AttrLetters_, SharedReportText(Folder_),
                SharedReportText(ArchiveName_)) {}

TFileData::TFileData(const std::string& Name_, std::int64_t Size_, std::int32_t Time_, std::int64_t CompressedSize_,
                     const std::string& AttrLetters_, const SharedReportText& Folder_,
                     const SharedReportText& ArchiveName_)
    : Name(CutChars(Name_, kNameWidth)),
      Size(Size_),
      Time(Time_),
      AttrLetters(CutChars(AttrLetters_, kAttrWidth)),
      archived_(CompressedSize_ >= 0),
      stamp_(CompressedSize_ >= 0 ? CompressedSize_ : 0),
      // Folder and archive name are host paths, which may be longer than a name; cutting them
      // would make them name another place.
      place_(PlaceOf(Folder_, ArchiveName_)) {}

// Both panes hold a record per listed file: what one costs is memory per file, twice.
static_assert(sizeof(void*) != 8 || sizeof(TFileData) <= 72, "a record grew");

// A folder and an archive text, kept once for every record listed from them. The places are
// few (one per folder listed with its archive) and are kept for the life of the program, as
// the texts they hold are.
struct ListedPlace {
    SharedReportText folder, archive;
};

namespace {

std::mutex g_placesMutex;

}  // namespace

const ListedPlace* TFileData::PlaceOf(const SharedReportText& folder, const SharedReportText& archive) {
    // Shared texts are one object per text, so their addresses tell them apart.
    using Key = std::pair<const std::string*, const std::string*>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
        }
    };
    static auto* places = new std::unordered_map<Key, std::unique_ptr<ListedPlace>, KeyHash>();
    static const ListedPlace* last = nullptr;  // a listing makes many records of one place
    const Key key{&folder.str(), &archive.str()};
    std::lock_guard<std::mutex> lock(g_placesMutex);
    if (last && &last->folder.str() == key.first && &last->archive.str() == key.second) return last;
    auto& place = (*places)[key];
    if (!place) place = std::make_unique<ListedPlace>(ListedPlace{folder, archive});
    last = place.get();
    return last;
}

const std::string& TFileData::Folder() const { return place_->folder; }
const std::string& TFileData::ArchiveName() const { return place_->archive; }

namespace {

// The letter texts by number, for the records' letters: a few dozen in use, at most 65,536.
// Read without a lock (a number is handed out only once its text is in place).
constexpr std::size_t kMostLetterTexts = 1 << 16;
std::atomic<const std::string*> g_letterTexts[kMostLetterTexts];
std::mutex g_letterMutex;
std::size_t g_letterCount = 0;

}  // namespace

std::uint16_t TFileAttrLetters::CodeOf(const std::string& text) {
    static auto* codes = new std::unordered_map<std::string, std::uint16_t>();
    std::lock_guard<std::mutex> lock(g_letterMutex);
    auto it = codes->find(text);
    if (it != codes->end()) return it->second;
    if (g_letterCount == kMostLetterTexts) throw std::length_error("too many attribute letter texts");
    const auto code = static_cast<std::uint16_t>(g_letterCount);
    g_letterTexts[code].store(new std::string(text), std::memory_order_release);
    ++g_letterCount;
    codes->emplace(text, code);
    return code;
}

const std::string& TFileAttrLetters::TextOf(std::uint16_t code) {
    return *g_letterTexts[code].load(std::memory_order_acquire);
}

const TFileData& TFileAttrLetters::Owner() const {
    // The letters are a member of their record and nothing else (they cannot be copied).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    constexpr std::size_t at = offsetof(TFileData, AttrLetters);
#pragma GCC diagnostic pop
    return *reinterpret_cast<const TFileData*>(reinterpret_cast<const char*>(this) - at);
}

bool TFileAttrLetters::ArchiveUnread() const { return Owner().archiveUnread_; }

TFileAttrLetters& TFileAttrLetters::operator=(const std::string& text) {
    code_ = CodeOf(text);
    Owner().archiveUnread_ = false;
    return *this;
}

const std::string& TFileAttrLetters::str() const {
    const TFileData& owner = Owner();
    if (owner.archiveUnread_) {
        code_ = CodeOf(ResolvedAttrLetters(Known(), true, owner.Folder() + owner.Name, owner.MtimeNs(), owner.Size));
        owner.archiveUnread_ = false;
    }
    return Known();
}

namespace {

// Blocks of records with a list of the free ones. Records are made and freed on the window's
// thread, but the lock keeps a stray one elsewhere safe. A block goes back once all its records
// are free and it is not the only one, so that a big folder's memory is given back after it.
class RecordPool {
public:
    void* Take() {
        std::lock_guard<std::mutex> lock(m_);
        if (!free_) Grow();
        Slot* s = free_;
        free_ = s->next;
        ++used_;
        return s;
    }
    void Give(void* p) noexcept {
        std::lock_guard<std::mutex> lock(m_);
        Slot* s = static_cast<Slot*>(p);
        s->next = free_;
        free_ = s;
        if (--used_ == 0 && blocks_.size() > 1) Shrink();
    }

private:
    union Slot {
        Slot* next;
        alignas(TFileData) unsigned char bytes[sizeof(TFileData)];
    };
    static constexpr std::size_t kPerBlock = 4096;
    void Grow() {
        auto block = std::make_unique<Slot[]>(kPerBlock);
        for (std::size_t i = kPerBlock; i-- > 0;) {
            block[i].next = free_;
            free_ = &block[i];
        }
        blocks_.push_back(std::move(block));
    }
    // Every record is free: all blocks but one go.
    void Shrink() {
        blocks_.resize(1);
        free_ = nullptr;
        Slot* b = blocks_.front().get();
        for (std::size_t i = kPerBlock; i-- > 0;) {
            b[i].next = free_;
            free_ = &b[i];
        }
    }
    std::mutex m_;
    Slot* free_ = nullptr;
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<Slot[]>> blocks_;
};

RecordPool& Records() {
    static RecordPool* pool = new RecordPool();  // records may outlive static destruction
    return *pool;
}

}  // namespace

// Under the address sanitizer every record is an allocation of its own, so that it sees each.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooledRecords = false;
#else
constexpr bool kPooledRecords = true;
#endif

void* TFileData::operator new(std::size_t size) {
    if (!kPooledRecords || size != sizeof(TFileData)) return ::operator new(size);
    return Records().Take();
}

void TFileData::operator delete(void* p, std::size_t size) noexcept {
    if (!p) return;
    if (!kPooledRecords || size != sizeof(TFileData)) {
        ::operator delete(p);
        return;
    }
    Records().Give(p);
}

std::string ResolvedAttrLetters(const std::string& known, bool unread, const std::string& path, std::int64_t mtimeNs,
                                std::int64_t size) {
    // "a" comes first of the letters.
    if (unread && hostfs::ArchiveBitSet(path, mtimeNs, size)) return CutChars("a" + known, kAttrWidth);
    return known;
}

std::string AttrToLetters(int attr) {
    std::string s;
    if (attr & 32) s += 'a';
    if (attr & 16) s += 'd';
    if (attr & 8) s += 'v';
    if (attr & 4) s += 's';
    if (attr & 2) s += 'h';
    if (attr & 1) s += 'r';
    return s;
}

int AttrLettersToInt(const std::string& letters) {
    int v = 0;
    if (letters.find('a') != std::string::npos) v += 32;
    if (letters.find('s') != std::string::npos) v += 4;
    if (letters.find('h') != std::string::npos) v += 2;
    if (letters.find('r') != std::string::npos) v += 1;
    return v;
}

void ClearFileList(TObject* List) {
    TStringList* items = nullptr;
    if (auto* box = dynamic_cast<TListBox*>(List)) items = &box->Items;
    else if (auto* sl = dynamic_cast<TStringList*>(List)) items = sl;
    if (!items) return;
    if (!items->OwnsObjects)
        for (int i = 0; i < items->Count(); ++i) delete items->ReleaseObject(i);
    items->Clear();
}

TFileData* FileDataOf(const TStringList& list, int index) {
    if (index < 0 || index >= list.Count()) return nullptr;
    TObject* o = list.Objects(index);
    // The records are of this final class: its type says so without a full dynamic_cast.
    if (o && typeid(*o) == typeid(TFileData)) return static_cast<TFileData*>(o);
    return nullptr;
}

std::string DosDateText(std::int32_t dos) { return hostfs::FormatShortDate(CivilOf(dos)); }
std::string DosTimeText(std::int32_t dos) { return hostfs::FormatLongTime(CivilOf(dos)); }
std::string DosDateTimeText(std::int32_t dos) {
    const hostfs::CivilTime t = CivilOf(dos);
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return hostfs::FormatShortDate(t);
    return hostfs::FormatDateTime(t);
}

// ------------------------------------------------------------------------------- filter

bool FilterAndListFile(const std::string& Name, const std::string& Folder, int Side, std::int64_t Size,
                       std::int32_t Time, int Attr, std::int64_t CompressedSize, std::int64_t MtimeNs, bool IsLink) {
    App* app = TheApp;
    TMainSyncForm* f = MainSyncForm;
    TListBox* list = ListOfSide(Side);
    if (!app || !f || !list) return false;

    std::string reason;
    bool dateOnly = false;  // the reason's date text leaves out the time
    const bool filtered = !(app->DeleteUnmatchedFlag && app->ReplicateFoldersFlag);
    bool archiveUnread = (Attr & kAttrArchiveUnread) != 0;
    Attr &= ~kAttrArchiveUnread;
    // The archive bit is read here only when the first two tests can turn on it; otherwise the
    // record reads it if its letters are ever asked for.
    if (archiveUnread && filtered && (!app->CheckArchiveFlag || (!app->CheckNormalFlag && Attr == 128))) {
        if (hostfs::ArchiveBitSet(Folder + Name, MtimeNs, Size)) Attr = (Attr & ~128) | 32;
        archiveUnread = false;
    }
    if (filtered) {
        if ((Attr == 128 || Attr == 2048) && !app->CheckNormalFlag) {
            reason = "Normal File";
            dateOnly = true;
        } else if ((Attr & 32) && !app->CheckArchiveFlag) {
            reason = "Archive File";
            dateOnly = true;
        } else if ((Attr & 4) && !app->CheckSystemFlag) {
            reason = "System File";
        } else if ((Attr & 2) && !app->CheckHiddenFlag) {
            reason = "Hidden File";
        } else if ((Attr & 1) && !app->CheckReadOnlyFlag) {
            reason = "Read Only File";
        }
        if (reason.empty() && app->ExcludeList.Count() > 0) {
            const std::string upperName = Upper(Name);
            for (int i = 0; i < app->ExcludeList.Count(); ++i) {
                const std::string text = Upper(CutChars(app->ExcludeList[i], kExcludeWidth));
                if (!text.empty() && upperName.find(text) != std::string::npos) {
                    reason = "Exclude: \"" + text + "\"";
                    break;
                }
            }
        }
        if (reason.empty()) {
            const std::string& mn = app->MinFileSizeText;
            const std::string& mx = app->MaxFileSizeText;
            if ((SizeLimitSet(mn) && SizeTextValue(mn) > Size) || (SizeLimitSet(mx) && SizeTextValue(mx) < Size))
                reason = "Size Exclusion";
        }
        if (reason.empty() && !f->UseDatesAll.Checked()) {
            const int day = hostfs::DosDay(Time);
            if (day < hostfs::DosDay(f->DateFromLabel.Tag) || day > hostfs::DosDay(f->DateToLabel.Tag))
                reason = "Date Exclusion";
        }
    }

    if (!reason.empty()) {
        if ((Side == kSourceSide || reason == "Date Exclusion") && ReportListTakes(rlExcluded))
            AddReportItem(Name, Folder, std::to_string(Size), dateOnly ? DosDateText(Time) : DosDateTimeText(Time),
                          reason, rlExcluded);
        return false;
    }

    const bool compression = f->UseCompression.Checked();
    auto* rec = new TFileData(Name, Size, Time, CompressedSize, AttrToLetters(Attr), SharedFolderText(Folder),
                              SharedReportText(compression && f->ZipControl ? f->ZipControl->ZipFileName : std::string()));
    rec->SetMtimeNs(MtimeNs);
    rec->IsLink = IsLink;
    if (archiveUnread) rec->DeferArchiveBit();
    // A target folder that holds files at all mostly holds about as many as its source, which is
    // listed by now: room for them at its first file (a target that holds none, as in a first
    // copy, takes none).
    if (Side == kTargetSide && app->OperationRunning && list->Items.Count() == 0)
        list->Items.Reserve(f->SourceFileList.Items.Count());
    list->Items.AddTextSource(rec);

    if (Side == kTargetSide && app->OperationRunning && !app->UnmatchedCollectOff && ReportListTakes(rlUnmatched)) {
        const bool sameFolder = f->DirectoryListBox1.Directory() == f->DirectoryListBox2.Directory();
        if (!(compression && sameFolder))
            AddReportItem(rec->Name, Folder, std::to_string(Size), DosDateTimeText(Time), "UnMatched Files",
                          rlUnmatched);
    }
    return true;
}

// ------------------------------------------------------------------------------ listing

namespace {

// One listing of a side's folder into its file list: the side's controls, and what the reading
// finds out as it goes.
class FolderListing {
public:
    FolderListing(TMainSyncForm* form, TDirectoryListBox* folderTree, int listSide)
        : f(form),
          tree(folderTree),
          side(listSide),
          app(TheApp),
          source(listSide == kSourceSide),
          list(source ? form->SourceFileList : form->TargetFileList),
          countLabel(source ? form->SourceFileCount : form->TargetFileCount),
          rawSum(source ? form->SDirSize : form->TDirSize),
          sizeLabel(source ? form->SourceDirSize : form->TargetDirSize),
          pathLabel(source ? form->SourcePath : form->TargetPath),
          viewBox(source ? form->SourceViewCompressed : form->TargetViewCompressed) {}

    // The folder to list, and what a listing of its side starts afresh; false when the tree
    // shows no folder yet.
    bool Begin() {
        f->StatusMsg("Working.....");
        if (tree->Directory().empty()) {
            // A tree that shows no folder yet lists nothing (never the root by accident).
            ClearFileList(&list);
            countLabel.Caption = "0";
            return false;
        }
        folder = WithSlash(tree->Directory());
        Application->ProcessMessages();

        if (source) {
            app->SourceListingIncomplete = false;
            app->SourceFolderSkipped = false;
        }

        if (!source) {
            g_targetFolders.clear();
            g_targetFoldersFolded.clear();
            g_targetFoldersFoldedMade = false;
        } else {
            g_sourceFolders.folder.clear();
            g_sourceFolders.names.clear();
        }
        return true;
    }

    // The folder read into the list; false when the list shows the folder's archive instead
    // (then the listing ends there). A failure to read is kept as an incomplete source.
    bool Read() {
        try {
            if (app->OperationRunning) {
                if (source) {
                    const std::string target = f->DirectoryListBox2.Directory();
                    f->SyncTarget.Caption = IsNetworkPath(target) ? std::string(2, PathDelim) : DriveRootOf(target);
                } else {
                    app->UnmatchedInsertIndex = 0;
                }
            }
            countLabel.Caption = "0";
            if (ShowsArchiveInstead()) return false;
            StartList();
            TakeMasks();
            ReadEntries();
        } catch (const std::exception& ex) {
            readingWhole = false;
            if (source) MarkSourceIncomplete(folder, ex.what());
        } catch (...) {
            readingWhole = false;
            if (source) MarkSourceIncomplete(folder, "unknown failure");
        }
        return true;
    }

    // The list, its figures and the drive's free space shown.
    void Finish() {
        try {
            if (!archiveAskedFor.empty()) {
                const bool there = readingWhole ? archiveSeen : hostfs::FileExists(archiveAskedFor);
                viewBox.Enabled = there;
                if (!there) list.FontColor = clBlack;
            }
            if (repaintSuspended) list.Items.EndUpdate();
            countLabel.Caption = std::to_string(list.Items.Count());
            pathLabel.Caption = ShortenedPath(tree->Directory());
            rawSum.Caption = std::to_string(sum);
            sizeLabel.Caption = FormatByteCount(sum);
            const std::string root = DriveRootOf(folder);
            if (source) {
                f->SDriveSpaceValue.Caption = FormatByteCount(DriveFreeBytes(app, root, false));
            } else if (IsNetworkPath(folder)) {
                app->TargetFreeSpace = -1;
                f->TDriveSpaceValue.Caption = "Unknown";
                f->RemainingTargetSpace.Caption = "Unknown";
            } else {
                app->TargetFreeSpace = DriveFreeBytes(app, root, true);
                f->TDriveSpaceValue.Caption = FormatByteCount(app->TargetFreeSpace);
                f->RemainingTargetSpace.Caption = f->TDriveSpaceValue.Caption.get();
            }
        } catch (...) {
        }
    }

private:
    // Archive view: the side's list shows its folder's own archive instead of the folder. True
    // when it does.
    bool ShowsArchiveInstead() {
        const std::string archive = GetCompressedFileName(side);
        if (!archive.empty() && !viewBox.Checked() && hostfs::ParentFolder(archive) == folder) {
            archiveAskedFor = archive;
            archiveName = archive.substr(folder.size());
        } else if (!archive.empty() && hostfs::FileExists(archive)) {
            viewBox.Enabled = true;
            if (viewBox.Checked()) {
                if (f->ZipControl) f->ZipControl->ZipFileName = archive;
                RefreshCompressedListing(side);
                return true;
            }
        } else {
            viewBox.Enabled = false;
            list.FontColor = clBlack;
        }
        return false;
    }

    // The list emptied and held from repainting while it fills.
    void StartList() {
        ClearFileList(&list);
        list.Items.BeginUpdate();
        repaintSuspended = true;
        rawSum.Caption = "0";
        g_listedNames[side].clear();

        if (!source && app->OperationRunning) {
            std::string src = f->SyncSource.Caption;
            if (src.empty()) src = f->DirectoryListBox1.Directory();
            while (src.size() > 1 && src.back() == PathDelim) src.pop_back();
            const std::string last = LastPathPart(src);
            f->StatusMsg("Synchronizing folder: " + Upper(last.empty() ? src : last));
        }
    }

    // The masks the folder is read with.
    void TakeMasks() {
        if (f->IncludeString.Text().empty()) f->IncludeString.SetText("*.*");
        if (app->ReplicateFoldersFlag) {
            masks.push_back("*.*");
        } else {
            const std::string text = RemoveSpaces(f->IncludeString.Text());
            std::string::size_type start = 0;
            while (true) {
                const auto semi = text.find(';', start);
                masks.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
                if (semi == std::string::npos) break;
                start = semi + 1;
            }
        }
    }

    // The folder read once per mask.
    void ReadEntries() {
        compression = f->UseCompression.Checked();
        ownArchive = f->ZipControl ? f->ZipControl->ZipFileName : std::string();
        SourceFolderLook sourceFolder(WithSlash(f->DirectoryListBox1.Directory()));
        // A name is listed once even when several masks take it; one mask lists each entry of
        // the folder once by itself, and then no name needs remembering.
        int usedMasks = 0;
        for (const std::string& mask : masks) usedMasks += mask.empty() ? 0 : 1;
        rememberNames = usedMasks > 1;
        if (!archiveAskedFor.empty()) {
            // The reading shows the archive's name only where a mask takes it.
            bool shown = false;
            for (const std::string& mask : masks) shown = shown || (!mask.empty() && hostfs::MatchesMask(archiveName, mask));
            readingWhole = shown;
        }

        bool everyName = false;  // a mask that takes every name of the folder
        for (const std::string& mask : masks) {
            if (mask.empty()) continue;  // a trailing ';' names no files
            if (!ReadMask(mask, sourceFolder)) break;
            everyName = everyName || mask == "*" || mask == "*.*";
        }
        if (failed && source) MarkSourceIncomplete(folder, std::strerror(failError));
        // Only a reading that went to its end without a failure or a stop knows every sub-folder.
        if (source && everyName && readingWhole) {
            g_sourceFolders.folder = folder;
            g_sourceFolders.app = app;
        }
        // The names are needed only while the folder is read: a folder of 100,000 files would
        // otherwise hold a second copy of every name per side until its next listing.
        std::unordered_set<std::string>().swap(g_listedNames[side]);
    }

    // A target listed during a run pairs its names with the source's by the target's rule,
    // looked up once, when a name has no exact twin (a probe file may learn it there).
    bool TargetFoldsCase() {
        if (foldsCase < 0) foldsCase = FolderFoldsCase(folder, !source && app->OperationRunning) ? 1 : 0;
        return foldsCase == 1;
    }

    // The entries one mask takes; false when the folder is no folder (the other masks are not
    // read).
    bool ReadMask(const std::string& mask, SourceFolderLook& sourceFolder) {
        hostfs::FolderSearch search;
        search.SetArchiveBitRead(false);  // FilterAndListFile reads it where it counts
        bool more = search.First(folder, mask);
        while (more) {
            if (!TakeEntry(search.Current(), sourceFolder)) break;  // read before the next entry only
            more = search.Next();
        }
        if (search.Failed() || search.NotAFolder()) readingWhole = false;
        if (search.NotAFolder()) {
            // The folder is a link, or became one, beneath the run's root: nothing was read
            // through it, and nothing of its target may go.
            if (source && app->OperationRunning) {
                app->SourceFolderSkipped = true;
                AddReportItem("", "", "", "", PadMessage26("Folder Link Skipped:") + Trimmed(folder), rlMessages);
            }
            if (source) app->SourceListingIncomplete = true;
            return false;
        }
        if (search.Failed() && !failed) {
            failed = true;
            failError = search.Error();
        }
        // What the run cannot copy is named, so that nobody takes the target for complete.
        if (source && app->OperationRunning) NamePassedOver(folder, search.PassedOver());
        return true;
    }

    // One entry of the folder; false when a stop ends the reading.
    bool TakeEntry(const hostfs::SearchEntry& e, SourceFolderLook& sourceFolder) {
        if (!archiveName.empty() && e.name.size() == archiveName.size()) {
            if (e.name == archiveName)
                archiveSeen = archiveSeen || S_ISREG(e.mode);
            else if (SameText(e.name, archiveName))
                readingWhole = false;  // a folder that folds case finds the archive by this name
        }
        if (e.name == remembered) return true;
        if (StopRequested() > 0) {
            readingWhole = false;
            return false;
        }
        remembered = e.name;

        if (!e.is_folder && hostfs::IsCopyTempName(e.name)) {
            // A temporary file of the program's own is never listed: one that a running
            // copy writes is left alone, the remains of an interrupted copy are cleared
            // away by a run. A user's file of such a name is an ordinary file.
            const hostfs::TempState state = hostfs::OwnTempStateOf(folder + e.name);
            if (state != hostfs::TempState::NotOurs) {
                if (state == hostfs::TempState::Stale && !source && app->OperationRunning)
                    hostfs::EraseFile(folder + e.name);
                return true;
            }
        }
        if (e.is_folder) {
            if (!source) g_targetFolders.insert(e.name);
            else g_sourceFolders.names.insert(e.name);
            // A target sub-folder is unmatched only when the source has no folder of
            // that name, whether or not sub-folders are included in the run.
            if (!source && app->OperationRunning && !app->UnmatchedCollectOff &&
                !sourceFolder.MayHoldFolder(e.name, [this] { return TargetFoldsCase(); }))
                AddReportItem(e.name, folder, "0", "Folder-------------", "UnMatched Folder", rlUnmatched);
            return true;
        }
        if (source && app->OperationRunning) {
            std::int64_t total = 0;
            if (!f->TotalFileCount.Caption.HoldsNumber(total)) total = SizeTextValue(f->TotalFileCount.Caption);
            f->TotalFileCount.Caption.SetNumber(total + 1);
        }
        if (!source && app->OperationRunning && compression &&
            (folder + e.name == ownArchive || (SameText(folder + e.name, ownArchive) && TargetFoldsCase())))
            return true;
        ListFileEntry(e);
        return true;
    }

    // A file entry: its date stamp checked, then filtered and listed.
    void ListFileEntry(const hostfs::SearchEntry& e) {
        std::int32_t time = e.dos_time;
        bool listIt = true;
        // DOS dates run to 2107: one of 2044 or later is negative as a signed number, and
        // no older than 1980 for that.
        if (e.dos_range == hostfs::DosRange::Before1980) {
            time = kListingDateFloor;
            ReportError(folder + e.name + "  Date stamp is older than 1980!" + "  Using date: 1980.", ecLogOnly);
        } else if (e.dos_range != hostfs::DosRange::InRange) {
            ReportError(folder + e.name + "  Date stamp is not valid!" + "  Skipping file!.", ecLogOnly);
            listIt = false;
            // Its target copy stays, as every target whose source still has the name
            // does; the rest of the folder is listed, and deleting goes on elsewhere.
        }

        if (listIt && (!rememberNames || g_listedNames[side].insert(e.name).second)) {
            const int attr = e.archive_read ? e.attributes : (e.attributes | kAttrArchiveUnread);
            if (FilterAndListFile(e.name, folder, side, e.size, time, attr, -1, e.mtime_ns, e.is_link)) sum += e.size;
            countLabel.Caption.SetNumber(++seen);
        }
    }

    TMainSyncForm* const f;
    TDirectoryListBox* const tree;
    const int side;
    App* const app;
    const bool source;
    TListBox& list;
    TLabel& countLabel;
    TLabel& rawSum;
    TLabel& sizeLabel;
    TLabel& pathLabel;
    // The folder's own archive is an entry of the folder: where the folder is listed anyway, its
    // reading tells whether the archive is there (a file, or a link to one, as FileExists
    // judges), and the View Compressed box is set once the reading is done. Only a reading that
    // went through every entry answers it; otherwise the file system is asked.
    TCheckBox& viewBox;
    std::string archiveAskedFor;  // the archive whose presence the reading answers
    std::string archiveName;
    bool archiveSeen = false;
    bool readingWhole = true;
    std::string remembered = "none";
    std::string folder;
    std::int64_t sum = 0;
    bool repaintSuspended = false;
    std::vector<std::string> masks;
    bool compression = false;
    std::string ownArchive;
    int foldsCase = -1;
    int seen = 0;
    bool failed = false;
    int failError = 0;
    bool rememberNames = false;
};

void ListFolder(TMainSyncForm* f, TDirectoryListBox* tree, int side) {
    FolderListing listing(f, tree, side);
    if (!listing.Begin()) return;
    if (!listing.Read()) return;
    listing.Finish();
}

}  // namespace

bool TargetListingHoldsFolder(const std::string& Name, bool FoldsCase) {
    if (g_targetFolders.count(Name)) return true;
    if (!FoldsCase || g_targetFolders.empty()) return false;
    if (!g_targetFoldersFoldedMade) {
        g_targetFoldersFoldedMade = true;
        for (const std::string& n : g_targetFolders) g_targetFoldersFolded.insert(FoldCase(n));
    }
    return g_targetFoldersFolded.count(FoldCase(Name)) > 0;
}

void TMainSyncForm::BuildFileListing(TObject* Sender) {
    try {
        if (QuietFlag() == 1 || !TheApp) return;
        auto* tree = dynamic_cast<TDirectoryListBox*>(Sender);
        if (!tree) return;
        const int side = IsSourceTree(tree) ? kSourceSide : kTargetSide;
        if (g_listingDepth[side] > 0) {
            g_listingAgain[side] = true;
            return;
        }
        ++g_listingDepth[side];
        struct Leave {
            int s;
            ~Leave() { --g_listingDepth[s]; }
        } leave{side};
        // A request made during the listing runs once more afterwards (a bounded number of
        // times, so that a handler that always asks again cannot hold the window).
        int passes = 0;
        do {
            g_listingAgain[side] = false;
            ListFolder(this, tree, side);
        } while (g_listingAgain[side] && QuietFlag() != 1 && ++passes < 3);
    } catch (...) {
    }
}

void TMainSyncForm::RefreshFileListings() {
    if (QuietFlag() != 0) return;
    if (StopRequested() != 1) BuildFileListing(&DirectoryListBox1);
    Application->ProcessMessages();
    if (StopRequested() != 1) BuildFileListing(&DirectoryListBox2);
    Application->ProcessMessages();
    StatusMsg("Ready");
}

void TMainSyncForm::mnuORefreshFileListingClick(TObject*) {
    if (TheApp && !TheApp->SyncRunning) RefreshFileListings();
}

void BuildFileListing(TObject* Sender) {
    if (MainSyncForm) MainSyncForm->BuildFileListing(Sender);
}

void RefreshFileListings() {
    if (MainSyncForm) MainSyncForm->RefreshFileListings();
}
