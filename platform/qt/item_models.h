// Item models over the list and grid models, so that a view shows 100,000 lines without a
// widget item per line. Deltas from the model arrive after the change and wait for the next
// refresh, where the view is told of them in order (a burst of them turns into one reset): a
// busy program changes its lists far more often than a view can draw them. The adapter keeps
// its own row count, so a view always sees begin/end pairs that match what it was told.
#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QColor>
#include <QMimeData>
#include <functional>
#include <vector>

#include "platform/vcl/vcl.h"

namespace qtb {

// The depth of a folder list's entry below the root, drawn as an indent (the name alone is the
// entry's text, so that typing its first letters finds it).
constexpr int kIndentRole = Qt::UserRole + 1;

QColor ToQColor(vcl::TColor c);
bool IsSystemColor(vcl::TColor c);

class StringListModel : public QAbstractListModel {
public:
    explicit StringListModel(const vcl::TStringList* items, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A delta as the list raised it: kept for the next Sync.
    void Apply(const vcl::ListDelta& delta);
    // Tells the views what changed since the last Sync (once per refresh).
    void Sync();
    // Text colour of every line (the list's font colour), and optional per-line data.
    void SetTextColor(QColor c);
    std::function<QVariant(int row, int role)> ExtraData;
    // Set when the list can be dragged: makes what the rows being dragged carry, or nullptr
    // when no drag may start now.
    std::function<QMimeData*(const QModelIndexList& rows)> MakeMimeData;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    const vcl::TStringList* items_;
    int rows_ = 0;           // what the views were told
    std::vector<vcl::ListDelta> pending_;  // deltas since the last Sync
    bool resetPending_ = false;
    QColor color_;
};

class GridModel : public QAbstractTableModel {
public:
    explicit GridModel(const vcl::TStringGrid* grid, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Cells open an editor (the grid's editing mode).
    void SetEditable(bool on) { editable_ = on; }

    void Apply(const vcl::ListDelta& delta, bool columns);
    void Sync();
    void SetTextColor(QColor c);
    // The model row shown at view row r (the fixed rows are the heading).
    int ModelRow(int viewRow) const { return viewRow + grid_->FixedRows; }
    // Rows at the grid's end that hold no text in any cell are not shown (a grid that grows by
    // a blank row to end an edit).
    void SetHideEmptyRowsAtEnd(bool on) { hideEmptyEnd_ = on; }

private:
    int ShownRows() const;
    const vcl::TStringGrid* grid_;
    bool hideEmptyEnd_ = false;  // before rows_, which the constructor counts with it
    int rows_ = 0, cols_ = 0;
    int burst_ = 0;
    bool resetPending_ = false;
    int changedLo_ = -1, changedHi_ = -1;
    QColor color_;
    bool editable_ = false;
};

}  // namespace qtb
