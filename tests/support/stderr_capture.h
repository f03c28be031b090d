// Standard error of this process written into a file for as long as the object lives, so that
// an in-process test can read what the program writes there (the test's own output goes to
// standard output).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

class StderrCapture {
public:
    StderrCapture() : path_(dir_.path() + "stderr.txt") {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    ~StderrCapture() { Restore(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // What was written so far.
    std::string Text() const {
        std::fflush(stderr);
        return TempDir::ReadFile(path_);
    }
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

private:
    TempDir dir_;
    std::string path_;
    int saved_ = -1;
};
