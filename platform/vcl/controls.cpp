#include "platform/vcl/controls.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "platform/vcl/application.h"

namespace vcl {

namespace {
ChangeObserver g_observer;

std::vector<TRadioButton*>& Radios() {
    static std::vector<TRadioButton*> all;
    return all;
}
}  // namespace

void SetChangeObserver(ChangeObserver observer) { g_observer = std::move(observer); }

void NotifyChanged(TComponent* changed) {
    if (g_observer) g_observer(changed);
}

void TControl::Click() {
    if (!Enabled) return;
    Fire(OnClick, this);
}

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

void TEdit::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Changed();
    Fire(OnChange, this);
}

TMemo::TMemo(std::string name) : TControl(std::move(name)) {
    Lines.OnChange = [this] { Changed(); };
}

void TCheckBox::SetChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    Changed();
    Fire(OnClick, this);
}

void TCheckBox::Click() {
    if (!Enabled) return;
    SetChecked(!checked_);
}

TRadioButton::TRadioButton(std::string name, const void* parent, int group)
    : TControl(std::move(name)), Parent(parent), Group(group) {
    Radios().push_back(this);
}

TRadioButton::~TRadioButton() {
    auto& all = Radios();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void TRadioButton::SetChecked(bool on) {
    if (on == checked_) return;
    checked_ = on;
    Changed();
    if (!on) return;
    for (TRadioButton* r : Radios())
        if (r != this && r->Parent == Parent && r->Group == Group && r->checked_) {
            r->checked_ = false;
            r->Changed();
        }
    Fire(OnClick, this);
}

void TRadioButton::Click() {
    if (!Enabled) return;
    SetChecked(true);
}

TRadioGroup::TRadioGroup(std::string name) : TControl(std::move(name)) {
    Items.OnChange = [this] { Changed(); };
}

void TRadioGroup::SetItemIndex(int i) {
    if (i < -1 || i >= Items.Count()) i = -1;
    if (i == index_) return;
    index_ = i;
    Changed();
    Fire(OnClick, this);
}

TComboBox::TComboBox(std::string name) : TControl(std::move(name)) {
    Items.OnChange = [this] { Changed(); };
}

void TComboBox::SetText(const std::string& text) {
    int idx = Items.IndexOfExact(text);
    index_ = idx;
    if (text == text_) return;
    text_ = text;
    Changed();
    Fire(OnChange, this);
}

void TComboBox::SetItemIndex(int i) {
    if (i < -1 || i >= Items.Count()) i = -1;
    index_ = i;
    text_ = i >= 0 ? Items[i] : std::string();
    Changed();
}

TListBox::TListBox(std::string name) : TControl(std::move(name)) {
    Items.OnChange = [this] {
        if (index_ >= Items.Count()) index_ = -1;
        Changed();
        if (OnChange) OnChange(this);
    };
}

int TListBox::ItemIndex() const { return index_ < Items.Count() ? index_ : -1; }

void TListBox::SetItemIndex(int i) {
    if (i < -1 || i >= Items.Count()) i = -1;
    index_ = i;
    if (!MultiSelect) {
        Items.ClearSelection();
        if (i >= 0) Items.SetSelected(i, true);
    }
    Changed();
}

void TListBox::SetSelected(int i, bool on) {
    if (!MultiSelect && on) Items.ClearSelection();
    Items.SetSelected(i, on);
    if (on) index_ = i;
    Changed();
}

TStringGrid::TStringGrid(std::string name, int cols, int rows) : TControl(std::move(name)), cols_(cols) {
    cells_.assign(std::max(rows, 0), std::vector<std::string>(cols_));
    ColWidths.assign(cols_, 64);
}

void TStringGrid::SetColCount(int n) {
    cols_ = std::max(n, 0);
    for (auto& r : cells_) r.resize(cols_);
    ColWidths.resize(cols_, 64);
    Changed();
}

void TStringGrid::SetRowCount(int n) {
    cells_.resize(std::max(n, 0), std::vector<std::string>(cols_));
    if (Row >= RowCount()) Row = RowCount() - 1;
    Changed();
}

const std::string& TStringGrid::Cells(int col, int row) const {
    static const std::string empty;
    if (row < 0 || row >= RowCount() || col < 0 || col >= cols_) return empty;
    return cells_[row][col];
}

void TStringGrid::SetCell(int col, int row, const std::string& text) {
    if (row < 0 || col < 0 || col >= cols_) throw std::out_of_range("Grid index out of range");
    if (row >= RowCount()) SetRowCount(row + 1);
    cells_[row][col] = text;
    Changed();
}

std::vector<std::string> TStringGrid::Rows(int row) const {
    if (row < 0 || row >= RowCount()) return std::vector<std::string>(cols_);
    return cells_[row];
}

void TStringGrid::SetRow(int row, const std::vector<std::string>& cells) {
    if (row < 0) throw std::out_of_range("Grid index out of range");
    if (row >= RowCount()) SetRowCount(row + 1);
    auto& r = cells_[row];
    for (int c = 0; c < cols_; ++c) r[c] = c < static_cast<int>(cells.size()) ? cells[c] : std::string();
    Changed();
}

void TStringGrid::ClearRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    for (auto& c : cells_[row]) c.clear();
    Changed();
}

bool TStringGrid::SelectCell(int col, int row) {
    if (row < 0 || row >= RowCount() || col < 0 || col >= cols_) return false;
    if (row == Row && col == Col) return true;
    bool allow = true;
    auto select = OnSelectCell;
    Dispatch([&] {
        if (select) select(this, col, row, allow);
    });
    if (!allow) return false;
    Col = col;
    Row = row;
    Changed();
    Fire(OnClick, this);
    return true;
}

void TStringGrid::MoveRow(int fromIndex, int toIndex) {
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= RowCount() || toIndex >= RowCount() || fromIndex == toIndex)
        return;
    auto moved = std::move(cells_[fromIndex]);
    cells_.erase(cells_.begin() + fromIndex);
    cells_.insert(cells_.begin() + toIndex, std::move(moved));
    Changed();
    auto handler = OnRowMoved;
    Dispatch([&] {
        if (handler) handler(this, fromIndex, toIndex);
    });
}

TTabSet::TTabSet(std::string name) : TControl(std::move(name)) {
    Tabs.OnChange = [this] { Changed(); };
}

void TTabSet::SetTabIndex(int i) {
    if (i == index_) return;
    bool allow = true;
    auto change = OnChange;
    Dispatch([&] {
        if (change) change(this, i, allow);
    });
    if (!allow) return;
    index_ = i;
    Changed();
    Fire(OnClick, this);
}

TNotebook::TNotebook(std::string name) : TControl(std::move(name)) {}

void TNotebook::SetPageIndex(int i) {
    if (i == index_) return;
    index_ = i;
    Changed();
    Fire(OnPageChanged, this);
}

TMenuItem::~TMenuItem() {
    for (TMenuItem* m : Items) delete m;
}

TMenuItem* TMenuItem::Add(std::string name, std::string caption) {
    auto* m = new TMenuItem(std::move(name));
    m->Caption = std::move(caption);
    Items.push_back(m);
    Changed();
    return m;
}

void TMenuItem::Click() {
    if (!Enabled) return;
    if (AutoCheck) Checked = !Checked.get();
    TControl::Click();
}

TDirectoryListBox::TDirectoryListBox(std::string name) : TControl(std::move(name)) {}

void TDirectoryListBox::SetDirectory(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (f.empty()) throw std::runtime_error("Cannot change to folder " + folder);
    struct stat st{};
    DIR* d = ::opendir(f.c_str());
    if (!d || ::stat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (d) ::closedir(d);
        throw std::runtime_error("Cannot change to folder " + folder);
    }
    ::closedir(d);
    if (f == directory_) return;
    directory_ = f;
    Fill();
    Changed();
    Fire(OnChange, this);
}

void TDirectoryListBox::Update() { Fill(); }

void TDirectoryListBox::Fill() {
    Items.Clear();
    paths_.clear();
    // Ancestors, root first.
    std::vector<std::string> chain;
    std::string p = directory_;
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
    ItemIndex = static_cast<int>(paths_.size()) - 1;
    std::vector<std::string> subs;
    if (DIR* d = ::opendir(directory_.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            // The entry's type comes with it on most file systems; only an unknown one costs
            // a stat (folders can hold thousands of files).
            bool folder = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                std::string full = (directory_ == "/" ? "/" : directory_ + "/") + n;
                struct stat st{};
                folder = ::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
}

std::string TDirectoryListBox::ItemPath(int i) const {
    if (i < 0 || i >= static_cast<int>(paths_.size())) return {};
    return paths_[i];
}

TDriveComboBox::TDriveComboBox(std::string name) : TControl(std::move(name)) {}

void TDriveComboBox::Update() {
    Items.Clear();
    if (VolumeSource)
        for (const auto& v : VolumeSource()) Items.Add(v);
    ItemIndex = Items.IndexOfExact(drive_);
}

void TDriveComboBox::SetDrive(const std::string& root) {
    if (root == drive_) return;
    drive_ = root;
    ItemIndex = Items.IndexOfExact(drive_);
    Changed();
    Fire(OnChange, this);
}

}  // namespace vcl
