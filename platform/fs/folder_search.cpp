#include "platform/fs/folder_search.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/fs/attributes.h"
#include "platform/fs/mask.h"

namespace hostfs {

FolderSearch::~FolderSearch() { Close(); }

void FolderSearch::Close() {
    if (dir_) ::closedir(dir_);
    dir_ = nullptr;
}

bool FolderSearch::FirstFolder(const std::string& folder, const std::string& mask) { return First(folder, mask, true); }

bool FolderSearch::First(const std::string& folder, const std::string& mask) { return First(folder, mask, false); }

bool FolderSearch::First(const std::string& folder, const std::string& mask, bool foldersOnly) {
    Close();
    foldersOnly_ = foldersOnly;
    error_ = 0;
    current_ = SearchEntry{};
    passed_over_.clear();
    folder_ = folder.empty() ? std::string("./") : folder;
    if (folder_.back() != '/') folder_ += '/';
    mask_ = mask;
    dir_ = ::opendir(folder_.c_str());
    if (!dir_) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return Advance();
}

bool FolderSearch::Next() {
    if (!dir_) return false;
    return Advance();
}

bool FolderSearch::Advance() {
    const int dfd = ::dirfd(dir_);
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(dir_);
        if (!e) {
            if (errno != 0 && error_ == 0) error_ = errno;
            Close();
            return false;
        }
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        const unsigned char t = e->d_type;
        if (foldersOnly_ && (t == DT_REG || t == DT_FIFO || t == DT_SOCK || t == DT_CHR || t == DT_BLK)) continue;
        if (t == DT_WHT) continue;
        std::string name(n);
        if (!MatchesMask(name, mask_)) continue;
        if (t == DT_FIFO || t == DT_SOCK || t == DT_CHR || t == DT_BLK) {
            passed_over_.push_back({std::move(name), PassedOverEntry::SpecialFile});
            continue;
        }

        // One stat: a known link is stat-ed through to its target, anything else as itself; only
        // an entry whose type the folder did not tell needs a second look when it is a link.
        struct stat st {};
        bool is_link = t == DT_LNK;
        int rc = ::fstatat(dfd, n, &st, is_link ? 0 : AT_SYMLINK_NOFOLLOW);
        if (rc == 0 && !is_link && S_ISLNK(st.st_mode)) {
            is_link = true;
            rc = ::fstatat(dfd, n, &st, 0);
        }
        if (rc != 0) {
            int err = errno;
            // Gone since the folder was read, or a broken (or looping) link: not an entry.
            if (is_link && (err == ENOENT || err == ELOOP || err == ENOTDIR)) {
                if (!foldersOnly_) passed_over_.push_back({std::move(name), PassedOverEntry::BrokenLink});
                continue;
            }
            if (err == ENOENT) continue;
            if (error_ == 0) error_ = err;
            continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            if (!foldersOnly_) passed_over_.push_back({std::move(name), PassedOverEntry::SpecialFile});
            continue;
        }

        SearchEntry& c = current_;
        c.name = std::move(name);
        c.is_folder = S_ISDIR(st.st_mode);
        c.is_link = is_link;
        c.mode = st.st_mode;
        c.size = c.is_folder ? 0 : static_cast<int64_t>(st.st_size);
        c.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        DosStamp d = DosFromNs(c.mtime_ns);
        c.dos_time = d.value;
        c.dos_range = d.range;
        c.archive_read = c.is_folder || read_archive_;
        bool archive = !c.is_folder && read_archive_ && ArchiveBitSet(folder_ + c.name, st);
        c.attributes = AttributesFromStat(c.name, st, archive);
        return true;
    }
}

}  // namespace hostfs
