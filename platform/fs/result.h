// How every call of the file-system layer reports its outcome: by value, with the errno kept,
// so that callers choose between a dialog, a log line or silence. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

namespace hostfs {

// The outcome of an operation that gives nothing back but success or an errno.
struct FsResult {
    int error = 0;  // 0 on success, else the errno of the step that failed

    bool ok() const { return error == 0; }
    static FsResult Ok() { return {}; }
    static FsResult Fail(int err) { return FsResult{err != 0 ? err : -1}; }
};

// The outcome of an operation that gives a value; `value` is meaningful only when ok().
template <class T>
struct Result {
    T value{};
    int error = 0;

    bool ok() const { return error == 0; }
};

// The Windows error number that the error dialogs and the I/O error texts expect for an errno:
// 2 file not found, 3 path not found, 5 access denied, 15 invalid drive, 53 network path not
// found, 101 write fault, 112 disk full; other values as listed in the implementation, 31
// (general failure) for anything unlisted, 0 for 0.
int WindowsErrorFromErrno(int err);

// As WindowsErrorFromErrno, but ENOENT on `path` becomes 3 (path not found) when the folder
// that should hold it does not exist, as Windows tells the two apart.
int WindowsErrorForPath(int err, const std::string& path);

// The part of `path` before its last '/', with that '/' ("" when there is none).
std::string ParentFolder(const std::string& path);
// The part of `path` after its last '/' (the whole text when there is none).
std::string BaseName(const std::string& path);
// `folder` + '/' (unless it already ends with one) + `name`.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace hostfs
