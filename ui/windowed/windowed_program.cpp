#include "ui/windowed/windowed_program.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStatusTipEvent>
#include <QStyleFactory>
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/qt/binder.h"
#include "platform/qt/qt_clipboard.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_loop.h"
#include "platform/qt/qt_printer.h"
#include "platform/qt/tray_binder.h"
#include "ui/app.h"
#include "ui/screens/screens.h"

using namespace vcl;

namespace windowed {

namespace {

// Never destroyed: the program ends at once, and Qt must outlive every static of ours.
QApplication* g_qapp = nullptr;
qtb::QtAnswerer g_answerer;
std::vector<QWidget*> g_windows;
// The clipboard the program used before the windows came (put back when they go).
std::unique_ptr<hostshell::Clipboard> g_headlessClipboard;
// The printer the program used before the windows came (put back when they go).
std::unique_ptr<hostshell::Printer> g_headlessPrinter;
int g_cursorObserver = 0;

// The program's screen cursor: the hourglass while it is busy, the arrow over the buttons that
// stay usable meanwhile, else whatever each widget shows.
void FollowScreenCursor() {
    const int c = Screen->Cursor;
    if (c == crDefault) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        return;
    }
    const QCursor want(c == crHourGlass ? Qt::WaitCursor : c == crNoDrop ? Qt::ForbiddenCursor
                                                          : c == crDrag  ? Qt::DragMoveCursor
                                                                         : Qt::ArrowCursor);
    if (QApplication::overrideCursor())
        QApplication::changeOverrideCursor(want);
    else
        QApplication::setOverrideCursor(want);
}

// The hint of the control under the mouse becomes the application's hint; the hint event
// runs while hints are on.
class HintFilter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::StatusTip) {
            std::string tip = static_cast<QStatusTipEvent*>(e)->tip().toStdString();
            if (tip != Application->Hint) {
                Application->Hint = tip;
                if (Application->ShowHint) Fire(Application->OnHint, Application);
            }
        } else if (e->type() == QEvent::ToolTip && !Application->ShowHint && InTheForms(o)) {
            return true;  // hints switched off: no tool tips of the controls either
        }
        return QObject::eventFilter(o, e);
    }

private:
    // The forms' controls carry the hints. The tray icon's tip is its own (the run's progress and
    // the schedule's countdown), drawn by a window outside the forms, and shows either way.
    static bool InTheForms(QObject* o) {
        auto* w = qobject_cast<QWidget*>(o);
        return w && std::find(g_windows.begin(), g_windows.end(), w->window()) != g_windows.end();
    }
};

// Enter presses a form's default button, Esc its cancel button (or closes it), as dialogs do.
// The focused control has the key first (a filter combo takes Enter into its list); only a
// key it leaves climbs to the window and is taken here.
class DialogKeys : public QObject {
public:
    DialogKeys(TForm& form, QWidget* window) : QObject(window), form_(form), window_(window) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || o != window_) return false;
        const int key = static_cast<QKeyEvent*>(e)->key();
        bool taken = false;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Dispatch([&] {
                if (TButton* b = form_.DefaultButton()) {
                    b->Click();
                    taken = true;
                }
            });
        } else if (key == Qt::Key_Escape) {
            Dispatch([&] {
                for (TButton* b : form_.Buttons)
                    if (b->Cancel && b->Enabled && b->Visible) {
                        b->Click();
                        taken = true;
                        return;
                    }
                if (form_.Modal()) {
                    form_.Close();
                    taken = true;
                }
            });
        } else {
            return false;
        }
        qtb::Refresh();
        // A dialog window would otherwise close itself on Esc behind the form's back.
        return taken || window_->windowType() == Qt::Dialog;
    }

private:
    TForm& form_;
    QWidget* window_;
};

void AddDialogKeys(TForm& form, QWidget* window) { window->installEventFilter(new DialogKeys(form, window)); }

// The form's size becomes its look's, with the texts it shows now, so that what the program
// places by the form's size (the splash, centred on the main window) lands where it means.
void TakeLookSize(TForm& form, QWidget* window) {
    qtb::Refresh();
    window->ensurePolished();
    if (QLayout* l = window->layout()) l->activate();
    // A look that sized its window (the report window's designed size) keeps that size.
    const QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    form.Width = size.width();
    form.Height = size.height();
}

void Open(TForm& form, QWidget* window) {
    qtb::BindForm(form, window);
    if (form.Width <= 0 || form.Height <= 0) TakeLookSize(form, window);
    AddDialogKeys(form, window);
    g_windows.push_back(window);
}

}  // namespace

bool OpenWindows(App& app) {
    if (!g_qapp) {
        static int argc = 1;
        static char name[] = "fernhold32";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            QApplication::setStyle(QStyleFactory::create("Fusion"));
            g_qapp = new QApplication(argc, argv);
            g_qapp->setApplicationName("Fernhold32");
            g_qapp->setQuitOnLastWindowClosed(false);  // the program ends through its own close
        }
    }
    // The hints' filter also where the application was there before the windows (the tests').
    static QPointer<HintFilter> hints;
    if (!hints) {
        hints = new HintFilter;
        hints->setParent(qApp);
        qApp->installEventFilter(hints);
    }
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = s->availableGeometry();
        Screen->Width = r.width();
        Screen->Height = r.height();
    }

    TMainSyncForm& f = *app.MainForm;
    QWidget* main = screens::BuildMainWindow(f);
    screens::MeasureMainWindow(f, main);
    Open(f, main);
    Open(*app.ReportForm, screens::BuildReportWindow(*app.ReportForm));
    Open(*app.AboutForm, screens::BuildAboutBox(*app.AboutForm));
    app.AboutForm->SetupAboutForm();  // its texts, which its size depends on
    TakeLookSize(*app.AboutForm, qtb::WindowOf(app.AboutForm.get()));
    // The dialogs get their windows now; their models are the ones the program makes on first use.
    Open(*app.PasswordDialog(), screens::BuildPasswordDialog(*app.PasswordDialog()));
    Open(*app.PassWordCheck(), screens::BuildPasswordCheckDialog(*app.PassWordCheck()));
    Open(*app.Replicate(), screens::BuildReplicateNotice(*app.Replicate()));
    Open(*app.FileDelTimer(), screens::BuildDeletionCountdown(*app.FileDelTimer()));
    Open(*app.CustomText(), screens::BuildCustomText(*app.CustomText()));
    Open(*app.DelayTimer(), screens::BuildStartDelay(*app.DelayTimer()));

    // The report lists share the window's pop-up menu.
    for (int i = 0; i < 6; ++i)
        if (!app.ReportForm->List(i)->PopupMenu) app.ReportForm->List(i)->PopupMenu = &app.ReportForm->PopupMenu1;
    // The file lists and folder trees pop their menus up from their own mouse-up handlers.
    for (TControl* c : {&f.SourceDriveBox, &f.TargetDriveBox})
        if (!c->PopupMenu) c->PopupMenu = &f.DrivePopupMenu1;

    // Windowed life: closing the main window runs its handler (its showing runs its own in
    // every program).
    f.OnClose = [&f](TObject* s, TCloseAction&) { f.FormClose(s); };
    // The window's own minimise and restore run the program's hooks; the tray icon, where the
    // desktop has one, brings the window back as its Show entry does.
    qtb::BindMinimizeHooks(f, main);
    f.TrayIcon1.OnDblClick = [&f](TObject* s) { f.Show1Click(s); };
    qtb::BindTray(f.TrayIcon1, main);

    if (!g_cursorObserver)
        g_cursorObserver = AddChangeObserver([](const ChangeNotice& n) {
            if (n.component == Screen && n.Is("Cursor")) FollowScreenCursor();
        });

    qtb::InstallQtLoop(app.Loop);
    Application->SetAnswerer(&g_answerer);
    // What the program copies goes to the desktop's clipboard.
    if (!g_headlessClipboard) g_headlessClipboard = hostshell::ReplaceClipboard(std::make_unique<qtb::QtClipboard>());
    // What the program prints goes where the print dialog chose.
    if (!g_headlessPrinter) g_headlessPrinter = hostshell::ReplacePrinter(std::make_unique<qtb::QtPrinter>());
    qtb::Refresh();
    return true;
}

void CloseWindows(App& app) {
    if (g_cursorObserver) RemoveChangeObserver(g_cursorObserver);
    g_cursorObserver = 0;
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    Application->SetAnswerer(nullptr);
    if (g_headlessClipboard) hostshell::ReplaceClipboard(std::move(g_headlessClipboard));
    if (g_headlessPrinter) hostshell::ReplacePrinter(std::move(g_headlessPrinter));
    qtb::RemoveQtLoop(app.Loop);
    qtb::UnbindTray();
    qtb::UnbindAll();
    for (QWidget* w : g_windows) delete w;
    g_windows.clear();
}

}  // namespace windowed
