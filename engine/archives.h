// Per-folder archives: a folder held compressed keeps all its files in one zip archive that
// lies inside the folder and is named after it. The naming rule, compressing (and optionally
// consolidating) and expanding folders or folder trees, the archive view of a file list, and
// the one routine that runs an add or an extract with the compression options.
//
// The window handlers live on the main window (declared in ui/forms.h under engine/archives.cpp):
//   CompressFolder1Click, ExpandFolder1Click, ViewCompressedClick, UseCompressionClick,
//   SyncOptUseCompressionClick, SyncOptUseCompressionMouseUp, CompressExpandClick,
//   CompressionSpeedClick, CompressedFileExtChange, CompressedFileExtKeyUp, and the zip
//   component's event handlers ZipControlListing / Adding / Updating / Extracting / Status /
//   PwdQuery / Deleting / Refused.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcl/vcl.h"
#include "platform/zip/xceed_zip.h"

// Operations of CompressOrExpand.
inline constexpr int kArchiveAdd = 1;
inline constexpr int kArchiveExtract = 2;
// The button number of a right-button release (SyncOptUseCompressionMouseUp).
inline constexpr int kRightMouseButton = 1;

// The archive of a folder by the naming rule: the folder, its separator, its last part and the
// extension ("/data/Docs" gives "/data/Docs/Docs.ZIP"); a drive root (mount point) gives the
// root followed by "ROOT_" + the mount point's last part + the extension ("/media/usb/" gives
// "/media/usb/ROOT_usb.ZIP", "/" gives "/ROOT_.ZIP"). The folder may end with its separator;
// an empty text gives an empty name (never the root's archive).
std::string CompressedFileNameOf(const std::string& Folder);
// The archive of the folder that the side's folder tree shows (side 1 source, 2 target); empty
// while the tree shows no folder.
std::string GetCompressedFileName(int Side);

// The extension kept from the text of the extension edit: one dot followed by letters and
// digits, at most 10 characters in all; an empty text gives an empty extension, any other
// text that is not of that form gives ".ZIP".
std::string NormalizeCompressedExtension(const std::string& Text);

// Compresses the listed files of the folder the tree shows into its archive (never the archive
// itself). ViewBox, List and Tree are one side's View Compressed box, file list and folder tree.
void CompressFolder(vcl::TCheckBox* ViewBox, vcl::TListBox* List, vcl::TDirectoryListBox* Tree);
// CompressFolder, then (Consolidate) DeleteConsolidatedFiles, then the same for every
// sub-folder when Recursive. The tree is left on the last folder visited.
void CompressFolderTree(vcl::TCheckBox* ViewBox, vcl::TListBox* List, vcl::TDirectoryListBox* Tree,
                        bool Recursive, bool Consolidate);
// Deletes the listed files of the folder that its archive is confirmed to hold (same name and
// size in the archive's own listing); the archive itself and anything not in it stay.
void DeleteConsolidatedFiles(vcl::TCheckBox* ViewBox, vcl::TListBox* List, vcl::TDirectoryListBox* Tree);
// Extracts every entry of the folder's archive into the folder (overwriting files of the same
// name); ExpandFolderTree does the same for every sub-folder when Recursive.
void ExpandFolder(vcl::TCheckBox* ViewBox, vcl::TDirectoryListBox* Tree);
void ExpandFolderTree(vcl::TCheckBox* ViewBox, vcl::TDirectoryListBox* Tree, bool Recursive);

// Runs the zip component's Add (1) or Extract (2) with the compression options, over the names
// already in ZipControl->FilesToProcess, ZipFileName and ExtractDirectory. Always returns 0; a
// failure is reported (Messages line and error-log line) and its result kept for
// LastArchiveResult. A confirmed stop stays confirmed; a password Abort's one-shot stop is
// used up when the operation ends.
int CompressOrExpand(int Operation);
// The component's result of the last CompressOrExpand (xrSuccess before any).
zipc::TXcdResult LastArchiveResult();

// Shows the side's archive in the side's file list (archive view, drawn in red).
void RefreshCompressedListing(int Side);
// Lists the archive named in ZipControl->ZipFileName into List through the file filter (the
// side comes from ZipControl->Tag); returns the number of entries in the list afterwards.
int ListCompressedFile(vcl::TListBox* List);

// Attribute set of an archive entry to the Windows attribute bits kept by a listing:
// read-only 1, hidden 2, system 4, archive 32 (folder and volume-label bits dropped).
int ZipAttrToFileAttr(int ZipAttributes);
