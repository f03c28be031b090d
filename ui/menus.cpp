// The main window's menus and tab strips: page selection with the View menu's check marks in
// step, the menu commands that belong to no other page, the main menu's keyboard shortcuts,
// and the small handlers of the Ovra Options and Reporting pages.
#include "ui/menus.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "engine/stop_poll.h"
#include "platform/fs/file_ops.h"
#include "reports/report_commands.h"
#include "settings/config.h"
#include "ui/app.h"

using namespace vcl;

namespace {

const char kAlwaysOverwriteWarning[] =
    "Warning!  Using this option may cause loss of data. \n\n"
    "      Use With Caution!!!\n\n"
    "(This setting does not get saved. \n"
    "To use; you must manually select the option or \n"
    "set the option with command line argument \"-O\".";

const char kTwoPassNote[] =
    "Note!  This option will run the sync operation twice. \n\n"
    "Once without copying files, then again copying\n"
    "them, after UnMatched Target Files have been deleted.";

// The text a menu item's ShortCut holds for a key with its shift state ("Ctrl+E", "F5").
std::string ShortCutText(int key, unsigned shift) {
    std::string name;
    if (key >= kKeyF1 && key < kKeyF1 + 12)
        name = "F" + std::to_string(key - kKeyF1 + 1);
    else if (key == kKeyDelete)
        name = "Del";
    else if (key > ' ' && key < 127)
        name = std::string(1, static_cast<char>(std::toupper(key)));
    else
        return {};
    std::string text;
    if (shift & kShiftDown) text += "Shift+";
    if (shift & kCtrlDown) text += "Ctrl+";
    if (shift & kAltDown) text += "Alt+";
    return text + name;
}

// As in the class library, a hidden item's shortcut still works (the report window's "Focus
// on FH" has no other way in); a disabled one's does not.
TMenuItem* FindShortCut(TMenuItem& menu, const std::string& text) {
    for (TMenuItem* m : menu.Items) {
        if (!m->Enabled.get()) continue;
        if (m->ShortCut == text) return m;
        if (TMenuItem* inner = FindShortCut(*m, text)) return inner;
    }
    return nullptr;
}

// The items of a menu whose captions underline the letter, in menu order.
std::vector<TMenuItem*> ItemsUnderlining(TMenuItem& menu, int key) {
    const char want = static_cast<char>(std::toupper(key));
    std::vector<TMenuItem*> found;
    for (TMenuItem* m : menu.Items) {
        if (!m->Visible.get() || !m->Enabled.get()) continue;
        const std::string& c = m->Caption.get();
        const size_t amp = c.find('&');
        if (amp != std::string::npos && amp + 1 < c.size() && std::toupper(c[amp + 1]) == want) found.push_back(m);
    }
    return found;
}

TMenuItem* FindAccelerator(TMenuItem& menu, int key) {
    std::vector<TMenuItem*> found = ItemsUnderlining(menu, key);
    return found.empty() ? nullptr : found.front();
}

}  // namespace

// ---- page selection

void TMainSyncForm::TabSet1Change(TObject*, int NewTab, bool&) {
    if (NewTab >= 0 && NewTab < 3) HelpContext = kMainPageHelp[NewTab];
    if (NewTab == 0) {
        SortFileLists1->Enabled = true;
    } else if (NewTab == 1) {
        SortFileLists1->Enabled = false;
    } else if (NewTab == 2) {
        SortFileLists1->Enabled = false;
        RunBatchList.SetChecked(false);
    }
}

void TMainSyncForm::TabSet1Click(TObject*) {
    Notebook1.SetPageIndex(TabSet1.TabIndex());
    SetTabs1AndMenus(TabSet1.TabIndex());
}

void TMainSyncForm::TabSet2Change(TObject*, int NewTab, bool&) {
    if (NewTab >= 0 && NewTab < 5) HelpContext = kOptionPageHelp[NewTab];
}

void TMainSyncForm::TabSet2Click(TObject*) {
    const int tab = TabSet2.TabIndex();
    if (tab >= 0 && tab < TabSet2.Tabs.Count()) {
        const int page = Notebook2.Pages.IndexOf(TabSet2.Tabs[tab]);
        if (page >= 0) Notebook2.SetPageIndex(page);
    }
    SetTabs2AndMenus(tab);
}

void TMainSyncForm::DirectorySelections1Click(TObject*) { SetTabs1AndMenus(0); }
void TMainSyncForm::Synchronization1Click(TObject*) { SetTabs1AndMenus(1); }
void TMainSyncForm::BuildBatchList1Click(TObject*) { SetTabs1AndMenus(2); }
void TMainSyncForm::FileOptions1Click(TObject*) { SetTabs2AndMenus(0); }
void TMainSyncForm::Compression1Click(TObject*) { SetTabs2AndMenus(1); }
void TMainSyncForm::ReportingOptions1Click(TObject*) { SetTabs2AndMenus(2); }
void TMainSyncForm::RunBatchLists1Click(TObject*) { SetTabs2AndMenus(3); }
void TMainSyncForm::AdvOptions1Click(TObject*) { SetTabs2AndMenus(4); }
void TMainSyncForm::Image1Click(TObject*) { SetTabs1AndMenus(1); }

// ---- File and Help menus

void TMainSyncForm::Exit1Click(TObject*) {
    if (!StopButton.Enabled.get()) {
        FormClose(this);
        return;
    }
    App& a = *TheApp;
    a.StopState = 1;
    if (StopRequested() > 0) {
        // The run is still on the stack below this handler: ending the program here would
        // leave a half-copied file and an unclosed log. The stop unwinds it first.
        a.ExitPending = true;
        ExitWhenIdleTimer.SetEnabled(true);
    } else {
        a.StopState = 0;
    }
}

void TMainSyncForm::ExitWhenIdleTimerTimer(TObject*) {
    App& a = *TheApp;
    if (a.SyncRunning || a.OperationRunning || a.RealTimeSyncRunning || a.BusyCount > 0) return;
    ExitWhenIdleTimer.SetEnabled(false);
    a.ExitPending = false;
    FormClose(this);
}

void TMainSyncForm::AboutFernhold1Click(TObject*) {
    // Opened from the menu: no countdown, so closing the box never starts the command line
    // again; its show handler does the rest.
    TAboutBox* box = AboutBox;
    if (!box) return;
    box->Timer1.SetEnabled(false);
    box->CloseAboutDB.Visible = true;
    box->CloseAboutDB.Enabled = true;
    box->Show();
    box->SecCount.Visible = false;
}

void TMainSyncForm::FHHelpMnu2Click(TObject*) {
    const std::string help = Application->HelpFile;
    if (help.empty() || !hostfs::FileExists(help)) {
        MessageDlg("Cannot find the help file " + help + ".", mtInformation, mbOK);
        return;
    }
    if (ViewFile(help).status != hostshell::ViewerStatus::Started)
        MessageDlg("There is no viewer on this computer to open " + help + ".", mtInformation, mbOK);
}

// ---- keyboard

bool TMainSyncForm::MainMenuKey(int Key, unsigned Shift) {
    if (MenuOpenedByKey) {
        TMenuItem* menu = MenuOpenedByKey;
        TMenuItem* highlighted = MenuKeyItem;
        MenuOpenedByKey = nullptr;
        MenuKeyItem = nullptr;
        if (Key == kKeyEscape) return true;
        if (Key == kKeyEnter && Shift == 0 && highlighted) {
            highlighted->Click();
            return true;
        }
        if (Shift == 0) {
            std::vector<TMenuItem*> found = ItemsUnderlining(*menu, Key);
            if (found.size() == 1) {
                found.front()->Click();
                return true;
            }
            if (found.size() > 1) {
                // Several items underline the letter: each press moves to the next of them after
                // the highlighted item, round again after the last; Enter runs the one reached.
                TMenuItem* next = found.front();
                bool after = false;
                for (TMenuItem* m : menu->Items) {
                    if (m == highlighted) {
                        after = true;
                    } else if (after && std::find(found.begin(), found.end(), m) != found.end()) {
                        next = m;
                        break;
                    }
                }
                MenuKeyItem = next;
                MenuOpenedByKey = menu;
                return true;
            }
        }
        return true;  // any other key closes the open menu
    }
    if (Shift == kAltDown && Key > ' ' && Key < 127) {
        if (TMenuItem* menu = FindAccelerator(MainMenu1.Items, Key)) {
            MenuOpenedByKey = menu;
            // A menu opened by its key shows its first item highlighted.
            MenuKeyItem = nullptr;
            for (TMenuItem* m : menu->Items)
                if (m->Visible.get() && m->Enabled.get() && !m->IsSeparator()) {
                    MenuKeyItem = m;
                    break;
                }
            return true;
        }
    }
    return RunMenuShortCut(MainMenu1.Items, Key, Shift);
}

bool RunMenuShortCut(TMenuItem& menu, int Key, unsigned Shift) {
    const std::string text = ShortCutText(Key, Shift);
    if (text.empty()) return false;
    if (TMenuItem* item = FindShortCut(menu, text)) {
        item->Click();
        return true;
    }
    return false;
}

// ---- Ovra Options page

void TMainSyncForm::AlwaysOverWriteClick(TObject*) {
    // Only a user's own tick warns: a settings load (quiet 2) or a switch (quiet 1) is silent.
    if (QuietFlag() == 0 && AlwaysOverWrite.Checked()) MessageDlg(kAlwaysOverwriteWarning, mtWarning, mbOK);
}

void TMainSyncForm::DeleteUnMatchPriorToSyncClick(TObject*) {
    // A settings file loaded from the menu (quiet 2) applies what it says without notes and
    // without switching deletion on behind the user's back.
    if (QuietFlag() == 0 && DeleteUnmatched.Tag != -2 && DeleteUnMatchPriorToSync.Checked()) {
        MessageDlg(kTwoPassNote, mtInformation, mbOK);
        if (!DeleteUnmatched.Checked()) DeleteUnmatched.SetChecked(true);
    }
    TheApp->PreDeleteUnmatchedFlag = DeleteUnMatchPriorToSync.Checked();
    MarkBatchRowChanged();
}
