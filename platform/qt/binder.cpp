#include "platform/qt/binder.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShortcutEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <functional>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/qt/bindings/actions.h"
#include "platform/qt/bindings/buttons.h"
#include "platform/qt/bindings/control.h"
#include "platform/qt/bindings/gauge.h"
#include "platform/qt/bindings/grid.h"
#include "platform/qt/bindings/lists.h"
#include "platform/qt/bindings/tabs.h"
#include "platform/qt/bindings/text.h"
#include "platform/qt/item_models.h"
#include "platform/qt/tray_binder.h"

using namespace vcl;

namespace qtb {

using namespace bindings;

namespace {

// The minimised states the program asked of each window, which its platform may still report
// back after the program has asked for another (a burst of a restore and a minimise comes back as
// two reports, the first of them stale by then).
std::unordered_map<const QWidget*, std::deque<bool>>& Requested() {
    static std::unordered_map<const QWidget*, std::deque<bool>> requested;
    return requested;
}

void NoteRequested(const QWidget* w, bool minimized) {
    auto& q = Requested()[w];
    q.push_back(minimized);
    if (q.size() > 4) q.pop_front();
}

// The window of a form.
class WindowFilter;

class FormBinding : public Binding {
public:
    FormBinding(TForm* f, QWidget* w);
    void Refresh() override {
        QWidget* w = widget;
        if (!w) return;
        refreshing = true;
        const bool parked = Parked();
        // The application's window is where a person sees the program while it is away: its
        // title is the application's then (a run's progress, a countdown).
        const bool away = applicationWindow && (Application->Minimized || parked);
        QString t = Q(away && !Application->Title->empty() ? Application->Title.get() : form->Caption.get());
        if (w->windowTitle() != t) w->setWindowTitle(t);
        if (form->Width > 0 && form->Height > 0 && (form->Width != lastW_ || form->Height != lastH_)) {
            lastW_ = form->Width;
            lastH_ = form->Height;
            // Never below what the window's controls need: a look may need more than the model's numbers.
            if (QLayout* l = w->layout()) l->activate();
            QSize least = w->minimumSizeHint();
            least.setWidth(std::max(least.width(), leastWidth_));
            const QSize size(std::max<int>(form->Width, least.width()), std::max<int>(form->Height, least.height()));
            // The program's windows are not sizeable: no grip, no frame handle. A dialog is
            // fixed as it comes up, at the size its texts need then.
            if (resizable || w->windowType() == Qt::Dialog)
                w->resize(size);
            else
                w->setFixedSize(size);
        }
        if (form->Left != lastLeft_ || form->Top != lastTop_) {
            lastLeft_ = form->Left;
            lastTop_ = form->Top;
            if (!parked) w->move(form->Left, form->Top);
        }
        // A form parked off-screen stays "visible" to the program; its window is hidden, but
        // the application's window only where the tray reaches the program: elsewhere it stays
        // on the task bar, minimised. So does one minimised without its task-bar entry.
        const bool inTray = applicationWindow && TrayIconShown() &&
                            (parked || (Application->Minimized && !Application->TaskbarButtonVisible));
        bool show = form->Visible && (applicationWindow ? !inTray : !parked);
        const Qt::WindowStates want = form->WindowState == wsMinimized || away ? Qt::WindowMinimized
                                      : form->WindowState == wsMaximized        ? Qt::WindowMaximized
                                                                                : Qt::WindowNoState;
        if (show && !w->isVisible()) {
            // The state it comes up in first, so that a window brought back from the tray is
            // mapped as it is meant to be, never minimised and restored on the way.
            if ((w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) != want) {
                NoteRequested(w, want & Qt::WindowMinimized);
                w->setWindowState(want);
            }
            if (w->windowType() == Qt::Dialog) {
                // A dialog fits what it shows now (its texts came from the model) and keeps
                // that size: a dialog border is not sizeable.
                w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                w->adjustSize();
                if (QLayout* l = w->layout(); l && l->hasHeightForWidth()) {
                    l->activate();
                    int h = l->totalHeightForWidth(w->width());
                    if (h > w->height()) w->resize(w->width(), h);
                }
                if (!resizable) w->setFixedSize(w->size());
            } else if (!resizable && w->minimumSize() != w->maximumSize()) {
                // A window of the program keeps the size it is shown with (its border is not
                // sizeable): window managers then draw no resize handle beneath it.
                const QSize now = w->testAttribute(Qt::WA_Resized) ? w->size() : w->sizeHint();
                w->setFixedSize(now.expandedTo(w->minimumSizeHint()).expandedTo(w->minimumSize()));
            }
            bool modal = form->Modal();
            w->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
            w->setWindowFlag(Qt::WindowStaysOnTopHint, form->StayOnTop);
            // A window that comes up while a question is waiting (the program shows a window,
            // then asks) stays behind it: the keys belong to the question.
            QWidget* asking = QApplication::activeModalWidget();
            const bool behind = !modal && asking && asking != w;
            w->setAttribute(Qt::WA_ShowWithoutActivating, behind);
            w->show();
            if (behind) {
                // It comes to the front once the question is answered.
                asking->raise();
                asking->activateWindow();
            } else {
                w->raise();
                w->activateWindow();
                lastFront_ = form->FrontRequests;
            }
        } else if (!show && w->isVisible()) {
            w->hide();
            WindowsMayComeForward();  // what waited behind this one
        } else if (show && form->FrontRequests != lastFront_) {
            // Shown again while it was up, or shown while a question waited that is answered
            // now: it comes to the front (a question still waiting keeps the keys).
            QWidget* asking = QApplication::activeModalWidget();
            if (!asking || asking == w) {
                lastFront_ = form->FrontRequests;
                w->raise();
                w->activateWindow();
            }
        }
        if (show) {
            if ((w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) != want) {
                NoteRequested(w, want & Qt::WindowMinimized);
                w->setWindowState(want);
            }
        }
        refreshing = false;
    }
    bool Parked() const { return form->Left >= Screen->Width; }
    TForm* form;
    bool resizable = false;
    bool applicationWindow = false;

private:
    int lastW_ = -1, lastH_ = -1, lastLeft_ = -1000000, lastTop_ = -1000000;
    int leastWidth_ = 0;
    int lastFront_ = 0;  // the form's FrontRequests last brought to the front
};

// Closing the window by its frame: the form decides (a modal form gives Cancel).
class WindowFilter : public QObject {
public:
    WindowFilter(FormBinding* b, QObject* parent) : QObject(parent), binding_(b) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate && binding_->form->OnActivate) {
            TForm* f = binding_->form;
            // Once the toolkit is done activating: the handler may minimise the window again.
            Loop().Post([f, generation = R().generation] {
                if (generation != R().generation) return;
                Fire(f->OnActivate, f);
                qtb::Refresh();
            });
            return false;
        }
        if (e->type() == QEvent::Close) {
            auto* ce = static_cast<QCloseEvent*>(e);
            if (binding_->refreshing) return false;  // our own hide
            ce->ignore();
            TForm* f = binding_->form;
            Dispatch([f] { f->Close(); });
            qtb::Refresh();
            return true;
        }
        return false;
    }

private:
    FormBinding* binding_;
};

FormBinding::FormBinding(TForm* f, QWidget* w) : Binding(f, w), form(f) {
    w->installEventFilter(new WindowFilter(this, w));
    // Parked or shown off-screen, the model keeps its numbers; the first placement is Qt's.
    lastLeft_ = f->Left;
    lastFront_ = f->FrontRequests;
    lastTop_ = f->Top;
    resizable = w->property("resizable").toBool();
    applicationWindow = w->property("applicationWindow").toBool();
    if (applicationWindow) R().applicationWindows.push_back(this);
    leastWidth_ = w->minimumWidth();  // a look's least width holds also once the size is fixed
}

// A component whose caption the program never set takes the look's text, so that the model
// says what the window shows.
void AdoptCaption(TComponent* c, QWidget* w) {
    auto* control = dynamic_cast<TControl*>(c);
    if (!control || !control->Caption->empty() || dynamic_cast<TForm*>(c)) return;
    QString text;
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    if (!text.isEmpty()) control->Caption = S(text);
}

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

void SetCaptionFormat(QLabel* label, CaptionFormat format) { new CaptionFormatHolder(std::move(format), label); }

void BindWidget(TComponent& component, QWidget* widget) {
    if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
        if (auto* menu = dynamic_cast<TMainMenu*>(&component)) BuildMenuBar(*menu, bar);
        return;
    }
    Binding* b = MakeBinding(&component, widget);
    if (b) AddBinding(std::unique_ptr<Binding>(b));
}

int BindForm(TForm& form, QWidget* window) {
    int count = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString name = w->objectName();
        if (name.isEmpty()) continue;
        TComponent* c = form.FindComponent(S(name));
        if (!c) continue;
        BindWidget(*c, w);
        ++count;
    }
    BindWidget(form, window);
    R().windows[&form] = window;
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
    if (reg.refreshing) return;
    reg.gone.clear();
    if (reg.dirty.empty()) return;
    reg.refreshing = true;
    // A refresh may raise notices (a widget that clamps a value); they wait for the next pass.
    std::vector<Binding*> batch;
    batch.swap(reg.dirty);
    // Windows last: their size and showing depend on what their controls show now.
    std::stable_partition(batch.begin(), batch.end(), [](Binding* b) { return !dynamic_cast<FormBinding*>(b); });
    for (Binding* b : batch) {
        b->dirty = false;
        if (b->dead || !b->Drawn()) continue;
        b->Refresh();
        ++reg.refreshes;
    }
    reg.refreshing = false;
}

void UnbindAll() {
    auto& reg = R();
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
    while (!q.empty()) {
        const bool asked = q.front();
        q.pop_front();
        if (asked == minimized) return true;
    }
    return false;
}

int BindingCount() {
    int n = 0;
    for (const auto& [component, bindings] : R().byComponent) n += static_cast<int>(bindings.size());
    return n;
}

}  // namespace qtb
