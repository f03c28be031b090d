// Stands for a folder with case folding of its own (ext4's per-folder flag), which this kernel
// may not have: while it lives, that folder, and only it, reads as having the flag.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/fs/case_rule.h"

class CaseFoldingStandIn {
public:
    // False in ok() when `folder` cannot be examined.
    explicit CaseFoldingStandIn(const std::string& folder) {
        struct stat st {};
        ok_ = ::stat(folder.c_str(), &st) == 0;
        Folded() = {st.st_dev, st.st_ino};
        hostfs::ForgetFolderRules();
        hostfs::testhooks::CaseFoldFlag = &IsFolded;
    }
    ~CaseFoldingStandIn() {
        hostfs::testhooks::CaseFoldFlag = nullptr;
        hostfs::ForgetFolderRules();
    }
    CaseFoldingStandIn(const CaseFoldingStandIn&) = delete;
    CaseFoldingStandIn& operator=(const CaseFoldingStandIn&) = delete;
    bool ok() const { return ok_; }

private:
    struct Node {
        dev_t dev = 0;
        ino_t ino = 0;
    };
    static Node& Folded() {
        static Node node;
        return node;
    }
    static bool IsFolded(int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_dev == Folded().dev && st.st_ino == Folded().ino;
    }
    bool ok_ = false;
};
