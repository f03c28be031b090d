/*
 * Pairs a form's model components with its Qt widgets and keeps the resulting bindings in the
 * shared registry returned by R(). BindForm looks up every named descendant widget among the
 * form's components, binds each one, and binds the window itself last. Changes mark bindings
 * dirty, and Refresh works through them in one batch with the windows at the end, refusing to run
 * inside itself. UnbindAll clears the registry and raises its generation so that work still queued
 * finds no binding. IsEchoOfProgramState uses up the window states recorded in Requested().
 */
#include "platform/qt/binder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/qt/bindings/actions.h"
#include "platform/qt/bindings/buttons.h"
#include "platform/qt/bindings/control.h"
#include "platform/qt/bindings/form.h"
#include "platform/qt/bindings/gauge.h"
#include "platform/qt/bindings/grid.h"
#include "platform/qt/bindings/lists.h"
#include "platform/qt/bindings/tabs.h"
#include "platform/qt/bindings/text.h"

using namespace vcl;

namespace qtb {

using namespace bindings;

namespace {

// A component whose caption the program never set takes the look's text, so that the model
// says what the window shows.
void AdoptCaption(TComponent* c, QWidget* w) {
    auto* control = dynamic_cast<TControl*>(c);
    // Only a control whose caption is still empty adopts the widget's text, and a form never does.
    if (!control || !control->Caption->empty() || dynamic_cast<TForm*>(c)) return;
    QString text;
    // A label's text is tried first, then a button's, then a group box's title; any other widget
    // leaves the text empty, and the caption stays as it is.
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    if (!text.isEmpty()) control->Caption = S(text);
}

// The first check where both the component type and the widget type match wins. A component whose
// widget is of the wrong kind falls through to the later checks, ending at the generic control
// bindings. TForm comes before TControl, so a form gets a FormBinding whatever its widget is.
Binding* MakeBinding(TComponent* c, QWidget* w) {
    AdoptCaption(c, w);
    if (auto* x = dynamic_cast<TCheckBox*>(c))
        if (auto* q = qobject_cast<QCheckBox*>(w)) return new CheckBoxBinding(x, q);
    if (auto* x = dynamic_cast<TRadioButton*>(c))
        if (auto* q = qobject_cast<QRadioButton*>(w)) return new RadioButtonBinding(x, q);
    if (auto* x = dynamic_cast<TButton*>(c))
        if (auto* q = qobject_cast<QAbstractButton*>(w)) return new ButtonBinding(x, q);
    if (auto* x = dynamic_cast<TRadioGroup*>(c))
        if (auto* q = qobject_cast<QGroupBox*>(w)) return new RadioGroupBinding(x, q);
    if (auto* x = dynamic_cast<TEdit*>(c))
        if (auto* q = qobject_cast<QLineEdit*>(w)) return new EditBinding(x, q);
    if (auto* x = dynamic_cast<TMemo*>(c))
        if (auto* q = qobject_cast<QPlainTextEdit*>(w)) return new MemoBinding(x, q);
    if (auto* x = dynamic_cast<TComboBox*>(c))
        if (auto* q = qobject_cast<QComboBox*>(w)) return new ComboBinding(x, q);
    if (auto* x = dynamic_cast<TDriveComboBox*>(c))
        if (auto* q = qobject_cast<QComboBox*>(w)) return new DriveBinding(x, q);
    if (auto* x = dynamic_cast<TListBox*>(c))
        if (auto* q = qobject_cast<QListView*>(w)) return new ListBinding(x, q);
    if (auto* x = dynamic_cast<TDirectoryListBox*>(c))
        if (auto* q = qobject_cast<QListView*>(w)) return new FolderListBinding(x, q);
    if (auto* x = dynamic_cast<TStringGrid*>(c))
        if (auto* q = qobject_cast<QTableView*>(w)) return new GridBinding(x, q);
    if (auto* x = dynamic_cast<TTabSet*>(c))
        if (auto* q = qobject_cast<QTabBar*>(w)) return new TabSetBinding(x, q);
    if (auto* x = dynamic_cast<TNotebook*>(c))
        if (qobject_cast<QStackedWidget*>(w) || qobject_cast<QTabWidget*>(w)) return new NotebookBinding(x, w);
    if (auto* x = dynamic_cast<TGauge*>(c))
        if (auto* q = qobject_cast<QProgressBar*>(w)) return new GaugeBinding(x, q);
    if (auto* x = dynamic_cast<TForm*>(c)) return new FormBinding(x, w);
    if (auto* x = dynamic_cast<TControl*>(c)) {
        if (qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w)) return new CaptionBinding(x, w);
        if (auto* q = qobject_cast<QAbstractButton*>(w)) return new PictureBinding(x, q);
        return new ControlBinding(x, w);  // panels: enabled, visible, hint
    }
    return nullptr;
}

}  // namespace

// The holder becomes a child of the label and lives as long as the label; CaptionBinding's
// constructor finds it among the label's children.
void SetCaptionFormat(QLabel* label, CaptionFormat format) { new CaptionFormatHolder(std::move(format), label); }

void BindWidget(TComponent& component, QWidget* widget) {
    // A menu bar is built from a TMainMenu rather than bound through MakeBinding; a menu bar
    // paired with any other component gets nothing.
    if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
        if (auto* menu = dynamic_cast<TMainMenu*>(&component)) BuildMenuBar(*menu, bar);
        return;
    }
    Binding* b = MakeBinding(&component, widget);
    // When no pair matches, MakeBinding returns null and nothing is registered.
    if (b) AddBinding(std::unique_ptr<Binding>(b));
}

int BindForm(TForm& form, QWidget* window) {
    int count = 0;
    // findChildren also reaches grandchildren, so widgets nested inside panels and pages are bound
    // too.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString name = w->objectName();
        if (name.isEmpty()) continue;
        TComponent* c = form.FindComponent(S(name));
        if (!c) continue;
        BindWidget(*c, w);
        // This counts every name that matched a component, even one whose widget types gave no
        // binding; for example, three matches return 4, including the window.
        ++count;
    }
    // The window is bound after its controls.
    BindWidget(form, window);
    R().windows[&form] = window;
    // Draws what is dirty now rather than waiting for the loop's next pass.
    Refresh();
    return count + 1;
}

QWidget* WindowOf(const TForm* form) {
    auto it = R().windows.find(form);
    return it == R().windows.end() ? nullptr : it->second.data();
}

void WindowsMayComeForward() {
    auto& reg = R();
    for (auto& [component, bindings] : reg.byComponent)
        for (auto& b : bindings)
            if (dynamic_cast<FormBinding*>(b.get())) reg.Mark(b.get());
}

void Refresh() {
    auto& reg = R();
    // A Refresh started from inside a binding's refresh returns at once; `gone` is cleared only by
    // an outer call, even when nothing is dirty.
    if (reg.refreshing) return;
    reg.gone.clear();
    if (reg.dirty.empty()) return;
    reg.refreshing = true;
    // A refresh may raise notices (a widget that clamps a value); they wait for the next pass.
    std::vector<Binding*> batch;
    // The swap leaves `dirty` empty, so marks made during this pass collect for the next call.
    batch.swap(reg.dirty);
    // Windows last: their size and showing depend on what their controls show now.
    std::stable_partition(batch.begin(), batch.end(), [](Binding* b) { return !dynamic_cast<FormBinding*>(b); });
    for (Binding* b : batch) {
        // Cleared before the checks, so a dead or undrawn binding also leaves the list until it is
        // marked again.
        b->dirty = false;
        if (b->dead || !b->Drawn()) continue;
        b->Refresh();
        ++reg.refreshes;
    }
    reg.refreshing = false;
}

void UnbindAll() {
    auto& reg = R();
    // A zero observer means none was registered, so there is nothing to remove.
    if (reg.observer) {
        RemoveChangeObserver(reg.observer);
        SetPopupPresenter(nullptr);
    }
    reg.observer = 0;
    // No queued command and no widget going later reaches a binding freed here.
    ++reg.generation;
    if (QObject* context = reg.context.data()) {
        QCoreApplication::removePostedEvents(context);
        context->deleteLater();  // it may be running a command right now
    }
    reg.context = nullptr;
    reg.dirty.clear();
    reg.applicationWindows.clear();
    Requested().clear();
    reg.byComponent.clear();
    reg.gone.clear();
    reg.windows.clear();
    KeysDown().clear();
}

long long RefreshCount() { return R().refreshes; }

bool RefreshingWindows() { return R().refreshing; }

bool IsEchoOfProgramState(const QWidget* window, bool minimized) {
    auto it = Requested().find(window);
    if (it == Requested().end()) return false;
    auto& q = it->second;
    // Entries are taken from the front until one matches, and the unmatched ones are dropped. With
    // the queue [true, false], a report of false pops true, then matches false and returns true;
    // with [false], a report of true empties the queue and returns false.
    while (!q.empty()) {
        const bool asked = q.front();
        q.pop_front();
        if (asked == minimized) return true;
    }
    return false;
}

int BindingCount() {
    int n = 0;
    // A component bound to several widgets or actions counts once for each binding.
    for (const auto& [component, bindings] : R().byComponent) n += static_cast<int>(bindings.size());
    return n;
}

}  // namespace qtb
