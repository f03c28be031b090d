// A fresh temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, with a trailing '/' ("" when it could not be made).
    const std::string& path() const { return path_; }

    // Writes `bytes` to `path` (created or emptied); false on any failure.
    static bool WriteFile(const std::string& path, const std::string& bytes);
    // The whole content of `path`; "" when it cannot be read.
    static std::string ReadFile(const std::string& path);

private:
    std::string path_;
};
