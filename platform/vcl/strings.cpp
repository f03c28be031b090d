/*
 * Keeps an ordered list of texts, each with an optional object, in a vector of slots where dead
 * slots and free gaps sit between the live items, so inserts and deletes rarely move other items.
 * A Fenwick tree over the live flags maps a list index to its slot and back, and a remembered
 * index/slot pair makes nearby lookups cheap. Three SlotIndex hash tables find a slot by exact
 * text, by case-folded text or by object pointer; each is built on its first lookup, then kept up
 * to date by every edit and remapped whenever the slots are laid out again. An item may also take
 * its text from its TTextSource object on demand. Every edit ends in Notify, which reports it to
 * OnDelta and, except for selection changes, to OnChange.
 */
#include "platform/vcl/strings.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/fs/read_file.h"

namespace vcl {

// Only the ASCII letters a to z change; every other byte, including those of 0x80 and up, is
// copied as it is.
std::string FoldCase(const std::string& s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Texts of different lengths never match, so "ab" and "AB" match but "ab" and "abc" do not.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// Bytes are compared unsigned after folding, so bytes of 0x80 and up sort after all ASCII, and a
// text sorts before any longer text it begins. For example "abc" against "ABD" stops at 'C' < 'D'
// and gives -1, while "ab" against "AB" gives 0.
int CompareText(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

TStringList::~TStringList() {
    if (OwnsObjects)
        for (auto& e : slots_)
            if (e.live) DeleteObjectOf(e);
}

// The pointer is cleared before the delete, so the entry never holds an object that is gone.
// Objects not owned by the list are left in place.
void TStringList::DeleteObjectOf(Entry& e) {
    if (OwnsObjects && e.obj) {
        TObject* o = e.obj;
        e.obj = nullptr;
        delete o;
    }
}

void TStringList::Notify(const ListDelta& delta) {
    if (OnDelta) OnDelta(delta);
    // Select deltas still reach OnDelta, but they do not count as content changes for OnChange.
    if (delta.kind != ListDelta::Select && OnChange) OnChange();
}

void TStringList::FenwickAppend(int value) {
    // Node i covers (i - lowbit(i), i]; its value is the live count of that range, that is the
    // new value plus the nodes i-1, i-2, i-4, ... that tile the rest of the range.
    int i = static_cast<int>(fenwick_.size());  // new 1-based index is i (slot i-1)
    if (i == 0) {
        fenwick_.push_back(0);  // index 0 unused
        i = 1;
    }
    // For example, appending slot 3 gives i = 4 and low = 4, so sum = value + node 3 (slot 2) +
    // node 2 (slots 0 and 1), which is the count of slots 0 to 3.
    const int low = i & -i;
    int sum = value;
    for (int step = 1; step < low; step <<= 1) sum += fenwick_[i - step];
    fenwick_.push_back(sum);
}

void TStringList::FenwickAdd(int slot, int delta) {
    // Node i holds slot i - 1, so the walk starts at slot + 1 and climbs to each node whose range
    // also covers that slot.
    for (int i = slot + 1; i < static_cast<int>(fenwick_.size()); i += i & -i) fenwick_[i] += delta;
}

// Counts the live slots among the first slotsCount slots, that is slots 0 to slotsCount - 1.
int TStringList::FenwickPrefix(int slotsCount) const {
    int s = 0;
    for (int i = slotsCount; i > 0; i -= i & -i) s += fenwick_[i];
    return s;
}

namespace {
// How far SlotOf and IndexOfSlot walk from the remembered answer before they ask the tree.
constexpr int kMemoWalk = 32;
// The pointer's own bits, spread: the object index's hash.
std::uint32_t PointerHash(const TObject* o) {
    std::uint64_t v = reinterpret_cast<std::uintptr_t>(o);
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdull;
    v ^= v >> 33;
    return static_cast<std::uint32_t>(v);
}
}  // namespace

int TStringList::SlotOf(int index) const {
    // The memo walk only runs forward, from the remembered slot counting live slots. A target
    // behind the memo, or more than kMemoWalk away, goes to the tree instead.
    if (memoIndex_ >= 0 && index >= memoIndex_ && index - memoIndex_ <= kMemoWalk) {
        const int n = static_cast<int>(slots_.size());
        int at = memoIndex_;
        for (int s = memoSlot_, steps = 0; s < n && steps <= kMemoWalk; ++s, ++steps) {
            if (!slots_[s].live) continue;
            if (at == index) {
                memoIndex_ = index;
                memoSlot_ = s;
                return s;
            }
            ++at;
        }
    }
    // Smallest slot whose prefix count reaches index + 1.
    int pos = 0;
    // Binary lifting down the tree: each step that takes a node whose count stays below
    // `remaining` skips those slots. For example, with live slots 0, 2 and 3 and index 1, the
    // search ends at pos 2, which is slot 2.
    int remaining = index + 1;
    int n = static_cast<int>(fenwick_.size()) - 1;
    int step = 1;
    while (step * 2 <= n) step *= 2;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && fenwick_[pos + step] < remaining) {
            pos += step;
            remaining -= fenwick_[pos];
        }
    }
    memoIndex_ = index;
    memoSlot_ = pos;
    return pos;  // 0-based slot
}

int TStringList::IndexOfSlot(int slot) const {
    // Counts the live slots from the remembered slot up to `slot`, which relies on memoSlot_ being
    // the slot of item memoIndex_.
    if (memoIndex_ >= 0 && slot >= memoSlot_ && slot - memoSlot_ <= kMemoWalk) {
        int at = memoIndex_;
        for (int s = memoSlot_; s < slot; ++s)
            if (slots_[s].live) ++at;
        return at;
    }
    // The live slots up to and including `slot`, less one, give its index. This presumes the slot
    // is live.
    return FenwickPrefix(slot + 1) - 1;
}

namespace {
const std::string kNoText;
}  // namespace

std::unique_ptr<std::string> TStringList::Stored(std::string s) {
    // An empty text is stored as null, and reading it gives kNoText, so empty lines take no string
    // of their own.
    return s.empty() ? nullptr : std::make_unique<std::string>(std::move(s));
}

TStringList::Entry TStringList::MakeEntry(const std::string& s, TObject* obj, bool made) {
    return Entry{made ? nullptr : Stored(s), obj, false, true, made};
}

const std::string& TStringList::EntryText(const Entry& e) {
    // A made entry is read through its object's held text. Callers first run KeepText, which turns
    // a made entry whose object holds no text into stored text.
    if (e.made) return *static_cast<const TTextSource*>(e.obj)->HeldText();
    return e.text ? *e.text : kNoText;
}

const std::string& TStringList::SlotText(int slot, std::string& scratch) const {
    const Entry& e = slots_[slot];
    if (!e.made) return e.text ? *e.text : kNoText;
    const auto* source = static_cast<const TTextSource*>(e.obj);
    if (const std::string* held = source->HeldText()) return *held;
    // A text the object builds on demand lands in the caller's scratch, so the reference is only
    // good until that scratch is next written.
    scratch = source->ItemText();
    return scratch;
}

void TStringList::KeepText(int slot, bool always) const {
    Entry& e = slots_[slot];
    if (!e.made) return;
    const auto* source = static_cast<const TTextSource*>(e.obj);
    if (!always && source->HeldText()) return;
    // With `always` the text is copied even when the object holds it, because the object is about
    // to change or leave the entry.
    e.text = Stored(source->ItemText());
    e.made = false;
}

bool TStringList::SameSlotText(int a, const std::string& text) const {
    // The scratch is local, so the comparison never overwrites the scratch that holds the text of
    // the slot being added.
    std::string scratch;
    return SlotText(a, scratch) == text;
}

bool TStringList::SameSlotFolded(int a, const std::string& text) const {
    std::string scratch;
    return SameText(SlotText(a, scratch), text);
}

void TStringList::IndexAdd(int slot) {
    // Indexes are built lazily on the first lookup; until then edits do not keep them.
    if (!exactBuilt_ && !foldedBuilt_) return;
    std::string scratch;
    const std::string& t = SlotText(slot, scratch);
    if (exactBuilt_) exact_.Add(TextHash(t), slot, [&](int s) { return SameSlotText(s, t); });
    if (foldedBuilt_) folded_.Add(FoldedTextHash(t), slot, [&](int s) { return SameSlotFolded(s, t); });
}

void TStringList::BuildTextIndex(SlotIndex& index, bool folded) const {
    index.Clear();
    // Every live slot is added in slot order, so each key's lowest slot is also its lowest list
    // index.
    index.Reserve(static_cast<std::size_t>(live_));
    std::string scratch;
    for (size_t s = 0; s < slots_.size(); ++s) {
        if (!slots_[s].live) continue;
        const int slot = static_cast<int>(s);
        const std::string& t = SlotText(slot, scratch);
        if (folded)
            index.Add(FoldedTextHash(t), slot, [&](int o) { return SameSlotFolded(o, t); });
        else
            index.Add(TextHash(t), slot, [&](int o) { return SameSlotText(o, t); });
    }
}

void TStringList::BuildExact() const {
    BuildTextIndex(exact_, false);
    exactBuilt_ = true;
}

void TStringList::BuildObjects() const {
    objects_.Clear();
    // Only slots with an object go in; a search for a null object scans the list instead.
    for (size_t s = 0; s < slots_.size(); ++s) {
        const TObject* o = slots_[s].obj;
        if (slots_[s].live && o) objects_.Add(PointerHash(o), static_cast<int>(s), [&](int x) { return slots_[x].obj == o; });
    }
    objectsBuilt_ = true;
}

void TStringList::BuildFolded() const {
    BuildTextIndex(folded_, true);
    foldedBuilt_ = true;
}

void TStringList::IndexRemove(int slot) {
    if (!exactBuilt_ && !foldedBuilt_) return;
    std::string scratch;
    const std::string& t = SlotText(slot, scratch);
    if (exactBuilt_) exact_.Remove(TextHash(t), slot);
    if (foldedBuilt_) folded_.Remove(FoldedTextHash(t), slot);
}

void TStringList::ObjectIndexAdd(int slot) {
    const TObject* o = slots_[slot].obj;
    if (!o || !objectsBuilt_) return;
    // Slots of the same object share one cell.
    objects_.Add(PointerHash(o), slot, [&](int x) { return slots_[x].obj == o; });
}

void TStringList::ObjectIndexRemove(int slot) {
    const TObject* o = slots_[slot].obj;
    if (!o || !objectsBuilt_) return;
    objects_.Remove(PointerHash(o), slot);
}

void TStringList::Rebuild(std::vector<Entry>&& entries, int frontReserve) {
    slots_.clear();
    slots_.reserve(entries.size() + frontReserve);
    // The first frontReserve slots are left as free room before the head.
    slots_.resize(static_cast<std::size_t>(frontReserve));
    for (auto& e : entries) slots_.push_back(std::move(e));
    head_ = frontReserve;
    lastInsert_ = -1;
    memoIndex_ = -1;
    fenwick_.clear();
    exact_.Clear();
    folded_.Clear();
    // The folded index is dropped and is built again on its next lookup, while a built exact index
    // and a built object index are refilled by the loop below.
    foldedBuilt_ = false;
    objects_.Clear();
    live_ = 0;
    selCount_ = 0;
    fenwick_.assign(slots_.size() + 1, 0);
    for (size_t s = 0; s < slots_.size(); ++s) {
        if (slots_[s].live) fenwick_[s + 1] += 1;
        // Builds the tree in one pass: each node, once it holds its full count, adds that count to
        // its parent node. For example, node 2 adds to node 4.
        size_t parent = (s + 1) + ((s + 1) & -(s + 1));
        if (parent < fenwick_.size()) fenwick_[parent] += fenwick_[s + 1];
        if (!slots_[s].live) continue;
        ++live_;
        if (slots_[s].selected) ++selCount_;
        IndexAdd(static_cast<int>(s));
        ObjectIndexAdd(static_cast<int>(s));
    }
}

int TStringList::Relayout(int front, int gapAt, int gap) {
    std::vector<int> moved(slots_.size(), -1);
    std::vector<Entry> out;
    out.reserve(static_cast<size_t>(front) + live_ + (gapAt >= 0 ? 2 * gap + 1 : 0));
    out.resize(static_cast<std::size_t>(front));
    int newSlot = -1;
    int index = 0;
    for (size_t s = 0; s < slots_.size(); ++s) {
        if (!slots_[s].live) continue;
        // The gap goes before the item at position gapAt. For example, with front 0, gapAt 2 and
        // gap 64, items A, B and C go to slots 0, 1 and 131, and slot 66 is returned empty in the
        // middle of the gap.
        if (index == gapAt) {
            out.resize(out.size() + gap);
            newSlot = static_cast<int>(out.size());
            out.resize(out.size() + 1 + gap);
        }
        moved[s] = static_cast<int>(out.size());
        out.push_back(std::move(slots_[s]));
        ++index;
    }
    slots_ = std::move(out);
    head_ = front;
    lastInsert_ = -1;
    memoIndex_ = -1;
    fenwick_.assign(slots_.size() + 1, 0);
    for (size_t s = 0; s < slots_.size(); ++s) {
        if (slots_[s].live) fenwick_[s + 1] += 1;
        size_t parent = (s + 1) + ((s + 1) & -(s + 1));
        if (parent < fenwick_.size()) fenwick_[parent] += fenwick_[s + 1];
    }
    // The order of the items is kept, so each index's slot lists stay sorted.
    if (exactBuilt_) exact_.Remap(moved);
    if (foldedBuilt_) folded_.Remap(moved);
    if (objectsBuilt_) objects_.Remap(moved);
    return newSlot;
}

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= live_)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

bool TStringList::Less(const std::string& a, const std::string& b) const {
    // Case-sensitive order compares bytes; otherwise CompareText is used.
    return CaseSensitive ? a < b : CompareText(a, b) < 0;
}

int TStringList::SortedPosition(const std::string& s) const {
    int lo = 0, hi = live_;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        // An equal text sends the search right, so a new item lands after every item equal to it.
        if (Less(s, Strings(mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

int TStringList::AddObject(const std::string& s, TObject* obj) { return AddEntry(s, obj, false); }

int TStringList::AddTextSource(TTextSource* obj) {
    // A sorted list places the item by its text, so it keeps that text.
    if (sorted_ || !obj) return AddObject(obj ? obj->ItemText() : std::string(), obj);
    return AddEntry(std::string(), obj, true);
}

void TStringList::InsertTextSource(int index, TTextSource* obj) {
    if (!obj) return InsertObject(index, std::string(), obj);
    InsertEntry(index, std::string(), obj, true);
}

int TStringList::AddEntry(const std::string& s, TObject* obj, bool made) {
    // While an update is open, a sorted list only appends and marks itself for a sort at
    // EndUpdate.
    if (sorted_ && update_ == 0) {
        int pos = SortedPosition(s);
        // When the sorted position is the end, the item falls through to the cheaper append below.
        if (pos < live_) {
            InsertEntry(pos, s, obj, made);
            return pos;
        }
    } else if (sorted_) {
        pendingSort_ = true;
    }
    // A long list grows by a quarter at a time, not double: report lists reach 100,000 lines,
    // and the spare room is memory per line.
    if (slots_.size() == slots_.capacity() && slots_.size() >= 1024) slots_.reserve(slots_.size() + slots_.size() / 4);
    if (fenwick_.size() == fenwick_.capacity() && fenwick_.size() >= 1024)
        fenwick_.reserve(fenwick_.size() + fenwick_.size() / 4);
    slots_.push_back(MakeEntry(s, obj, made));
    int slot = static_cast<int>(slots_.size()) - 1;
    FenwickAppend(1);
    ++live_;
    IndexAdd(slot);
    ObjectIndexAdd(slot);
    Notify({ListDelta::Insert, live_ - 1, 1});
    return live_ - 1;
}

void TStringList::InsertObject(int index, const std::string& s, TObject* obj) { InsertEntry(index, s, obj, false); }

void TStringList::InsertEntry(int index, const std::string& s, TObject* obj, bool made) {
    if (index < 0 || index > live_)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    if (index == live_) {
        // Sorting is switched off for the call so that AddEntry appends at the end instead of
        // placing the item by its text.
        bool keep = sorted_;
        sorted_ = false;
        AddEntry(s, obj, made);
        sorted_ = keep;
        return;
    }
    if (index == 0) {
        // Lists that grow at the top (newest line first) keep free slots there.
        if (head_ == 0) Relayout(std::max(64, live_));
        int slot = --head_;
        slots_[slot] = MakeEntry(s, obj, made);
        MemoInserted(slot);
        FenwickAdd(slot, 1);
        ++live_;
        IndexAdd(slot);
        ObjectIndexAdd(slot);
        Notify({ListDelta::Insert, 0, 1});
        return;
    }
    // A free slot between the item before and the item at `index` takes the new item without
    // moving any other. Lines that go in one after another at a moving insertion point (or
    // again and again at one place) then cost no more than an append.
    const int prev = SlotOf(index - 1);
    const int next = SlotOf(index);
    int slot = -1;
    // Taking prev + 1 after the last insert keeps a run of inserts at rising indexes moving
    // forward, and taking next - 1 keeps repeated inserts at one index moving back. For example,
    // with prev 10 and next 20, a first insert takes slot 19, and a second insert at the same
    // index sees next 19 and takes 18.
    if (next - prev > 1) slot = prev == lastInsert_ ? prev + 1 : next - 1;
    if (slot < 0) {
        // Laid out afresh with free slots on both sides of the new item, as many as there are
        // items (at least 64), so that the next inserts near it find room: the cost of laying
        // out is spread over at least that many inserts.
        slot = Relayout(head_, index, std::max(64, live_ / 2));
    }
    slots_[slot] = MakeEntry(s, obj, made);
    lastInsert_ = slot;
    MemoInserted(slot);
    FenwickAdd(slot, 1);
    ++live_;
    IndexAdd(slot);
    ObjectIndexAdd(slot);
    Notify({ListDelta::Insert, index, 1});
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    int slot = SlotOf(index);
    Entry& e = slots_[slot];
    // Both indexes are updated before the text and object are dropped, because their hashes come
    // from the text and the pointer.
    IndexRemove(slot);
    ObjectIndexRemove(slot);
    DeleteObjectOf(e);
    if (e.selected) --selCount_;
    e.live = false;
    e.made = false;
    e.text.reset();
    FenwickAdd(slot, -1);
    --live_;
    // Dead slots are shed once they outnumber the items three to one: a list emptied from the
    // top (the comparison takes its lists apart that way) then lays itself out again a third as
    // often, and a list never holds more than four slots an item.
    int dead = static_cast<int>(slots_.size()) - live_ - head_;
    // Free slots before the head are not counted as dead. For example, 10,000 slots with 2,000
    // live and head 0 give 8,000 dead, more than 4,096 and more than 6,000, so the list is laid
    // out again.
    if (dead > 4096 && dead > 3 * live_) Relayout(0);
    Notify({ListDelta::Remove, index, 1});
}

void TStringList::Reserve(int count) {
    if (count <= 0) return;
    // Capacity for the current slots, plus count, less the live items.
    const std::size_t want = slots_.size() + static_cast<std::size_t>(count) - static_cast<std::size_t>(live_);
    if (want > slots_.capacity()) slots_.reserve(want);
    if (want > fenwick_.capacity()) fenwick_.reserve(want);
}

void TStringList::Clear() {
    // Only live slots can still hold an owned object, because Delete deletes a slot's object
    // before it kills the slot.
    if (OwnsObjects)
        for (auto& e : slots_)
            if (e.live) DeleteObjectOf(e);
    slots_.clear();
    fenwick_.clear();
    exact_.Clear();
    folded_.Clear();
    objects_.Clear();
    memoIndex_ = -1;
    foldedBuilt_ = false;
    exactBuilt_ = false;
    objectsBuilt_ = false;
    head_ = 0;
    lastInsert_ = -1;
    live_ = 0;
    selCount_ = 0;
    pendingSort_ = false;
    Notify({ListDelta::Reset, 0, 0});
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index);
    // The caller holds a reference: a made text is kept from now on, unless its object holds it.
    const int slot = SlotOf(index);
    // The caller keeps a reference, which must outlive any scratch, so the text is held in the
    // entry itself.
    KeepText(slot);
    return EntryText(slots_[slot]);
}

std::string TStringList::StringAt(int index) const {
    CheckIndex(index);
    std::string scratch;
    // A copy is returned, so a made text is read without being kept.
    return SlotText(SlotOf(index), scratch);
}

void TStringList::Put(int index, const std::string& s) {
    CheckIndex(index);
    int slot = SlotOf(index);
    // The old text's hash is needed to find the slot's cells, so the removal comes before the text
    // changes.
    IndexRemove(slot);
    slots_[slot].text = Stored(s);
    slots_[slot].made = false;
    IndexAdd(slot);
    Notify({ListDelta::Change, index, 1});
}

TObject* TStringList::Objects(int index) const {
    CheckIndex(index);
    return slots_[SlotOf(index)].obj;
}

void TStringList::PutObject(int index, TObject* obj) {
    CheckIndex(index);
    int slot = SlotOf(index);
    // A made entry's text came from its old object, so that text is frozen before the object is
    // swapped.
    KeepText(slot, true);  // the text stays what it was, whatever the new object is
    Entry& e = slots_[slot];
    ObjectIndexRemove(slot);
    // Putting back the same pointer must not delete it.
    if (e.obj != obj) DeleteObjectOf(e);
    e.obj = obj;
    ObjectIndexAdd(slot);
}

TObject* TStringList::ReleaseObject(int index) {
    CheckIndex(index);
    int slot = SlotOf(index);
    // Once released, the entry no longer refers to the object, so a made text is copied out first.
    // No notification is sent.
    KeepText(slot, true);  // the object may go once it is out
    Entry& e = slots_[slot];
    ObjectIndexRemove(slot);
    TObject* o = e.obj;
    e.obj = nullptr;
    return o;
}

int TStringList::IndexOfExact(const std::string& s) const {
    if (!exactBuilt_) BuildExact();
    const int slot = exact_.Find(TextHash(s), [&](int x) { return SameSlotText(x, s); });
    // The index returns the key's lowest slot, and a lower slot means a lower index, so this finds
    // the first match.
    return slot < 0 ? -1 : IndexOfSlot(slot);
}

int TStringList::IndexOfText(const std::string& s) const {
    if (!foldedBuilt_) BuildFolded();
    const int slot = folded_.Find(FoldedTextHash(s), [&](int x) { return SameSlotFolded(x, s); });
    return slot < 0 ? -1 : IndexOfSlot(slot);
}

int TStringList::IndexOf(const std::string& s) const { return CaseSensitive ? IndexOfExact(s) : IndexOfText(s); }

int TStringList::IndexOfObject(const TObject* obj) const {
    // Objectless items are not in the object index, so a null object is found by scanning for the
    // first live item with no object.
    if (!obj) {
        int index = 0;
        for (const auto& e : slots_) {
            if (!e.live) continue;
            if (!e.obj) return index;
            ++index;
        }
        return -1;
    }
    if (!objectsBuilt_) BuildObjects();
    const int slot = objects_.Find(PointerHash(obj), [&](int x) { return slots_[x].obj == obj; });
    return slot < 0 ? -1 : IndexOfSlot(slot);
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    sorted_ = sorted;
    // Turning sorting off keeps the current order.
    if (sorted_) Sort();
}

void TStringList::Sort() {
    CustomSort([this](const std::string& a, const std::string& b) { return Less(a, b); });
}

void TStringList::CustomSort(const std::function<bool(const std::string&, const std::string&)>& less) {
    for (size_t s = 0; s < slots_.size(); ++s)
        if (slots_[s].live) KeepText(static_cast<int>(s));
    std::vector<Entry> entries;
    entries.reserve(live_);
    for (auto& e : slots_)
        if (e.live) entries.push_back(std::move(e));
    // The sort is stable, so equal texts keep their relative order.
    std::stable_sort(entries.begin(), entries.end(),
                     [&less](const Entry& a, const Entry& b) { return less(EntryText(a), EntryText(b)); });
    Rebuild(std::move(entries));
    pendingSort_ = false;
    Notify({ListDelta::Reset, 0, 0});
}

void TStringList::EndUpdate() {
    if (update_ > 0) --update_;
    // A sort deferred by AddEntry during the update runs once when the last open update closes.
    if (update_ == 0 && pendingSort_) Sort();
}

bool TStringList::Selected(int index) const {
    CheckIndex(index);
    return slots_[SlotOf(index)].selected;
}

void TStringList::SetSelected(int index, bool on) {
    CheckIndex(index);
    Entry& e = slots_[SlotOf(index)];
    if (e.selected == on) return;
    e.selected = on;
    selCount_ += on ? 1 : -1;
    Notify({ListDelta::Select, index, 1});
}

void TStringList::ClearSelection() {
    if (selCount_ == 0) return;
    // Clears dead slots too, which leaves no stale flag behind for a slot that is reused.
    for (auto& e : slots_) e.selected = false;
    selCount_ = 0;
    Notify({ListDelta::Select, -1, 0});
}

std::string TStringList::Text() const {
    std::string out;
    std::string scratch;
    for (size_t s = 0; s < slots_.size(); ++s)
        if (slots_[s].live) {
            out += SlotText(static_cast<int>(s), scratch);
            // Every line, including the last, ends in CR LF.
            out += "\r\n";
        }
    return out;
}

void TStringList::SetText(const std::string& text) {
    Clear();
    BeginUpdate();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        // A CR followed by LF counts as one break, and a lone CR or a lone LF counts as a break as
        // well. For example, "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b"; a
        // final break adds no empty item.
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    // A sorted list is sorted once here rather than at every Add.
    EndUpdate();
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> v;
    v.reserve(live_);
    std::string scratch;
    for (size_t s = 0; s < slots_.size(); ++s)
        if (slots_[s].live) v.push_back(SlotText(static_cast<int>(s), scratch));
    return v;
}

void TStringList::Assign(const TStringList& other) {
    if (&other == this) return;
    Clear();
    AddStrings(other);
}

void TStringList::AddStrings(const TStringList& other) {
    BeginUpdate();
    // Texts are copied as texts: the objects are shared, not owned, by this list.
    std::string scratch;
    for (size_t s = 0; s < other.slots_.size(); ++s)
        if (other.slots_[s].live) AddObject(other.SlotText(static_cast<int>(s), scratch), other.slots_[s].obj);
    EndUpdate();
}

bool TStringList::LoadFromFile(const std::string& path) {
    std::string text;
    // A nonzero result counts as failure and leaves the list as it was.
    if (hostfs::ReadRegularFile(path, text) != 0) return false;
    SetText(text);
    return true;
}

bool TStringList::SaveToFile(const std::string& path) const {
    // Binary mode writes the CR LF breaks from Text exactly as they are.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string t = Text();
    bool ok = std::fwrite(t.data(), 1, t.size(), f) == t.size();
    // A failed close also fails the save, since buffered data may not have been written.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace vcl
