#include "platform/fs/watch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostfs {

namespace {

constexpr uint32_t kEverythingMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderNamesMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr int kAlreadyWatched = -2;  // from AddOne: watched under another path, do not descend
// How long a wait may go without looking whether the folder's name still leads to it.
constexpr int kNameCheckMs = 500;

std::atomic<AddWatchFunction> g_addWatch{nullptr};

int AddWatch(int fd, const char* path, uint32_t mask) {
    AddWatchFunction fn = g_addWatch.load();
    return fn ? fn(fd, path, mask) : ::inotify_add_watch(fd, path, mask);
}

// A watch refused for want of watches (the per-user limit, or the kernel's memory for them).
bool OutOfWatches(int err) { return err == ENOSPC || err == ENOMEM; }

// Drops dir and every folder below it from a set of folder paths.
void EraseTree(std::set<std::string>& paths, const std::string& dir) {
    auto it = paths.lower_bound(dir);
    const std::string prefix = dir + '/';
    while (it != paths.end() && (*it == dir || it->compare(0, prefix.size(), prefix) == 0)) it = paths.erase(it);
}

std::string Join(const std::string& dir, const char* name) {
    std::string p = dir;
    if (p.empty() || p.back() != '/') p += '/';
    p += name;
    return p;
}

std::string StripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The sub-folders of dir, links to folders excluded. dir itself is opened without following a
// link unless it is the watched folder (whose name the caller chose).
std::vector<std::string> SubFolders(const std::string& dir, bool follow) {
    std::vector<std::string> out;
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    int fd = ::open(dir.c_str(), flags);
    if (fd < 0) return out;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        bool is_dir = false;
        if (e->d_type == DT_DIR) {
            is_dir = true;
        } else if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = ::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) out.push_back(Join(dir, n));
    }
    ::closedir(d);
    return out;
}

}  // namespace

void SetAddWatchFunctionForTests(AddWatchFunction fn) { g_addWatch.store(fn); }

FolderWatcher::FolderWatcher() {
    cancel_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancel_fd_ < 0) last_error_ = errno;
}

FolderWatcher::~FolderWatcher() {
    Close();
    if (cancel_fd_ >= 0) ::close(cancel_fd_);
}

void FolderWatcher::Close() {
    if (inotify_fd_ >= 0) ::close(inotify_fd_);  // closing drops every watch of this fd
    inotify_fd_ = -1;
    root_wd_ = -1;
    root_gone_ = false;
    incomplete_ = false;
    folders_.clear();
    unwatched_.clear();
}

bool FolderWatcher::Open(const std::string& folder, bool subtree, WatchFilter filter) {
    Close();
    if (cancel_fd_ < 0) return false;  // last_error_ still holds why the eventfd could not be made
    if (folder.empty()) {
        last_error_ = ENOENT;
        return false;
    }
    filter_ = filter;
    // Folder-name notifications are only ever wanted for the whole tree.
    subtree_ = subtree || filter == WatchFilter::FolderNames;
    root_ = StripTrailingSlashes(folder);
    last_error_ = 0;

    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) {
        last_error_ = errno;
        return false;
    }
    uint32_t mask = (filter_ == WatchFilter::FolderNames ? kFolderNamesMask : kEverythingMask) | IN_ONLYDIR |
                    IN_EXCL_UNLINK;
    root_wd_ = AddWatch(inotify_fd_, root_.c_str(), mask);
    struct stat st{};
    if (root_wd_ < 0 || ::stat(root_.c_str(), &st) != 0) {
        last_error_ = errno;
        ::close(inotify_fd_);
        inotify_fd_ = -1;
        root_wd_ = -1;
        return false;
    }
    // What the name leads to now is the folder watched; a later wait compares.
    root_dev_ = st.st_dev;
    root_ino_ = st.st_ino;
    folders_[root_wd_] = root_;
    if (subtree_) {
        for (const std::string& sub : SubFolders(root_, true)) AddTree(sub);
    }
    return true;
}

int FolderWatcher::AddOne(const std::string& dir) {
    uint32_t mask = (filter_ == WatchFilter::FolderNames ? kFolderNamesMask : kEverythingMask) | IN_ONLYDIR |
                    IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    int wd = AddWatch(inotify_fd_, dir.c_str(), mask);
    if (wd < 0) return wd;
    auto [it, added] = folders_.emplace(wd, dir);
    // The same folder reached by a second path (a bind mount, possibly of a folder above):
    // it is watched already, and descending again could go round for ever.
    if (!added && it->second != dir) return kAlreadyWatched;
    return wd;
}

// Watches dir and every folder below it. The watch is placed before the folder is listed, so a
// folder created in between is either found by the listing or reported by the watch.
void FolderWatcher::AddTree(const std::string& dir) {
    std::vector<std::string> pending{dir};
    while (!pending.empty()) {
        std::string d = std::move(pending.back());
        pending.pop_back();
        int wd = AddOne(d);
        if (wd == kAlreadyWatched) continue;
        if (wd < 0) {
            int err = errno;
            // Vanished or replaced by a file or a link meanwhile: nothing to watch there.
            if (err == ENOENT || err == ENOTDIR) continue;
            incomplete_ = true;
            last_error_ = err;
            if (!OutOfWatches(err)) continue;
            // Out of watches: the folder is remembered, and the folders below it are still
            // looked for, so that the caller can say how many go unwatched.
            unwatched_.insert(d);
        } else if (!unwatched_.empty()) {
            unwatched_.erase(d);
        }
        for (std::string& sub : SubFolders(d, false)) pending.push_back(std::move(sub));
    }
}

// Drops the watches of a folder that left the tree, so that changes in its new place are not
// reported as changes here.
void FolderWatcher::ForgetTree(const std::string& dir) {
    EraseTree(unwatched_, dir);
    const std::string prefix = dir + '/';
    for (auto it = folders_.begin(); it != folders_.end();) {
        if (it->first != root_wd_ && (it->second == dir || it->second.compare(0, prefix.size(), prefix) == 0)) {
            ::inotify_rm_watch(inotify_fd_, it->first);
            it = folders_.erase(it);
        } else {
            ++it;
        }
    }
}

bool FolderWatcher::Drain() {
    alignas(inotify_event) char buf[64 * 1024];
    bool changed = false;
    bool rescan = false;
    for (;;) {
        ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: all pending events are read
        }
        if (n == 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + ev->len;

            if (ev->mask & IN_Q_OVERFLOW) {
                // Events were lost: count it as a change and pick up folders we may have missed.
                changed = true;
                rescan = subtree_;
                continue;
            }
            auto it = folders_.find(ev->wd);
            if (it == folders_.end()) continue;  // a watch we have already dropped
            const bool is_root = ev->wd == root_wd_;

            if (ev->mask & IN_IGNORED) {
                folders_.erase(it);
                if (is_root) {
                    root_gone_ = true;
                    gone_error_ = ENOENT;
                    changed = true;
                }
                continue;
            }
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // A sub-folder's own removal is also reported by its parent; only the root matters.
                if (is_root) {
                    root_gone_ = true;
                    gone_error_ = ENOENT;
                    changed = true;
                }
                continue;
            }
            if (ev->len == 0) {
                if (filter_ == WatchFilter::Everything) changed = true;  // the folder's own attributes
                continue;
            }
            const bool is_dir = (ev->mask & IN_ISDIR) != 0;
            if (subtree_ && is_dir) {
                const std::string path = Join(it->second, ev->name);
                if (ev->mask & IN_MOVED_FROM) ForgetTree(path);
                // A removed folder's own watches go by themselves; one that had none is no
                // longer a folder left unwatched.
                if ((ev->mask & IN_DELETE) && !unwatched_.empty()) EraseTree(unwatched_, path);
                if (ev->mask & (IN_CREATE | IN_MOVED_TO)) AddTree(path);
            }
            if (filter_ == WatchFilter::Everything || (is_dir && (ev->mask & kNameEvents))) changed = true;
        }
    }
    if (rescan && !root_gone_) {
        for (const std::string& sub : SubFolders(root_, true)) AddTree(sub);
    }
    return changed;
}

int FolderWatcher::RootCheck() const {
    struct stat st{};
    if (::stat(root_.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) && st.st_dev == root_dev_ && st.st_ino == root_ino_ ? 0 : ENOENT;
}

WaitResult FolderWatcher::Wait(int timeout_ms) {
    if (inotify_fd_ < 0) {
        last_error_ = EBADF;
        return WaitResult::Error;
    }
    // The kernel says nothing when a folder above the watched one is renamed, nor (while
    // anyone holds the folder open) when the folder is removed: its name is looked at instead.
    auto gone = [this] {
        if (!root_gone_) {
            if (int err = RootCheck(); err != 0) {
                root_gone_ = true;
                gone_error_ = err;
            }
        }
        if (root_gone_) last_error_ = gone_error_;
        return root_gone_;
    };
    if (root_gone_) {
        last_error_ = gone_error_;
        return WaitResult::Error;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        int wait_ms = kNameCheckMs;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left, 0, kNameCheckMs));
        }
        pollfd fds[2] = {{cancel_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
        int r = ::poll(fds, 2, wait_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            last_error_ = errno;
            return WaitResult::Error;
        }
        if (r > 0 && (fds[0].revents & POLLIN)) {
            uint64_t count;
            (void)!::read(cancel_fd_, &count, sizeof count);  // consumes every pending Cancel
            return WaitResult::Cancelled;
        }
        if (r > 0 && (fds[1].revents & (POLLERR | POLLNVAL))) {
            last_error_ = EIO;
            return WaitResult::Error;
        }
        if (r > 0 && (fds[1].revents & POLLIN)) {
            const bool changed = Drain();
            // Changes that came before the folder went are still reported, once.
            if (changed) {
                gone();
                return WaitResult::Changed;
            }
        }
        // Nothing that counts (no event, or only filtered ones, or those of dropped watches).
        if (gone()) return WaitResult::Error;
        if (timeout_ms >= 0 && Clock::now() >= deadline) return WaitResult::Timeout;
    }
}

void FolderWatcher::Cancel() {
    if (cancel_fd_ < 0) return;
    uint64_t one = 1;
    (void)!::write(cancel_fd_, &one, sizeof one);
}

}  // namespace hostfs
