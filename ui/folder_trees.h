// The two sides of the Folder Selection page and the routines their handlers share: which
// side a pane command acts on, whether a list shows an archive, the network share entries of
// the drive boxes.
#pragma once

#include <string>

#include "platform/vcl/vcl.h"
#include "ui/forms.h"

namespace panes {

// One side's controls: 1 the source, anything else the target.
struct Side {
    int number;
    vcl::TDirectoryListBox& tree;
    vcl::TListBox& list;
    vcl::TCheckBox& view;
    vcl::TDriveComboBox& drive;
};
Side SideOf(TMainSyncForm& f, int number);
Side OtherSide(TMainSyncForm& f, int number);

// The side under the mouse when a pane menu opened (the file menu's tag): 0, 1 or 2.
int PopupSide(const TMainSyncForm& f);
void SetPopupSide(TMainSyncForm& f, int side);

// The side a control belongs to (1, 2), or 0 when it is none of the panes' controls.
int SideOfControl(TMainSyncForm& f, const vcl::TObject* control);

// A file list drawn in red lists the entries of its folder's archive.
bool InArchiveView(const vcl::TListBox& list);

// The glyph object of the network share entries, shared by both drive boxes for the life of
// the program.
vcl::TObject* NetworkGlyph();

// Shows the drive of `folder` in `box` without running the box's change (which would move the
// tree again): the share entry of a network folder, else the mount point that holds it.
void ShowDriveOf(TMainSyncForm& f, vcl::TDriveComboBox& box, const std::string& folder);

// Rebuilds a drive box's list of drives from the mounted volumes; its network share entries
// stay, and the entry shown before stays shown.
void RebuildDriveList(vcl::TDriveComboBox& box);

// The free space labels after a command changed what a side holds.
void ShowFreeSpace(TMainSyncForm& f, int side);

// A side whose tree shows no folder yet shows the user's home folder (its drive box the mount
// that holds it): where a person starts who has asked for no folder, as the program started on
// its current drive.
void ShowHomeFolderOnEmptySides(TMainSyncForm& f);

}  // namespace panes

// For a network path: makes sure its server-and-share root is an entry of both drive boxes and
// returns its index in DriveBox. Any other path gives -1.
int AddNetworkShareEntry(const std::string& Path, vcl::TDriveComboBox* DriveBox);
