// Root passes over permissions; a test that must meet a folder it may not read gives that right
// up in a forked child first.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this process's effective set; false when
// the capabilities cannot be read or set.
inline bool DropPermissionOverride() {
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &head, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << cap);
    return ::syscall(SYS_capset, &head, data) == 0;
}
