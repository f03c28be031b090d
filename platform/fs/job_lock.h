// A lock on a job that the system frees when its holder dies: flock on a file that names its
// holder. The file itself proves nothing (it stays when its holder is killed); only the lock
// on it counts, so a program that was killed never keeps another from starting.
#pragma once

#include <sys/types.h>

#include <string>

namespace hostfs {

enum class JobLockMode {
    Resident,   // alone on the job: no other holder of either kind
    SingleRun,  // beside other single runs, never beside a resident holder
};

struct JobLockOutcome {
    enum Kind {
        Taken,
        HeldByResident,  // a resident holder has it; `holder` is its process id (0: not known)
        HeldByRun,       // single runs hold it (only a resident take meets this)
        Failed,          // the file could not be opened or locked; `error` is why
    };
    Kind kind = Failed;
    pid_t holder = 0;
    int error = 0;
};

class JobLock {
public:
    JobLock() = default;
    ~JobLock() { Release(); }
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;

    // Takes the lock on `file` (made owner-only when missing; a link or anything but a regular
    // file is refused), without waiting. A lock held before is released first. A resident
    // holder writes its process id into the file.
    JobLockOutcome Take(const std::string& file, JobLockMode mode);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace hostfs
