#include "platform/fs/mask.h"

#include <cstddef>

namespace hostfs {

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the character starting at s[i]: a UTF-8 lead byte with its continuation bytes, or 1.
std::size_t CharLength(const std::string& s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t want = c < 0xC2 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 1;
    if (want == 1) return 1;
    for (std::size_t k = 1; k < want; ++k) {
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    }
    return want;
}

// The wildcard match proper: iterative, backtracking only to the last '*', so a long name
// against a mask full of stars stays linear in practice and never recurses.
bool Glob(const std::string& name, const std::string& mask) {
    std::size_t n = 0, m = 0;
    std::size_t star_m = std::string::npos, star_n = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            star_m = m++;
            star_n = n;
        } else if (m < mask.size() && mask[m] == '?') {
            n += CharLength(name, n);
            ++m;
        } else if (m < mask.size() && Fold(mask[m]) == Fold(name[n])) {
            ++n;
            ++m;
        } else if (star_m != std::string::npos) {
            m = star_m + 1;
            star_n += CharLength(name, star_n);
            n = star_n;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
    if (mask.empty() || mask.find('/') != std::string::npos) return false;
    // The everyday masks take every name (one without an extension too): no match to walk
    // for each entry of a large folder.
    if (mask == "*" || mask == "*.*") return true;
    if (Glob(name, mask)) return true;
    const std::size_t len = mask.size();
    if (len >= 2 && mask[len - 2] == '.' && mask[len - 1] == '*') {
        // "x.*" also stands for "x" without any extension.
        std::string stem = mask.substr(0, len - 2);
        return !stem.empty() && name.find('.') == std::string::npos && Glob(name, stem);
    }
    if (mask[len - 1] == '.' && (len < 2 || mask[len - 2] != '.')) {
        std::string stem = mask.substr(0, len - 1);
        return !stem.empty() && name.find('.') == std::string::npos && Glob(name, stem);
    }
    return false;
}

}  // namespace hostfs
