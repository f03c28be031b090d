#include "platform/qt/bindings/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLayout>
#include <algorithm>

#include "platform/qt/tray_binder.h"

namespace qtb::bindings {

std::unordered_map<const QWidget*, std::deque<bool>>& Requested() {
    static std::unordered_map<const QWidget*, std::deque<bool>> requested;
    return requested;
}

namespace {

void NoteRequested(const QWidget* w, bool minimized) {
    auto& q = Requested()[w];
    q.push_back(minimized);
    if (q.size() > 4) q.pop_front();
}

}  // namespace

void FormBinding::Refresh() {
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

namespace {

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

}  // namespace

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

}  // namespace qtb::bindings
