// Real file systems for tests: mounted in a child process with a mount namespace of its own, so
// that nothing outside the test sees them and nothing stays mounted when the child ends.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/fs/volumes.h"

// The status a child gives when this machine cannot mount what was asked.
inline constexpr int kCannotMountHere = 77;

// Runs `mount` (shell commands that mount a file system on `at`) in a child with a private mount
// namespace, then `body(at)` in a child of that one, then unmounts `at`, also when the body
// crashed (a FUSE server would otherwise live on with its image). Returns kCannotMountHere when
// the namespace or the mount could not be made, 0 when the body returned true, else 1.
inline int InPrivateMount(const std::string& mount, const std::string& at,
                          const std::function<bool(const std::string&)>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return kCannotMountHere;
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kCannotMountHere);
        if (std::system(mount.c_str()) != 0) ::_exit(kCannotMountHere);
        hostfs::testhooks::ForgetMountTable();
        std::fflush(nullptr);
        const pid_t inner = ::fork();
        if (inner == 0) ::_exit(body(at) ? 0 : 1);
        int status = 0;
        const bool ok = inner > 0 && ::waitpid(inner, &status, 0) == inner && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
        if (std::system(("umount '" + at + "'").c_str()) != 0) ::_exit(1);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    return WEXITSTATUS(status);
}

// Why an exFAT image cannot be mounted through FUSE here ("" when it can): root rights,
// /dev/fuse, loop devices and the tools (exfat-fuse, exfatprogs) are needed.
inline std::string WhyNoFuseExfat() {
    struct stat st {};
    if (::geteuid() != 0) return "mounting an image needs root rights";
    if (::stat("/dev/fuse", &st) != 0) return "there is no /dev/fuse";
    if (::stat("/dev/loop-control", &st) != 0) return "there are no loop devices";
    for (const char* tool : {"/usr/sbin/mkfs.exfat", "/usr/sbin/mount.exfat-fuse"})
        if (::stat(tool, &st) != 0) return std::string(tool) + " is missing (scripts/setup.sh installs it)";
    return {};
}

// Runs `body(at)` with a new exFAT image `image` (of `sizeMiB` MiB) mounted on `at` through
// FUSE; statuses as InPrivateMount's.
inline int InFuseExfatImage(const std::string& image, int sizeMiB, const std::string& at,
                            const std::function<bool(const std::string&)>& body) {
    const std::string make = "truncate -s " + std::to_string(sizeMiB) + "M '" + image + "' && mkfs.exfat '" + image +
                             "' >/dev/null 2>&1 && mount -t exfat-fuse -o loop '" + image + "' '" + at +
                             "' >/dev/null 2>&1";
    return InPrivateMount(make, at, body);
}
