// Batch items: making a run-grid row the current folder pair (TMainSyncForm::InitiateBatchItem,
// declared in ui/forms.h) and copying a row's options into the option controls and flags.
#pragma once

#include <string>

#include "platform/vcl/vcl.h"

// Copies the option cells (columns 4 to 33) of `Row` into the option controls and the option
// flags, in the order the controls' handlers need. A row with an empty column 4 carries no
// options and changes nothing. A cell that must hold a number and does not ends the row's
// options there (the later options keep their values, except that the deletion options are
// switched off rather than left from another row) and is named in a Messages line. Rewrites
// the row's column 26 (the warning seconds in use) and an empty column 33. Never raises.
void ApplyBatchRow(vcl::TStringGrid& Grid, int Row);

// Points a folder list at a folder that exists; true when the list now shows it. A failing
// change is tried once more.
bool SetFolderListDir(vcl::TObject* Sender, const std::string& Folder, vcl::TDirectoryListBox& List);

// The password a batch row without one of its own runs with: the window's own password as it
// stood before batch rows changed the field.
std::string BatchWindowPassword();
