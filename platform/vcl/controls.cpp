/*
 * Implements the control models: change notices, input events, radio groups, list-backed controls,
 * a string grid, menus, popups, and a folder tree and drive list filled from the file system or
 * from injected sources. Every property change ends in NotifyChanged, which calls the single
 * whole-change observer and then each registered notice observer with the component, the property
 * name and an optional list delta. A component made while a form is being built joins that form's
 * registry in the TComponent constructor. Each grid column stores its cells one of three ways:
 * plain texts, interned shared texts, or 64-bit numbers with two reserved sentinel values. Cells
 * turns any of these back into a string.
 */
#include "platform/vcl/controls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/vcl/application.h"

namespace vcl {

namespace {
// The whole-change observer, called first on every notice with only the changed component.
ChangeObserver g_observer;
// Pairs the id handed out by AddChangeObserver with its observer, so that removal can find the
// slot by id.
struct ObserverSlot {
    int id;
    NoticeObserver fn;
};
// At namespace scope: every model change reads it, and a function's own static would be
// guarded at each read.
std::vector<ObserverSlot> g_observers;
std::vector<ObserverSlot>& Observers() { return g_observers; }
// Ids start at 1 and each AddChangeObserver takes the next one.
int g_nextObserverId = 1;

// Every live radio button across all forms. The constructor adds each button and the destructor
// removes it; SetChecked scans this list to find the button's group.
std::vector<TRadioButton*>& Radios() {
    static std::vector<TRadioButton*> all;
    return all;
}
}  // namespace

// A notice with a null property matches no name, and a null name matches no notice.
bool ChangeNotice::Is(const char* name) const {
    return property && name && std::strcmp(property, name) == 0;
}

// Observers run in the order they were added; the returned id is what RemoveChangeObserver takes.
int AddChangeObserver(NoticeObserver observer) {
    int id = g_nextObserverId++;
    Observers().push_back({id, std::move(observer)});
    return id;
}

// Removes every slot with this id; an unknown id leaves the list unchanged.
void RemoveChangeObserver(int id) {
    auto& all = Observers();
    all.erase(std::remove_if(all.begin(), all.end(), [id](const ObserverSlot& s) { return s.id == id; }), all.end());
}

// Replaces any earlier whole-change observer; an empty function turns it off.
void SetChangeObserver(ChangeObserver observer) { g_observer = std::move(observer); }

// Each path below copies the observer functions before calling any of them. An observer that adds
// or removes observers, itself included, therefore changes the list only from the next notice on.
void NotifyChanged(TComponent* changed, const char* property, const ListDelta* delta) {
    if (g_observer) g_observer(changed);
    auto& all = Observers();
    if (all.empty()) return;
    ChangeNotice notice{changed, property, delta};
    if (all.size() == 1) {
        NoticeObserver fn = all.front().fn;  // it may remove itself while it runs
        fn(notice);
        return;
    }
    // The observers as they stand now (any may add or remove observers while it runs); a
    // few fit on the stack, since a big run raises half a million notices.
    constexpr std::size_t kFew = 4;
    if (all.size() <= kFew) {
        // Up to four copies in a fixed array avoid a heap allocation per notice.
        NoticeObserver few[kFew];
        const std::size_t n = all.size();
        for (std::size_t i = 0; i < n; ++i) few[i] = all[i].fn;
        for (std::size_t i = 0; i < n; ++i) few[i](notice);
        return;
    }
    // Five or more observers: the whole slot list is copied first.
    std::vector<ObserverSlot> snapshot = all;
    for (const auto& s : snapshot) s.fn(notice);
}

// The comparison with `this` keeps a form's own base part from entering the form's registry while
// that form is the one under construction.
TComponent::TComponent(std::string name) : Name(std::move(name)) {
    if (TForm* f = FormUnderConstruction(); f && f != static_cast<void*>(this)) f->AddComponent(this);
}

// Leaving the owner's registry on destruction keeps FindComponent from returning a destroyed
// component.
TComponent::~TComponent() {
    if (owner_) owner_->RemoveComponent(this);
}

// A disabled control raises no click event.
void TControl::Click() {
    if (!Enabled) return;
    Fire(OnClick, this);
}

void TControl::DblClick() {
    if (!Enabled) return;
    Fire(OnDblClick, this);
}

// The handler is copied before it runs, so a handler that replaces OnKeyUp while running still
// finishes on its own copy. The other input events below do the same.
void TControl::KeyUp(unsigned short key, TShiftState shift) {
    if (!Enabled || !OnKeyUp) return;
    auto h = OnKeyUp;
    Dispatch([&] { h(this, key, shift); });
}

void TControl::KeyDown(unsigned short key, TShiftState shift) {
    if (!Enabled || !OnKeyDown) return;
    auto h = OnKeyDown;
    Dispatch([&] { h(this, key, shift); });
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (!Enabled || !OnMouseUp) return;
    auto h = OnMouseUp;
    Dispatch([&] { h(this, button, shift, x, y); });
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
    if (!Enabled || !OnMouseMove) return;
    auto h = OnMouseMove;
    Dispatch([&] { h(this, shift, x, y); });
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (!Enabled || !OnMouseDown) return;
    auto h = OnMouseDown;
    Dispatch([&] { h(this, button, shift, x, y); });
}

void TControl::DoEnter() { Fire(OnEnter, this); }
void TControl::DoExit() { Fire(OnExit, this); }

// Without a handler the control refuses every drop.
bool TControl::DragOver(TObject* source, int x, int y, TDragState state) {
    if (!OnDragOver) return false;
    bool accept = false;  // a handler that exists decides; the library started from "no"
    auto h = OnDragOver;
    Dispatch([&] { h(this, source, x, y, state, accept); });
    return accept;
}

void TControl::DragDrop(TObject* source, int x, int y) {
    if (!OnDragDrop) return;
    auto h = OnDragDrop;
    Dispatch([&] { h(this, source, x, y); });
}

void TControl::BeginDrag() { Fire(OnStartDrag, this); }

void TControl::EndDrag(TObject* target, int x, int y) {
    if (!OnEndDrag) return;
    auto h = OnEndDrag;
    Dispatch([&] { h(this, target, x, y); });
}

// ModalResult is read before the handler runs, so a handler that changes it affects only later
// clicks. After the handler, the button sets the result of the first modal form (outermost first)
// that lists it in Buttons. A button on no modal form only runs its handler.
void TButton::Click() {
    if (!Enabled) return;
    TNotifyEvent h = OnClick;
    int result = ModalResult;
    Dispatch([&] {
        if (h) h(this);
    });
    if (result != mrNone) {
        // The button's form is whichever modal form lists it.
        for (TForm* f : ModalForms())
            if (std::find(f->Buttons.begin(), f->Buttons.end(), this) != f->Buttons.end()) {
                f->SetModalResult(result);
                break;
            }
    }
}

// The same text raises neither the notice nor OnChange; otherwise the "Text" notice goes out
// before OnChange.
void TEdit::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Changed("Text");
    Fire(OnChange, this);
}

// Each edit of Lines is passed on as a "Lines" notice carrying the list's delta.
TMemo::TMemo(std::string name) : TControl(std::move(name)) {
    Lines.OnDelta = [this](const ListDelta& d) { NotifyChanged(this, "Lines", &d); };
}

// OnClick fires on every real change, to checked or to unchecked, also when the value is set from
// code.
void TCheckBox::SetChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    Changed("Checked");
    Fire(OnClick, this);
}

// A click toggles through SetChecked, so it raises the same notice and OnClick.
void TCheckBox::Click() {
    if (!Enabled) return;
    SetChecked(!checked_);
}

// Parent is compared only by address and Group by value; buttons equal in both make one group.
TRadioButton::TRadioButton(std::string name, const void* parent, int group)
    : TControl(std::move(name)), Parent(parent), Group(group) {
    Radios().push_back(this);
}

TRadioButton::~TRadioButton() {
    auto& all = Radios();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// Unchecking a button touches no other button and fires no OnClick. Checking one clears each other
// checked button with the same Parent and Group, each with its own notice, and only then fires
// OnClick on this button.
void TRadioButton::SetChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    Changed("Checked");
    if (!on) return;
    for (TRadioButton* r : Radios())
        if (r != this && r->Parent == Parent && r->Group == Group && r->checked_) {
            r->checked_ = false;
            r->Changed("Checked");
        }
    Fire(OnClick, this);
}

// Clicking a button that is already checked changes nothing and fires no OnClick.
void TRadioButton::Click() {
    if (!Enabled) return;
    SetChecked(true);
}

TRadioGroup::TRadioGroup(std::string name) : TControl(std::move(name)) {
    Items.OnDelta = [this](const ListDelta& d) { NotifyChanged(this, "Items", &d); };
}

// Any index outside -1..Count-1 becomes -1; with three items, 5 gives -1. OnClick follows only a
// real change.
void TRadioGroup::SetItemIndex(int i) {
    if (i < -1 || i >= Items.Count()) i = -1;
    if (i == index_) return;
    index_ = i;
    Changed("ItemIndex");
    Fire(OnClick, this);
}

TComboBox::TComboBox(std::string name) : TControl(std::move(name)) {
    Items.OnDelta = [this](const ListDelta& d) { NotifyChanged(this, "Items", &d); };
}

// The index is set to the exact match of the text and can change, with its notice, even when the
// text itself is the same. OnChange fires only when the text differs.
void TComboBox::SetText(const std::string& text) {
    int idx = Items.IndexOfExact(text);
    if (idx != index_) {
        index_ = idx;
        Changed("ItemIndex");
    }
    if (text == text_) return;
    text_ = text;
    Changed("Text");
    Fire(OnChange, this);
}

// Unlike SetText, this always raises the notice and never fires OnChange. An out-of-range index
// clears both the index and the text.
void TComboBox::SetItemIndex(int i) {
    if (i < -1 || i >= Items.Count()) i = -1;
    index_ = i;
    text_ = i >= 0 ? Items[i] : std::string();
    Changed("ItemIndex");
}

void TComboBox::DropDown() {
    if (!Enabled.get()) return;
    Fire(OnDropDown, this);
}

// Selection changes travel as "Selected" notices and every other edit as "Items". When the list
// changes, an index past the new end falls back to -1 before OnChange runs.
TListBox::TListBox(std::string name) : TControl(std::move(name)) {
    Items.OnDelta = [this](const ListDelta& d) {
        if (d.kind == ListDelta::Select)
            NotifyChanged(this, "Selected", &d);
        else
            NotifyChanged(this, "Items", &d);
    };
    Items.OnChange = [this] {
        if (index_ >= Items.Count()) index_ = -1;
        if (OnChange) OnChange(this);
    };
}

// Covers an index left past the end after the list shrank.
int TListBox::ItemIndex() const { return index_ < Items.Count() ? index_ : -1; }

// In single-select mode the item selection follows the index, and -1 leaves nothing selected. In
// MultiSelect mode the item selections are left untouched.
void TListBox::SetItemIndex(int i) {
    if (i < -1 || i >= Items.Count()) i = -1;
    index_ = i;
    if (!MultiSelect) {
        Items.ClearSelection();
        if (i >= 0) Items.SetSelected(i, true);
    }
    Changed("ItemIndex");
}

// Turning an item on makes it the current index, clearing all others first in single-select mode.
// Turning one off leaves the index where it was.
void TListBox::SetSelected(int i, bool on) {
    if (!MultiSelect && on) Items.ClearSelection();
    Items.SetSelected(i, on);  // raises the selection notice
    if (on && index_ != i) {
        index_ = i;
        Changed("ItemIndex");
    }
}

namespace {
// The same object is table number 0 of every shared column, and every empty or out-of-range cell
// returns it by reference.
const std::string g_emptyCell;  // at namespace scope: read per cell, with no guard to ask

// The texts of number cells, made when read, in turn.
thread_local std::string t_numberTexts[TStringGrid::kNumberTexts];
// Cells hands out these buffers in turn. A reference to a number cell's text stays valid only
// until kNumberTexts further number cells have been read on the same thread.
thread_local unsigned t_nextNumberText = 0;

// The number whose plain decimal `text` is; false for any other text (a sign only for '-', no
// leading zero, no blank).
bool PlainDecimal(std::string_view text, std::int64_t& value) {
    // Twenty characters hold any int64 in decimal. The round trip through to_chars rejects texts
    // that from_chars accepts but that do not print back the same, such as "007" or "-0".
    if (text.empty() || text.size() > 20) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, value);
    if (ec != std::errc() || p != e) return false;
    char buf[24];
    auto [end, ec2] = std::to_chars(buf, buf + sizeof buf, value);
    return ec2 == std::errc() && std::string_view(buf, static_cast<std::size_t>(end - buf)) == text;
}
}  // namespace

// Negative sizes count as zero; every column starts 64 wide.
TStringGrid::TStringGrid(std::string name, int cols, int rows) : TControl(std::move(name)) {
    columns_.resize(std::max(cols, 0));
    rows_ = std::max(rows, 0);
    for (Column& c : columns_) Resize(c, rows_);
    ColWidths.assign(columns_.size(), 64);
}

// Sizes only the store of the column's own kind; the stores of the other kinds stay as they are.
void TStringGrid::Resize(Column& c, int rows) {
    const auto n = static_cast<std::size_t>(rows);
    switch (c.kind) {
    case gcTexts:
        c.texts.resize(n);
        break;
    case gcShared:
        if (c.table.empty()) c.table.push_back(&g_emptyCell);  // number 0, the empty cell
        // New rows get number 0 and so read as the empty text.
        c.shared.resize(n, 0);
        break;
    case gcNumbers:
        // When rows are cut, the kept texts of number cells in those rows go too, so a row that
        // comes back reads empty instead of its old text.
        if (n < c.numbers.size())
            for (auto it = c.textOf.begin(); it != c.textOf.end();)
                it = it->first >= rows ? c.textOf.erase(it) : std::next(it);
        // New rows hold kEmptyCell and so read empty.
        c.numbers.resize(n, kEmptyCell);
        break;
    }
}

// Always announces a reset, even when the count is unchanged; new columns are sized to the current
// row count.
void TStringGrid::SetColCount(int n) {
    columns_.resize(std::max(n, 0));
    for (Column& c : columns_) Resize(c, rows_);
    ColWidths.resize(columns_.size(), 64);
    ListDelta d{ListDelta::Reset, 0, 0};
    NotifyChanged(this, "ColCount", &d);
}

// The notice gives the inserted or removed range; going from 10 rows to 4 gives Remove at 4, count
// 6. Afterwards the current row is pulled back to the last row, or to -1 for an empty grid.
void TStringGrid::SetRowCount(int n) {
    const int before = rows_;
    n = std::max(n, 0);
    if (n == before) return;
    if (n < before) {
        // Cut rows read empty when they come back.
        for (Column& c : columns_) {
            Resize(c, n);
            if (c.kind == gcShared) CompactShared(c);
        }
        // A grid emptied for the next folder keeps the room of its rows, unless that folder
        // was far bigger than what is left.
        constexpr std::size_t kKeptRows = 4096;
        // Storage is given back only when fewer than 4096 rows remain, and only for stores whose
        // capacity exceeds that.
        if (static_cast<std::size_t>(n) < kKeptRows)
            for (Column& c : columns_) {
                if (c.texts.capacity() > kKeptRows) c.texts.shrink_to_fit();
                if (c.shared.capacity() > kKeptRows) c.shared.shrink_to_fit();
                if (c.numbers.capacity() > kKeptRows) c.numbers.shrink_to_fit();
            }
    }
    rows_ = n;
    if (n > before)
        for (Column& c : columns_) Resize(c, n);
    ListDelta d = n > before ? ListDelta{ListDelta::Insert, before, n - before} : ListDelta{ListDelta::Remove, n, before - n};
    NotifyChanged(this, "RowCount", &d);
    if (Row >= RowCount()) Row = RowCount() - 1;
}

void TStringGrid::CellsChanged(int row) {
    ListDelta d{ListDelta::Change, row, 1};
    NotifyChanged(this, "Cells", &d);
}


// Out-of-range reads return the shared empty string rather than throwing. A number cell's text is
// made on each read, through the column's format when it has one.
const std::string& TStringGrid::Cells(int col, int row) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= ColCount()) return g_emptyCell;
    const Column& c = columns_[col];
    switch (c.kind) {
    case gcTexts:
        return c.texts[row];
    case gcShared:
        return *c.table[c.shared[row]];
    case gcNumbers:
        break;
    }
    const std::int64_t v = c.numbers[row];
    if (v == kEmptyCell) return g_emptyCell;
    // Put keeps an entry in textOf for every row marked kTextCell, which at() relies on.
    if (v == kTextCell) return c.textOf.at(row);
    std::string& text = t_numberTexts[t_nextNumberText++ % kNumberTexts];
    if (c.format) {
        text = c.format(v);
    } else {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        // If to_chars fails, the text is empty.
        text.assign(buf, ec == std::errc() ? end : buf);
    }
    return text;
}

// Only stored numbers count: other column kinds, empty cells and cells kept as text return false
// and leave `value` untouched.
bool TStringGrid::CellNumber(int col, int row, std::int64_t& value) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= ColCount() || columns_[col].kind != gcNumbers) return false;
    const std::int64_t v = columns_[col].numbers[row];
    if (v == kEmptyCell || v == kTextCell) return false;
    value = v;
    return true;
}

// Returns 0 for an empty text. The last number interned is tried first, then the index. A new text
// is stored as an index key and the table points at that key, which stays in place because
// unordered_map nodes do not move on rehash.
std::uint32_t TStringGrid::Intern(Column& c, std::string_view text) {
    if (text.empty()) return 0;
    // A row per file of one folder: the text set last comes again.
    if (c.last != 0 && *c.table[c.last] == text) return c.last;
    std::string key(text);
    auto it = c.index.find(key);
    if (it == c.index.end()) {
        it = c.index.emplace(std::move(key), static_cast<std::uint32_t>(c.table.size())).first;
        c.table.push_back(&it->first);
    }
    c.last = it->second;
    return c.last;
}

// Drops the texts no cell holds any more, once they outnumber the rows (the grid emptied for the
// next folder lets go of the last folder's texts).
void TStringGrid::CompactShared(Column& c) {
    // Runs only when the table exceeds twice the rows plus eight; 100 rows compact once the table
    // passes 208 entries. Texts are renumbered in the order their first cell appears.
    if (c.table.size() <= 2 * c.shared.size() + 8) return;
    std::vector<std::uint32_t> renumbered(c.table.size(), 0);
    // The new table keeps slot 0, the empty cell.
    std::vector<const std::string*> table{c.table[0]};
    std::unordered_map<std::string, std::uint32_t> index;
    for (std::uint32_t& slot : c.shared) {
        if (slot == 0) continue;
        if (renumbered[slot] == 0) {
            auto it = index.emplace(*c.table[slot], static_cast<std::uint32_t>(table.size())).first;
            table.push_back(&it->first);
            renumbered[slot] = it->second;
        }
        slot = renumbered[slot];
    }
    // The old hint's number no longer holds after renumbering.
    c.last = 0;
    c.index.swap(index);
    c.table.swap(table);
}

// Returns whether the cell changed. SetCell raises a notice only then, while the SetRow forms
// notify regardless. `row` must already be in range.
bool TStringGrid::Put(Column& c, int row, std::string_view text) {
    switch (c.kind) {
    case gcTexts: {
        std::string& cell = c.texts[row];
        if (cell == text) return false;
        cell.assign(text);
        return true;
    }
    case gcShared: {
        const std::uint32_t n = Intern(c, text);
        if (c.shared[row] == n) return false;
        c.shared[row] = n;
        return true;
    }
    case gcNumbers:
        break;
    }
    std::int64_t v = 0;
    if (text.empty()) {
        v = kEmptyCell;
    } else if (c.format || !PlainDecimal(text, v) || v == kEmptyCell || v == kTextCell) {
        auto found = c.textOf.find(row);
        if (c.numbers[row] == kTextCell && found != c.textOf.end() && found->second == text) return false;
        c.textOf[row].assign(text);
        c.numbers[row] = kTextCell;
        return true;
    }
    if (c.numbers[row] == v) return false;
    // Dropping the kept text keeps textOf holding only rows marked kTextCell.
    if (c.numbers[row] == kTextCell) c.textOf.erase(row);
    c.numbers[row] = v;
    return true;
}

// Writes without reporting whether anything changed. A storable value in a number column is stored
// as it is, even when the column has a format.
void TStringGrid::PutNumber(Column& c, int row, std::int64_t value) {
    if (c.kind == gcNumbers && value != kEmptyCell && value != kTextCell) {
        if (c.numbers[row] == kTextCell) c.textOf.erase(row);
        c.numbers[row] = value;
        return;
    }
    // Another kind of column, or one of the two values a number column keeps for itself: the
    // number's text (the column's, for a formatted one) is kept as a text.
    if (c.kind == gcNumbers && c.format) {
        Put(c, row, c.format(value));
        return;
    }
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    // Other columns get the decimal text through Put, so a shared column interns it.
    Put(c, row, std::string_view(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0));
}

// Throws on a bad column index; the same kind and format do nothing. The new column is filled
// while the old one is still in place, because Cells and CellNumber read by index. A formatted
// number moved to a text column therefore keeps its formatted text.
void TStringGrid::SetColumnKind(int col, TGridColumnKind kind, std::string (*format)(std::int64_t)) {
    if (col < 0 || col >= ColCount()) throw std::out_of_range("Grid index out of range");
    Column& old = columns_[col];
    if (old.kind == kind && old.format == format) return;
    // A number cell keeps its number under another format; every other cell keeps its text.
    Column c;
    c.kind = kind;
    c.format = format;
    Resize(c, rows_);
    for (int r = 0; r < rows_; ++r) {
        std::int64_t v = 0;
        // Number to number keeps the value itself, so it shows in the new format.
        if (old.kind == gcNumbers && kind == gcNumbers && CellNumber(col, r, v))
            PutNumber(c, r, v);
        else
            Put(c, r, Cells(col, r));
    }
    columns_[col] = std::move(c);
}

TGridColumnKind TStringGrid::ColumnKind(int col) const {
    return col < 0 || col >= ColCount() ? gcTexts : columns_[col].kind;
}

// A row past the end grows the grid first, which raises its own RowCount notice. A negative row or
// a bad column throws, and a cell that already held the text raises no notice.
void TStringGrid::SetCell(int col, int row, const std::string& text) {
    if (row < 0 || col < 0 || col >= ColCount()) throw std::out_of_range("Grid index out of range");
    if (row >= RowCount()) SetRowCount(row + 1);
    if (Put(columns_[col], row, text)) CellsChanged(row);
}

// Always ColCount entries; a row out of range gives all empty strings.
std::vector<std::string> TStringGrid::Rows(int row) const {
    std::vector<std::string> cells(ColCount());
    if (row < 0 || row >= RowCount()) return cells;
    for (int c = 0; c < ColCount(); ++c) cells[c] = Cells(c, row);
    return cells;
}

// Trailing cells that are missing are cleared and extra cells are ignored. The change notice goes
// out even when nothing changed.
void TStringGrid::SetRow(int row, const std::vector<std::string>& cells) {
    if (row < 0) throw std::out_of_range("Grid index out of range");
    if (row >= RowCount()) SetRowCount(row + 1);
    for (int c = 0; c < ColCount(); ++c)
        Put(columns_[c], row, c < static_cast<int>(cells.size()) ? std::string_view(cells[c]) : std::string_view());
    CellsChanged(row);
}

// For text columns the strings are swapped, not copied. After the call those entries of `cells`
// hold the row's previous texts, while the entries for other columns stay as passed.
void TStringGrid::SetRow(int row, std::vector<std::string>&& cells) {
    if (row < 0) throw std::out_of_range("Grid index out of range");
    if (row >= RowCount()) SetRowCount(row + 1);
    for (int c = 0; c < ColCount(); ++c) {
        Column& col = columns_[c];
        if (c >= static_cast<int>(cells.size())) {
            Put(col, row, {});
        } else if (col.kind == gcTexts) {
            // The row's old text goes back to the caller, whose vector can carry the next row.
            col.texts[row].swap(cells[c]);
        } else {
            Put(col, row, cells[c]);
        }
    }
    CellsChanged(row);
}

// One entry per column in order: number entries go through PutNumber, text entries through Put,
// and columns past the end of the list are cleared.
void TStringGrid::SetRow(int row, std::initializer_list<TGridCell> cells) {
    if (row < 0) throw std::out_of_range("Grid index out of range");
    if (row >= RowCount()) SetRowCount(row + 1);
    auto it = cells.begin();
    for (int c = 0; c < ColCount(); ++c) {
        Column& col = columns_[c];
        if (it == cells.end())
            Put(col, row, {});
        else if (it->isNumber)
            PutNumber(col, row, it->number);
        else
            Put(col, row, it->text);
        if (it != cells.end()) ++it;
    }
    CellsChanged(row);
}

// Rows out of range are ignored; otherwise every cell is emptied and one notice is sent.
void TStringGrid::ClearRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    for (Column& c : columns_) Put(c, row, {});
    CellsChanged(row);
}

// Returns false for a cell outside the grid or one OnSelectCell refuses. Selecting the current
// cell succeeds without asking, and OnClick fires only after Col and Row have moved.
bool TStringGrid::SelectCell(int col, int row) {
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount()) return false;
    if (row == Row && col == Col) return true;
    bool allow = true;
    auto select = OnSelectCell;
    Dispatch([&] {
        if (select) select(this, col, row, allow);
    });
    if (!allow) return false;
    Col = col;
    Row = row;
    Fire(OnClick, this);
    return true;
}

namespace {
// Where row `r` stands once the row at fromIndex has moved to toIndex.
int PlaceAfterMove(int r, int fromIndex, int toIndex) {
    // Moving row 2 to 5 takes rows 3..5 one lower and row 2 to 5; moving 5 to 2 takes rows 2..4
    // one higher.
    if (r == fromIndex) return toIndex;
    if (fromIndex < r && r <= toIndex) return r - 1;
    if (toIndex <= r && r < fromIndex) return r + 1;
    return r;
}
}  // namespace

// Out-of-range or equal indices do nothing. Rotating each column's store and renumbering its
// row-keyed texts moves every cell with its row. One change notice covers all rows between the two
// indices, then Row follows its row and OnRowMoved runs.
void TStringGrid::MoveRow(int fromIndex, int toIndex) {
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= RowCount() || toIndex >= RowCount() || fromIndex == toIndex)
        return;
    const auto rotate = [fromIndex, toIndex](auto& slots) {
        if (slots.empty()) return;  // the arrays of the other kinds
        if (fromIndex < toIndex)
            std::rotate(slots.begin() + fromIndex, slots.begin() + fromIndex + 1, slots.begin() + toIndex + 1);
        else
            std::rotate(slots.begin() + toIndex, slots.begin() + fromIndex, slots.begin() + fromIndex + 1);
    };
    for (Column& c : columns_) {
        rotate(c.texts);
        rotate(c.shared);
        rotate(c.numbers);
        // The texts of number cells are kept by row: they move with their rows.
        std::unordered_map<int, std::string> moved;
        for (auto& [r, text] : c.textOf) moved.emplace(PlaceAfterMove(r, fromIndex, toIndex), std::move(text));
        c.textOf.swap(moved);
    }
    const int first = std::min(fromIndex, toIndex);
    ListDelta d{ListDelta::Change, first, std::max(fromIndex, toIndex) - first + 1};
    NotifyChanged(this, "Cells", &d);
    // The current row goes with the row it is on, as the library's grid kept it (no events).
    const int row = Row;
    if (const int after = PlaceAfterMove(row, fromIndex, toIndex); after != row) Row = after;
    auto handler = OnRowMoved;
    Dispatch([&] {
        if (handler) handler(this, fromIndex, toIndex);
    });
}

// Tab list edits are passed on as "Tabs" notices.
TTabSet::TTabSet(std::string name) : TControl(std::move(name)) {
    Tabs.OnDelta = [this](const ListDelta& d) { NotifyChanged(this, "Tabs", &d); };
}

// The handler sees the requested index while the index still holds the old one, and may refuse by
// clearing `allow`. A refused change still raises the notice but fires no OnClick. No range check
// is made.
void TTabSet::SetTabIndex(int i) {
    if (i == index_) return;
    bool allow = true;
    auto change = OnChange;
    Dispatch([&] {
        if (change) change(this, i, allow);
    });
    if (!allow) {
        Changed("TabIndex");  // a refused change puts a person's tab back
        return;
    }
    index_ = i;
    Changed("TabIndex");
    Fire(OnClick, this);
}

TNotebook::TNotebook(std::string name) : TControl(std::move(name)) {
    Pages.OnDelta = [this](const ListDelta& d) { NotifyChanged(this, "Pages", &d); };
}

// No range check is made; OnPageChanged runs after the notice.
void TNotebook::SetPageIndex(int i) {
    if (i == index_) return;
    index_ = i;
    Changed("PageIndex");
    Fire(OnPageChanged, this);
}

// An item owns its sub-items and deletes them along with itself.
TMenuItem::~TMenuItem() {
    for (TMenuItem* m : Items) delete m;
}

// If the new item was not placed in a registry by a form under construction, it joins this item's
// owner.
TMenuItem* TMenuItem::Add(std::string name, std::string caption) {
    auto* m = new TMenuItem(std::move(name));
    // An item added after its form was built still belongs to that form.
    if (Owner() && !m->Owner()) Owner()->AddComponent(m);
    m->Caption = std::move(caption);
    Items.push_back(m);
    Changed("Items");
    return m;
}

// An AutoCheck item flips Checked before the click handler runs, so the handler sees the new
// state.
void TMenuItem::Click() {
    if (!Enabled) return;
    if (AutoCheck) Checked = !Checked.get();
    TControl::Click();
}

namespace {
// One presenter for all popup menus, empty until SetPopupPresenter.
PopupPresenter& Presenter() {
    static PopupPresenter p;
    return p;
}
}  // namespace

void SetPopupPresenter(PopupPresenter presenter) { Presenter() = std::move(presenter); }

// The count and position are recorded even with no presenter; OnPopup runs before the presenter
// shows the menu.
void TPopupMenu::Popup(int X, int Y) {
    ++PopupCount;
    LastPopupX = X;
    LastPopupY = Y;
    Fire(OnPopup, this);
    if (Presenter()) Presenter()(*this, X, Y);
}

TDirectoryListBox::TDirectoryListBox(std::string name) : TControl(std::move(name)) {}

namespace {

// With an opener, the folder's descriptor becomes a directory stream; the descriptor is closed
// again if that fails.
DIR* OpenForListing(const std::function<int(const std::string&)>& opener, const std::string& folder) {
    if (!opener) return ::opendir(folder.c_str());
    const int fd = opener(folder);
    if (fd < 0) return nullptr;
    DIR* d = ::fdopendir(fd);
    if (!d) ::close(fd);
    return d;
}

}  // namespace

// Trailing slashes are cut, but a lone "/" stays. Every failure stores the rejected path in
// refused_ and throws. Pointing at the shown folder again updates its key but refills nothing,
// unless the folder was shown as still to be made.
void TDirectoryListBox::SetDirectory(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    auto refuse = [&] {
        // Keeps the cut path, or the original text when cutting left nothing.
        refused_ = f.empty() ? folder : f;
        throw std::runtime_error("Cannot change to folder " + folder);
    };
    if (f.empty()) refuse();
    // The tree shows full paths: a relative one is taken from the current folder, with "."
    // and ".." resolved as written.
    if (f[0] != '/') {
        std::error_code ec;
        // From a current folder "/srv/x", "a/../b" becomes "/srv/x/b".
        f = std::filesystem::absolute(f, ec).lexically_normal().string();
        if (ec || f.empty() || f[0] != '/') refuse();
        while (f.size() > 1 && f.back() == '/') f.pop_back();
    }
    // Looked at on the descriptor, not read (the tree reads its sub-folders when it fills): a
    // folder that may be searched but not read comes from the opener as a path descriptor, and
    // the tree cannot show what it holds.
    FolderKey opened;
    bool usable = false;
    if (FolderLooker) {
        bool readable = false;
        usable = FolderLooker(f, opened, readable) && readable;
    } else {
        struct stat st{};
        const int fd = FolderOpener ? FolderOpener(f) : ::open(f.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        usable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
                 (!FolderOpener || (::fcntl(fd, F_GETFL) & O_PATH) == 0);
        if (fd >= 0) ::close(fd);
        // The key is used only once the folder proved usable, since refuse throws.
        opened = FolderKey{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino), true};
    }
    if (!usable) refuse();
    refused_.clear();
    // The folder that was opened, not whatever the path leads to a moment later; pointed at the
    // same path again, the tree shows the folder there now.
    key_ = opened;
    if (f == directory_ && !toBeMade_) return;
    toBeMade_ = false;
    directory_ = f;
    Fill(true);
    Changed("Directory");
    Fire(OnChange, this);
}

// Re-reads the shown folder and leaves the to-be-made state, without a Directory notice or
// OnChange.
void TDirectoryListBox::Update() {
    toBeMade_ = false;
    Fill();
}

// Accepts any absolute path without looking at the disk. The key is cleared since nothing was
// opened, and the list shows only the folder's ancestors.
void TDirectoryListBox::ShowFolderToBeMade(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f.empty() || f[0] != '/') {
        refused_ = f.empty() ? folder : f;
        throw std::runtime_error("Cannot change to folder " + folder);
    }
    refused_.clear();
    key_ = FolderKey{};
    if (f == directory_ && toBeMade_) return;
    toBeMade_ = true;
    directory_ = f;
    Fill();
    Changed("Directory");
    Fire(OnChange, this);
}


// Once SetDirectory succeeds (it throws otherwise), the given key replaces the one just opened,
// but only if the tree now shows the same text. A relative `folder` does not match, since
// SetDirectory made it absolute.
void TDirectoryListBox::RestoreDirectory(const std::string& folder, const FolderKey& key) {
    SetDirectory(folder);
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f == directory_) key_ = key;
}

// paths_ keeps the full path of each row, and ItemIndex lands on the shown folder itself.
void TDirectoryListBox::Fill(bool justOpened) {
    Items.Clear();
    paths_.clear();
    // Ancestors, root first.
    std::vector<std::string> chain;
    std::string p = directory_;
    // "/a/b" gives the chain "/a/b", "/a", "/" and, once reversed, the items "/", "a", "b".
    while (!p.empty()) {
        chain.push_back(p);
        if (p == "/") break;
        size_t slash = p.find_last_of('/');
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
    std::reverse(chain.begin(), chain.end());
    for (const auto& c : chain) {
        size_t slash = c.find_last_of('/');
        Items.Add(c == "/" ? "/" : c.substr(slash + 1));
        paths_.push_back(c);
    }
    ItemIndex = directoryIndex_ = static_cast<int>(paths_.size()) - 1;
    std::vector<std::string> subs;
    // A folder still to be made has nothing to read.
    const bool given = toBeMade_ || (justOpened && SubFolderSourceOf ? SubFolderSourceOf(directory_, key_, subs)
                                                                     : SubFolderSource && SubFolderSource(directory_, subs));
    // Right after an open, SubFolderSourceOf gives the list with the opened key; otherwise
    // SubFolderSource does. When the chosen source is missing or returns false, the folder is read
    // from disk.
    if (DIR* d = given ? nullptr : OpenForListing(FolderOpener, directory_)) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            // The entry's type comes with it on most file systems; only an unknown one costs
            // a stat (folders can hold thousands of files).
            bool folder = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st{};
                // Symbolic links are not followed, so a link to a folder is not listed.
                folder = ::fstatat(::dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (folder) subs.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(subs.begin(), subs.end(), [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    for (const auto& n : subs) {
        Items.Add(n);
        paths_.push_back((directory_ == "/" ? "/" : directory_ + "/") + n);
    }
    // One notice for the whole new list (a re-read of the same folder too), however many entries.
    ListDelta whole{ListDelta::Reset, 0, Items.Count()};
    NotifyChanged(this, "Items", &whole);
}

// Empty for a row out of range.
std::string TDirectoryListBox::ItemPath(int i) const {
    if (i < 0 || i >= static_cast<int>(paths_.size())) return {};
    return paths_[i];
}

TDriveComboBox::TDriveComboBox(std::string name) : TControl(std::move(name)) {}

// The list comes from VolumeSource if one is set, and the index is found again for the current
// drive.
void TDriveComboBox::Update() {
    Items.Clear();
    if (VolumeSource)
        for (const auto& v : VolumeSource()) Items.Add(v);
    ItemIndex = Items.IndexOfExact(drive_);
}

// The same drive does nothing; the index follows the new drive in the current list.
void TDriveComboBox::SetDrive(const std::string& root) {
    if (root == drive_) return;
    drive_ = root;
    ItemIndex = Items.IndexOfExact(drive_);
    Changed("Drive");
    Fire(OnChange, this);
}

}  // namespace vcl
