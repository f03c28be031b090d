// The Folder Selection page: the folder trees' shared change handler, the drive boxes with
// their network share entries, the pane menus and the popup side that tells the pane commands
// which side they act on, the file details box, Swap Source and Target and the recent folder
// pairs of the File menu.
#include "ui/folder_trees.h"

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "ui/app.h"
#include "ui/file_commands.h"

using namespace vcl;

namespace {

std::string ErrorText(const std::exception& e) { return e.what(); }

constexpr int kKeyEnter = 13;
constexpr int kKeyDelete = 46;
// Names on the pane menus are cut to this many characters.
constexpr std::size_t kCaptionNameLength = 75;

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A name shown in a menu caption: a "&" in it is a character of the name, not the mark of
// the next letter as the item's key.
std::string MenuName(const std::string& name) {
    std::string out;
    for (char c : name) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

bool IsShareEntry(const TStringList& items, int i) {
    return items.Objects(i) == panes::NetworkGlyph() || items[i].rfind("//", 0) == 0;
}

}  // namespace

namespace panes {

Side SideOf(TMainSyncForm& f, int number) {
    if (number == 1) return {1, f.DirectoryListBox1, f.SourceFileList, f.SourceViewCompressed, f.SourceDriveBox};
    return {2, f.DirectoryListBox2, f.TargetFileList, f.TargetViewCompressed, f.TargetDriveBox};
}

Side OtherSide(TMainSyncForm& f, int number) { return SideOf(f, number == 1 ? 2 : 1); }

int PopupSide(const TMainSyncForm& f) { return f.FilePopUpMenu1.Tag; }
void SetPopupSide(TMainSyncForm& f, int side) { f.FilePopUpMenu1.Tag = side; }

int SideOfControl(TMainSyncForm& f, const TObject* c) {
    if (c == &f.SourceFileList || c == &f.DirectoryListBox1 || c == &f.SourceViewCompressed || c == &f.SourceDriveBox)
        return 1;
    if (c == &f.TargetFileList || c == &f.DirectoryListBox2 || c == &f.TargetViewCompressed || c == &f.TargetDriveBox)
        return 2;
    return 0;
}

bool InArchiveView(const TListBox& list) { return list.FontColor.get() == clRed; }

TObject* NetworkGlyph() {
    // Loaded on first use from the "NETWORK" resource in the original; here one object stands
    // for the glyph, and the renderer draws a network drive icon for entries that carry it.
    static TObject glyph;
    return &glyph;
}

void ShowDriveOf(TMainSyncForm&, TDriveComboBox& box, const std::string& folder) {
    TNotifyEvent saved = box.OnChange;
    box.OnChange = nullptr;
    struct Restore {
        TDriveComboBox& b;
        TNotifyEvent& h;
        ~Restore() { b.OnChange = h; }
    } restore{box, saved};
    const int share = AddNetworkShareEntry(folder, &box);
    // A share's entry is what the box shows; the drive step after it would only replace it
    // with the mount that holds the share.
    if (share >= 0) {
        box.SetDrive(box.Items[share]);
        box.ItemIndex = share;
        return;
    }
    box.SetDrive(DriveRootOf(folder.empty() ? std::string(1, PathDelim) : folder));
}

void RebuildDriveList(TDriveComboBox& box) {
    const int before = box.ItemIndex;
    const std::string shown = before >= 0 && before < box.Items.Count() ? box.Items[before] : box.Drive();
    std::vector<std::string> shares;
    for (int i = 0; i < box.Items.Count(); ++i)
        if (IsShareEntry(box.Items, i)) shares.push_back(box.Items[i]);
    box.Update();
    for (const std::string& s : shares)
        if (box.Items.IndexOfExact(s) < 0) box.Items.AddObject(s, NetworkGlyph());
    // The entry shown before, where it still is; else the same position.
    int i = box.Items.IndexOfExact(shown);
    if (i < 0) i = before < box.Items.Count() ? before : -1;
    box.ItemIndex = i;
}

void ShowFreeSpace(TMainSyncForm& f, int side) {
    App& app = *TheApp;
    const std::string source = f.DirectoryListBox1.Directory();
    if (!source.empty()) f.SDriveSpaceValue.Caption = FormatByteCount(GetDiskFreeBytes(DriveRootOf(source)));
    if (side != 1) {
        const std::string target = f.DirectoryListBox2.Directory();
        if (target.empty()) return;
        if (IsNetworkPath(target)) {
            app.TargetFreeSpace = -1;
            f.TDriveSpaceValue.Caption = "Unknown";
        } else {
            app.TargetFreeSpace = GetDiskFreeBytes(DriveRootOf(target));
            f.TDriveSpaceValue.Caption = FormatByteCount(app.TargetFreeSpace);
        }
        f.RemainingTargetSpace.Caption = f.TDriveSpaceValue.Caption.get();
    }
}

void ShowHomeFolderOnEmptySides(TMainSyncForm& f) {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h == PathDelim) home = h;
    if (home.empty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    if (home.empty() || !hostfs::FolderExists(home)) return;
    for (TDirectoryListBox* tree : {&f.DirectoryListBox1, &f.DirectoryListBox2}) {
        if (!tree->Directory().empty()) continue;
        try {
            tree->SetDirectory(home);
        } catch (...) {
            // A home that cannot be entered leaves the side as it was.
        }
    }
}

}  // namespace panes

int AddNetworkShareEntry(const std::string& Path, TDriveComboBox* DriveBox) {
    int index = -1;
    try {
        if (!DriveBox || !MainSyncForm || !IsNetworkPath(Path)) return -1;
        const std::string root = ExtractDriveOrShare(Path);
        if (root.empty()) return -1;
        index = DriveBox->Items.IndexOfText(root);
        if (index >= 0) return index;
        for (TDriveComboBox* box : {&MainSyncForm->SourceDriveBox, &MainSyncForm->TargetDriveBox})
            if (box->Items.IndexOfText(root) < 0) box->Items.AddObject(root, panes::NetworkGlyph());
        index = DriveBox->Items.IndexOfText(root);
    } catch (...) {
        // Nothing found yet is "no entry", never the box's first drive.
    }
    return index;
}

void TMainSyncForm::DirectoryListBox1Change(TObject* Sender) {
    bool busy = false;
    try {
        StatusMsg("Working.....");
        if (StopRequested() == 0) {
            SetCursor(crHourGlass);
            busy = true;
        }
        if (QuietFlag() != 1) BuildFileListing(Sender);
    } catch (const std::exception& e) {
        ReportError(ErrorText(e), ecNotice);
    } catch (...) {
        ReportError("Unexpected failure.", ecNotice);
    }
    try {
        // The busy request above is always paired, so the hourglass cannot stay behind when a
        // stop arrives in between.
        StopRequested();
        if (busy) SetCursor(crDefault);
    } catch (const std::exception& e) {
        ReportError(ErrorText(e), ecNotice);
    }

    try {
        if (Sender == &DirectoryListBox1)
            panes::ShowDriveOf(*this, SourceDriveBox, DirectoryListBox1.Directory());
        else if (Sender == &DirectoryListBox2)
            panes::ShowDriveOf(*this, TargetDriveBox, DirectoryListBox2.Directory());
    } catch (const std::exception& e) {
        ReportError(ErrorText(e), ecNotice);
    }

    try {
        StatusMsg("Ready");
        Application->ProcessMessages();
        ClearDeltaButtonClick(Sender);
    } catch (...) {
    }
}

// ------------------------------------------------------------------ drive boxes and clicks

namespace {

void DriveBoxChosen(TMainSyncForm& f, TDriveComboBox& box, TDirectoryListBox& tree) {
    try {
        const std::string text = box.Drive();
        if (text.empty()) return;
        // A share entry and a drive both move the tree; a drive moves it to its root.
        tree.SetDirectory(text);
    } catch (...) {
        // A drive that cannot be entered: the box shows the tree's drive again.
        try {
            if (!tree.Directory().empty()) panes::ShowDriveOf(f, box, tree.Directory());
        } catch (...) {
        }
    }
}

void TreeClicked(TMainSyncForm& f, TDriveComboBox& box, TDirectoryListBox& tree) {
    try {
        if (box.Drive().empty()) panes::ShowDriveOf(f, box, tree.Directory());
        TheApp->OperationRunning = false;
        f.ResetBatchToggle(&tree);
    } catch (...) {
    }
}

}  // namespace

void TMainSyncForm::SourceDriveBoxClick(TObject*) { DriveBoxChosen(*this, SourceDriveBox, DirectoryListBox1); }
void TMainSyncForm::TargetDriveBoxClick(TObject*) { DriveBoxChosen(*this, TargetDriveBox, DirectoryListBox2); }
void TMainSyncForm::DirectoryListBox1Click(TObject*) { TreeClicked(*this, SourceDriveBox, DirectoryListBox1); }
void TMainSyncForm::DirectoryListBox2Click(TObject*) { TreeClicked(*this, TargetDriveBox, DirectoryListBox2); }

// ------------------------------------------------------------------ pop-up menus

namespace {

// The menus open where the mouse was released, a little below and right of it.
void PopupAt(TMainSyncForm& f, TPopupMenu& menu, const TControl& control, int x, int y) {
    menu.PopupComponent = nullptr;
    menu.AutoPopup = false;
    struct On {
        TPopupMenu& m;
        ~On() { m.AutoPopup = true; }
    } on{menu};
    menu.Popup(f.Left + control.Left + x + 3, f.Top + control.Top + y + 35);
}

void TreeMouseUp(TMainSyncForm& f, TDirectoryListBox& tree, TMouseButton button, int x, int y) {
    try {
        if (button != mbRight || tree.ItemIndex < 0 || tree.ItemIndex >= tree.Items.Count()) return;
        if (!f.DirPopUpMenu1.AutoPopup) return;
        f.DeleteFolder1->Caption = "Delete: " + MenuName(tree.Items[tree.ItemIndex]);
        PopupAt(f, f.DirPopUpMenu1, tree, x, y);
    } catch (...) {
    }
}

void FileListMouseUp(TMainSyncForm& f, int side, TMouseButton button, int x, int y) {
    try {
        panes::Side s = panes::SideOf(f, side);
        TListBox& list = s.list;
        if (button != mbRight || !f.FilePopUpMenu1.AutoPopup) return;
        if (side == 2 && list.Items.Count() == 0) list.SetItemIndex(-1);
        const int current = list.ItemIndex();
        if (current < 0 || list.Items.Count() == 0) {
            f.OpenFile1->Enabled = false;
            f.DeleteFile1->Enabled = false;
            f.ShowFileDetails1->Enabled = false;
            if (side == 1) {
                f.OpenFile1->Caption = "Open File";
                f.DeleteFile1->Caption = "Delete File";
            }
        } else {
            f.DeleteFile1->Enabled = true;
            const std::string name = list.Items[current].substr(0, kCaptionNameLength);
            const std::string upper = Upper(name);
            const bool runs = upper.find(".EXE") != std::string::npos || upper.find(".BAT") != std::string::npos;
            f.OpenFile1->Caption = (runs ? "Launch: " : "View: ") + MenuName(name);
            if (list.SelCount() > 1) {
                f.DeleteFile1->Caption = "Delete " + std::to_string(list.SelCount()) + " Files";
                f.ShowFileDetails1->Enabled = false;
                f.OpenFile1->Enabled = false;
            } else {
                f.DeleteFile1->Caption = "Delete File: " + MenuName(name);
                f.ShowFileDetails1->Enabled = true;
                f.OpenFile1->Enabled = true;
            }
        }
        f.ExpandFolder1->Enabled = s.view.Enabled.get();
        PopupAt(f, f.FilePopUpMenu1, list, x, y);
    } catch (...) {
    }
}

void FileListMouseMove(TMainSyncForm& f, int side) {
    panes::SetPopupSide(f, side);
    if (panes::SideOf(f, side).list.ItemIndex() < 0) {
        f.ShowFileDetails1->Enabled = false;
        f.OpenFile1->Enabled = false;
        f.DeleteFile1->Enabled = false;
    }
}

}  // namespace

void TMainSyncForm::DirectoryListBox1MouseUp(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    TreeMouseUp(*this, DirectoryListBox1, Button, X, Y);
}
void TMainSyncForm::DirectoryListBox2MouseUp(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    TreeMouseUp(*this, DirectoryListBox2, Button, X, Y);
}
void TMainSyncForm::SourceFileListMouseUp(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    FileListMouseUp(*this, 1, Button, X, Y);
}
void TMainSyncForm::TargetFileListMouseUp(TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    FileListMouseUp(*this, 2, Button, X, Y);
}

void TMainSyncForm::SourceFileListMouseMove(TObject*, TShiftState, int, int) { FileListMouseMove(*this, 1); }
void TMainSyncForm::TargetFileListMouseMove(TObject*, TShiftState, int, int) { FileListMouseMove(*this, 2); }
void TMainSyncForm::DirectoryListBox1MouseMove(TObject*, TShiftState, int, int) { panes::SetPopupSide(*this, 1); }
void TMainSyncForm::DirectoryListBox2MouseMove(TObject*, TShiftState, int, int) { panes::SetPopupSide(*this, 2); }
void TMainSyncForm::SourceViewCompressedMouseMove(TObject*, TShiftState, int, int) { panes::SetPopupSide(*this, 1); }
void TMainSyncForm::TargetViewCompressedMouseMove(TObject*, TShiftState, int, int) { panes::SetPopupSide(*this, 2); }

void TMainSyncForm::CheckCursor(TObject*, TShiftState, int X, int) {
    try {
        Screen->Cursor = TheApp->BusyCount > 0 ? crHourGlass : crDefault;
        panes::SetPopupSide(*this, X < DirectoryListBox2.Left.get() ? 1 : 2);
    } catch (...) {
    }
}

void TMainSyncForm::UseArrowCursor(TObject*, TShiftState, int, int) {
    // Buttons stay usable during a run: the arrow over them, whatever the panels show.
    if (TheApp->BusyCount > 0) Screen->Cursor = crArrow;
}

void TMainSyncForm::FileListKeyUp(TObject* Sender, unsigned short& Key, TShiftState) {
    try {
        // A key acts on the list it was pressed in, never on the pane the mouse crossed last.
        const int side = panes::SideOfControl(*this, Sender);
        if (side == 0) return;
        TListBox& list = panes::SideOf(*this, side).list;
        if (Key == kKeyEnter) {
            if (list.SelCount() == 1) OpenFileOnSide(*this, Sender, side);
        } else if (Key == kKeyDelete) {
            DeleteFileOnSide(*this, Sender, side);
        }
    } catch (...) {
    }
}

// ------------------------------------------------------------------ commands of this page

void TMainSyncForm::ShowFileDetails1Click(TObject*) {
    try {
        TListBox& list = panes::SideOf(*this, panes::PopupSide(*this)).list;
        const int i = list.ItemIndex();
        if (list.Items.Count() == 0 || i < 0) return;
        const TFileData* d = FileDataOf(list.Items, i);
        if (!d) return;
        const std::string cr = "\r";
        std::string text = "Detail File Information:" + std::string(13, ' ') + cr + std::string(61, '-') + cr;
        text += "Name: \t" + d->Name + cr;
        text += "Size: \t" + FormatByteCount(d->Size) + cr;
        text += "Date: \t" + DosDateText(d->Time) + cr;
        text += "Time: \t" + DosTimeText(d->Time) + cr;
        text += "Attr: \t" + d->AttrLetters.str();
        if (d->CompressedSize() > 0) text += cr + cr + "Compressed Size: " + FormatByteCount(d->CompressedSize());
        MessageDlg(text, mtInformation, mbOK);
    } catch (...) {
    }
}

void TMainSyncForm::SelectAlternateDriveFolder1Click(TObject*) {
    try {
        const int side = panes::PopupSide(*this);
        panes::Side s = panes::SideOf(*this, side == 1 ? 1 : 2);
        BrowseDirectoryDlg1.Title = side == 1 ? "Source Folder Selection" : "Target Folder Selection";
        BrowseDirectoryDlg1.Selection = s.tree.Directory();
        if (BrowseDirectoryDlg1.Execute()) s.tree.SetDirectory(BrowseDirectoryDlg1.Selection);
        Application->ProcessMessages();
    } catch (...) {
    }
}

void TMainSyncForm::RefreshDriveList1Click(TObject*) {
    try {
        TComponent* opener = DrivePopupMenu1.PopupComponent;
        if (opener == &SourceDriveBox || opener == &TargetDriveBox) {
            panes::RebuildDriveList(*static_cast<TDriveComboBox*>(opener));
        } else {
            // Not opened from a box (the network commands): both boxes.
            panes::RebuildDriveList(SourceDriveBox);
            panes::RebuildDriveList(TargetDriveBox);
        }
    } catch (...) {
    }
}

void TMainSyncForm::SwapSourceandTarget1Click(TObject* Sender) {
    try {
        if (TabSet1.TabIndex() == 2) {
            // On the builder only the current row's two folders change; the panes stay.
            const int r = BuildBatchGrid.Row;
            const std::string source = BuildBatchGrid.Cells(1, r);
            BuildBatchGrid.SetCell(1, r, BuildBatchGrid.Cells(3, r));
            BuildBatchGrid.SetCell(3, r, source);
        } else {
            const std::string source = DirectoryListBox1.Directory();
            const std::string target = DirectoryListBox2.Directory();
            // Both folders must still be there, or the swap would stop half way with both
            // trees on one folder.
            if (source.empty() || target.empty() || !hostfs::FolderExists(source) || !hostfs::FolderExists(target))
                return;
            const bool sourceView = SourceViewCompressed.Checked();
            const bool targetView = TargetViewCompressed.Checked();
            ClearFileList(&SourceFileList);
            ClearFileList(&TargetFileList);
            SourceViewCompressed.SetChecked(false);
            TargetViewCompressed.SetChecked(false);
            DirectoryListBox1.SetDirectory(target);
            DirectoryListBox2.SetDirectory(source);
            // A tree already on its new folder does not run its change: list it here.
            if (source == target) {
                BuildFileListing(&DirectoryListBox1);
                BuildFileListing(&DirectoryListBox2);
            }
            TargetViewCompressed.SetChecked(sourceView);
            SourceViewCompressed.SetChecked(targetView);
        }
        ResetBatchToggle(Sender);
    } catch (...) {
    }
}

void TMainSyncForm::RecentFolder1Click(TObject* Sender) {
    try {
        auto* item = dynamic_cast<TMenuItem*>(Sender);
        if (!item) return;
        const std::string caption = item->Caption;
        const std::string::size_type p = caption.find(">>");
        if (p == std::string::npos || p < 1) return;
        DirectoryListBox1.SetDirectory(caption.substr(0, p - 1));
        if (p + 3 <= caption.size()) DirectoryListBox2.SetDirectory(caption.substr(p + 3));
    } catch (...) {
    }
}
