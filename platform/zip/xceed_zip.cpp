#include "platform/zip/xceed_zip.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "platform/fs/confined.h"
#include "platform/fs/safe_copy.h"
#include "platform/zip/libzip_calls.h"

namespace zipc {

testhooks::EntryReadFailure testhooks::EntryReadFails = nullptr;

namespace {

// The library's calls. Every operation loads them before it makes one (and ends with
// xrCannotRun when they cannot be loaded), so this never finds them missing.
const libzip::Calls& Z() {
    static const libzip::Calls* calls = libzip::Load();
    if (!calls) throw std::runtime_error(std::string("The zip library could not be loaded: ") + libzip::LoadError());
    return *calls;
}

// ---------------------------------------------------------------- names and attributes

char FoldChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Fold(const std::string& s) {
    std::string r(s);
    for (char& c : r) c = FoldChar(c);
    return r;
}

// The text after the last "/" or "\" (archives made on Windows sometimes use "\").
std::string BareName(const std::string& name) {
    auto p = name.find_last_of("/\\");
    return p == std::string::npos ? name : name.substr(p + 1);
}

bool IsDirectoryEntry(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool ValidUtf8(const std::string& s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        if (i + static_cast<size_t>(extra) >= n) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// An entry that must never be written: a name that climbs out of the folder, an absolute or
// drive path, a name with control characters, or nothing left as a bare name.
bool IsUnsafeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return true;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F) return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    std::string bare = BareName(name);
    return bare.empty() || bare == "." || bare == "..";
}

std::uint32_t DosDateTime(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return (1u << 5 | 1u) << 16;
    int year = tm.tm_year + 1900;
    if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00, the earliest DOS date
    if (year > 2107) return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return date << 16 | time;
}

int FileAttributes(const std::string& bare, mode_t mode) {
    int a = xfaArchive;
    if (!(mode & S_IWUSR)) a |= xfaReadOnly;
    if (!bare.empty() && bare[0] == '.') a |= xfaHidden;
    return a;
}

struct EntryInfo {
    TXcdFileStats stats;
    bool directory = false;
    bool link = false;
    bool readOnly = false;
    std::time_t mtime = 0;
    std::uint16_t encryption = ZIP_EM_NONE;
};

bool ReadEntry(zip_t* za, zip_uint64_t idx, EntryInfo& info) {
    if (testhooks::EntryReadFails && testhooks::EntryReadFails(idx)) return false;
    zip_stat_t zs;
    Z().zip_stat_init(&zs);
    if (Z().zip_stat_index(za, idx, ZIP_FL_ENC_RAW, &zs) != 0 || !(zs.valid & ZIP_STAT_NAME)) return false;
    info.stats.FileName = zs.name;
    info.stats.Size = (zs.valid & ZIP_STAT_SIZE) ? static_cast<std::int64_t>(zs.size) : 0;
    info.stats.CompressedSize = (zs.valid & ZIP_STAT_COMP_SIZE) ? static_cast<std::int64_t>(zs.comp_size) : 0;
    info.mtime = (zs.valid & ZIP_STAT_MTIME) ? zs.mtime : 0;
    info.stats.DateTime = DosDateTime(info.mtime);
    info.encryption = (zs.valid & ZIP_STAT_ENCRYPTION_METHOD) ? zs.encryption_method : ZIP_EM_NONE;
    info.stats.Encrypted = info.encryption != ZIP_EM_NONE;
    info.directory = IsDirectoryEntry(info.stats.FileName);

    zip_uint8_t opsys = 0;
    zip_uint32_t ext = 0;
    int attrs = 0;
    if (Z().zip_file_get_external_attributes(za, idx, 0, &opsys, &ext) == 0) {
        attrs = static_cast<int>(ext & 0x3F);  // the DOS bits, which Unix makers also fill in
        if (opsys == ZIP_OPSYS_UNIX) {
            mode_t mode = static_cast<mode_t>(ext >> 16);
            if (S_ISLNK(mode)) info.link = true;
            if (S_ISDIR(mode)) info.directory = true;
            if (mode != 0 && !(mode & S_IWUSR)) attrs |= xfaReadOnly;
        }
    }
    std::string bare = BareName(info.stats.FileName);
    if (!bare.empty() && bare[0] == '.') attrs |= xfaHidden;
    if (info.directory) attrs |= xfaFolder;
    info.readOnly = (attrs & xfaReadOnly) != 0;
    info.stats.Attributes = attrs;
    return true;
}

// Name lookup for Extract and Delete: the whole name exactly, then the bare name exactly,
// then both again without regard to case. Each name takes one entry, the first one that an
// earlier name did not already take, so that one name never acts on several entries.
class NameIndex {
public:
    NameIndex(zip_t* za) {
        zip_int64_t n = Z().zip_get_num_entries(za, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* nm = Z().zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!nm) continue;
            std::string name(nm);
            if (IsDirectoryEntry(name)) continue;
            auto idx = static_cast<zip_uint64_t>(i);
            std::string bare = BareName(name);
            maps_[0][name].push_back(idx);
            maps_[1][bare].push_back(idx);
            maps_[2][Fold(name)].push_back(idx);
            maps_[3][Fold(bare)].push_back(idx);
        }
    }
    bool Take(const std::string& name, zip_uint64_t& out) {
        const std::string keys[4] = {name, name, Fold(name), Fold(name)};
        for (int level = 0; level < 4; ++level) {
            auto it = maps_[level].find(keys[level]);
            if (it == maps_[level].end()) continue;
            for (zip_uint64_t idx : it->second)
                if (taken_.insert(idx).second) {
                    out = idx;
                    return true;
                }
        }
        return false;
    }

private:
    std::unordered_map<std::string, std::vector<zip_uint64_t>> maps_[4];
    std::unordered_set<zip_uint64_t> taken_;
};

bool HasStoredExtension(const std::string& bare, const std::string& list) {
    auto dot = bare.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = Fold(bare.substr(dot));
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(start, end - start);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty() && item[0] != '.') item.insert(0, ".");
        if (!item.empty() && Fold(item) == ext) return true;
        start = end + 1;
    }
    return false;
}

std::string WithSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

std::string FolderOf(const std::string& path) {
    auto p = path.rfind('/');
    return p == std::string::npos ? std::string("./") : path.substr(0, p + 1);
}

// The archive's folder held open while libzip rewrites the archive: libzip names its temporary
// file and the final rename by path, so the path given to it leads through this descriptor
// (the process's own view of it), never through a folder swapped for a link meanwhile.
class ArchiveFolder {
public:
    explicit ArchiveFolder(const std::string& archive) : path_(archive) {
        const auto slash = archive.rfind('/');
        if (slash == std::string::npos) return;
        fd_ = hostfs::OpenFolder(slash == 0 ? std::string("/") : archive.substr(0, slash));
        if (fd_ < 0) {
            failed_ = hostfs::IsNotAFolderError(errno);
            return;
        }
        const std::string via = "/proc/self/fd/" + std::to_string(fd_);
        struct stat a, b;
        if (::stat(via.c_str(), &a) == 0 && ::fstat(fd_, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
            path_ = via + archive.substr(slash);
    }
    ~ArchiveFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    ArchiveFolder(const ArchiveFolder&) = delete;
    ArchiveFolder& operator=(const ArchiveFolder&) = delete;
    // The folder is a link (or no folder): nothing may be written there.
    bool Failed() const { return failed_; }
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    std::string path_;
};

struct FdCloserLite {
    int fd;
    ~FdCloserLite() { if (fd >= 0) ::close(fd); }
};

// Opens an archive, treating an existing empty file as a new archive (libzip refuses a
// zero-length file as "not a zip archive"). An archive only read is opened through its folder,
// beneath a run's root where it lies under one: an archive in a source folder swapped for a link
// is not read through the link.
zip_t* OpenArchive(const std::string& path, int flags) {
    if (path.empty()) return nullptr;
    if (flags == ZIP_RDONLY) {
        hostfs::EntryFolder folder(path);
        if (!folder.ok()) return nullptr;
        const int fd = ::openat(folder.fd(), folder.name().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fd < 0) return nullptr;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        int err = 0;
        zip_t* za = Z().zip_fdopen(fd, 0, &err);
        if (!za) ::close(fd);
        return za;
    }
    struct stat st;
    if ((flags & ZIP_CREATE) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        flags |= ZIP_TRUNCATE;
    int err = 0;
    return Z().zip_open(path.c_str(), flags, &err);
}

// libzip writes an updated archive into "<archive>.XXXXXX" beside it and renames that over the
// archive at the end; an update that was killed leaves the file behind. Such a file is removed
// before the next update of the archive, only when it is plainly the archive's own: its name is
// the archive's followed by a dot and six letters or digits, and it holds the start of a zip
// archive that does not open as one (a copy that was still being written). A finished archive,
// or anything else, that someone keeps under such a name stays.
void RemoveInterruptedUpdates(const std::string& archive) {
    const auto slash = archive.rfind('/');
    if (slash == std::string::npos) return;
    const std::string base = archive.substr(slash + 1);
    const int dirfd = hostfs::OpenFolder(slash == 0 ? std::string("/") : archive.substr(0, slash));
    if (dirfd < 0) return;
    FdCloserLite closeDir{dirfd};
    const int dupfd = ::dup(dirfd);
    DIR* d = dupfd >= 0 ? ::fdopendir(dupfd) : nullptr;
    if (!d) {
        if (dupfd >= 0) ::close(dupfd);
        return;
    }
    std::vector<std::string> leftovers;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() != base.size() + 7 || n.compare(0, base.size(), base) != 0 || n[base.size()] != '.') continue;
        bool alnum = true;
        for (std::size_t i = base.size() + 1; i < n.size(); ++i) alnum = alnum && std::isalnum(static_cast<unsigned char>(n[i]));
        if (alnum) leftovers.push_back(n);
    }
    ::closedir(d);
    for (const std::string& n : leftovers) {
        const int fd = ::openat(dirfd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        char head[4] = {};
        const bool zipStart = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, head, 4, 0) == 4 &&
                              std::memcmp(head, "PK\x03\x04", 4) == 0;
        int err = 0;
        zip_t* za = zipStart ? Z().zip_fdopen(fd, 0, &err) : nullptr;
        if (za) {
            Z().zip_discard(za);  // a finished archive: kept (the descriptor went with it)
            continue;
        }
        ::close(fd);
        if (zipStart) {
            hostfs::NoteChange();
            ::unlinkat(dirfd, n.c_str(), 0);
        }
    }
}

int CancelCallback(zip_t*, void* ud) {
    return static_cast<std::atomic<bool>*>(ud)->load() ? 1 : 0;
}

struct Outcome {
    int done = 0, skipped = 0, unsafe = 0, badPassword = 0, readErrors = 0, writeErrors = 0;
    bool aborted = false;

    TXcdResult Result() const {
        if (aborted) return xrAborted;
        if (writeErrors) return xrWriteError;
        if (readErrors) return xrReadError;
        if (badPassword) return xrBadPassword;
        if (unsafe) return xrUnsafeEntry;
        if (skipped) return xrSkipped;
        return done ? xrSuccess : xrNothingToDo;
    }
};

// ---------------------------------------------------------------- Add: one source per file

struct AddOperation {
    TXceedZip* zip = nullptr;
    bool readFailed = false;
    std::exception_ptr handlerError;
};

// Feeds one file to libzip while the archive is written, and raises the per-file events at
// that moment (not when the file is queued), so that the events follow the real work.
struct FileSource {
    AddOperation* op = nullptr;
    std::string path;
    TXcdFileStats stats;
    bool replacing = false;
    std::time_t mtime = 0;
    int fd = -1;
    std::int64_t done = 0;
    int lastPercent = -1;
    bool announced = false;
    zip_error_t error;

    // Runs a handler; an exception from it ends the operation and is rethrown afterwards.
    template <typename F>
    bool Fire(F&& f) {
        try {
            f();
        } catch (...) {
            if (!op->handlerError) op->handlerError = std::current_exception();
            op->zip->Abort = true;
        }
        if (op->zip->Abort) {
            Z().zip_error_set(&error, ZIP_ER_CANCELLED, 0);
            return false;
        }
        return true;
    }

    zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        TXceedZip* z = op->zip;
        switch (cmd) {
        case ZIP_SOURCE_SUPPORTS:
            return Z().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        case ZIP_SOURCE_STAT: {
            // As the library's argument check does (its macro calls the library directly).
            if (len < sizeof(zip_stat_t)) {
                Z().zip_error_set(&error, ZIP_ER_INVAL, 0);
                return -1;
            }
            zip_stat_t* st = static_cast<zip_stat_t*>(data);
            Z().zip_stat_init(st);
            st->size = static_cast<zip_uint64_t>(stats.Size);
            st->mtime = mtime;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
            return sizeof(*st);
        }
        case ZIP_SOURCE_OPEN: {
            if (!announced) {
                announced = true;
                auto& ev = replacing ? z->OnUpdating : z->OnAdding;
                if (!Fire([&] { if (ev) ev(z, stats); })) return -1;
            }
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                op->readFailed = true;
                Z().zip_error_set(&error, ZIP_ER_OPEN, errno);
                return -1;
            }
            done = 0;
            lastPercent = -1;
            return 0;
        }
        case ZIP_SOURCE_READ: {
            ssize_t n;
            do n = ::read(fd, data, static_cast<size_t>(std::min<zip_uint64_t>(len, 1u << 30)));
            while (n < 0 && errno == EINTR);
            if (n < 0) {
                op->readFailed = true;
                Z().zip_error_set(&error, ZIP_ER_READ, errno);
                return -1;
            }
            done += n;
            int pct = (n == 0 || stats.Size <= 0 || done >= stats.Size)
                          ? 100 : static_cast<int>(done * 100 / stats.Size);
            if (pct != lastPercent) {
                lastPercent = pct;
                stats.Percent = pct;
                if (!Fire([&] { if (z->OnStatus) z->OnStatus(z, stats); })) return -1;
            } else if (z->Abort) {
                Z().zip_error_set(&error, ZIP_ER_CANCELLED, 0);
                return -1;
            }
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            if (fd >= 0) ::close(fd);
            fd = -1;
            return 0;
        case ZIP_SOURCE_ERROR:
            return Z().zip_error_to_data(&error, data, len);
        case ZIP_SOURCE_FREE:
            if (fd >= 0) ::close(fd);
            delete this;
            return 0;
        default:
            Z().zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    static zip_int64_t Callback(void* ud, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        return static_cast<FileSource*>(ud)->Handle(data, len, cmd);
    }
};

// ---------------------------------------------------------------- Extract: one entry

enum class EntryResult { Done, BadPassword, Aborted, ReadError, WriteError };

// The file an entry is written into: a temporary file of the program's own beside the target,
// private while it is written, renamed over the target once complete (flushed to disk first
// when it replaces a file). It then gets the permission bits a new file gets here.
class TempFile {
public:
    TempFile(int dirfd, const std::string& bare) : file_(dirfd, bare) {}
    int fd() const { return file_.fd(); }
    bool WriteAll(const char* p, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(file_.fd(), p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // Gives the file the bits of a new file (less the write bits for a read-only entry).
    bool SetMode(bool readOnly) {
        mode_t mode = 0666 & ~ProcessUmask();
        if (readOnly) mode &= 07555;
        return ::fchmod(file_.fd(), mode) == 0;
    }
    // Renames the file over the target; on failure the temporary file goes.
    bool Commit(bool replacing) { return file_.Commit(replacing) == 0; }

private:
    // The umask, read without changing it (umask() would set it for every thread at once).
    static mode_t ProcessUmask() {
        static const mode_t mask = [] {
            std::ifstream status("/proc/self/status");
            std::string key;
            while (status >> key) {
                if (key == "Umask:") {
                    std::string value;
                    status >> value;
                    return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8) & 0777);
                }
                status.ignore(1 << 12, '\n');
            }
            return static_cast<mode_t>(022);
        }();
        return mask;
    }
    hostfs::OwnTempFile file_;
};

struct ZipFileCloser {
    zip_file_t* f;
    ~ZipFileCloser() { if (f) Z().zip_fclose(f); }
};

struct ArchiveCloser {
    zip_t* za;
    ~ArchiveCloser() { if (za) Z().zip_discard(za); }
};

struct FdCloser {
    int fd;
    ~FdCloser() { if (fd >= 0) ::close(fd); }
};

bool IsPasswordError(int code) { return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD; }

bool IsDataError(int code) {
    return IsPasswordError(code) || code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA ||
           code == ZIP_ER_INCONS;
}

}  // namespace

// ================================================================ operations

TXcdResult TXceedZip::Add() {
    Abort = false;
    std::vector<std::string> names;
    names.swap(FilesToProcess);
    if (Recurse || UsePaths || MoveFiles || MultidiskMode || ClearDisks || IncludeVolumeLabel)
        return xrUnsupported;
    if (ZipFileName.empty()) return xrOpenFailed;
    if (!libzip::Load()) return xrCannotRun;
    // Never store in the clear what the user asked to protect.
    if (!Password.empty() && !Z().zip_encryption_method_supported(ZIP_EM_AES_256, 1)) return xrUnsupported;

    struct stat archiveSt;
    bool archiveExists = ::stat(ZipFileName.c_str(), &archiveSt) == 0;
    const std::string base = ExtractDirectory.empty() ? FolderOf(ZipFileName) : WithSlash(ExtractDirectory);

    struct Item {
        std::string path, entry;
        struct stat st;
    };
    std::vector<Item> items;
    Outcome out;
    for (const std::string& name : names) {
        Item it;
        it.path = (!name.empty() && name[0] == '/') ? name : base + name;
        it.entry = BareName(name);
        // A link to a file is added as that file; anything but a regular file is not taken.
        if (name.empty() || it.entry.empty() || ::stat(it.path.c_str(), &it.st) != 0 || !S_ISREG(it.st.st_mode)) {
            ++out.skipped;
            continue;
        }
        if (it.entry[0] == '.' && !IncludeHiddenFiles) continue;
        if (archiveExists && it.st.st_dev == archiveSt.st_dev && it.st.st_ino == archiveSt.st_ino)
            continue;  // the archive never goes into itself
        items.push_back(std::move(it));
    }
    if (items.empty()) return out.skipped ? xrSkipped : xrNothingToDo;

    ArchiveFolder folder(ZipFileName);
    if (folder.Failed()) return xrWriteError;
    RemoveInterruptedUpdates(ZipFileName);
    zip_t* za = OpenArchive(folder.Path(), ZIP_CREATE);
    if (!za) return xrOpenFailed;
    ArchiveCloser guard{za};

    std::unordered_map<std::string, zip_uint64_t> existing;
    std::vector<zip_uint64_t> duplicates;  // later entries of a name already seen
    zip_int64_t count = Z().zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* nm = Z().zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
            if (!existing.emplace(nm, static_cast<zip_uint64_t>(i)).second) duplicates.push_back(static_cast<zip_uint64_t>(i));
    std::unordered_map<std::string, zip_uint64_t> added;

    AddOperation op;
    op.zip = this;
    for (Item& it : items) {
        auto* src = new FileSource;
        src->op = &op;
        src->path = it.path;
        src->mtime = it.st.st_mtime;
        Z().zip_error_init(&src->error);
        src->stats.FileName = it.entry;
        src->stats.Size = it.st.st_size;
        src->stats.Attributes = FileAttributes(it.entry, it.st.st_mode);
        src->stats.DateTime = DosDateTime(it.st.st_mtime);
        src->stats.Encrypted = !Password.empty();
        zip_source_t* zs = Z().zip_source_function(za, &FileSource::Callback, src);
        if (!zs) {
            delete src;
            return xrWriteError;
        }
        zip_int64_t idx;
        auto ex = existing.find(it.entry);
        auto ad = added.find(it.entry);
        if (ex != existing.end() || ad != added.end()) {
            idx = static_cast<zip_int64_t>(ex != existing.end() ? ex->second : ad->second);
            src->replacing = ex != existing.end();
            if (Z().zip_file_replace(za, static_cast<zip_uint64_t>(idx), zs, 0) != 0) idx = -1;
            if (idx >= 0 && ex != existing.end()) {
                // Every other entry of this name goes: none of them may come back later.
                for (zip_uint64_t d : duplicates) {
                    const char* nm = Z().zip_get_name(za, d, ZIP_FL_ENC_RAW);
                    if (nm && it.entry == nm && Z().zip_delete(za, d) != 0) return xrWriteError;
                }
            }
        } else {
            idx = Z().zip_file_add(za, it.entry.c_str(), zs, ValidUtf8(it.entry) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437);
            if (idx >= 0) added.emplace(it.entry, static_cast<zip_uint64_t>(idx));
        }
        if (idx < 0) {
            Z().zip_source_free(zs);
            return xrWriteError;
        }
        auto u = static_cast<zip_uint64_t>(idx);
        bool store = Compression <= 0 || HasStoredExtension(it.entry, StoredExtensions);
        Z().zip_set_file_compression(za, u, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : static_cast<zip_uint32_t>(std::clamp(Compression, 1, 9)));
        std::uint32_t dos = src->stats.DateTime;
        Z().zip_file_set_dostime(za, u, static_cast<zip_uint16_t>(dos & 0xFFFF), static_cast<zip_uint16_t>(dos >> 16), 0);
        zip_uint32_t dosBits = static_cast<zip_uint32_t>(src->stats.Attributes & (xfaReadOnly | xfaHidden | xfaArchive));
        Z().zip_file_set_external_attributes(za, u, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(it.st.st_mode & 0xFFFF) << 16 | dosBits);
        if (!Password.empty() && Z().zip_file_set_encryption(za, u, ZIP_EM_AES_256, Password.c_str()) != 0)
            return xrUnsupported;
        ++out.done;
    }

    Z().zip_register_cancel_callback_with_state(za, &CancelCallback, nullptr, &Abort);
    // libzip writes the new archive to a temporary file beside the old one and renames it
    // over the old one only when everything was written: a failure or an abort changes nothing.
    hostfs::NoteChange();
    if (Z().zip_close(za) == 0) {
        guard.za = nullptr;
        return out.skipped ? xrSkipped : xrSuccess;
    }
    int code = Z().zip_error_code_zip(Z().zip_get_error(za));
    Z().zip_discard(za);
    guard.za = nullptr;
    if (op.handlerError) std::rethrow_exception(op.handlerError);
    if (Abort || code == ZIP_ER_CANCELLED) return xrAborted;
    return op.readFailed ? xrReadError : xrWriteError;
}

namespace {

// One Extract call: the archive and the folder it writes into, what it has counted so far.
struct Extraction {
    Extraction(TXceedZip& zip, zip_t* archive, int folder) : z(zip), za(archive), dirfd(folder) {}

    TXceedZip& z;
    zip_t* za;
    int dirfd;
    struct stat archiveSt;
    bool archiveKnown = false;
    Outcome out;
    std::unordered_map<std::string, int> holders;
    std::unordered_set<std::string> duplicateReported;
    std::string password;
    std::vector<char> buf;

    // The entries in the order they are written: all of them, or the one each name takes.
    std::vector<zip_uint64_t> Order(const std::vector<std::string>& names, zip_int64_t count) {
        std::vector<zip_uint64_t> order;
        if (names.empty()) {
            for (zip_int64_t i = 0; i < count; ++i) order.push_back(static_cast<zip_uint64_t>(i));
        } else {
            NameIndex index(za);
            for (const std::string& name : names) {
                zip_uint64_t idx;
                if (index.Take(name, idx)) order.push_back(idx);
                else ++out.skipped;
            }
        }
        return order;
    }

    // Names held by more than one entry (as they would be written): none of them is written.
    void CountHolders(zip_int64_t count) {
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* nm = Z().zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (nm && !IsDirectoryEntry(nm)) ++holders[BareName(nm)];
        }
    }

    // One entry, checked, written and counted; true when the extraction ends here.
    bool Entry(zip_uint64_t idx) {
        EntryInfo info;
        if (!ReadEntry(za, idx, info)) {
            ++out.readErrors;
            return false;
        }
        if (info.directory && !info.link) return false;  // plain mode: folders are not made
        const std::string bare = BareName(info.stats.FileName);
        if (holders[bare] > 1) {
            ++out.unsafe;
            if (duplicateReported.insert(bare).second && z.OnDuplicate) z.OnDuplicate(&z, info.stats);
            if (z.Abort) { out.aborted = true; return true; }
            return false;
        }
        bool unsafe = info.link || IsUnsafeName(info.stats.FileName);
        struct stat targetSt;
        bool targetExists = ::fstatat(dirfd, bare.c_str(), &targetSt, AT_SYMLINK_NOFOLLOW) == 0;
        // An entry named like the archive itself would replace the archive being read.
        if (!unsafe && targetExists && archiveKnown && targetSt.st_dev == archiveSt.st_dev &&
            targetSt.st_ino == archiveSt.st_ino)
            unsafe = true;
        if (unsafe) {
            ++out.unsafe;
            if (z.OnRefused) z.OnRefused(&z, info.stats);
            if (z.Abort) { out.aborted = true; return true; }
            return false;
        }
        if (z.OnExtracting) z.OnExtracting(&z, info.stats);
        if (z.Abort) { out.aborted = true; return true; }
        if (targetExists && z.Overwrite != xowAlways) return false;
        // The declared size must fit before anything is written.
        struct statvfs vfs;
        if (::fstatvfs(dirfd, &vfs) == 0 &&
            static_cast<unsigned long long>(info.stats.Size) > static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize) {
            ++out.writeErrors;
            if (z.OnNoSpace) z.OnNoSpace(&z, info.stats);
            if (z.Abort) { out.aborted = true; return true; }
            return false;
        }

        EntryResult r = Write(idx, info, bare, targetExists);
        switch (r) {
        case EntryResult::Done: ++out.done; break;
        case EntryResult::BadPassword: ++out.badPassword; break;
        case EntryResult::ReadError: ++out.readErrors; break;
        case EntryResult::WriteError: ++out.writeErrors; break;
        case EntryResult::Aborted: out.aborted = true; break;
        }
        return out.aborted;
    }

    // Opens the entry and writes it, asking for another password while the one in hand
    // cannot decrypt it.
    EntryResult Write(zip_uint64_t idx, EntryInfo& info, const std::string& bare, bool targetExists) {
        EntryResult r = EntryResult::Done;
        for (;;) {
            bool askPassword = false;
            zip_file_t* zf = info.stats.Encrypted
                                 ? Z().zip_fopen_index_encrypted(za, idx, 0, password.empty() ? nullptr : password.c_str())
                                 : Z().zip_fopen_index(za, idx, 0);
            if (!zf) {
                int code = Z().zip_error_code_zip(Z().zip_get_error(za));
                Z().zip_error_clear(za);
                if (info.stats.Encrypted && IsPasswordError(code)) askPassword = true;
                else { r = EntryResult::ReadError; break; }
            } else {
                askPassword = WriteOpened(zf, info, bare, targetExists, r);
                if (!askPassword) break;
            }
            // askPassword: the entry cannot be decrypted with the current password.
            std::string offered = password;
            TXcdPwdAnswer answer = xpaSkip;
            if (z.OnPwdQuery) z.OnPwdQuery(&z, info.stats.FileName, offered, answer);
            if (z.Abort || answer == xpaAbort) { r = EntryResult::Aborted; break; }
            // The same password again cannot succeed: take it as "skip" rather than loop.
            if (answer == xpaRetry && offered != password) {
                password = offered;
                continue;
            }
            r = EntryResult::BadPassword;
            break;
        }
        return r;
    }

    // Copies the opened entry into a temporary file and puts it in the target's place; true
    // when the data shows the password was wrong (`r` is then left as it was).
    bool WriteOpened(zip_file_t* zf, EntryInfo& info, const std::string& bare, bool targetExists, EntryResult& r) {
        bool askPassword = false;
        ZipFileCloser zfGuard{zf};
        TempFile tmp(dirfd, bare);
        if (tmp.fd() < 0) { r = EntryResult::WriteError; return false; }
        std::int64_t done = 0;
        int lastPercent = -1;
        bool failed = false;
        for (;;) {
            zip_int64_t n = Z().zip_fread(zf, buf.data(), buf.size());
            if (n < 0) {
                int code = Z().zip_error_code_zip(Z().zip_file_get_error(zf));
                // A wrong password can pass the check bytes (1 in 256 with the
                // traditional method); the data then decrypts to garbage that fails
                // to inflate or fails its check.
                if (info.stats.Encrypted && IsDataError(code)) askPassword = true;
                else r = EntryResult::ReadError;
                failed = true;
                break;
            }
            // Never more than the entry declares: a header that lies fails the entry.
            if (n > 0 && done + n > info.stats.Size) {
                r = EntryResult::ReadError;
                failed = true;
                break;
            }
            if (n > 0 && !tmp.WriteAll(buf.data(), static_cast<size_t>(n))) {
                r = EntryResult::WriteError;
                failed = true;
                break;
            }
            done += n;
            int pct = (n == 0 || info.stats.Size <= 0 || done >= info.stats.Size)
                          ? 100 : static_cast<int>(done * 100 / info.stats.Size);
            if (pct != lastPercent) {
                lastPercent = pct;
                info.stats.Percent = pct;
                if (z.OnStatus) z.OnStatus(&z, info.stats);
            }
            if (z.Abort) { r = EntryResult::Aborted; failed = true; break; }
            if (n == 0) break;
        }
        if (!failed && done != info.stats.Size) {
            // Less data than declared: the entry is incomplete.
            r = EntryResult::ReadError;
            failed = true;
        }
        if (!failed) {
            struct timespec times[2] = {{0, UTIME_NOW}, {info.mtime, 0}};
            bool ok = ::futimens(tmp.fd(), times) == 0 && tmp.SetMode(info.readOnly);
            if (!ok || !tmp.Commit(targetExists)) r = EntryResult::WriteError;
            else r = EntryResult::Done;
            return false;
        }
        return askPassword;
    }
};

}  // namespace

TXcdResult TXceedZip::Extract() {
    Abort = false;
    std::vector<std::string> names;
    names.swap(FilesToProcess);
    if (Recurse || UsePaths || MoveFiles || MultidiskMode || ClearDisks || IncludeVolumeLabel)
        return xrUnsupported;
    if (!libzip::Load()) return xrCannotRun;
    zip_t* za = OpenArchive(ZipFileName, ZIP_RDONLY);
    if (!za) return xrOpenFailed;
    ArchiveCloser guard{za};
    if (ExtractDirectory.empty()) return xrNoFolder;
    // Beneath a run's root without following a link on the way.
    int dirfd = hostfs::OpenFolder(ExtractDirectory);
    if (dirfd < 0) return xrNoFolder;
    FdCloser dirGuard{dirfd};
    Extraction x(*this, za, dirfd);
    x.archiveKnown = ::stat(ZipFileName.c_str(), &x.archiveSt) == 0;

    zip_int64_t count = Z().zip_get_num_entries(za, 0);
    const std::vector<zip_uint64_t> order = x.Order(names, count);
    x.CountHolders(count);

    x.password = Password;
    x.buf.resize(1 << 16);
    for (zip_uint64_t idx : order)
        if (x.Entry(idx)) break;
    return x.out.Result();
}

TXcdResult TXceedZip::List() {
    Abort = false;
    std::vector<std::string> patterns;
    for (std::string& p : FilesToProcess)
        if (!p.empty()) patterns.push_back(std::move(p));
    FilesToProcess.clear();
    if (!libzip::Load()) return xrCannotRun;
    zip_t* za = OpenArchive(ZipFileName, ZIP_RDONLY);
    if (!za) return xrOpenFailed;
    ArchiveCloser guard{za};
    Outcome out;
    zip_int64_t count = Z().zip_get_num_entries(za, 0);
    std::unordered_set<std::string> seen, reported;
    for (zip_int64_t i = 0; i < count && !out.aborted; ++i) {
        EntryInfo info;
        if (!ReadEntry(za, static_cast<zip_uint64_t>(i), info)) {
            ++out.readErrors;
            continue;
        }
        if (info.directory) continue;
        const std::string bare = BareName(info.stats.FileName);
        if (!seen.insert(bare).second && reported.insert(bare).second && OnDuplicate) {
            OnDuplicate(this, info.stats);
            if (Abort) out.aborted = true;
        }
        if (!patterns.empty() &&
            std::none_of(patterns.begin(), patterns.end(),
                         [&](const std::string& p) { return MatchesZipPattern(bare, p); }))
            continue;
        ++out.done;
        if (OnListing) OnListing(this, info.stats);
        if (Abort) out.aborted = true;
    }
    return out.Result();
}

int TXceedZip::GetFileCount() {
    if (!libzip::Load()) return 0;
    zip_t* za = OpenArchive(ZipFileName, ZIP_RDONLY);
    if (!za) return 0;
    ArchiveCloser guard{za};
    int files = 0;
    zip_int64_t count = Z().zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* nm = Z().zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (nm && !IsDirectoryEntry(nm)) ++files;
    }
    return files;
}

TXcdResult TXceedZip::Delete() {
    Abort = false;
    std::vector<std::string> names;
    names.swap(FilesToProcess);
    if (names.empty()) return xrNothingToDo;
    if (!libzip::Load()) return xrCannotRun;
    ArchiveFolder folder(ZipFileName);
    if (folder.Failed()) return xrWriteError;
    RemoveInterruptedUpdates(ZipFileName);
    zip_t* za = OpenArchive(folder.Path(), 0);
    if (!za) return xrOpenFailed;
    ArchiveCloser guard{za};
    NameIndex index(za);
    Outcome out;
    for (const std::string& name : names) {
        if (OnDeleting) OnDeleting(this, name);
        if (Abort) return xrAborted;  // the guard discards: nothing was removed
        zip_uint64_t idx;
        if (index.Take(name, idx) && Z().zip_delete(za, idx) == 0) ++out.done;
        else ++out.skipped;
    }
    if (!out.done) return out.Result();
    Z().zip_register_cancel_callback_with_state(za, &CancelCallback, nullptr, &Abort);
    hostfs::NoteChange();
    if (Z().zip_close(za) == 0) {
        guard.za = nullptr;
        return out.Result();
    }
    int code = Z().zip_error_code_zip(Z().zip_get_error(za));
    return (Abort || code == ZIP_ER_CANCELLED) ? xrAborted : xrWriteError;
}

// ================================================================ helpers

std::string RelativeTo(const std::string& path, const std::string& base) {
    if (base.empty()) return path;
    std::string b = WithSlash(base);
    if (path.size() >= b.size() && path.compare(0, b.size(), b) == 0) return path.substr(b.size());
    return path;
}

namespace {

bool Wild(const std::string& n, const std::string& p) {
    size_t ni = 0, pi = 0, starP = std::string::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || FoldChar(p[pi]) == FoldChar(n[ni]))) {
            ++ni;
            ++pi;
        } else if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

}  // namespace

bool MatchesZipPattern(const std::string& name, const std::string& pattern) {
    if (Wild(name, pattern)) return true;
    // As in a folder search, "X.*" also takes a name without any dot ("*.*" takes every name).
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return Wild(name, pattern.substr(0, pattern.size() - 2));
    return false;
}

}  // namespace zipc
