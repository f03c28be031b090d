#include "platform/qt/bindings/grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>
#include <functional>

#include "platform/qt/item_models.h"

namespace qtb::bindings {

// The cell editor of a grid in its editing mode: every keystroke goes into the cell at once,
// as the library's in-place editor did.
class GridCellDelegate : public QStyledItemDelegate {
public:
    GridCellDelegate(std::function<void(int col, int viewRow, const QString&)> typed, QObject* parent)
        : QStyledItemDelegate(parent), typed_(std::move(typed)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        const int col = index.column(), row = index.row();
        QObject::connect(e, &QLineEdit::textEdited, e, [this, col, row](const QString& t) { typed_(col, row, t); });
        if (made_) made_(e);
        editor_ = e;
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* e = static_cast<QLineEdit*>(editor);
        QString t = index.data(Qt::DisplayRole).toString();
        if (e->text() != t) e->setText(t);
    }
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}  // written as typed
    // Closes the open editor (the grid left its editing mode).
    void CloseEditor() {
        if (editor_ && editor_->isVisible()) emit closeEditor(editor_, QAbstractItemDelegate::NoHint);
    }
    std::function<void(QLineEdit*)> made_;  // each new editor

private:
    std::function<void(int, int, const QString&)> typed_;
    mutable QPointer<QLineEdit> editor_;
};

namespace {

// Rows dragged to a new place, where the grid lets them move: the press takes the row, the
// drag shows the move cursor (the current cell stays where it is meanwhile), the release over
// another row moves the taken row there.
class RowDragFilter : public QObject {
public:
    RowDragFilter(TStringGrid* g, QTableView* view, GridModel* model)
        : QObject(view), grid_(g), view_(view), model_(model) {}
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseButtonPress: {
                auto* m = static_cast<QMouseEvent*>(e);
                from_ = -1;
                dragging_ = false;
                const QModelIndex at = view_->indexAt(m->position().toPoint());
                if (m->button() == Qt::LeftButton && at.isValid() && grid_->HasOption(TStringGrid::goRowMoving)) {
                    from_ = model_->ModelRow(at.row());
                    pressedAt_ = m->position().toPoint();
                }
                return false;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(e);
                if (from_ < 0 || !(m->buttons() & Qt::LeftButton)) return false;
                if (!dragging_ &&
                    (m->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
                    dragging_ = true;
                    view_->viewport()->setCursor(Qt::DragMoveCursor);
                }
                return true;  // no selecting by dragging: the row is taken
            }
            case QEvent::MouseButtonRelease: {
                const int from = from_;
                from_ = -1;
                if (from < 0 || !dragging_) return false;
                dragging_ = false;
                view_->viewport()->unsetCursor();
                const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
                const QModelIndex at = view_->indexAt(p);
                int to = at.isValid() ? model_->ModelRow(at.row()) : p.y() < 0 ? grid_->FixedRows : grid_->RowCount() - 1;
                to = std::clamp(to, grid_->FixedRows, std::max(grid_->FixedRows, grid_->RowCount() - 1));
                TStringGrid* g = grid_;
                Dispatch([g, from, to] { g->MoveRow(from, to); });
                qtb::Refresh();
                return true;
            }
            default:
                return false;
        }
    }

private:
    TStringGrid* grid_;
    QTableView* view_;
    GridModel* model_;
    int from_ = -1;
    bool dragging_ = false;
    QPoint pressedAt_;
};

}  // namespace

GridBinding::GridBinding(TStringGrid* g, QTableView* w) : ControlBinding(g, w), grid(g) {
    model_ = new GridModel(g, w);
    // What the look asks of this grid: no blank rows at its end, only its first columns.
    model_->SetHideEmptyRowsAtEnd(w->property("hidesEmptyRowsAtEnd").toBool());
    if (const QVariant shown = w->property("columnsShown"); shown.isValid()) columnsShown_ = shown.toInt();
    w->setModel(model_);
    w->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w->setSelectionBehavior(QAbstractItemView::SelectRows);
    w->setSelectionMode(QAbstractItemView::SingleSelection);
    w->verticalHeader()->setDefaultSectionSize(w->fontMetrics().height() + 4);
    w->verticalHeader()->setVisible(false);
    delegate_ = new GridCellDelegate(
        [this](int col, int viewRow, const QString& t) {
            Act(this, [this, col, viewRow, t] { grid->SetCell(col, model_->ModelRow(viewRow), S(t)); });
        },
        w);
    // The editor's keys, buttons and double clicks are the grid's, as with the library's editor.
    delegate_->made_ = [g, w](QLineEdit* e) { e->installEventFilter(new InputFilter(g, e, w, /*keys=*/false)); };
    w->setItemDelegate(delegate_);
    // A reset gives the header its default widths again.
    QObject::connect(model_, &QAbstractItemModel::modelReset, w, [this] { widths_.clear(); });
    QObject::connect(w, &QTableView::clicked, w, [this](const QModelIndex& i) {
        if (pressMoved_) {  // the press already made the cell current and ran the click
            pressMoved_ = false;
            return;
        }
        Act(this, [this, i] {
            // The grid's own entry point asks OnSelectCell first, as a click does.
            const int row = model_->ModelRow(i.row()), col = i.column();
            if (row == grid->Row && col == grid->Col)
                grid->Click();
            else
                grid->SelectCell(col, row);
        });
    });
    // The cursor keys (and a press) move the current cell: the grid's own move, as a click.
    QObject::connect(w->selectionModel(), &QItemSelectionModel::currentChanged, w,
                     [this](const QModelIndex& now) {
                         if (refreshing || !now.isValid()) return;
                         const int row = model_->ModelRow(now.row()), col = now.column();
                         if (row == grid->Row && col == grid->Col) return;
                         pressMoved_ = QApplication::mouseButtons() != Qt::NoButton;
                         Act(this, [this, row, col] { grid->SelectCell(col, row); });
                         R().Mark(this);  // a refused move puts the cursor back
                     });
    QObject::connect(w, &QTableView::doubleClicked, w, [this] { Act(this, [this] { grid->DblClick(); }); });
    w->viewport()->installEventFilter(new RowDragFilter(g, w, model_));
}

void GridBinding::Notice(const ChangeNotice& n) {
    if (n.delta) model_->Apply(*n.delta, n.Is("ColCount"));
}

void GridBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    model_->Sync();
    model_->SetTextColor(ToQColor(grid->FontColor));
    auto* w = static_cast<QTableView*>(widget.data());
    // A row height the program chose (not the library's default of 24), never below a
    // line of the grid's font, so that no text is cut.
    if (const int h = grid->DefaultRowHeight; h != 24 && h != rowHeight_) {
        rowHeight_ = h;
        const int height = std::max(h, w->fontMetrics().height() + 2);
        w->verticalHeader()->setMinimumSectionSize(height);
        w->verticalHeader()->setDefaultSectionSize(height);
    }
    for (int c = 0; c < grid->ColCount() && c < static_cast<int>(grid->ColWidths.size()); ++c) {
        int width = grid->ColWidths[c];
        bool hide = width < 0 || (columnsShown_ >= 0 && c >= columnsShown_);
        if (w->isColumnHidden(c) != hide) w->setColumnHidden(c, hide);
        // A width the program chose (not the library's default of 64) is the column's
        // starting width; a person may drag it wider.
        if (width > 0 && width != 64) {
            if (widths_.size() < grid->ColWidths.size()) widths_.resize(grid->ColWidths.size(), 0);
            if (widths_[c] != width) {
                widths_[c] = width;
                // A sliver the program asks for is narrower than the style's least width.
                QHeaderView* header = w->horizontalHeader();
                if (width < header->minimumSectionSize()) header->setMinimumSectionSize(width);
                w->setColumnWidth(c, width);
            }
        }
    }
    int r = grid->Row - grid->FixedRows;
    QModelIndex want;
    if (r >= 0 && r < model_->rowCount()) {
        want = model_->index(r, std::max(0, std::min<int>(grid->Col, model_->columnCount() - 1)));
        if (w->currentIndex() != want) w->setCurrentIndex(want);
    }
    // Editing mode: cells are typed into, the editor stays up on the current cell.
    const bool editing = grid->HasOption(TStringGrid::goEditing);
    if (editing != editing_) {
        editing_ = editing;
        model_->SetEditable(editing);
        w->setSelectionBehavior(editing ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
        w->setEditTriggers(editing ? QAbstractItemView::CurrentChanged | QAbstractItemView::AnyKeyPressed |
                                         QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
        if (!editing) delegate_->CloseEditor();
    }
    if (editing && grid->HasOption(TStringGrid::goAlwaysShowEditor) && want.isValid() &&
        !w->indexWidget(want))
        w->edit(want);
    // The program changed the cell under the open editor (a double click's marker): it shows.
    if (want.isValid())
        if (QWidget* open = w->indexWidget(want)) delegate_->setEditorData(open, want);
}

}  // namespace qtb::bindings
