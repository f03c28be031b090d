// A lock on a job that the system frees when its holder dies: flock on a file that names its
// holder. The file itself proves nothing (it stays when its holder is killed); only the lock
// on it counts, so a program that was killed never keeps another from starting.
#pragma once

#include <sys/types.h>

#include <string>

namespace hostfs {

struct JobLockOutcome {
    enum Kind {
        Free,            // taken (by Take), or nobody holds it (Probe)
        HeldByResident,  // another holder has it; `holder` is its process id (0: not known)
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
    // file is refused), without waiting, and writes this process's id into the file. A lock
    // held before is released first.
    JobLockOutcome Take(const std::string& file);
    // Whether someone holds the lock on `file`, without taking it and without making the file
    // (a missing file is a lock nobody holds).
    static JobLockOutcome Probe(const std::string& file);
    void Release();
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace hostfs
