/*
 * Keeps a tab strip and a notebook's page widget in step with their models. The tab set's Refresh
 * rebuilds its tabs only when the count or a caption differs, then selects the model's tab. A
 * person's pick reaches SetTabIndex through Act and marks the binding, so a refused pick is undone
 * at the next refresh. A notebook shown as a stacked widget only follows PageIndex; shown as a tab
 * widget, it also copies the page captions and reports a person's pick back.
 */
#include "platform/qt/bindings/tabs.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

namespace qtb::bindings {

TabSetBinding::TabSetBinding(TTabSet* t, QTabBar* w) : ControlBinding(t, w), tabs(t) {
    QObject::connect(w, &QTabBar::currentChanged, w, [this](int i) {
        Act(this, [this, i] { tabs->SetTabIndex(i); });
        // A refused change puts the tab back at the next refresh.
        R().Mark(this);
    });
}

void TabSetBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    auto* w = static_cast<QTabBar*>(widget.data());
    bool same = w->count() == tabs->Tabs.Count();
    // Captions are compared only while the counts match; one differing caption rebuilds the whole
    // strip.
    for (int i = 0; same && i < w->count(); ++i) same = w->tabText(i) == Q(tabs->Tabs[i]);
    if (!same) {
        while (w->count()) w->removeTab(0);
        for (int i = 0; i < tabs->Tabs.Count(); ++i) w->addTab(Q(tabs->Tabs[i]));
        // The strip keeps the height of its tabs even in a window the layout squeezes.
        if (w->count() > 0) w->setMinimumHeight(w->sizeHint().height());
    }
    if (w->currentIndex() != tabs->TabIndex()) w->setCurrentIndex(tabs->TabIndex());
}

NotebookBinding::NotebookBinding(TNotebook* n, QWidget* w) : ControlBinding(n, w), book(n) {
    if (auto* tw = qobject_cast<QTabWidget*>(w))
        QObject::connect(tw, &QTabWidget::currentChanged, w, [this](int i) {
            Act(this, [this, i] { book->SetPageIndex(i); });
        });
}

void NotebookBinding::Refresh() {
    RefreshGuard g(this);
    ControlBinding::Refresh();
    int i = book->PageIndex();
    // Only a stacked widget or a tab widget follows the page; any other widget keeps its page.
    if (auto* s = qobject_cast<QStackedWidget*>(widget)) {
        if (i >= 0 && i < s->count() && s->currentIndex() != i) s->setCurrentIndex(i);
    } else if (auto* tw = qobject_cast<QTabWidget*>(widget)) {
        for (int p = 0; p < tw->count() && p < book->Pages.Count(); ++p)
            if (tw->tabText(p) != Q(book->Pages[p])) tw->setTabText(p, Q(book->Pages[p]));
        if (i >= 0 && i < tw->count() && tw->currentIndex() != i) tw->setCurrentIndex(i);
    }
}

}  // namespace qtb::bindings
