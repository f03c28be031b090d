// Batch items: making a run-grid row the current folder pair (TMainSyncForm::InitiateBatchItem,
// declared in ui/forms.h) and copying a row's options into the option controls and flags.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/vcl/vcl.h"
#include "settings/batch_lists.h"

// Copies the option cells (columns 4 to 33) of `Row` into the option controls and the option
// flags, in the order the controls' handlers need. A row with an empty column 4 carries no
// options: a run-grid row then runs with the options in force before the list's rows changed
// the window (the loaded settings), never with the row's before it; a build-grid row changes
// nothing. A cell that must hold a number and does not, or a Boolean cell that is neither
// "-1", "0" nor empty, is a cell that was not read: the row's options end there (the later
// options keep their values), its deletion options are switched off, and the row and the
// cell are named in a Messages line. Rewrites the row's column 26 (the warning seconds in use)
// and an empty column 33. Never raises.
void ApplyBatchRow(vcl::TStringGrid& Grid, int Row);

// Writes the options in force into `Row` the way the batch builder stores them (the option
// flags where an option has one, else the window's controls): the cells of columns 4 to 33 that
// the builder writes; the dates of another date mode and the warning seconds while Delete
// Unmatched is off keep what `Row` held. Changes nothing in the window.
void WindowOptionsIntoRow(BatchRow& Row);

// The options a run-grid row without options of its own runs with. The settings loader holds
// the options it loaded (HoldBatchWindowOptions) when it opens a list again, and forgets them
// otherwise; opening a list for running forgets them too unless the window still shows the
// options a run-grid row left there (ForgetBatchWindowOptionsUnlessShowingARow), and the first
// run-grid row applied after that takes the window's options as they stand.
// UpdateHeldBatchOptions sets the given columns of options being held from the window (keys a
// loader reads after the list's row 1 was applied); the window then counts as showing a row.
void HoldBatchWindowOptions(const BatchRow& Options);
void ForgetBatchWindowOptions();
void ForgetBatchWindowOptionsUnlessShowingARow();
void UpdateHeldBatchOptions(std::initializer_list<int> Columns);

// Held while the program itself sets the option controls (a row applied, a settings file
// loaded): the option handlers then do not mark the batch builder's row changed.
class ProgramOptionChange {
public:
    ProgramOptionChange();
    ~ProgramOptionChange();
    ProgramOptionChange(const ProgramOptionChange&) = delete;
    ProgramOptionChange& operator=(const ProgramOptionChange&) = delete;
};

// Points a folder list at a folder that exists; true when the list now shows it. A failing
// change is tried once more.
bool SetFolderListDir(vcl::TObject* Sender, const std::string& Folder, vcl::TDirectoryListBox& List);

// The password a batch row without one of its own runs with: the window's own password as it
// stood before batch rows changed the field.
std::string BatchWindowPassword();
