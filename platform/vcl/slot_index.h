// The lookup index of the string lists: which slots hold which key, found in constant time,
// without a copy of any key. Each cell holds a key's 32-bit hash and its slots; the caller says
// whether a slot holds the key in question. A list of 100,000 names thus spends a few bytes
// a name on its index instead of a second copy of every name with a vector beside it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vcl {

// The hash of a text as it stands, and of the text with ASCII letters folded to upper case
// (FoldedTextHash(a) == FoldedTextHash(b) whenever SameText(a, b)).
std::uint32_t TextHash(std::string_view s);
std::uint32_t FoldedTextHash(std::string_view s);

class SlotIndex {
public:
    // Adds `slot` under hash `h`. `same(s)` tells whether slot s, already in the index under
    // the same hash, holds the key of `slot`: slots of one key share a cell (duplicates, lowest
    // first), keys whose hashes collide get cells of their own.
    template <class Same>
    void Add(std::uint32_t h, int slot, Same&& same) {
        if ((count_ + 1) * 4 > cells_.size() * 3) Grow(count_ + 1);
        const std::size_t mask = cells_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Cell& c = cells_[i];
            if (c.ref == kEmpty) {
                c = Cell{h, slot};
                ++count_;
                return;
            }
            if (c.hash == h && same(FirstOf(c))) {
                Join(c, slot);
                return;
            }
        }
    }

    // Takes `slot` out; it was added under `h`. Nothing happens when it is not there.
    void Remove(std::uint32_t h, int slot);

    // The lowest slot under hash `h` for which `same(slot)` holds, -1 when none.
    template <class Same>
    int Find(std::uint32_t h, Same&& same) const {
        if (cells_.empty()) return -1;
        const std::size_t mask = cells_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const Cell& c = cells_[i];
            if (c.ref == kEmpty) return -1;
            if (c.hash == h) {
                const int first = FirstOf(c);
                if (same(first)) return first;
            }
        }
    }

    // Every slot number s becomes moved[s]; the slots keep their order.
    void Remap(const std::vector<int>& moved);
    // Room for n slots without growing.
    void Reserve(std::size_t n);
    void Clear();
    // The number of keys (cells in use).
    std::size_t Keys() const { return count_; }

private:
    static constexpr int kEmpty = -1;
    // ref >= 0: the one slot of the key; ref <= -2: group -(ref + 2) holds its slots.
    struct Cell {
        std::uint32_t hash = 0;
        int ref = kEmpty;
    };
    int FirstOf(const Cell& c) const { return c.ref >= 0 ? c.ref : groups_[GroupOf(c)].front(); }
    static std::size_t GroupOf(const Cell& c) { return static_cast<std::size_t>(-(c.ref + 2)); }
    void Join(Cell& c, int slot);
    void EraseCell(std::size_t at);
    void Grow(std::size_t n);

    std::vector<Cell> cells_;  // a power of two in size, open addressing with linear probing
    std::size_t count_ = 0;
    std::vector<std::vector<int>> groups_;  // sorted slots of keys held more than once
    std::vector<std::size_t> freeGroups_;
};

}  // namespace vcl
