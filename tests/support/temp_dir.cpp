/*
 * Makes a uniquely named folder under $TMPDIR or /tmp with mkdtemp, gathering in why_ the reason
 * each tried base failed. The destructor removes the whole tree through directory descriptors
 * without following links. For Reach::Everyone, ClosedToOthers vets each base before anything is
 * made in it. WriteFile and ReadFile are static, work on any path and retry interrupted calls.
 */
#include "temp_dir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes everything below dir_fd without following links; folders without write or search
// permission are opened up first so that a test that made them read-only still cleans up.
void RemoveContents(int dir_fd) {
    // fdopendir takes over dir_fd and the closedir below closes it; on failure the descriptor is
    // closed here instead, so each call releases the one it was given.
    DIR* d = ::fdopendir(dir_fd);
    if (!d) {
        ::close(dir_fd);
        return;
    }
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), n, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(::dirfd(d), n, 0700, 0);
            int sub = ::openat(::dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) RemoveContents(sub);
            ::unlinkat(::dirfd(d), n, AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(d), n, 0);
        }
    }
    ::closedir(d);
}

}  // namespace

TempDir::TempDir(Reach reach) {
    const char* env = std::getenv("TMPDIR");
    std::vector<std::string> bases{env && *env ? env : "/tmp"};
    // $TMPDIR may lie in a private folder (a home folder); /tmp is open to everyone.
    if (reach == Reach::Everyone && bases[0] != "/tmp") bases.push_back("/tmp");
    for (const std::string& base : bases) {
        // Reasons from failed bases are joined with "; " (e.g. "other users cannot enter /home/u;
        // cannot make a folder in /tmp: ..."), and a later success clears them all.
        if (!why_.empty()) why_ += "; ";
        if (reach == Reach::Everyone) {
            const std::string closed = ClosedToOthers(base);
            if (!closed.empty()) {
                why_ += "other users cannot enter " + closed;
                continue;
            }
        }
        std::string tmpl = base + "/fhtest.XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            why_ += "cannot make a folder in " + base + ": " + std::strerror(errno);
            continue;
        }
        // mkdtemp makes the folder 0700; Everyone widens it to 0755, and a folder that cannot be
        // widened is removed rather than left behind.
        if (reach == Reach::Everyone && ::chmod(tmpl.c_str(), 0755) != 0) {
            why_ += "cannot open " + tmpl + " to others: " + std::strerror(errno);
            ::rmdir(tmpl.c_str());
            continue;
        }
        path_ = tmpl + "/";
        why_.clear();
        return;
    }
}

std::string TempDir::ClosedToOthers(const std::string& path) {
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real)) return path;
    // Walks up to the root and names the topmost closed folder: the one to open or avoid.
    std::string closed, p = real;
    for (;;) {
        struct stat st {};
        // Each closed level overwrites closed on the way up, so the highest one wins: for
        // /home/u/tmp with /home/u at 0700, the result is /home/u. A level that cannot be stat'ed
        // or is not a folder counts as closed.
        if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) closed = p;
        if (p == "/") break;
        const auto slash = p.rfind('/');
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
    return closed;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    ::chmod(path_.c_str(), 0700);
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) RemoveContents(fd);
    ::rmdir(path_.c_str());
}

bool TempDir::WriteFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

std::string TempDir::Pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    // With seed 0, byte 0 is 0, byte 1 is 7 and byte 36 is 252 % 251 = 1; since 7 and 251 share no
    // factor, the offsets repeat only every 251 bytes.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7) % 251);
    return s;
}

std::string TempDir::ReadFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing or unreadable file gives the same empty text as an empty one.
    if (fd < 0) return std::string();
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}
