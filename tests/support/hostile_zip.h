// Archives that lie: made by libzip, then their headers edited in place (a second entry renamed
// to the first one's name, a declared size or a check value changed).
#pragma once

#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

struct ZipEntrySpec {
    std::string name;
    std::string data;
    bool deflate = false;
};

// Writes a plain archive; false when libzip refuses.
inline bool MakeZip(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return false;
    for (const ZipEntrySpec& e : entries) {
        zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        const zip_int64_t idx = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            if (src) zip_source_free(src);
            zip_discard(za);
            return false;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 9);
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), 1600000000, 0);
    }
    return zip_close(za) == 0;
}

// Replaces every occurrence of `from` by `to` (same length) in the file's bytes.
inline bool PatchBytes(const std::string& path, const std::string& from, const std::string& to) {
    if (from.size() != to.size()) return false;
    std::string bytes = TempDir::ReadFile(path);
    bool any = false;
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        any = true;
    }
    return any && TempDir::WriteFile(path, bytes);
}

// Sets a 32-bit field of every local (offset `local`) and central (offset `central`) header.
inline bool PatchHeaders(const std::string& path, size_t local, size_t central, std::uint32_t value) {
    std::string bytes = TempDir::ReadFile(path);
    auto put = [&](size_t at) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bool any = false;
    for (size_t i = 0; i + 46 <= bytes.size(); ++i) {
        if (bytes.compare(i, 4, std::string("PK\x03\x04", 4)) == 0) {
            put(i + local);
            any = true;
        } else if (bytes.compare(i, 4, std::string("PK\x01\x02", 4)) == 0) {
            put(i + central);
        }
    }
    return any && TempDir::WriteFile(path, bytes);
}

// The declared (uncompressed) size and the check value of every entry.
inline bool DeclareSize(const std::string& path, std::uint32_t size) { return PatchHeaders(path, 22, 24, size); }
inline bool DeclareCrc(const std::string& path, std::uint32_t crc) { return PatchHeaders(path, 14, 16, crc); }
