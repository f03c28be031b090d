#include "platform/qt/bindings/actions.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QShortcutEvent>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace qtb::bindings {

namespace {

// Menu captions keep "&" as the mnemonic mark, which Qt reads the same way.
QString MenuText(const TMenuItem& m) {
    QString t = Q(m.Caption);
    return t;
}

// Every binding of `c` shows the model again at the next refresh.
void MarkAll(TComponent* c) {
    auto it = R().byComponent.find(c);
    if (it == R().byComponent.end()) return;
    for (auto& b : it->second) R().Mark(b.get());
}

// Menu items as actions; a menu bar or pop-up menu is built from the model's tree.
class ActionBinding : public Binding {
public:
    ActionBinding(TMenuItem* m, QAction* a) : Binding(m, nullptr), item(m), action(a) {
        // The command runs once the menu is done with the click. A command that asks a question
        // runs our loop, and a pop-up menu closed by the click is deleted in it: the menu's own
        // handling of the click would go on in freed memory.
        QObject::connect(a, &QAction::triggered, Context(), WhileBound([m] {
                             Dispatch([m] { m->Click(); });
                             MarkAll(m);  // a check mark the model refused goes back
                             qtb::Refresh();
                         }),
                         Qt::QueuedConnection);
    }
    QObject* Drawn() const override { return action.data(); }
    void Refresh() override {
        if (!action) return;
        refreshing = true;
        // A separator has no text: some styles draw a separator's text as a heading.
        QString text = item->IsSeparator() ? QString() : MenuText(*item);
        if (sharedShortcut && !item->ShortCut.empty()) text += "\t" + Q(item->ShortCut);  // shown, bound by the window
        action->setText(text);
        action->setEnabled(item->Enabled);
        action->setVisible(item->Visible);
        action->setSeparator(item->IsSeparator());
        bool checkable = item->AutoCheck || item->Checked || item->RadioItem;
        action->setCheckable(checkable);
        if (checkable) action->setChecked(item->Checked);
        QString sc = Q(item->ShortCut);
        // A shortcut that two items share is shown only, never bound: Qt would fire neither.
        if (action->shortcut().toString() != sc && !sc.isEmpty() && !sharedShortcut) action->setShortcut(QKeySequence(sc));
        refreshing = false;
    }
    TMenuItem* item;
    QPointer<QAction> action;
    bool sharedShortcut = false;
};

void BindAction(TMenuItem* m, QAction* a) {
    AddBinding(std::make_unique<ActionBinding>(m, a));
    R().byComponent[m].back()->Refresh();
    R().byComponent[m].back()->dirty = true;
}

void FillMenu(QMenu* menu, TMenuItem& parent) {
    for (TMenuItem* m : parent.Items) {
        if (!m->Items.empty()) {
            QMenu* sub = menu->addMenu(MenuText(*m));
            FillMenu(sub, *m);
            BindAction(m, sub->menuAction());
        } else {
            QAction* a = menu->addAction(MenuText(*m));
            a->setObjectName(Q(m->Name));
            BindAction(m, a);
        }
    }
}

}  // namespace

QMenu* BuildMenu(TMenuItem& root, QWidget* parent) {
    auto* menu = new QMenu(parent);
    FillMenu(menu, root);
    return menu;
}

namespace {

void ItemsWithShortcut(TMenuItem& parent, std::vector<TMenuItem*>& out) {
    for (TMenuItem* m : parent.Items) {
        if (!m->ShortCut.empty()) out.push_back(m);
        ItemsWithShortcut(*m, out);
    }
}

// The first enabled item with the shortcut, in menu order; a disabled item's sub-items are out too.
TMenuItem* FirstWithShortcut(TMenuItem& parent, const std::string& sc) {
    for (TMenuItem* m : parent.Items) {
        if (!m->Enabled.get()) continue;
        if (m->ShortCut == sc) return m;
        if (TMenuItem* inner = FirstWithShortcut(*m, sc)) return inner;
    }
    return nullptr;
}

// A shortcut two items share would fire neither in Qt, and a hidden item's would not fire at
// all; the library ran the first enabled item, hidden or not. Such shortcuts belong to the
// window, which runs that item; the items only show the key.
void BindWindowShortcuts(TMainMenu& model, QMenuBar* bar) {
    std::vector<TMenuItem*> items;
    ItemsWithShortcut(model.Items, items);
    std::vector<std::string> done;
    for (TMenuItem* m : items) {
        const std::string sc = m->ShortCut;
        if (std::find(done.begin(), done.end(), sc) != done.end()) continue;
        done.push_back(sc);
        std::vector<TMenuItem*> same;
        for (TMenuItem* o : items)
            if (o->ShortCut == sc) same.push_back(o);
        bool hidden = std::any_of(same.begin(), same.end(), [](TMenuItem* o) { return !o->Visible.get(); });
        if (same.size() < 2 && !hidden) continue;
        for (TMenuItem* o : same)
            for (auto& b : R().byComponent[o])
                if (auto* a = dynamic_cast<ActionBinding*>(b.get())) {
                    a->sharedShortcut = true;
                    if (a->action) a->action->setShortcut({});
                    a->Refresh();
                }
        auto* key = new QShortcut(QKeySequence(Q(sc)), bar->window());
        key->setContext(Qt::WindowShortcut);
        TMenuItem* root = &model.Items;
        QObject::connect(key, &QShortcut::activated, key, [root, sc] {
            Dispatch([root, sc] {
                if (TMenuItem* first = FirstWithShortcut(*root, sc)) first->Click();
            });
            qtb::Refresh();
        });
    }
}

// Alt and a letter that a menu of the bar and one button or box of the window's shown pages
// both underline press that button, as the class library's windows did (their controls had
// the letter first, the menu bar what none of them took); Qt would only move the focus
// between the two. Two buttons that share a letter keep Qt's way.
class MnemonicPrecedence : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Shortcut) return false;
        auto* se = static_cast<QShortcutEvent*>(e);
        auto* w = qobject_cast<QWidget*>(o);
        if (!se->isAmbiguous() || !w || (!qobject_cast<QMenuBar*>(w) && !qobject_cast<QAbstractButton*>(w)))
            return false;
        QAbstractButton* only = nullptr;
        for (QAbstractButton* b : w->window()->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || !b->isEnabled() || QKeySequence::mnemonic(b->text()) != se->key()) continue;
            if (only) return false;
            only = b;
        }
        if (!only) return false;
        only->setFocus(Qt::ShortcutFocusReason);
        only->animateClick();
        return true;
    }
};

}  // namespace

void BuildMenuBar(TMainMenu& model, QMenuBar* bar) {
    static QPointer<MnemonicPrecedence> precedence;
    if (!precedence && qApp) {
        precedence = new MnemonicPrecedence(qApp);
        qApp->installEventFilter(precedence);
    }
    for (TMenuItem* top : model.Items.Items) {
        if (top->Items.empty()) {
            // A command right on the bar (the report window's Copy, Print, ...): an action,
            // since an empty menu would open nothing and never run the command.
            QAction* a = bar->addAction(MenuText(*top));
            a->setObjectName(Q(top->Name));
            BindAction(top, a);
            continue;
        }
        QMenu* menu = bar->addMenu(MenuText(*top));
        menu->setObjectName(Q(top->Name));
        FillMenu(menu, *top);
        BindAction(top, menu->menuAction());
    }
    BindWindowShortcuts(model, bar);
}

}  // namespace qtb::bindings
