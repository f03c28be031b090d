// Headless models of the controls the program uses, with the class library's behaviour that
// the program relies on (a check box set from code runs its click handler when the state
// changes, a radio button runs it only when turned on, an edit box runs OnChange on every
// change of its text, and so on).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/vcl/core.h"
#include "platform/vcl/loop.h"
#include "platform/vcl/strings.h"

namespace vcl {

// What a drag from outside the program (a file manager) carries: full local paths of files and
// folders, as the file system's bytes. It is the Source of OnDragOver and OnDragDrop then.
class TDroppedFiles : public TObject {
public:
    std::vector<std::string> Paths;
};

class TLabel : public TControl {
public:
    using TControl::TControl;
    bool WordWrap = false;
};

class TPanel : public TControl {
public:
    using TControl::TControl;
};

class TGroupBox : public TControl {
public:
    using TControl::TControl;
};

class TImage : public TControl {
public:
    using TControl::TControl;
};

class TGauge : public TControl {
public:
    using TControl::TControl;
    Prop<long long> MinValue{this, "MinValue", 0};
    Prop<long long> MaxValue{this, "MaxValue", 100};
    Prop<long long> Progress{this, "Progress", 0};
    Prop<TColor> ForeColor{this, "ForeColor", clNavy};
};

class TButton : public TControl {
public:
    using TControl::TControl;
    bool Default = false;
    bool Cancel = false;
    int ModalResult = mrNone;  // a click sets its form's result
    void Click() override;
};

class TSpeedButton : public TButton {
public:
    using TButton::TButton;
    int GroupIndex = 0;
    Prop<bool> Down{this, "Down", false};
};

class TEdit : public TControl {
public:
    using TControl::TControl;
    TNotifyEvent OnChange;
    const std::string& Text() const { return text_; }
    // Runs OnChange on every change, from code too.
    void SetText(const std::string& text);
    char PasswordChar = 0;
    int MaxLength = 0;
    bool ReadOnly = false;
    std::string EditMask;  // masked edits keep the mask as information only

private:
    std::string text_;
};
using TMaskEdit = TEdit;

class TMemo : public TControl {
public:
    explicit TMemo(std::string name = {});
    TStringList Lines;
    bool ReadOnly = false;
};

class TCheckBox : public TControl {
public:
    using TControl::TControl;
    bool Checked() const { return checked_; }
    // Runs OnClick when the state changes, from code too.
    void SetChecked(bool on);
    void Click() override;  // a user's click toggles
    bool AllowGrayed = false;

private:
    bool checked_ = false;
};

// Radio buttons with the same parent and group uncheck each other.
class TRadioButton : public TControl {
public:
    explicit TRadioButton(std::string name = {}, const void* parent = nullptr, int group = 0);
    ~TRadioButton() override;
    const void* Parent;
    int Group;
    bool Checked() const { return checked_; }
    // Runs OnClick only when the button is turned on; turning on unchecks the siblings.
    void SetChecked(bool on);
    void Click() override;  // a user's click turns it on

private:
    bool checked_ = false;
};

class TRadioGroup : public TControl {
public:
    explicit TRadioGroup(std::string name = {});
    TStringList Items;
    int ItemIndex() const { return index_; }
    // Runs OnClick when the index changes.
    void SetItemIndex(int i);
    int Columns = 1;

private:
    int index_ = -1;
};

class TComboBox : public TControl {
public:
    explicit TComboBox(std::string name = {});
    TStringList Items;
    TNotifyEvent OnChange;
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);  // runs OnChange
    int ItemIndex() const { return index_; }
    void SetItemIndex(int i);  // sets the text from the item; no OnChange, as the library did
    // The drop-down list opens (a person's click on the arrow, or Alt+Down): OnDropDown runs
    // before any entry is chosen.
    TNotifyEvent OnDropDown;
    void DropDown();
    int MaxLength = 0;
    bool Sorted = false;

private:
    std::string text_;
    int index_ = -1;
};

class TListBox : public TControl {
public:
    explicit TListBox(std::string name = {});
    TStringList Items;
    bool MultiSelect = false;
    bool ExtendedSelect = true;
    TNotifyEvent OnChange;  // the model's own signal after item changes (not a library event)
    int ItemIndex() const;
    void SetItemIndex(int i);
    bool Selected(int i) const { return Items.Selected(i); }
    void SetSelected(int i, bool on);
    int SelCount() const { return MultiSelect ? Items.SelCount() : (ItemIndex() >= 0 ? 1 : 0); }
    bool Sorted() const { return Items.Sorted(); }
    void SetSorted(bool s) { Items.SetSorted(s); }
    Prop<int> TopIndex{this, "TopIndex", 0};
    void Clear() { Items.Clear(); }

private:
    int index_ = -1;
};

// How a grid column keeps its cells. Every kind reads and writes as texts; the kinds differ in
// what a cell costs, which matters for a grid of a row per file:
//  - gcTexts: a text of its own per cell (the default);
//  - gcShared: a column whose texts repeat (a folder, a status): each distinct text kept once,
//    a cell is its number;
//  - gcNumbers: a cell set as a number is kept as one and its text made when read, by the
//    column's format (plain decimal when none); a text that is not its number's plain decimal
//    is kept as it is.
enum TGridColumnKind { gcTexts, gcShared, gcNumbers };

// A cell's value for SetRow: a text, or a number (for a gcNumbers column; any other column keeps
// its plain decimal text).
struct TGridCell {
    TGridCell(std::string_view t) : text(t) {}
    TGridCell(const std::string& t) : text(t) {}
    TGridCell(const char* t) : text(t) {}
    TGridCell(std::int64_t n) : number(n), isNumber(true) {}
    TGridCell(std::int32_t n) : number(n), isNumber(true) {}
    std::string_view text;
    std::int64_t number = 0;
    bool isNumber = false;
};

class TStringGrid : public TControl {
public:
    explicit TStringGrid(std::string name = {}, int cols = 5, int rows = 5);
    int ColCount() const { return static_cast<int>(columns_.size()); }
    int RowCount() const { return rows_; }
    void SetColCount(int n);
    void SetRowCount(int n);
    int FixedRows = 1;
    int FixedCols = 0;
    // The current cell; a change raises "Row" / "Col". Cell and row-count changes raise
    // "Cells" / "RowCount" with the rows concerned.
    Prop<int> Row{this, "Row", 1};
    Prop<int> Col{this, "Col", 0};
    std::vector<int> ColWidths;  // -1 hides a column; a change is announced as "ColWidths"
    Prop<int> DefaultRowHeight{this, "DefaultRowHeight", 24};
    // Cells(col, row), as the library indexes them. Out-of-range reads give "". The text of a
    // number cell is made when read: it stays valid until kNumberTexts more number cells are
    // read (of any grid's); a caller that keeps it longer copies it.
    const std::string& Cells(int col, int row) const;
    static constexpr int kNumberTexts = 16;
    void SetCell(int col, int row, const std::string& text);
    // The number a gcNumbers cell was set to (by SetRow with a number, or by SetCell with its
    // plain decimal text); false for a text, an empty cell and other kinds of column.
    bool CellNumber(int col, int row, std::int64_t& value) const;
    // How column `col` keeps its cells, from now on (its cells read as before). `format`, for
    // gcNumbers, makes a number's text (a plain function: a grid holds a pointer per column).
    void SetColumnKind(int col, TGridColumnKind kind, std::string (*format)(std::int64_t) = nullptr);
    TGridColumnKind ColumnKind(int col) const;
    // A whole row as cells.
    std::vector<std::string> Rows(int row) const;
    void SetRow(int row, const std::vector<std::string>& cells);
    // The same, taking the texts over. With one text per column, cells is left holding texts
    // whose room can carry the next row (what they hold is unspecified).
    void SetRow(int row, std::vector<std::string>&& cells);
    // The same from values: a row per file is set without a text made for its numbers.
    void SetRow(int row, std::initializer_list<TGridCell> cells);
    void ClearRow(int row);
    // Runs before the current cell changes (by a click, a key or SelectCell); may refuse.
    std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)> OnSelectCell;

    // Grid options, as the library named them.
    enum : unsigned { goRowSelect = 1u, goEditing = 2u, goAlwaysShowEditor = 4u, goRowMoving = 8u, goTabs = 16u };
    Prop<unsigned> Options{this, "Options", goRowSelect | goRowMoving | goTabs};
    bool HasOption(unsigned o) const { return (Options.get() & o) != 0; }
    // Makes a cell current as a click or a cursor key does: OnSelectCell first (which may
    // refuse), then the new cell, then OnClick. A move to the current cell runs nothing.
    // False when refused or out of range.
    bool SelectCell(int col, int row);
    // A row dragged to a new place: the rows between shift by one, then OnRowMoved.
    void MoveRow(int fromIndex, int toIndex);
    std::function<void(TObject* Sender, int FromIndex, int ToIndex)> OnRowMoved;

private:
    // One column's cells, a slot a row, in the array of its kind.
    struct Column {
        TGridColumnKind kind = gcTexts;
        std::string (*format)(std::int64_t) = nullptr;
        std::vector<std::string> texts;        // gcTexts
        std::vector<std::uint32_t> shared;     // gcShared: the text's number in `table`
        std::vector<const std::string*> table; // gcShared: the distinct texts; 0 is ""
        std::unordered_map<std::string, std::uint32_t> index;  // gcShared: a text's number
        std::uint32_t last = 0;                // gcShared: the number set last
        std::vector<std::int64_t> numbers;     // gcNumbers
        std::unordered_map<int, std::string> textOf;  // gcNumbers: the rows that hold a text
    };
    // The slot of a gcNumbers cell that holds no number.
    static constexpr std::int64_t kEmptyCell = INT64_MIN, kTextCell = INT64_MIN + 1;
    void CellsChanged(int row);
    void Resize(Column& c, int rows);
    bool Put(Column& c, int row, std::string_view text);  // false when the cell held it already
    void PutNumber(Column& c, int row, std::int64_t value);
    std::uint32_t Intern(Column& c, std::string_view text);
    void CompactShared(Column& c);
    std::vector<Column> columns_;
    int rows_ = 0;
};

class TTabSet : public TControl {
public:
    explicit TTabSet(std::string name = {});
    TStringList Tabs;
    int TabIndex() const { return index_; }
    // On a new index: OnChange (which may refuse), then OnClick.
    void SetTabIndex(int i);
    std::function<void(TObject* Sender, int NewTab, bool& AllowChange)> OnChange;

private:
    int index_ = -1;
};

// A notebook / page control: one page shown at a time.
class TNotebook : public TControl {
public:
    explicit TNotebook(std::string name = {});
    TStringList Pages;
    int PageIndex() const { return index_; }
    void SetPageIndex(int i);
    TNotifyEvent OnPageChanged;

private:
    int index_ = 0;
};
using TPageControl = TNotebook;

class TTabSheet : public TControl {
public:
    using TControl::TControl;
    bool TabVisible = true;
};

class TMenuItem : public TControl {
public:
    using TControl::TControl;
    ~TMenuItem() override;
    Prop<bool> Checked{this, "Checked", false};
    std::string ShortCut;
    bool AutoCheck = false;
    bool RadioItem = false;
    bool IsSeparator() const { return Caption.get() == "-"; }
    TMenuItem* Add(std::string name, std::string caption);
    std::vector<TMenuItem*> Items;  // owned
    void Click() override;
};

class TPopupMenu : public TComponent {
public:
    using TComponent::TComponent;
    TMenuItem Items{"Items"};
    bool AutoPopup = true;
    TNotifyEvent OnPopup;
    // The control whose right click opened the menu automatically (nullptr when a handler
    // popped it itself).
    TComponent* PopupComponent = nullptr;
    // Shows the menu at screen position (X, Y): runs OnPopup, then the presenter (the
    // renderer's real menu). Headless, the call is only counted.
    void Popup(int X, int Y);
    int PopupCount = 0;
    int LastPopupX = 0, LastPopupY = 0;
};

// Who shows a popped-up menu (the renderer); none headless.
using PopupPresenter = std::function<void(TPopupMenu& Menu, int X, int Y)>;
void SetPopupPresenter(PopupPresenter presenter);

class TMainMenu : public TComponent {
public:
    using TComponent::TComponent;
    TMenuItem Items{"Items"};
};

// Folder list: the ancestors of the current folder (root first), then its sub-folders.
// Setting a folder runs OnChange; a folder that cannot be entered throws.
class TDirectoryListBox : public TControl {
public:
    explicit TDirectoryListBox(std::string name = {});
    const std::string& Directory() const { return directory_; }
    void SetDirectory(const std::string& folder);
    TNotifyEvent OnChange;
    TStringList Items;
    int ItemIndex = -1;
    // Full path of the entry at i.
    std::string ItemPath(int i) const;
    // The entry of the folder itself: the ancestors come before it, the sub-folders after it.
    int DirectoryIndex() const { return directoryIndex_; }
    void Update();  // re-reads the sub-folders of the current folder
    // The folder shown, by device and inode as they were when the tree was last pointed at it
    // (a path that leads elsewhere later is another folder; `known` false when nothing is shown).
    struct FolderKey {
        unsigned long long dev = 0, ino = 0;
        bool known = false;
    };
    const FolderKey& DirectoryKey() const { return key_; }
    // The last folder the tree was asked for and could not enter ("" once it entered one): the
    // folder it shows is then not the one asked for.
    const std::string& RefusedDirectory() const { return refused_; }
    // Points the tree back at a folder it showed before it stepped away for a moment: when it
    // shows that path again, it keeps the identity it had then.
    void RestoreDirectory(const std::string& folder, const FolderKey& key);
    // Points the tree at a folder that is about to be made (a full path): it shows the folder's
    // place with no sub-folders and no identity, reads nothing there, and runs OnChange as
    // SetDirectory does. Pointed at it again with SetDirectory or Update, the tree reads it.
    void ShowFolderToBeMade(const std::string& folder);
    bool ShowsFolderToBeMade() const { return toBeMade_; }
    // Supplied by the host layer: opens a folder for reading (a descriptor the tree closes, or
    // -1 with errno), beneath the roots a run holds; unset, the tree opens it by its path.
    std::function<int(const std::string& folder)> FolderOpener;
    // Supplied by the host layer, used in FolderOpener's place where the tree only looks at a
    // folder it is pointed at: true with the folder's identity when it can be opened, `readable`
    // false when only as a path; false when it cannot be opened.
    std::function<bool(const std::string& folder, FolderKey& key, bool& readable)> FolderLooker;
    // Supplied by the host layer: a folder's sub-folders (no links) when it has just read them
    // anyway; false, or unset, and the tree reads the folder itself.
    std::function<bool(const std::string& folder, std::vector<std::string>& subs)> SubFolderSource;
    // The same, used in its place when set, for a folder the tree has just been pointed at: given
    // the identity the tree opened it with a moment before, so that the source need not open
    // the folder again to see that its reading is of that folder.
    std::function<bool(const std::string& folder, const FolderKey& key, std::vector<std::string>& subs)>
        SubFolderSourceOf;

private:
    // `justOpened`: key_ is the folder's identity as SetDirectory opened it just now.
    void Fill(bool justOpened = false);
    std::string directory_;
    std::vector<std::string> paths_;
    int directoryIndex_ = -1;
    FolderKey key_;
    std::string refused_;
    bool toBeMade_ = false;
};

// Drive box: the mounted volumes; a "drive" is a volume's root path.
class TDriveComboBox : public TControl {
public:
    explicit TDriveComboBox(std::string name = {});
    TStringList Items;
    const std::string& Drive() const { return drive_; }
    void SetDrive(const std::string& root);  // runs OnChange on a new value
    TNotifyEvent OnChange;
    std::function<std::vector<std::string>()> VolumeSource;  // supplied by the host layer
    void Update();
    int ItemIndex = -1;

private:
    std::string drive_;
};

}  // namespace vcl
