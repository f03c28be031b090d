#include "platform/vcl/slot_index.h"

#include <algorithm>
#include <cstring>

namespace vcl {

namespace {

// Eight bytes at a time, each word multiplied in and the result finalized so that every input
// bit reaches the low bits (the table takes its position from them). The folded hash folds
// the ASCII letters of a word to upper case in one go.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

std::uint64_t FoldWord(std::uint64_t w) {
    const std::uint64_t low7 = w & (kOnes * 0x7F);
    const std::uint64_t fromA = low7 + kOnes * (0x80 - 'a');      // high bit set where >= 'a'
    const std::uint64_t pastZ = low7 + kOnes * (0x80 - 'z' - 1);  // high bit set where > 'z'
    const std::uint64_t lower = fromA & ~pastZ & ~w & (kOnes * 0x80);
    return w ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

template <bool Fold>
std::uint32_t HashOf(std::string_view s) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (s.size() * 0xC2B2AE3D27D4EB4Full);
    const char* p = s.data();
    std::size_t n = s.size();
    auto mix = [&h](std::uint64_t w) {
        if (Fold) w = FoldWord(w);
        h ^= w * 0x87C37B91114253D5ull;
        h = ((h << 31) | (h >> 33)) * 0x4CF5AD432745937Full;
    };
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        mix(w);
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        mix(w);
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

}  // namespace

std::uint32_t TextHash(std::string_view s) { return HashOf<false>(s); }
std::uint32_t FoldedTextHash(std::string_view s) { return HashOf<true>(s); }

void SlotIndex::Join(Cell& c, int slot) {
    if (c.ref >= 0) {
        std::size_t g;
        if (!freeGroups_.empty()) {
            g = freeGroups_.back();
            freeGroups_.pop_back();
        } else {
            g = groups_.size();
            groups_.emplace_back();
        }
        groups_[g] = c.ref < slot ? std::vector<int>{c.ref, slot} : std::vector<int>{slot, c.ref};
        c.ref = -static_cast<int>(g) - 2;
        return;
    }
    std::vector<int>& v = groups_[GroupOf(c)];
    v.insert(std::upper_bound(v.begin(), v.end(), slot), slot);
}

void SlotIndex::Remove(std::uint32_t h, int slot) {
    if (cells_.empty()) return;
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        Cell& c = cells_[i];
        if (c.ref == kEmpty) return;
        if (c.hash != h) continue;
        if (c.ref == slot) {
            EraseCell(i);
            return;
        }
        if (c.ref >= 0) continue;
        const std::size_t g = GroupOf(c);
        std::vector<int>& v = groups_[g];
        const auto p = std::lower_bound(v.begin(), v.end(), slot);
        if (p == v.end() || *p != slot) continue;
        v.erase(p);
        if (v.size() == 1) {
            c.ref = v.front();
            std::vector<int>().swap(v);
            freeGroups_.push_back(g);
        }
        return;
    }
}

void SlotIndex::EraseCell(std::size_t at) {
    // Backward-shift deletion: the cells after the hole that may sit there move up, so every
    // probe sequence stays unbroken and no tombstones pile up.
    const std::size_t mask = cells_.size() - 1;
    std::size_t hole = at;
    for (std::size_t j = (at + 1) & mask; cells_[j].ref != kEmpty; j = (j + 1) & mask) {
        const std::size_t home = cells_[j].hash & mask;
        // Cell j may move to the hole when its home lies outside (hole, j], cyclically.
        const bool between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!between) {
            cells_[hole] = cells_[j];
            hole = j;
        }
    }
    cells_[hole] = Cell{};
    --count_;
}

void SlotIndex::Grow(std::size_t n) {
    std::size_t size = 16;
    while (size * 3 < n * 4) size *= 2;
    if (size <= cells_.size()) return;
    std::vector<Cell> old;
    old.swap(cells_);
    cells_.assign(size, Cell{});
    const std::size_t mask = size - 1;
    for (const Cell& c : old) {
        if (c.ref == kEmpty) continue;
        std::size_t i = c.hash & mask;
        while (cells_[i].ref != kEmpty) i = (i + 1) & mask;
        cells_[i] = c;
    }
}

void SlotIndex::Reserve(std::size_t n) { Grow(n); }

void SlotIndex::Remap(const std::vector<int>& moved) {
    for (Cell& c : cells_) {
        if (c.ref >= 0) c.ref = moved[static_cast<std::size_t>(c.ref)];
    }
    for (std::vector<int>& v : groups_)
        for (int& s : v) s = moved[static_cast<std::size_t>(s)];
}

void SlotIndex::Clear() {
    std::vector<Cell>().swap(cells_);
    std::vector<std::vector<int>>().swap(groups_);
    std::vector<std::size_t>().swap(freeGroups_);
    count_ = 0;
}

}  // namespace vcl
