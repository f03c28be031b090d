/*
 * Builds the Qt widgets of the scheduler window and its about box, giving each control its form
 * component's name as objectName so qtb::BindForm can pair them. OpenSchedulerWindows creates the
 * QApplication once, then builds and binds both windows. It also plugs the vcl loop into Qt and
 * installs a Qt answerer for dialogs. CloseSchedulerWindows undoes these steps in reverse order
 * and deletes the windows kept in g_windows.
 */
#include "scheduler/window/scheduler_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "platform/qt/binder.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_loop.h"
#include "platform/qt/tray_binder.h"
#include "scheduler/scheduler_form.h"

namespace schedwin {

namespace {

// Never destroyed: the utility ends at once, and Qt must outlive every static of ours.
QApplication* g_qapp = nullptr;
// Installed as the application's answerer while the windows are up and removed first at close.
qtb::QtAnswerer g_answerer;
// Only top-level windows are kept: Qt deletes every child with its parent.
std::vector<QWidget*> g_windows;

// Returns the same pointer, so a widget can be named where it is created.
template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

QLineEdit* Edit(const char* name) { return Named(new QLineEdit, name); }

// Only TODHour is editable, so a time that is not in its list can be typed.
QComboBox* Combo(const char* name, bool editable) {
    auto* c = Named(new QComboBox, name);
    c->setEditable(editable);
    return c;
}

// A click on a label runs its component's click handler (the version line opens the about box).
class LabelClick : public QObject {
public:
    // Parented to the label, so Qt deletes the filter with it; the control is held by reference
    // and must outlive the label.
    LabelClick(vcl::TControl& control, QWidget* label) : QObject(label), control_(control) {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            auto* w = static_cast<QWidget*>(o);
            // A left-button release outside the label's rect is ignored, so dragging off the label
            // cancels the click.
            if (m->button() == Qt::LeftButton && w->rect().contains(m->position().toPoint())) {
                control_.Click();
                // Refreshes after the handler so the widgets show what it changed.
                qtb::Refresh();
            }
        }
        // The event is passed on, never consumed.
        return QObject::eventFilter(o, e);
    }

private:
    vcl::TControl& control_;
};

}  // namespace

QWidget* BuildSchedulerWindow(scheduler::TfrmSchedul& form) {
    auto* window = Named(new QWidget, "frmSchedul");
    window->setProperty("applicationWindow", true);  // the utility's task-bar entry
    auto* outer = new QVBoxLayout(window);
    // Given to the layout as its menu bar, so it sits above every row.
    outer->setMenuBar(Named(new QMenuBar(window), "MainMenu1"));

    // What to start: the program and its arguments, each picker beside the field it fills.
    auto* program = new QGroupBox("Program");
    auto* pg = new QGridLayout(program);
    pg->addWidget(new QLabel("App Path:"), 0, 0);
    pg->addWidget(Edit("AppPath"), 0, 1);
    pg->addWidget(Named(new QPushButton("&EXE"), "Button5"), 0, 2);
    pg->addWidget(new QLabel("App Name:"), 1, 0);
    pg->addWidget(Edit("AppName"), 1, 1);
    const char* args[] = {"AppArg1", "AppArg2", "AppArg3", "AppArg4"};
    // Argument fields fill grid rows 2 to 5, below App Path and App Name.
    for (int i = 0; i < 4; ++i) {
        pg->addWidget(new QLabel(QString("Argument %1:").arg(i + 1)), 2 + i, 0);
        pg->addWidget(Edit(args[i]), 2 + i, 1);
    }
    // Sits beside the first argument field, in row 2.
    pg->addWidget(Named(new QPushButton("&SNC"), "Button6"), 2, 2);
    pg->setColumnStretch(1, 1);
    outer->addWidget(program);

    // When: a weekday at a time of day, or a repeating interval.
    auto* schedule = new QGroupBox("Schedule");
    auto* sg = new QGridLayout(schedule);
    // This top row is the weekday-at-time choice; RunEveryRadio1 below is the repeating interval.
    sg->addWidget(Named(new QRadioButton("Run E&very:"), "RunEveryRadio2"), 0, 0);
    sg->addWidget(Combo("IntervalDay", false), 0, 1);
    auto* at = new QHBoxLayout;
    // Stretch 1 gives the hour combo the spare width, and the AM/PM combo keeps its own size.
    at->addWidget(Combo("TODHour", true), 1);
    at->addWidget(Combo("TODAMPM", false));
    sg->addLayout(at, 0, 2);
    sg->addWidget(Named(new QRadioButton("R&un Every:"), "RunEveryRadio1"), 1, 0);
    sg->addWidget(Edit("IntervalCount"), 1, 1);
    sg->addWidget(Combo("IntervalCountType", false), 1, 2);
    sg->setColumnStretch(1, 1);
    sg->setColumnStretch(2, 1);
    outer->addWidget(schedule);

    // The timer and what it last did.
    auto* state = new QGridLayout;
    state->addWidget(Named(new QCheckBox("&Timer On"), "RunTimer"), 0, 0);
    state->addWidget(Named(new QLabel, "CurrentDateTime"), 0, 1);
    state->addWidget(new QLabel("Last Run Date/Time:"), 1, 0);
    state->addWidget(Named(new QLabel, "LastRunDateTime"), 1, 1);
    state->setColumnStretch(1, 1);
    outer->addLayout(state);
    auto* status = Named(new QLabel, "ScheduleStatus");
    // Wraps long schedule messages instead of widening the window.
    status->setWordWrap(true);
    status->setStyleSheet("color: #a00000");
    outer->addWidget(status);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Named(new QPushButton("&Run Now"), "Button2"));
    buttons->addStretch(1);
    auto* saveMin = Named(new QPushButton("Save-&Min"), "Button4");
    // The default button, so Enter presses Save-Min.
    saveMin->setDefault(true);
    buttons->addWidget(saveMin);
    buttons->addWidget(Named(new QPushButton("Save-&Close"), "Button3"));
    buttons->addWidget(Named(new QPushButton("&Quit"), "Button1"));
    outer->addLayout(buttons);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
    auto* about = new QHBoxLayout;
    // The utility's picture: a click shows the about box, without blocking.
    auto* image = Named(new QToolButton, "Image1");
    image->setIcon(image->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    image->setIconSize(QSize(24, 24));
    image->setAutoRaise(true);
    image->setCursor(Qt::PointingHandCursor);
    about->addWidget(image);
    auto* version = Named(new QLabel, "VersionNumber");
    version->setCursor(Qt::PointingHandCursor);
    version->setToolTip("About");
    // Routes clicks on the version label to form.VersionNumber's click handler.
    new LabelClick(form.VersionNumber, version);
    about->addWidget(version, 1);
    outer->addLayout(about);
    window->setMinimumWidth(480);
    return window;
}

// The about box itself is not read; only the layout and names are set.
QWidget* BuildSchedulerAboutBox(scheduler::TAboutBox&) {
    auto* window = Named(new QWidget, "AboutBox");
    auto* l = new QVBoxLayout(window);
    auto* product = Named(new QLabel, "ProductName");
    QFont f = product->font();
    f.setBold(true);
    // The product name is bold at 1.3 times the default point size.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    product->setFont(f);
    l->addWidget(product);
    l->addWidget(Named(new QLabel, "Version"));
    l->addWidget(Named(new QLabel, "Copyright"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = Named(new QPushButton("OK"), "OKButton");
    ok->setDefault(true);
    row->addWidget(ok);
    l->addLayout(row);
    window->setMinimumWidth(300);
    return window;
}

bool OpenSchedulerWindows(scheduler::TfrmSchedul& form, vcl::EventLoop& loop) {
    // A second open reuses the existing application.
    if (!QApplication::instance()) {
        // Static, because Qt needs argc and argv to remain valid as long as the application
        // exists.
        static int argc = 1;
        static char name[] = "vkrschdl";
        static char* argv[] = {name, nullptr};
        // The style is set before the application is constructed.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        g_qapp = new QApplication(argc, argv);
        g_qapp->setApplicationName(scheduler::kAppTitle);
        g_qapp->setQuitOnLastWindowClosed(false);  // the utility ends through its own close
    }
    QWidget* main = BuildSchedulerWindow(form);
    // Pairs widgets with the form's components by objectName.
    qtb::BindForm(form, main);
    // Minimising and restoring by the window's frame or the task bar run the utility's hooks.
    qtb::BindMinimizeHooks(form, main);
    g_windows.push_back(main);
    // The about window exists only when the form has an about box.
    if (form.AboutBox) {
        QWidget* about = BuildSchedulerAboutBox(*form.AboutBox);
        qtb::BindForm(*form.AboutBox, about);
        g_windows.push_back(about);
    }
    // The loop is plugged in after the windows are bound.
    qtb::InstallQtLoop(loop);
    vcl::Application->SetAnswerer(&g_answerer);
    qtb::Refresh();
    return true;
}

void CloseSchedulerWindows(vcl::EventLoop& loop) {
    // Dialogs stop reaching Qt first, then the loop leaves Qt, and only then are the bindings and
    // widgets removed.
    vcl::Application->SetAnswerer(nullptr);
    qtb::RemoveQtLoop(loop);
    qtb::UnbindAll();
    for (QWidget* w : g_windows) delete w;
    // Cleared so a later open starts with an empty list.
    g_windows.clear();
}

}  // namespace schedwin
