#include "platform/qt/bindings/control.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/qt/bindings/actions.h"
#include "platform/qt/item_models.h"

namespace qtb::bindings {

Registry& R() {
    static Registry r;
    return r;
}

namespace {

void OnNotice(const ChangeNotice& n) {
    auto& reg = R();
    if (n.component == Application || dynamic_cast<TTrayIcon*>(n.component)) {
        for (Binding* b : reg.applicationWindows) reg.Mark(b);
        if (n.component == Application) return;
    }
    auto it = reg.byComponent.find(n.component);
    if (it == reg.byComponent.end()) return;
    // By index: a notice never adds bindings, but one may be forgotten on the way.
    std::vector<std::unique_ptr<Binding>>& bindings = it->second;
    for (size_t i = 0; i < bindings.size(); ++i) {
        Binding* b = bindings[i].get();
        b->Notice(n);
        reg.Mark(b);
    }
}

// A binding whose widget or action is being destroyed: out of the registry at once, freed later.
void Forget(Binding* b) {
    auto& reg = R();
    if (b->dead) return;
    b->dead = true;
    reg.dirty.erase(std::remove(reg.dirty.begin(), reg.dirty.end(), b), reg.dirty.end());
    reg.applicationWindows.erase(std::remove(reg.applicationWindows.begin(), reg.applicationWindows.end(), b),
                                 reg.applicationWindows.end());
    auto it = reg.byComponent.find(b->component);
    if (it == reg.byComponent.end()) return;
    auto& bindings = it->second;
    for (auto i = bindings.begin(); i != bindings.end(); ++i)
        if (i->get() == b) {
            reg.gone.push_back(std::move(*i));
            bindings.erase(i);
            break;
        }
    // The empty entry stays: a notice may be walking it.
}

}  // namespace

QObject* Context() {
    auto& reg = R();
    if (!reg.context) reg.context = new QObject;
    return reg.context;
}

namespace {

// Where the last mouse button was released, and on which widget: a menu that a mouse-up
// handler pops up opens there.
struct LastRelease {
    QPoint global;
    QPointer<QWidget> widget;
};
LastRelease& Released() {
    static LastRelease r;
    return r;
}

// A menu that a handler pops up opens where the mouse button was released (the handler's own
// numbers are in the model's coordinates, which are not the screen's).
void PresentPopup(TPopupMenu& m, int, int) {
    QWidget* parent = Released().widget ? Released().widget->window() : QApplication::activeWindow();
    QMenu* menu = BuildMenu(m.Items, parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPoint at = Released().widget ? Released().global : QCursor::pos();
    menu->popup(at + QPoint(3, 3));
}

void EnsureObserver() {
    if (R().observer == 0) {
        R().observer = AddChangeObserver(OnNotice);
        SetPopupPresenter(PresentPopup);
    }
}

void ApplyTextColor(QWidget* w, TColor c) {
    QPalette p = w->palette();
    QColor q = ToQColor(c);
    QPalette base = QApplication::palette(w);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, q.isValid() ? q : base.color(role));
    w->setPalette(p);
}

}  // namespace

// The keys pressed in each control and not yet released there.
std::unordered_map<const TControl*, std::unordered_set<int>>& KeysDown() {
    static std::unordered_map<const TControl*, std::unordered_set<int>> down;
    return down;
}

InputFilter::InputFilter(TControl* c, QObject* parent, QWidget* root, bool keys, bool keysOnly)
    : QObject(parent), control_(c), root_(root ? root : qobject_cast<QWidget*>(parent)), keys_(keys),
      keysOnly_(keysOnly) {}

bool InputFilter::eventFilter(QObject* o, QEvent* e) {
    if (keysOnly_ && e->type() != QEvent::KeyRelease && e->type() != QEvent::KeyPress) return false;
    switch (e->type()) {
        case QEvent::KeyPress: {
            // Before the widget acts on the key, as the library's key-down came first.
            auto* k = static_cast<QKeyEvent*>(e);
            // Whichever of the control's widgets takes the press (a grid's cell editor).
            if (!k->isAutoRepeat()) KeysDown()[control_].insert(k->key());
            if (keys_ && control_->OnKeyDown) {
                unsigned short key = static_cast<unsigned short>(VclKey(k));
                control_->KeyDown(key, Shift(k->modifiers()));
            }
            break;
        }
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(e);
            // A release no child took climbs to its parents (a cell editor's through the
            // view's port to the view): only one of a control's widgets hears keys.
            // A release whose press went elsewhere is no key of this control: the Enter
            // that closed a message box comes up here once the box is gone, and it would
            // run the command that showed the box again.
            if (keys_ && !k->isAutoRepeat() && KeysDown()[control_].erase(k->key()) > 0 && control_->OnKeyUp) {
                unsigned short key = static_cast<unsigned short>(VclKey(k));
                control_->KeyUp(key, Shift(k->modifiers()));
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            Released().global = m->globalPosition().toPoint();
            Released().widget = qobject_cast<QWidget*>(o);
            if (control_->OnMouseUp) {
                TMouseButton b = m->button() == Qt::RightButton    ? mbRight
                                 : m->button() == Qt::MiddleButton ? mbMiddle
                                                                   : mbLeft;
                QPoint p = m->position().toPoint();
                control_->MouseUp(b, Shift(m->modifiers()), p.x(), p.y());
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (control_->OnMouseMove) {
                QPoint p = m->position().toPoint();
                control_->MouseMove(Shift(m->modifiers()), p.x(), p.y());
            }
            break;
        }
        case QEvent::MouseButtonDblClick:
            if (!qobject_cast<QAbstractItemView*>(o->parent()) && control_->OnDblClick) control_->DblClick();
            break;
        case QEvent::FocusIn:
            control_->DoEnter();
            break;
        case QEvent::FocusOut: {
            // Focus moving between a grid and its own cell editor stays inside the control.
            QWidget* now = QApplication::focusWidget();
            if (root_ && now && (now == root_ || root_->isAncestorOf(now))) break;
            KeysDown().erase(control_);  // its keys come up elsewhere now
            control_->DoExit();
            break;
        }
        default:
            break;
    }
    return false;
}

TShiftState InputFilter::Shift(Qt::KeyboardModifiers m) {
    TShiftState s = 0;
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    return s;
}

int InputFilter::PunctuationKey(int q) {
    static const char* const kKeys[] = {";:", "=+", ",<", "-_", ".>", "/?", "`~", "[{", "\\|", "]}", "'\""};
    static const int kCodes[] = {186, 187, 188, 189, 190, 191, 192, 219, 220, 221, 222};
    if (q <= ' ' || q >= 127) return 0;  // no key a handler reads
    for (int i = 0; i < 11; ++i)
        if (std::strchr(kKeys[i], q)) return kCodes[i];
    if (const char* d = std::strchr(")!@#$%^&*(", q)) return '0' + static_cast<int>(d - ")!@#$%^&*(");
    return 0;
}

int InputFilter::VclKey(QKeyEvent* k) {
    int q = k->key();
    if ((q >= Qt::Key_A && q <= Qt::Key_Z) || (q >= Qt::Key_0 && q <= Qt::Key_9)) return q;
    switch (q) {
        case Qt::Key_Return: case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        case Qt::Key_Space: return 32;
        case Qt::Key_Delete: return 46;
        case Qt::Key_Insert: return 45;
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Shift: return 16;
        case Qt::Key_Control: return 17;
        case Qt::Key_Alt: return 18;
        case Qt::Key_PageUp: return 33;
        case Qt::Key_PageDown: return 34;
        case Qt::Key_End: return 35;
        case Qt::Key_Home: return 36;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        default:
            if (q >= Qt::Key_F1 && q <= Qt::Key_F12) return 112 + (q - Qt::Key_F1);
            return PunctuationKey(q);
    }
}

namespace {

void ConnectPopup(TControl* c, QWidget* w) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(w, &QWidget::customContextMenuRequested, w, [c, w](const QPoint& p) {
        if (!c->PopupMenu || !c->PopupMenu->AutoPopup) return;
        c->PopupMenu->PopupComponent = c;
        Fire(c->PopupMenu->OnPopup, c->PopupMenu);
        QMenu* menu = BuildMenu(c->PopupMenu->Items, w);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QWidget* target = w;
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) target = view->viewport();
        menu->popup(target->mapToGlobal(p));
    });
}

// --- drag and drop
//
// A drag inside the program carries the dragged control, by its address checked against the
// bound controls and a token of this process (so another program's data is never taken for
// one of ours). A drag from outside (a file manager) carries text/uri-list: only local files
// with full paths become a TDroppedFiles source; any other address refuses the whole drop.
// Drops are taken as copies only: a file manager told "moved" would delete its originals.

const char kControlMime[] = "application/x-fernhold32-control";

const QByteArray& ProcessToken() {
    static const QByteArray token = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    return token;
}

bool IsBound(const TComponent* c) {
    auto it = R().byComponent.find(const_cast<TComponent*>(c));
    return it != R().byComponent.end() && !it->second.empty();
}

QByteArray ControlDragData(const TControl* c) {
    return ProcessToken() + ":" + QByteArray::number(static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(c)), 16);
}

struct DragSource {
    TObject* object = nullptr;
    std::shared_ptr<TDroppedFiles> files;  // owns the object of a drag from outside
};

DragSource SourceOf(const QMimeData* m) {
    DragSource s;
    if (!m) return s;
    if (m->hasFormat(kControlMime)) {
        const QList<QByteArray> parts = m->data(kControlMime).split(':');
        if (parts.size() != 2 || parts[0] != ProcessToken()) return s;
        bool ok = false;
        const qulonglong address = parts[1].toULongLong(&ok, 16);
        if (!ok) return s;
        // Only an address that is one of the bound controls is ever used.
        for (auto& [component, bindings] : R().byComponent)
            if (reinterpret_cast<std::uintptr_t>(component) == address) s.object = component;
        return s;
    }
    if (!m->hasUrls()) return s;
    auto files = std::make_shared<TDroppedFiles>();
    for (const QUrl& u : m->urls()) {
        // A host names another machine; a query or a fragment is no part of a file's name.
        if (!u.isLocalFile() || !u.host().isEmpty() || u.hasQuery() || u.hasFragment()) return {};
        // The path's own bytes, whatever their encoding.
        const QByteArray bytes = QByteArray::fromPercentEncoding(u.path(QUrl::FullyEncoded).toLatin1());
        if (bytes.isEmpty() || bytes[0] != '/') return {};
        files->Paths.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    if (files->Paths.empty()) return s;
    s.object = files.get();
    s.files = std::move(files);
    return s;
}

// The press that may start a drag, and what is dragged over or dropped on a control.
class DragFilter : public QObject {
public:
    DragFilter(ControlBinding* b, TControl* c, QObject* parent) : QObject(parent), binding_(b), control_(c) {}
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool Accept(QDropEvent* d, TDragState state);
    ControlBinding* binding_;
    TControl* control_;
    DragSource hovering_;
};

}  // namespace

ControlBinding::ControlBinding(TControl* c, QWidget* w, bool followVisible)
    : Binding(c, w), control(c), followVisible_(followVisible) {
    QWidget* input = w;
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) input = view->viewport();
    // Keys go to the widget that has the focus: an editable combo's own line edit.
    QWidget* keys = w;
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) keys = combo->lineEdit();
    input->installEventFilter(new InputFilter(c, w, nullptr, /*keys=*/input == keys));
    // Moves without a button pressed reach only controls that listen for them.
    if (c->OnMouseMove) input->setMouseTracking(true);
    if (input != w) w->installEventFilter(new InputFilter(c, w, nullptr, /*keys=*/w == keys));
    if (keys != input && keys != w) keys->installEventFilter(new InputFilter(c, w, nullptr, true, /*keysOnly=*/true));
    input->installEventFilter(new DragFilter(this, c, w));
    if (c->OnDragOver) input->setAcceptDrops(true);
    ConnectPopup(c, w);
    // A growing list repaints its frame and moves its scroll bars at every refresh: they
    // paint their own background, so that the window beneath is not repainted each time.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        area->setAutoFillBackground(true);
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            for (QWidget* x = bar; x && x != area; x = x->parentWidget()) x->setAutoFillBackground(true);
    }
}

QMimeData* ControlBinding::StartDrag() {
    if (!dragArmed || !control->Enabled) return nullptr;
    TControl* c = control;
    Dispatch([c] { c->BeginDrag(); });
    auto* mime = new QMimeData;
    mime->setData(kControlMime, ControlDragData(c));
    // The drag ends when the toolkit lets its data go. The button went up to end it, and
    // the control never saw that release: it hears of it now.
    QObject::connect(mime, &QObject::destroyed, [c] {
        if (!IsBound(c)) return;
        c->EndDrag(nullptr, 0, 0);
        c->MouseUp(mbLeft);
        qtb::Refresh();
    });
    return mime;
}

void ControlBinding::Refresh() {
    QWidget* w = widget;
    w->setEnabled(control->Enabled);
    if (followVisible_ && w->isVisibleTo(w->parentWidget()) != control->Visible.get())
        w->setVisible(control->Visible);
    QString tip = Q(control->Hint);
    if (w->toolTip() != tip) {
        w->setToolTip(tip);
        w->setStatusTip(tip);
    }
    if (control->FontColor.get() != color_) {
        color_ = control->FontColor;
        ApplyTextColor(w, color_);
    }
}

namespace {

bool DragFilter::Accept(QDropEvent* d, TDragState state) {
    const bool ok = hovering_.object && (d->possibleActions() & Qt::CopyAction) &&
                    control_->DragOver(hovering_.object, d->position().toPoint().x(), d->position().toPoint().y(), state);
    if (ok) {
        d->setDropAction(Qt::CopyAction);
        d->accept();
    } else {
        d->ignore();
    }
    return ok;
}

bool DragFilter::eventFilter(QObject*, QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            // As the class library did: the drag is armed by the mode the control has as the
            // button goes down, before its mouse-down handler runs.
            if (m->button() == Qt::LeftButton) binding_->dragArmed = control_->DragMode == dmAutomatic;
            if (control_->OnMouseDown) {
                TMouseButton b = m->button() == Qt::RightButton    ? mbRight
                                 : m->button() == Qt::MiddleButton ? mbMiddle
                                                                   : mbLeft;
                QPoint p = m->position().toPoint();
                control_->MouseDown(b, InputFilter::Shift(m->modifiers()), p.x(), p.y());
            }
            return false;
        }
        case QEvent::DragEnter:
            if (!control_->OnDragOver) return false;
            hovering_ = SourceOf(static_cast<QDropEvent*>(e)->mimeData());
            Accept(static_cast<QDropEvent*>(e), dsDragEnter);
            qtb::Refresh();
            return true;
        case QEvent::DragMove:
            if (!control_->OnDragOver) return false;
            Accept(static_cast<QDropEvent*>(e), dsDragMove);
            return true;
        case QEvent::DragLeave:
            if (!control_->OnDragOver) return false;
            if (hovering_.object) control_->DragOver(hovering_.object, 0, 0, dsDragLeave);
            hovering_ = {};
            qtb::Refresh();
            return true;
        case QEvent::Drop: {
            if (!control_->OnDragOver) return false;
            auto* d = static_cast<QDropEvent*>(e);
            hovering_ = SourceOf(d->mimeData());
            const QPoint p = d->position().toPoint();
            if (Accept(d, dsDragMove)) {
                // The drop runs once the drag is over: a whole run must not go on inside the
                // toolkit's drag.
                DragSource source = hovering_;
                TControl* c = control_;
                Loop().Post([c, source, p] {
                    if (!IsBound(c) || (!source.files && !IsBound(dynamic_cast<TComponent*>(source.object)))) return;
                    c->DragDrop(source.object, p.x(), p.y());
                    qtb::Refresh();
                });
            }
            hovering_ = {};
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void AddBinding(std::unique_ptr<Binding> b) {
    EnsureObserver();
    Binding* raw = b.get();
    R().byComponent[raw->component].push_back(std::move(b));
    R().Mark(raw);
    // Pop-up menus come and go with their actions; a binding never outlives what it draws on.
    if (QObject* drawn = raw->Drawn())
        QObject::connect(drawn, &QObject::destroyed, Context(), WhileBound([raw] { Forget(raw); }));
}

}  // namespace qtb::bindings
