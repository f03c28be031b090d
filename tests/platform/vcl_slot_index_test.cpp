#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/vcl/slot_index.h"

using namespace vcl;

namespace {

// The slots of a small list and the key each holds, beside the index under test; hashes are
// picked by the test, so keys can be made to collide and to sit at the end of the table.
struct Fixture {
    std::vector<std::string> keyOf;  // slot -> key ("" for a free slot)
    std::map<std::string, std::set<int>> model;
    SlotIndex index;
    std::uint32_t (*hash)(const std::string&);

    void Add(int slot, const std::string& key) {
        keyOf[slot] = key;
        model[key].insert(slot);
        index.Add(hash(key), slot, [&](int s) { return keyOf[s] == key; });
    }
    void Remove(int slot) {
        const std::string key = keyOf[slot];
        index.Remove(hash(key), slot);
        model[key].erase(slot);
        keyOf[slot].clear();
    }
    int Find(const std::string& key) const {
        return index.Find(hash(key), [&](int s) { return keyOf[s] == key; });
    }
    void Check(const std::vector<std::string>& keys) const {
        for (const std::string& k : keys) {
            auto it = model.find(k);
            const int want = it == model.end() || it->second.empty() ? -1 : *it->second.begin();
            ASSERT_EQ(Find(k), want) << k;
        }
    }
};

}  // namespace

TEST(SlotIndexTest, CollidingKeysDuplicatesAndRemovalsAnswerAsAMapWould) {
    // Hashes that collide all the time (four values for 40 keys), or that crowd the last cells
    // of the table so that probes wrap around, against a map of each key's slots: after every
    // change the lowest slot of each key is found, and a missing key is not.
    std::uint32_t (*hashes[])(const std::string&) = {
        [](const std::string& k) { return static_cast<std::uint32_t>(k.size() % 4); },
        [](const std::string& k) { return 0xFFFFFFF0u | static_cast<std::uint32_t>(k.back() % 16); },
        [](const std::string& k) { return TextHash(k); },
    };
    for (auto* hash : hashes) {
        Fixture f;
        f.hash = hash;
        const int slots = 600;
        f.keyOf.assign(slots, "");
        std::vector<std::string> keys;
        for (int k = 0; k < 40; ++k) keys.push_back("key" + std::string(static_cast<size_t>(k % 7), 'x') + std::to_string(k));
        keys.push_back("never added");
        std::mt19937 rng(12345);
        for (int step = 0; step < 4000; ++step) {
            const int slot = static_cast<int>(rng() % slots);
            if (f.keyOf[slot].empty())
                f.Add(slot, keys[rng() % (keys.size() - 1)]);
            else
                f.Remove(slot);
            if (step % 97 == 0) f.Check(keys);
        }
        f.Check(keys);
        // Slots renumbered in their order, as a list laid out again does.
        std::vector<int> moved(slots);
        std::vector<std::string> keyOf(2 * slots + 5);
        for (int s = 0; s < slots; ++s) {
            moved[s] = 2 * s + 5;
            keyOf[moved[s]] = f.keyOf[s];
        }
        f.index.Remap(moved);
        f.keyOf = keyOf;
        std::map<std::string, std::set<int>> model;
        for (auto& [key, set] : f.model)
            for (int s : set) model[key].insert(moved[s]);
        f.model = model;
        f.Check(keys);
        // Emptied one slot at a time, the index ends empty.
        for (int s = 0; s < static_cast<int>(f.keyOf.size()); ++s)
            if (!f.keyOf[s].empty()) f.Remove(s);
        f.Check(keys);
        EXPECT_EQ(f.index.Keys(), 0u);
    }
}
