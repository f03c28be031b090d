#include "platform/fs/job_lock.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace hostfs {

namespace {

int LockNoWait(int fd, int how) {
    int r;
    do r = ::flock(fd, how | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

// Opens the lock file without following a link or blocking; anything but a regular file is
// refused. -1 with *err set on failure.
int OpenLockFile(const std::string& file, bool create, int* err) {
    const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    struct stat st{};
    const int bad = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (bad != 0) {
        *err = bad;
        ::close(fd);
        return -1;
    }
    return fd;
}

// The process id that the holder wrote; 0 when the file holds none.
pid_t HolderOf(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return pid > 0 && end != buf && (*end == '\n' || *end == 0) ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

JobLockOutcome JobLock::Take(const std::string& file) {
    Release();
    JobLockOutcome out;
    const int fd = OpenLockFile(file, true, &out.error);
    if (fd < 0) return out;
    // A probe holds a shared lock for a moment only: while the lock can be shared, nobody
    // holds it, and the take is tried again.
    for (int attempt = 0;; ++attempt) {
        const int err = LockNoWait(fd, LOCK_EX);
        if (err == 0) break;
        if (err != EWOULDBLOCK) {
            out.error = err;
            ::close(fd);
            return out;
        }
        if (attempt >= 1000 || LockNoWait(fd, LOCK_SH) != 0) {
            out.kind = JobLockOutcome::HeldByResident;
            out.holder = HolderOf(fd);
            ::close(fd);
            return out;
        }
        ::flock(fd, LOCK_UN);
        ::sched_yield();
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // The lock holds all the same; only the name of its holder is missing.
    }
    fd_ = fd;
    out.kind = JobLockOutcome::Free;
    return out;
}

JobLockOutcome JobLock::Probe(const std::string& file) {
    JobLockOutcome out;
    int err = 0;
    const int fd = OpenLockFile(file, false, &err);
    if (fd < 0) {
        if (err == ENOENT) out.kind = JobLockOutcome::Free;
        else out.error = err;
        return out;
    }
    err = LockNoWait(fd, LOCK_SH);
    if (err == 0) {
        out.kind = JobLockOutcome::Free;
    } else if (err == EWOULDBLOCK) {
        out.kind = JobLockOutcome::HeldByResident;
        out.holder = HolderOf(fd);
    } else {
        out.error = err;
    }
    ::close(fd);  // also drops the shared lock taken to look
    return out;
}

void JobLock::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace hostfs
