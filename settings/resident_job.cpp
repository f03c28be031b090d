#include "settings/resident_job.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/fs/job_lock.h"
#include "reports/log_writer.h"
#include "ui/app.h"
#include "ui/program_entry.h"
#include "ui/terminal_output.h"

namespace {

// Held from the claim to the end of the process; closing it is what frees the job.
hostfs::JobLock& HeldJob() {
    static hostfs::JobLock lock;
    return lock;
}

// Two spellings of one folder or file (a link, "..", a second slash) are one job.
std::string Resolved(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : path;
}

std::string JobKey(const std::string& list, const std::string& source, const std::string& target) {
    if (!list.empty()) return "list\n" + Resolved(list);
    return "pair\n" + Resolved(source) + "\n" + Resolved(target);
}

std::string JobName(const std::string& list, const std::string& source, const std::string& target) {
    if (!list.empty()) return "The batch list " + Resolved(list);
    return "The folder pair " + Resolved(source) + " -> " + Resolved(target);
}

// 64-bit FNV-1a: the file name needs only to tell jobs apart, not to hide them.
std::string Hex64(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace

std::string JobLockFile(const std::string& list, const std::string& source, const std::string& target) {
    return TheApp->ProgramFolder + "FHJob-" + Hex64(JobKey(list, source, target)) + ".LCK";
}

void ClaimUnattendedJob(const std::string& list, const std::string& source, const std::string& target,
                        bool resident) {
    const std::string file = JobLockFile(list, source, target);
    // A single run only looks: it holds nothing, and leaves the program folder as it is.
    const hostfs::JobLockOutcome got = resident ? HeldJob().Take(file) : hostfs::JobLock::Probe(file);
    if (got.kind == hostfs::JobLockOutcome::Free) return;
    if (got.kind == hostfs::JobLockOutcome::Failed) {
        WriteNotice("cannot lock " + file + " (" + std::strerror(got.error) +
                    "): a second program on this job would not be refused");
        return;
    }
    const std::string job = JobName(list, source, target);
    const std::string holder = got.holder > 0 ? "process " + std::to_string(got.holder) : "another process";
    const std::string why = resident ? job + " is kept resident by " + holder +
                                           " already; a second resident program for it is refused"
                                     : job + " is kept resident by " + holder + ", which runs it; this run is refused";
    WriteLog("Automatic run not started: " + why, lkAppError);
    std::fprintf(stderr, "fernhold32: %s\n", why.c_str());
    WriteFinalStatus(kStatusNotRun);
    EndProgramAtOnce(2);
}
