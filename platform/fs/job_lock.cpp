#include "platform/fs/job_lock.h"

#include <fcntl.h>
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

// The process id that the resident holder wrote; 0 when the file holds none.
pid_t HolderOf(int fd) {
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long pid = std::strtol(buf, &end, 10);
    return pid > 0 && end != buf && (*end == '\n' || *end == 0) ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

JobLockOutcome JobLock::Take(const std::string& file, JobLockMode mode) {
    Release();
    JobLockOutcome out;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    struct stat st{};
    const int bad = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (bad != 0) {
        out.error = bad;
        ::close(fd);
        return out;
    }
    const int err = LockNoWait(fd, mode == JobLockMode::Resident ? LOCK_EX : LOCK_SH);
    if (err == 0) {
        if (mode == JobLockMode::Resident) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
                // The lock holds all the same; only the name of its holder is missing.
            }
        }
        fd_ = fd;
        out.kind = JobLockOutcome::Taken;
        return out;
    }
    if (err != EWOULDBLOCK) {
        out.error = err;
        ::close(fd);
        return out;
    }
    // Who holds it: a shared lock is refused only by a resident holder.
    if (mode == JobLockMode::SingleRun || LockNoWait(fd, LOCK_SH) != 0) {
        out.kind = JobLockOutcome::HeldByResident;
        out.holder = HolderOf(fd);
    } else {
        out.kind = JobLockOutcome::HeldByRun;
    }
    ::close(fd);  // also drops the shared lock just taken to look
    return out;
}

void JobLock::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace hostfs
