// A limit of inotify watches that a test sets: the watch layer adds watches through it until
// the number allowed is used up, then is refused as the kernel refuses once a user's watches
// are used up (ENOSPC). The system call is back when the limit goes.
#pragma once

#include <sys/inotify.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/fs/watch.h"

class WatchLimit {
public:
    explicit WatchLimit(int allowed) {
        Left() = allowed;
        hostfs::SetAddWatchFunctionForTests(&Add);
    }
    ~WatchLimit() { hostfs::SetAddWatchFunctionForTests(nullptr); }
    WatchLimit(const WatchLimit&) = delete;
    WatchLimit& operator=(const WatchLimit&) = delete;
    // Allows that many more (from now on).
    void Allow(int allowed) { Left() = allowed; }

private:
    static std::atomic<int>& Left() {
        static std::atomic<int> left{0};
        return left;
    }
    static int Add(int fd, const char* path, std::uint32_t mask) {
        if (Left().fetch_sub(1) <= 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, path, mask);
    }
};
