// A fresh temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <cstddef>
#include <string>

class TempDir {
public:
    // Who must be able to enter the folder: only this process's user, or every user, as a test
    // that runs something as another user needs (every folder above it searchable by all).
    enum class Reach { Owner, Everyone };

    explicit TempDir(Reach reach = Reach::Owner);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, with a trailing '/' ("" when it could not be made).
    const std::string& path() const { return path_; }
    // Why there is no folder ("" when there is one).
    const std::string& why() const { return why_; }

    // Writes `bytes` to `path` (created or emptied); false on any failure.
    static bool WriteFile(const std::string& path, const std::string& bytes);
    // The whole content of `path`; "" when it cannot be read.
    static std::string ReadFile(const std::string& path);
    // `n` bytes that differ from their neighbours (from `seed` on), so that a copy that moves,
    // drops or repeats a block shows in a comparison of contents.
    static std::string Pattern(std::size_t n, char seed);
    // The first folder on the way to `path` (itself included) that other users may not search;
    // "" when every one of them may.
    static std::string ClosedToOthers(const std::string& path);

private:
    std::string path_;
    std::string why_;
};
