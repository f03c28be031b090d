// What the bindings of platform/qt share: the registry of bindings, the common control binding
// and the input filter. Only platform/qt includes this; the rest of the program sees binder.h.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/qt/binder.h"
#include "platform/vcl/vcl.h"

class QKeyEvent;
class QMimeData;

namespace qtb::bindings {

// The bindings speak the class library's names.
using namespace vcl;

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// One widget bound to one component.
class Binding {
public:
    Binding(TComponent* c, QWidget* w) : component(c), widget(w) {}
    virtual ~Binding() = default;
    // A notice for the component; the default marks the binding for the next refresh.
    virtual void Notice(const ChangeNotice&) {}
    virtual void Refresh() = 0;
    // The toolkit object the binding draws on: when it goes, the binding goes with it.
    virtual QObject* Drawn() const { return widget.data(); }
    TComponent* component;
    QPointer<QWidget> widget;
    bool dirty = false;
    bool refreshing = false;  // widget signals while true are the model's own changes
    bool dead = false;        // its widget or action is gone: it is never refreshed again
};

class Registry {
public:
    std::unordered_map<TComponent*, std::vector<std::unique_ptr<Binding>>> byComponent;
    std::vector<Binding*> dirty;
    std::unordered_map<const TForm*, QPointer<QWidget>> windows;
    // The bindings of the application's windows, which follow the application's title and state.
    std::vector<Binding*> applicationWindows;
    // Bindings whose widget or action went: freed at the next refresh, never while the
    // toolkit is still destroying what they drew on.
    std::vector<std::unique_ptr<Binding>> gone;
    // The receiver of what the toolkit hands back later (a menu command, a widget going), and
    // the generation of bindings it belongs to: nothing of an earlier generation runs.
    QPointer<QObject> context;
    unsigned generation = 0;
    int observer = 0;
    long long refreshes = 0;
    bool refreshing = false;

    void Mark(Binding* b) {
        if (b->dirty || b->dead) return;
        b->dirty = true;
        dirty.push_back(b);
    }
};

Registry& R();

QObject* Context();

// Runs `f` later only while the bindings of this generation live.
template <typename F>
auto WhileBound(F f) {
    return [f = std::move(f), generation = R().generation](auto&&...) {
        if (generation == R().generation) f();
    };
}

// Runs a person's action on the model: through the catching dispatch, never while the
// binding itself is refreshing the widget (that is the model's own change coming back).
template <typename F>
void Act(Binding* b, F&& f) {
    if (b->refreshing) return;
    Dispatch(std::forward<F>(f));
    Refresh();
}

struct RefreshGuard {
    Binding* b;
    explicit RefreshGuard(Binding* x) : b(x) { b->refreshing = true; }
    ~RefreshGuard() { b->refreshing = false; }
};

// The keys pressed in each control and not yet released there.
std::unordered_map<const TControl*, std::unordered_set<int>>& KeysDown();

// Key up, mouse up, mouse move, double click, enter and exit of any bound control; pop-up menus.
class InputFilter : public QObject {
public:
    // `root`: the control's whole widget (its parent widget by default); focus moving inside it is no exit.
    InputFilter(TControl* c, QObject* parent, QWidget* root = nullptr, bool keys = true, bool keysOnly = false);
    bool eventFilter(QObject* o, QEvent* e) override;
    static TShiftState Shift(Qt::KeyboardModifiers m);
    // Punctuation as the key that types it (US layout), never as its character code: "." is
    // 46 as a character, which is the Delete key's number, "(" would be the Down arrow.
    static int PunctuationKey(int q);
    // The library's virtual key codes for the keys handlers look at: letters and digits as
    // their upper-case character, the rest as Windows numbered them.
    static int VclKey(QKeyEvent* k);

private:
    TControl* control_;
    QPointer<QWidget> root_;
    bool keys_;
    bool keysOnly_;
};

// Common to every control: enabled, visible, hint, text colour, input events, pop-up.
class ControlBinding : public Binding {
public:
    ControlBinding(TControl* c, QWidget* w, bool followVisible = true);
    // What a drag of this control carries, made when the toolkit starts the drag; nullptr
    // when the control was not draggable as the button went down.
    QMimeData* StartDrag();
    bool dragArmed = false;  // the control's drag mode was automatic when the button went down
    void Refresh() override;
    TControl* control;

private:
    bool followVisible_;
    TColor color_ = clWindowText;
};

// A new binding: refreshed at the next pass, forgotten when what it draws on goes.
void AddBinding(std::unique_ptr<Binding> b);

}  // namespace qtb::bindings
