#include "platform/qt/bindings/lists.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>

#include "platform/qt/item_models.h"

namespace qtb::bindings {

namespace {

// Draws a list box's lines as plain one-line texts, the chosen ones in the highlight colours.
// The style's item painting lays each line's text out two or three times (to size it, to
// shorten it, to draw it), and a run's report lists repaint all their visible lines at every
// refresh. A line wider than the list is cut at its edge, as the class library's lists did.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QStyle::State state = option.state;
        const QPalette::ColorGroup group = !(state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (state & QStyle::State_Active)  ? QPalette::Active
                                                                              : QPalette::Inactive;
        const bool selected = state & QStyle::State_Selected;
        if (selected) p->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        QColor color = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        if (!selected) {
            const QVariant fg = index.data(Qt::ForegroundRole);
            if (fg.isValid()) color = fg.value<QColor>();
        }
        p->save();
        p->setPen(color);
        p->setFont(option.font);
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
        p->drawText(option.rect.adjusted(margin, 0, -margin, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
        if (state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.state |= QStyle::State_KeyboardFocusChange;
            focus.backgroundColor = option.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, option.widget);
        }
    }
};

// Draws a folder list's entry indented by its depth.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The row's background (the chosen entry's highlight) across the whole row; the icon
        // and the name indented.
        QStyleOptionViewItem row(option);
        initStyleOption(&row, index);
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &row, p, view);
        QStyleOptionViewItem o(option);
        o.rect.setLeft(o.rect.left() + Indent(o, index));
        QStyledItemDelegate::paint(p, o, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        return {s.width() + Indent(option, index), s.height()};
    }

private:
    static int Indent(const QStyleOptionViewItem& o, const QModelIndex& index) {
        return index.data(kIndentRole).toInt() * o.fontMetrics.averageCharWidth() * 2;
    }
};

}  // namespace

ListBinding::ListBinding(TListBox* l, QListView* w) : ControlBinding(l, w), list(l) {
    model_ = new StringListModel(&l->Items, w);
    w->setModel(model_);
    w->setItemDelegate(new LineDelegate(w));
    // Scrolled by pixels: scrolling by items makes the view walk every line to map its
    // scroll bar at each new line, and a run's report lists grow by thousands of lines.
    w->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    w->setUniformItemSizes(true);
    w->setSelectionMode(l->MultiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    w->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(w->selectionModel(), &QItemSelectionModel::selectionChanged, w, [this] { FromView(); });
    QObject::connect(w, &QListView::clicked, w, [this] { Act(this, [this] { list->Click(); }); });
    QObject::connect(w, &QListView::doubleClicked, w, [this] { Act(this, [this] { list->DblClick(); }); });
    if (l->DragMode == dmAutomatic) {
        w->setDragEnabled(true);
        model_->MakeMimeData = [this](const QModelIndexList&) { return StartDrag(); };
    }
}

void ListBinding::Notice(const ChangeNotice& n) {
    // The view's selection follows the rows as they go; it says nothing new about the
    // list's own selection, which has moved with its lines already.
    RefreshGuard g(this);
    if (n.delta && n.Is("Items")) model_->Apply(*n.delta);
}

void ListBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    model_->Sync();
    model_->SetTextColor(ToQColor(list->FontColor));
    auto* w = static_cast<QListView*>(widget.data());
    // The selection: copied from the model (only the lines that differ).
    QItemSelectionModel* sel = w->selectionModel();
    int n = list->Items.Count();
    if (list->MultiSelect) {
        if (list->SelCount() == 0) {
            if (sel->hasSelection()) sel->clearSelection();
        } else {
            QItemSelection want;
            for (int i = 0; i < n; ++i)
                if (list->Items.Selected(i)) want.select(model_->index(i), model_->index(i));
            sel->select(want, QItemSelectionModel::ClearAndSelect);
        }
    } else {
        int i = list->ItemIndex();
        if (i < 0) {
            if (sel->hasSelection()) sel->clearSelection();
        } else if (!sel->isSelected(model_->index(i))) {
            sel->select(model_->index(i), QItemSelectionModel::ClearAndSelect);
        }
    }
    int top = list->TopIndex;
    if (top != lastTop_ && top >= 0 && top < n) {
        lastTop_ = top;
        w->scrollTo(model_->index(top), QAbstractItemView::PositionAtTop);
    }
}

void ListBinding::FromView() {
    if (refreshing) return;
    auto* w = static_cast<QListView*>(widget.data());
    QItemSelectionModel* sel = w->selectionModel();
    Dispatch([&] {
        int n = list->Items.Count();
        if (list->MultiSelect) {
            for (int i = 0; i < n; ++i) {
                bool on = sel->isSelected(model_->index(i));
                if (list->Items.Selected(i) != on) list->Items.SetSelected(i, on);
            }
            QModelIndex cur = sel->currentIndex();
            if (cur.isValid() && cur.row() < n && list->ItemIndex() != cur.row() && sel->isSelected(cur))
                list->SetSelected(cur.row(), true);
        } else {
            QModelIndexList rows = sel->selectedRows();
            list->SetItemIndex(rows.isEmpty() ? -1 : rows.front().row());
        }
    });
}

FolderListBinding::FolderListBinding(TDirectoryListBox* d, QListView* w) : ControlBinding(d, w), folders(d) {
    model_ = new StringListModel(&d->Items, w);
    QIcon open = w->style()->standardIcon(QStyle::SP_DirOpenIcon);
    QIcon closed = w->style()->standardIcon(QStyle::SP_DirClosedIcon);
    // Depth and icon follow the folder the list shows, not the entry the cursor is on.
    model_->ExtraData = [this, open, closed](int row, int role) -> QVariant {
        const int self = folders->DirectoryIndex();
        if (role == Qt::DecorationRole) return row <= self ? open : closed;
        if (role == kIndentRole) return row <= self ? row : self + 1;
        return {};
    };
    w->setItemDelegate(new IndentDelegate(w));
    w->setModel(model_);
    w->setUniformItemSizes(true);
    w->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(w, &QListView::activated, w, [this](const QModelIndex& i) {
        std::string path = folders->ItemPath(i.row());
        Act(this, [this, path] {
            if (!path.empty()) folders->SetDirectory(path);
        });
    });
    QObject::connect(w, &QListView::clicked, w, [this] { Act(this, [this] { folders->Click(); }); });
    // The entry a person picks (also by a right click) is the tree's current entry; the
    // folder changes only when an entry is opened.
    QObject::connect(w->selectionModel(), &QItemSelectionModel::currentChanged, w,
                     [this](const QModelIndex& i) {
                         if (refreshing || !i.isValid()) return;
                         if (i.row() < folders->Items.Count()) folders->ItemIndex = i.row();
                     });
    if (d->DragMode == dmAutomatic) {
        // A folder list drags its current entry: the folder a press picked.
        w->setDragEnabled(true);
        model_->MakeMimeData = [this](const QModelIndexList& rows) -> QMimeData* {
            if (rows.size() != 1 || rows.front().row() != folders->ItemIndex) return nullptr;
            return StartDrag();
        };
    }
}

void FolderListBinding::Notice(const ChangeNotice& n) {
    if (n.delta) model_->Apply(*n.delta);
}

void FolderListBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    model_->Sync();
    auto* w = static_cast<QListView*>(widget.data());
    emit model_->layoutChanged();  // indents follow the current folder
    int i = folders->ItemIndex;
    if (i >= 0 && i < folders->Items.Count()) w->setCurrentIndex(model_->index(i));
}

}  // namespace qtb::bindings
