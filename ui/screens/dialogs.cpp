// The dialogs' looks come from their Designer files; each window is a dialog frame whose
// buttons and countdowns the models drive.
#include <QApplication>
#include <QLayout>
#include <QStyle>

#include "ui/forms.h"
#include "ui/screens/screens.h"
#include "ui_about_box.h"
#include "ui_custom_text.h"
#include "ui_deletion_countdown.h"
#include "ui_password_check.h"
#include "ui_password_dialog.h"
#include "ui_replicate_notice.h"
#include "ui_start_delay.h"

namespace screens {

namespace {

template <typename Ui>
QWidget* FromDesigner(Qt::WindowFlags extra = {}) {
    auto* w = new QWidget(nullptr, Qt::Dialog | extra);
    Ui ui;
    ui.setupUi(w);
    w->adjustSize();  // the binder fits it again to its texts when it comes up
    return w;
}

}  // namespace

QWidget* BuildAboutBox(TAboutBox&) {
    QWidget* w = FromDesigner<Ui::AboutBox>();
    if (auto* icon = w->findChild<QLabel*>("ProgramIcon"))
        icon->setPixmap(w->style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
    // Room for the wrapped description and disclaimer, whatever the font.
    for (const char* name : {"Comments", "Disclaimer"})
        if (auto* l = w->findChild<QLabel*>(name)) l->setMinimumHeight(2 * l->fontMetrics().lineSpacing() + 4);
    if (auto* l = w->findChild<QLabel*>("ProductName")) l->setMinimumHeight(l->fontMetrics().lineSpacing() + 4);
    return w;
}

QWidget* BuildPasswordDialog(TPasswordDlg&) { return FromDesigner<Ui::PasswordDlg>(); }
QWidget* BuildPasswordCheckDialog(TPassWordCheckForm&) { return FromDesigner<Ui::PassWordCheckForm>(); }
QWidget* BuildReplicateNotice(TReplicateForm&) { return FromDesigner<Ui::ReplicateForm>(); }
QWidget* BuildDeletionCountdown(TFileDelTimer&) { return FromDesigner<Ui::FileDelTimer>(); }

QWidget* BuildCustomText(TfrmCustomText&) {
    auto* w = new QWidget(nullptr, Qt::Dialog);
    Ui::frmCustomText ui;
    ui.setupUi(w);
    w->setProperty("resizable", true);  // the text window may be resized to read long lines
    w->adjustSize();
    return w;
}

// The start-delay notice has no system buttons: it is left by its own buttons only.
QWidget* BuildStartDelay(TDelayTimer&) { return FromDesigner<Ui::DelayTimer>(Qt::CustomizeWindowHint | Qt::WindowTitleHint); }

}  // namespace screens
