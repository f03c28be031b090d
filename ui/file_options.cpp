// The File Options page beyond the option flags: the include and exclusion combos with their
// drop-down lists, the exclusion list the filter reads, the shared key-up of the filter
// controls, and the Synchronize page's mirror boxes.
#include "settings/config.h"
#include "ui/app.h"
#include "ui/menus.h"

using namespace vcl;

namespace {

// Enter adds the typed text to the drop-down list once; Delete takes the entry equal to the
// text out and selects the first one.
void ComboEnterOrDelete(TComboBox& box, unsigned short key) {
    if (key == kKeyEnter) {
        if (!box.Text().empty() && box.Items.IndexOfText(box.Text()) < 0) box.Items.Add(box.Text());
    } else if (key == kKeyDelete) {
        const int at = box.Items.IndexOfText(box.Text());
        if (at >= 0) box.Items.Delete(at);
        box.SetItemIndex(box.Items.Count() > 0 ? 0 : -1);
    }
}

}  // namespace

void TMainSyncForm::IncludeStringClick(TObject*) { RefreshFileListings(); }

void TMainSyncForm::IncludeStringKeyDown(TObject*, unsigned short& Key, unsigned) {
    ComboEnterOrDelete(IncludeString, Key);
}

void TMainSyncForm::ExcludeStringKeyDown(TObject*, unsigned short& Key, unsigned) {
    ComboEnterOrDelete(ExcludeString, Key);
    // Selecting an entry from code runs no change handler: the list the filter uses follows
    // the text that is now shown.
    if (Key == kKeyDelete) UpdateExcludeList(nullptr);
}

void TMainSyncForm::ExcludeStringDropDown(TObject*) { ExcludeDropDownOpened = true; }

void TMainSyncForm::ExcludeStringChange(TObject* Sender) {
    UpdateExcludeList(Sender);
    // An entry chosen from the drop-down list takes effect at once; typing waits for Enter.
    if (ExcludeDropDownOpened) RefreshFileListings();
    ExcludeDropDownOpened = false;
    MarkBatchRowChanged();
}

// The exclusion list the filter uses: the entries of the text between ";", blanks removed,
// each distinct entry (letter case ignored) once, in the order of first appearance.
void TMainSyncForm::UpdateExcludeList(TObject* Sender) {
    StatusMsg("Update File Listings");
    if (Sender == &ExcludeString) MarkBatchRowChanged();
    TStringList& list = TheApp->ExcludeList;
    std::string t;
    for (char c : ExcludeString.Text())
        if (c != ' ') t += c;
    list.Clear();
    if (t.empty()) return;
    if (t.back() != ';') t += ';';
    size_t start = 0;
    for (size_t semi = t.find(';'); semi != std::string::npos; semi = t.find(';', start)) {
        std::string entry = t.substr(start, semi - start);
        if (list.IndexOfText(entry) < 0) list.Add(entry);
        start = semi + 1;
    }
    StatusMsg("Ready");
}

void TMainSyncForm::IncludeString1KeyUp(TObject*, unsigned short& Key, unsigned) {
    if (Key == kKeyEnter || Key == kKeyDelete) RefreshFileListings();
}

// The Synchronize page's boxes set their File Options twins, whose handlers keep the flags;
// a box set to the state it has runs nothing, so each pair settles after one round.
void TMainSyncForm::SyncOptIncludeSubClick(TObject*) { IncludeSubFolderOption.SetChecked(SyncOptIncludeSub.Checked()); }
void TMainSyncForm::SyncOptAddClick(TObject*) { AddFilesOption.SetChecked(SyncOptAdd.Checked()); }
void TMainSyncForm::SyncOptUpdateClick(TObject*) { UpdateFilesOption.SetChecked(SyncOptUpdate.Checked()); }
void TMainSyncForm::SyncOptReplicateClick(TObject*) { ReplicateFolders.SetChecked(SyncOptReplicate.Checked()); }
