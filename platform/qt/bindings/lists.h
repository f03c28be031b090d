// Bindings of the list boxes: the list box with its lines, the folder list with its tree of
// entries.
#pragma once

#include "platform/qt/bindings/control.h"

class QListView;

namespace qtb {
class StringListModel;
}

namespace qtb::bindings {

// List boxes: an item model with the list's deltas, the selection both ways.
class ListBinding : public ControlBinding {
public:
    ListBinding(TListBox* l, QListView* w);
    void Notice(const ChangeNotice& n) override;
    void Refresh() override;
    void FromView();
    TListBox* list;

private:
    StringListModel* model_;
    int lastTop_ = 0;
};

// A folder list: its entries indented under their ancestors, opened by a double click or Enter;
// typing the first letters of an entry moves to it.
class FolderListBinding : public ControlBinding {
public:
    FolderListBinding(TDirectoryListBox* d, QListView* w);
    void Notice(const ChangeNotice& n) override;
    void Refresh() override;
    TDirectoryListBox* folders;

private:
    StringListModel* model_;
};

}  // namespace qtb::bindings
