// One resident program per job. A job is a batch list (by its full path) or a folder pair (by
// its two folders); an unattended start claims it before it runs anything, with a lock that
// the system frees when this process ends however it ends.
#pragma once

#include <string>

// The lock file of a job in the program folder. `list`: the batch list's path, or empty for
// the folder pair `source` and `target`.
std::string JobLockFile(const std::string& list, const std::string& source, const std::string& target);

// Claims the job for this process until it ends. `resident`: the start asks to stay resident;
// it takes the job's lock and is refused while another resident program holds it. A single run
// only looks: it is refused while a resident program keeps the job (that program runs it, on
// its schedule or its watch), and holds nothing itself. A refused start says why (naming the
// resident program's process id) on standard error and in the error log, and ends at once with
// status 2, before it has changed anything. A lock that cannot be taken or looked at for
// another reason is said, and the run goes ahead.
void ClaimUnattendedJob(const std::string& list, const std::string& source, const std::string& target,
                        bool resident);
