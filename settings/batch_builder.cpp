// Editing the build grid of the "Build Batch Lists" page: writing the window's options into
// the current row, adding and deleting rows, choosing a row (which applies its options to the
// window), the prompt that guards a row's unsaved changes, the grid's two editing modes, the
// double-click actions and row dragging.
#include <cstdlib>
#include <string>

#include "reports/log_writer.h"
#include "reports/report_commands.h"
#include "settings/batch_items.h"
#include "settings/batch_lists.h"
#include "settings/passwords.h"
#include "ui/app.h"
#include "ui/menus.h"

using namespace vcl;

namespace {

const char kUnsavedRow[] = "Changes have not been saved for current row.\n\nDo you want to save them now?";

bool HasSource(const TStringGrid& g, int r) { return !g.Cells(bcSource, r).empty(); }
bool HasTarget(const TStringGrid& g, int r) { return !g.Cells(bcTarget, r).empty(); }

// Row-select mode selects whole rows and lets the Delete key remove one; cell-edit mode
// shows the cell editor and lets a double click act on a cell.
void SetCellEditMode(TStringGrid& g, bool edit) {
    using G = TStringGrid;
    g.Options = edit ? (G::goEditing | G::goAlwaysShowEditor | G::goRowMoving)
                     : (G::goRowSelect | G::goRowMoving | G::goTabs);
}

bool InCellEditMode(const TStringGrid& g) { return g.HasOption(TStringGrid::goEditing); }

// Cells 1 to 33 of every row below `from` move up by one; the last row is left empty. Column 0
// keeps each row's number.
void ShiftRowsUp(TStringGrid& g, int from) {
    const int last = g.RowCount() - 1;
    for (int r = from; r < last; ++r)
        for (int c = 1; c < kBatchColumns; ++c) g.SetCell(c, r, g.Cells(c, r + 1));
    for (int c = 1; c < kBatchColumns; ++c) g.SetCell(c, last, "");
}

// Keys that only move the caret or are held with others: they edit nothing.
bool EditsNothing(unsigned short key) {
    switch (key) {
        case kKeyTab: case kKeyShift: case kKeyControl: case kKeyAlt: case kKeyEscape: case kKeyPageUp:
        case kKeyPageDown: case kKeyEnd: case kKeyHome: case kKeyLeft: case kKeyUp: case kKeyRight: case kKeyDown:
            return true;
        default:
            return key >= kKeyF1 && key < kKeyF1 + 12;
    }
}

}  // namespace

void TMainSyncForm::EnableBatchUpdate() {
    App* a = TheApp;
    if (!a) return;
    // Only the user's own edit makes the builder's row differ from the window: options set by
    // a settings load, a batch row being run or a run itself are none.
    if (a->ProgramSetsOptions > 0 || QuietFlag() != 0 || a->SyncRunning || a->OperationRunning ||
        a->RealTimeSyncRunning)
        return;
    const TStringGrid& g = BuildBatchGrid;
    if (!UpdateBatchItem.Enabled.get() && HasSource(g, g.Row) && HasTarget(g, g.Row)) UpdateBatchItem.Enabled = true;
}

void TMainSyncForm::UpdateBatchItemClick(TObject*) {
    App& a = *TheApp;
    TStringGrid& g = BuildBatchGrid;
    const int r = g.Row;
    if (r < 1) return;

    CheckArchive.SetChecked(a.CheckArchiveFlag);
    CheckReadOnly.SetChecked(a.CheckReadOnlyFlag);
    CheckSystem.SetChecked(a.CheckSystemFlag);
    CheckHidden.SetChecked(a.CheckHiddenFlag);
    CheckNormal.SetChecked(a.CheckNormalFlag);
    // The row is written from the boxes: the flags follow them first.
    const struct {
        const TCheckBox& box;
        bool& flag;
    } flags[] = {
        {CheckResetArchive, a.ResetArchiveFlag},   {DeleteUnMatchPriorToSync, a.PreDeleteUnmatchedFlag},
        {IncludeSubFolderOption, a.IncludeSubFoldersFlag}, {UpdateFilesOption, a.UpdateFilesFlag},
        {AddFilesOption, a.AddFilesFlag},          {CreateSubFolder, a.CreateSubFolderFlag},
        {UseLogFileCheck, a.UseLogFileFlag},       {ReportLogOverwrite, a.LogOverwriteFlag},
        {ReplicateFolders, a.ReplicateFoldersFlag}, {DeleteUnmatched, a.DeleteUnmatchedFlag},
    };
    for (const auto& fl : flags) fl.flag = fl.box.Checked();
    BatchRow row = g.Rows(r);
    WindowOptionsIntoRow(row);
    for (int c = bcAttrMask; c < kBatchColumns; ++c)
        if (g.Cells(c, r) != row[c]) g.SetCell(c, r, row[c]);
    if (DeleteUnmatched.Checked()) a.DeleteWarningDelay = std::atoi(row[bcWarnSeconds].c_str());

    g.Changed();
    // Last: setting the attribute boxes above may have marked the row changed again.
    UpdateBatchItem.Enabled = false;
}

void TMainSyncForm::AddBatchItemClick(TObject*) {
    TStringGrid& g = BuildBatchGrid;
    if (g.Row >= g.RowCount() - 1) g.SetRowCount(g.RowCount() + 1);
    int target = g.Row;
    if (HasSource(g, g.Row)) {
        // Just after the last row that holds a source, the grid's last row aside (the header
        // counts, so never above row 1).
        int lastFilled = 0;
        for (int r = 0; r < g.RowCount() - 1; ++r)
            if (HasSource(g, r)) lastFilled = r;
        target = lastFilled + 1;
    }
    // The current row's own options go back into the window first, so the new row takes them.
    BuildBatchGridClick(&g);
    if (target >= g.RowCount()) g.SetRowCount(target + 1);
    g.Row = target;
    if (HasSource(g, g.Row)) {
        if (g.Row + 1 >= g.RowCount()) g.SetRowCount(g.Row + 2);
        g.Row = g.Row + 1;
    }
    const int r = g.Row;
    g.SetCell(bcRowNumber, r, std::to_string(r));
    g.SetCell(bcSource, r, DirectoryListBox1.Directory());
    g.SetCell(bcTarget, r, DirectoryListBox2.Directory());
    g.SetCell(bcDirection, r, ">");
    UpdateBatchItemClick(&AddBatchItem);
    DeleteBatchItem.Enabled = true;
}

void TMainSyncForm::DeleteBatchItemClick(TObject*) {
    TStringGrid& g = BuildBatchGrid;
    if (g.Row < 1) return;
    ShiftRowsUp(g, g.Row);
    if (g.RowCount() > 7) {
        g.SetRowCount(g.RowCount() - 1);
        if (g.Row != g.RowCount() - 1 && g.Row != 1) g.Row = g.Row - 1;
    } else if (g.Row != 1 && !HasSource(g, g.Row)) {
        g.Row = g.Row - 1;
    }
    // The window now shows the deleted row's options: the row now current gives its own, so
    // that nothing writes the deleted row's options into it.
    if (HasSource(g, g.Row) && HasTarget(g, g.Row)) BuildBatchGridClick(&g);
    g.Changed();
    DeleteBatchItem.Enabled = false;
    UpdateBatchItem.Enabled = false;
}

void TMainSyncForm::DeleteGridRow(TStringGrid& Grid) {
    const int r = Grid.Row;
    if (r < 1) return;
    if (MessageDlg("Are you sure you want to delete Row: " + std::to_string(r) + "?", mtWarning, mbYes | mbNo) != mrYes)
        return;
    ShiftRowsUp(Grid, r);
    if (&Grid == &BuildBatchGrid && HasSource(Grid, r) && HasTarget(Grid, r)) BuildBatchGridClick(&Grid);
    Grid.Changed();
    UpdateBatchItem.Enabled = false;
}

void TMainSyncForm::BuildBatchGridKeyUp(TObject*, unsigned short& Key, unsigned) {
    TStringGrid& g = BuildBatchGrid;
    if (!InCellEditMode(g)) {
        if (Key == kKeyDelete) DeleteGridRow(g);
        // In row-select mode no key types into a cell: the row keeps what it holds.
        return;
    }
    // A cell typed into keeps the row's option columns equal to the window.
    if (!EditsNothing(Key)) UpdateBatchItemClick(&g);
}

void TMainSyncForm::BuildBatchGridClick(TObject*) {
    TStringGrid& g = BuildBatchGrid;
    const int r = g.Row;
    if (!HasSource(g, r) && !HasTarget(g, r)) {
        DeleteBatchItem.Enabled = false;
        return;
    }
    DeleteBatchItem.Enabled = true;
    // The row's own Delete Unmatched setting asks nothing; the warning seconds come back
    // however the apply ends.
    struct RestoreTag {
        TMainSyncForm& f;
        ~RestoreTag() { f.DeleteUnmatched.Tag = TheApp->DeleteWarningDelay; }
    } restore{*this};
    DeleteUnmatched.Tag = -2;
    SelectBuildBatchRow(r);
}

void TMainSyncForm::SelectBuildBatchRow(int Row) {
    TStringGrid& g = BuildBatchGrid;
    struct Busy {
        TMainSyncForm& f;
        explicit Busy(TMainSyncForm& form) : f(form) { f.SetCursor(crHourGlass); }
        ~Busy() { f.SetCursor(crDefault); }
    } busy(*this);
    StatusMsg("Configuring batch settings...");
    DeleteBatchItem.Enabled = HasSource(g, 1);
    if (HasSource(g, Row) && HasTarget(g, Row)) {
        ApplyBatchRow(g, Row);
        UpdateBatchItem.Enabled = false;
    } else {
        UpdateBatchItem.Enabled = true;
    }
    StatusMsg("Ready");
}

void TMainSyncForm::BuildBatchGridSelectCell(TObject*, int, int ARow, bool& CanSelect) {
    CanSelect = true;  // the move itself is never refused
    TStringGrid& g = BuildBatchGrid;
    if (ARow < 1 || ARow == g.Row) return;
    if (UpdateBatchItem.Enabled.get() && HasSource(g, g.Row) &&
        MessageDlg(kUnsavedRow, mtWarning, mbYes | mbNo) == mrYes)
        UpdateBatchItemClick(&g);  // the row being left is still current
    SetCellEditMode(g, false);
    UpdateBatchItem.Enabled = false;
}

void TMainSyncForm::BuildBatchGridMouseUp(TObject*, int Button, unsigned, int, int) {
    if (Button == kRightButton) SetCellEditMode(BuildBatchGrid, true);
}

void TMainSyncForm::BuildBatchGridExit(TObject*) { SetCellEditMode(BuildBatchGrid, false); }

void TMainSyncForm::BuildBatchGridDblClick(TObject*) {
    TStringGrid& g = BuildBatchGrid;
    if (!InCellEditMode(g) || g.Row < 1) return;
    const int r = g.Row, c = g.Col;
    if (c == bcDirection) {
        g.SetCell(bcDirection, r, g.Cells(bcDirection, r) == "<" ? ">" : "<");
        return;
    }
    // The row number is no folder: a folder chosen there would land in the number cell while
    // the row's folders stay as they were.
    if (c == bcRowNumber) return;
    try {
        BrowseDirectoryDlg1.Title = c == bcSource ? "Source Folder Change" : "Target Folder Change";
        BrowseDirectoryDlg1.Selection = g.Cells(c, r);
        if (BrowseDirectoryDlg1.Execute()) {
            g.SetCell(c, r, BrowseDirectoryDlg1.Selection);
            EnableBatchUpdate();
        }
    } catch (...) {
        // the browser's failures change nothing
    }
}

void TMainSyncForm::BuildBatchGridRowMoved(TObject*, int, int) {
    TStringGrid& g = BuildBatchGrid;
    for (int r = 1; r < g.RowCount(); ++r) g.SetCell(bcRowNumber, r, std::to_string(r));
    EnableBatchUpdate();
}
