// Root passes over permissions; a test that must meet a folder it may not read gives that right
// up in a forked child first.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this process's effective set; false when
// the capabilities cannot be read or set.
inline bool DropPermissionOverride() {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &head, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << cap);
    return ::syscall(SYS_capset, &head, data) == 0;
}

// The status a child gives when it cannot give up the right.
inline constexpr int kCannotDropPermissionOverride = 77;

// Runs `body` in a forked child that has given up root's right to pass over permissions: its
// result (a bit per fault found) is the child's exit status, which is returned; -1 when the
// child could not be made or did not end by itself, kCannotDropPermissionOverride when the
// right could not be given up.
inline int InChildWithoutPermissionOverride(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!DropPermissionOverride()) ::_exit(kCannotDropPermissionOverride);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
