/*
 * Adapts the program's string lists and string grids to Qt item views, and turns packed colours
 * into QColor. Each adapter keeps in rows_ the row count it has announced to views. Apply only
 * records what changed: a queue of deltas for lists, and a pending-reset flag plus a changed row
 * span for grids. Sync turns that record into begin/end insert or remove pairs, dataChanged, or
 * one full reset. data reads the source directly, so between Apply and Sync the source can differ
 * from what views were told.
 */
#include "platform/qt/item_models.h"

#include <algorithm>

namespace qtb {

namespace {
// More deltas than this between two refreshes are shown as one reset: a view handles one
// reset faster than thousands of single-row notices, and nobody can read them one by one.
constexpr int kBurst = 256;
}

// The top byte marks a system colour; any other value holds plain colour bytes.
bool IsSystemColor(vcl::TColor c) { return (c & 0xFF000000u) != 0; }

QColor ToQColor(vcl::TColor c) {
    // A system colour becomes an invalid QColor; as the text colour it makes data give no
    // ForegroundRole, so the view's own colour shows.
    if (IsSystemColor(c)) return {};
    // Red is the low byte: 0x0080FF gives red 255, green 128, blue 0.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// rows_ starts at the list's count, so the view's first rowCount is right before any Sync.
StringListModel::StringListModel(const vcl::TStringList* items, QObject* parent)
    : QAbstractListModel(parent), items_(items), rows_(items->Count()) {}

int StringListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant StringListModel::data(const QModelIndex& index, int role) const {
    int r = index.row();
    // Both bounds matter: after a removal and before the next Sync, the list can be shorter than
    // the rows the view knows; such a row shows nothing until Sync catches up.
    if (!index.isValid() || r < 0 || r >= rows_ || r >= items_->Count()) return {};
    // ExtraData answers first for any role; an invalid variant from it falls through to the
    // defaults below.
    if (ExtraData) {
        QVariant v = ExtraData(r, role);
        if (v.isValid()) return v;
    }
    if (role == Qt::DisplayRole) {
        // A copy: a line whose text its record makes is not kept because it was shown.
        return QString::fromStdString(items_->StringAt(r));
    }
    if (role == Qt::ForegroundRole && color_.isValid()) return color_;
    return {};
}

Qt::ItemFlags StringListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    // Rows can be dragged only while MakeMimeData is set.
    if (MakeMimeData && index.isValid()) f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList StringListModel::mimeTypes() const { return {}; }

QMimeData* StringListModel::mimeData(const QModelIndexList& indexes) const {
    return MakeMimeData ? MakeMimeData(indexes) : nullptr;
}

void StringListModel::Apply(const vcl::ListDelta& d) {
    using vcl::ListDelta;
    if (d.kind == ListDelta::Select) return;
    // Once a reset is pending, later deltas add nothing: the reset in Sync rereads the whole list.
    if (resetPending_) return;
    // With 256 deltas already queued, the 257th turns the batch into one reset and drops the
    // queue.
    if (d.kind == ListDelta::Reset || static_cast<int>(pending_.size()) >= kBurst) {
        resetPending_ = true;
        pending_.clear();
        return;
    }
    pending_.push_back(d);
}

void StringListModel::Sync() {
    std::vector<vcl::ListDelta> deltas;
    // The swap leaves pending_ empty for any delta raised while views handle the notices.
    deltas.swap(pending_);
    using vcl::ListDelta;
    // The deltas in the order they came: each one's index is where the list stood then.
    for (const ListDelta& d : deltas) {
        // An out-of-range delta sets resetPending_ and breaks only the switch; this check stops
        // the replay, since later indexes assume that delta took effect.
        if (resetPending_) break;
        switch (d.kind) {
            case ListDelta::Insert:
                if (d.index < 0 || d.index > rows_) {
                    resetPending_ = true;
                    break;
                }
                // With 5 rows, an Insert at 5 with count 2 announces rows 5 to 6, and rows_
                // becomes 7.
                beginInsertRows({}, d.index, d.index + d.count - 1);
                rows_ += d.count;
                endInsertRows();
                break;
            case ListDelta::Remove:
                if (d.index < 0 || d.index + d.count > rows_) {
                    resetPending_ = true;
                    break;
                }
                beginRemoveRows({}, d.index, d.index + d.count - 1);
                rows_ -= d.count;
                endRemoveRows();
                break;
            case ListDelta::Change:
                if (d.index >= 0 && d.index + d.count <= rows_)
                    emit dataChanged(index(d.index), index(d.index + d.count - 1));
                break;
            default:
                break;
        }
    }
    // If the replay leaves rows_ equal to the list's count, the notices sufficed; a pending reset
    // or any mismatch ends in one reset.
    if (!resetPending_ && rows_ == items_->Count()) return;
    beginResetModel();
    rows_ = items_->Count();
    resetPending_ = false;
    endResetModel();
}

void StringListModel::SetTextColor(QColor c) {
    if (c == color_) return;
    color_ = c;
    if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1), {Qt::ForegroundRole});
}

GridModel::GridModel(const vcl::TStringGrid* grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), rows_(ShownRows()), cols_(grid->ColCount()) {}

int GridModel::ShownRows() const {
    int rows = grid_->RowCount();
    if (hideEmptyEnd_) {
        auto empty = [this](int r) {
            for (int c = 0; c < grid_->ColCount(); ++c)
                if (!grid_->Cells(c, r).empty()) return false;
            return true;
        };
        while (rows > grid_->FixedRows && empty(rows - 1)) --rows;
    }
    return std::max(0, rows - grid_->FixedRows);
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= cols_) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(grid_->Cells(index.column(), ModelRow(index.row())));
    if (role == Qt::ForegroundRole && color_.isValid()) return color_;
    return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) {
        if (grid_->FixedRows > 0) return QString::fromStdString(grid_->Cells(section, 0));
        return {};
    }
    return section + 1;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (editable_ && index.isValid()) f |= Qt::ItemIsEditable;
    return f;
}

void GridModel::Apply(const vcl::ListDelta& d, bool columns) {
    using vcl::ListDelta;
    if (resetPending_) return;
    // burst_ counts each delta that reaches this check; past 256 since the last Sync, they become
    // one reset.
    if (columns || d.kind == ListDelta::Reset || ++burst_ > kBurst) {
        resetPending_ = true;
        return;
    }
    int fixed = grid_->FixedRows;
    if (d.kind == ListDelta::Change) {
        // A fixed row is the heading, which only a reset redraws.
        if (d.index < fixed) {
            resetPending_ = true;  // a heading changed
            return;
        }
        int r = d.index - fixed;
        if (r >= rows_) return;  // shown by the row-count delta
        // Only the lowest and highest changed rows are kept; Sync reports the whole span across
        // all columns.
        changedLo_ = changedLo_ < 0 ? r : std::min(changedLo_, r);
        changedHi_ = std::max(changedHi_, r);
        return;
    }
    // Row counts change only at the end of a grid: shown at the next refresh.
}

void GridModel::Sync() {
    burst_ = 0;
    // Rows added or taken at the end since the last refresh.
    const int shown = ShownRows();
    // With unchanged columns and no reset pending, growth or shrinkage at the end is announced as
    // rows inserted or removed at the tail.
    if (!resetPending_ && cols_ == grid_->ColCount()) {
        if (shown > rows_) {
            beginInsertRows({}, rows_, shown - 1);
            rows_ = shown;
            endInsertRows();
        } else if (shown < rows_) {
            beginRemoveRows({}, shown, rows_ - 1);
            rows_ = shown;
            endRemoveRows();
        }
    }
    // Otherwise the view is reset to the grid's current shape, and the changed span is dropped,
    // since a reset rereads every cell.
    if (resetPending_ || rows_ != ShownRows() || cols_ != grid_->ColCount()) {
        beginResetModel();
        rows_ = ShownRows();
        cols_ = grid_->ColCount();
        resetPending_ = false;
        changedLo_ = changedHi_ = -1;
        endResetModel();
        return;
    }
    if (changedLo_ >= 0 && cols_ > 0) {
        // Clamped because the tail may have been removed after the change was noted.
        int hi = std::min(changedHi_, rows_ - 1);
        if (hi >= changedLo_) emit dataChanged(index(changedLo_, 0), index(hi, cols_ - 1));
    }
    changedLo_ = changedHi_ = -1;
}

void GridModel::SetTextColor(QColor c) {
    if (c == color_) return;
    color_ = c;
    if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1), {Qt::ForegroundRole});
}

}  // namespace qtb
