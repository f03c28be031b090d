// String list model: text items with an attached object pointer each, a selection flag for
// list boxes, optional sorting, and lookups by text that stay fast at 100,000 items
// (a hash index beside the items, kept up to date on every change).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/core.h"
#include "platform/vcl/slot_index.h"

namespace vcl {

// Folds ASCII letters to upper case; the "without regard to case" comparisons of the lists.
std::string FoldCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);
int CompareText(const std::string& a, const std::string& b);

// An item's object that can make the item's text: a list holds such an item without storing
// its text and makes it again whenever it is read, so that 100,000 report lines do not each keep
// a text that their records already say. The text must depend only on what the object holds,
// and the object must not change while its item is in a list.
class TTextSource : public TObject {
public:
    virtual std::string ItemText() const = 0;
    // The text as the object holds it, when it holds it whole (else null): the list then reads
    // it there, also for a reference to it, and never keeps a copy of its own.
    virtual const std::string* HeldText() const { return nullptr; }
};

class TStringList : public TObject {
public:
    TStringList() = default;
    ~TStringList() override;
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    // Called after every change of the items (a list box raises its change signal).
    std::function<void()> OnChange;
    // Called after every change with what changed (items inserted, removed or changed, the
    // whole list replaced, selection flags), before OnChange; selection changes raise only this.
    std::function<void(const ListDelta&)> OnDelta;

    // When set, an item's object is deleted together with the item.
    bool OwnsObjects = false;
    // Case-sensitive text lookups by default: file names on this host differ by case.
    bool CaseSensitive = true;

    int Count() const { return live_; }
    int Add(const std::string& s) { return AddObject(s, nullptr); }
    int AddObject(const std::string& s, TObject* obj);
    void Insert(int index, const std::string& s) { InsertObject(index, s, nullptr); }
    void InsertObject(int index, const std::string& s, TObject* obj);
    // The same for an item whose text is its object's (see TTextSource). The item reads, looks
    // up, sorts, copies and saves like one added with that text; the text is kept only once
    // someone holds a reference to it (Strings).
    int AddTextSource(TTextSource* obj);
    void InsertTextSource(int index, TTextSource* obj);
    void Delete(int index);
    void Clear();
    // Room for `count` items in all, made at once: a list about to take that many is not laid
    // out again and again on the way (each time holding its old and new room at once).
    void Reserve(int count);

    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    // The item's text as a copy: for an item whose text its object makes, the text is made and
    // not kept (views, printing and saving read every line this way).
    std::string StringAt(int index) const;
    void Put(int index, const std::string& s);
    TObject* Objects(int index) const;
    void PutObject(int index, TObject* obj);
    // Takes the object out of the item without deleting it.
    TObject* ReleaseObject(int index);

    // First item equal to s (by CaseSensitive), -1 when none. Constant time once the first
    // lookup has built the index.
    int IndexOf(const std::string& s) const;
    // First item equal to s exactly / without regard to case, whatever CaseSensitive says.
    int IndexOfExact(const std::string& s) const;
    int IndexOfText(const std::string& s) const;
    int IndexOfObject(const TObject* obj) const;  // constant time, as IndexOf

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    void Sort();
    void CustomSort(const std::function<bool(const std::string&, const std::string&)>& less);

    // Between BeginUpdate and EndUpdate a sorted list appends and sorts once at the end.
    void BeginUpdate() { ++update_; }
    void EndUpdate();

    // Selection flags (used by list boxes); they move with their items.
    bool Selected(int index) const;
    void SetSelected(int index, bool on);
    int SelCount() const { return selCount_; }
    void ClearSelection();

    // Text: items joined by CR LF. SetText splits on CR LF, LF or CR.
    std::string Text() const;
    void SetText(const std::string& text);
    std::vector<std::string> ToVector() const;
    void Assign(const TStringList& other);  // texts and objects (not ownership)
    void AddStrings(const TStringList& other);

    // A file that cannot be read or written yields / takes nothing and returns false.
    bool LoadFromFile(const std::string& path);
    bool SaveToFile(const std::string& path) const;

private:
    // A slot: 24 bytes, since the file lists hold one per file on each side. A stored text
    // lives on the heap (none for an empty one), a made one in or from its object.
    struct Entry {
        std::unique_ptr<std::string> text;  // the stored text; null when empty or made
        TObject* obj = nullptr;
        bool selected = false;
        bool live = false;  // false: a free slot
        bool made = false;  // the text is not stored: obj (a TTextSource) makes or holds it
    };
    static Entry MakeEntry(const std::string& s, TObject* obj, bool made);
    static std::unique_ptr<std::string> Stored(std::string s);
    // The text of a slot: the stored one, the one its object holds, or the one its object
    // makes (into `scratch`).
    const std::string& SlotText(int slot, std::string& scratch) const;
    // The text of an entry that is not made, or whose object holds its text.
    static const std::string& EntryText(const Entry& e);
    // Stores the text of a made item, which from then on is an ordinary one; unless `always`, a
    // text that the object holds stays there.
    void KeepText(int slot, bool always = false) const;
    int AddEntry(const std::string& s, TObject* obj, bool made);
    void InsertEntry(int index, const std::string& s, TObject* obj, bool made);
    // index -> slot and back: near the last answer by a short walk over the slots (a list read
    // or emptied from the top asks for neighbours one after another), else through the Fenwick tree.
    int SlotOf(int index) const;
    int IndexOfSlot(int slot) const;
    // After an item went in at `slot`: the remembered answer stays true. (A delete needs
    // nothing: it asks SlotOf for its slot first, which the answer then names.)
    void MemoInserted(int slot) { if (memoIndex_ >= 0 && slot < memoSlot_) ++memoIndex_; }
    // Whether slot `a` holds `text` (exactly / without regard to case).
    bool SameSlotText(int a, const std::string& text) const;
    bool SameSlotFolded(int a, const std::string& text) const;
    void FenwickAppend(int value);
    void FenwickAdd(int slot, int delta);
    int FenwickPrefix(int slotsCount) const;
    void IndexAdd(int slot);
    // Fills `index` with every live slot's text, exactly or without regard to case.
    void BuildTextIndex(SlotIndex& index, bool folded) const;
    void BuildFolded() const;
    void BuildExact() const;
    void BuildObjects() const;
    void IndexRemove(int slot);
    // Lays the entries out afresh, with `frontReserve` free slots before them so that
    // inserting at the top stays cheap.
    void Rebuild(std::vector<Entry>&& entries, int frontReserve = 0);
    // Lays the items out again in their order, with `front` free slots before them and, when
    // `gapAt` is an index, one free slot before that item with `gap` free slots on each side
    // (its slot is returned, else -1). The lookup indexes keep their entries with the slot
    // numbers moved, so no text is hashed again: a long list does not stall when it runs out
    // of room at the top or sheds its dead slots.
    int Relayout(int front, int gapAt = -1, int gap = 0);
    void ObjectIndexAdd(int slot);
    void ObjectIndexRemove(int slot);
    void CheckIndex(int index) const;
    void Notify(const ListDelta& delta);
    int SortedPosition(const std::string& s) const;
    bool Less(const std::string& a, const std::string& b) const;
    void DeleteObjectOf(Entry& e);

    mutable std::vector<Entry> slots_;  // mutable: reading a made item's text may keep it
    std::vector<int> fenwick_;  // 1-based; counts live slots
    int live_ = 0;
    int selCount_ = 0;
    // The text and object indexes are built on the first lookup too, then kept up to date: a
    // report list of 100,000 lines that nobody searches does not pay for them. They hold
    // hashes and slots, never a copy of a text.
    mutable SlotIndex exact_;
    mutable bool exactBuilt_ = false;
    // Built on the first lookup without regard to case, then kept up to date: most lists
    // never ask.
    mutable SlotIndex folded_;
    mutable bool foldedBuilt_ = false;
    mutable SlotIndex objects_;
    mutable bool objectsBuilt_ = false;
    // The last index -> slot answer: the live slots before memoSlot_ number memoIndex_ (-1:
    // none), so item memoIndex_ is the first live slot from memoSlot_ on.
    mutable int memoIndex_ = -1;
    mutable int memoSlot_ = 0;
    int head_ = 0;  // free slots before the first item
    int lastInsert_ = -1;  // the slot of the last item inserted in the middle
    bool sorted_ = false;
    bool pendingSort_ = false;
    int update_ = 0;
};

using TStrings = TStringList;

}  // namespace vcl
