#include "platform/qt/qt_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/qt/binder.h"

using namespace vcl;

namespace qtb {

namespace {

QWidget* ActiveParent() {
    auto& modal = ModalForms();
    for (auto it = modal.rbegin(); it != modal.rend(); ++it)
        if (QWidget* w = WindowOf(*it)) return w;
    QWidget* a = QApplication::activeWindow();
    return a;
}

// Runs our loop (timers, posts, Qt's input) until the dialog is done.
int RunInOurLoop(QDialog* dialog) {
    QPointer<QDialog> d(dialog);
    bool done = false;
    int result = 0;
    QObject::connect(dialog, &QDialog::finished, dialog, [&](int r) {
        done = true;
        result = r;
    });
    dialog->open();
    while (!done && d) {
        Loop().ProcessMessages();
        if (done || !d) break;
        Loop().WaitForWork(50);
    }
    return result;
}

struct ButtonMap {
    TMsgDlgBtn ours;
    QMessageBox::StandardButton qt;
    int result;
};
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
    {mbHelp, QMessageBox::Help, mrNone},
};

int ShowMessage(const DialogRequest& r) {
    QMessageBox box(ActiveParent());
    box.setWindowTitle(QString::fromStdString(r.caption.empty() ? Application->Title : r.caption));
    // Texts may end their lines with a carriage return alone, which a label does not break at.
    QString text = QString::fromStdString(r.text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\r'), QChar('\n'));
    box.setText(text);
    switch (r.type) {
        case mtWarning: box.setIcon(QMessageBox::Warning); break;
        case mtError: box.setIcon(QMessageBox::Critical); break;
        case mtConfirmation: box.setIcon(QMessageBox::Question); break;
        case mtInformation: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    TMsgDlgButtons buttons = r.buttons ? r.buttons : mbOK;
    for (const auto& b : kButtons)
        if (buttons & b.ours) {
            QPushButton* qb = box.addButton(b.qt);
            if (b.result == r.defaultAnswer) box.setDefaultButton(qb);
        }
    if (buttons & mbCancel) box.setEscapeButton(QMessageBox::Cancel);
    RunInOurLoop(&box);
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked) return (buttons & mbCancel) ? mrCancel : r.defaultAnswer;
    QMessageBox::StandardButton sb = box.standardButton(clicked);
    for (const auto& b : kButtons)
        if (b.qt == sb) return b.result;
    return r.defaultAnswer;
}

}  // namespace

DialogAnswer QtAnswerer::Answer(const DialogRequest& r) {
    DialogAnswer a;
    a.value = r.value;
    switch (r.kind) {
        case DialogRequest::Message:
        case DialogRequest::Error:
            a.result = ShowMessage(r);
            break;
        case DialogRequest::Modal:
            a.letFormRun = true;  // the bound window comes up modal; a person decides
            break;
        case DialogRequest::InputText: {
            QInputDialog d(ActiveParent());
            d.setWindowTitle(QString::fromStdString(r.caption));
            d.setLabelText(QString::fromStdString(r.text));
            d.setTextValue(QString::fromStdString(r.value));
            bool ok = RunInOurLoop(&d) == QDialog::Accepted;
            a.result = ok ? mrOk : mrCancel;
            if (ok) a.value = d.textValue().toStdString();
            break;
        }
        case DialogRequest::PickFolder: {
            QFileDialog d(ActiveParent(), QString::fromStdString(r.caption), QString::fromStdString(r.value));
            d.setFileMode(QFileDialog::Directory);
            d.setOption(QFileDialog::ShowDirsOnly, true);
            bool ok = RunInOurLoop(&d) == QDialog::Accepted && !d.selectedFiles().isEmpty();
            a.result = ok ? mrOk : mrCancel;
            if (ok) a.value = d.selectedFiles().front().toStdString();
            break;
        }
        case DialogRequest::OpenFile:
        case DialogRequest::SaveFile: {
            QFileDialog d(ActiveParent(), QString::fromStdString(r.caption));
            if (!r.value.empty()) d.selectFile(QString::fromStdString(r.value));
            d.setAcceptMode(r.kind == DialogRequest::SaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            d.setFileMode(r.kind == DialogRequest::SaveFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
            bool ok = RunInOurLoop(&d) == QDialog::Accepted && !d.selectedFiles().isEmpty();
            a.result = ok ? mrOk : mrCancel;
            if (ok) a.value = d.selectedFiles().front().toStdString();
            break;
        }
    }
    return a;
}

}  // namespace qtb
