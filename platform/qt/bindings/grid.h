// The binding of the string grid: its cells through an item model, the cell editor of its
// editing mode, and rows dragged to a new place.
#pragma once

#include <vector>

#include "platform/qt/bindings/control.h"

class QTableView;

namespace qtb {
class GridModel;
}

namespace qtb::bindings {

// The cell editor of the grid's editing mode.
class GridCellDelegate;

class GridBinding : public ControlBinding {
public:
    GridBinding(TStringGrid* g, QTableView* w);
    void Notice(const ChangeNotice& n) override;
    void Refresh() override;
    TStringGrid* grid;

private:
    GridModel* model_;
    int columnsShown_ = -1;  // all
    GridCellDelegate* delegate_;
    std::vector<int> widths_;  // the widths applied from the model
    int rowHeight_ = 24;       // the row height applied from the model
    bool editing_ = false;
    bool pressMoved_ = false;
};

}  // namespace qtb::bindings
