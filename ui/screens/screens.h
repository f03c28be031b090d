// The look of each form: its widgets, named as the form's components, laid out as a person
// at a desktop expects. The binder (platform/qt/binder.h) connects them to the models by
// name. The main and report windows are built in code from their page tables; the dialogs
// come from Qt Designer files beside this header.
#pragma once

#include <QWidget>

class TMainSyncForm;
class TReportForm1;
class TAboutBox;
class TPasswordDlg;
class TPassWordCheckForm;
class TReplicateForm;
class TFileDelTimer;
class TfrmCustomText;
class TDelayTimer;
class QLabel;

namespace screens {

QWidget* BuildMainWindow(TMainSyncForm& form);
QWidget* BuildReportWindow(TReportForm1& form);
QWidget* BuildAboutBox(TAboutBox& form);
QWidget* BuildPasswordDialog(TPasswordDlg& form);
QWidget* BuildPasswordCheckDialog(TPassWordCheckForm& form);
QWidget* BuildReplicateNotice(TReplicateForm& form);
QWidget* BuildDeletionCountdown(TFileDelTimer& form);
QWidget* BuildCustomText(TfrmCustomText& form);
QWidget* BuildStartDelay(TDelayTimer& form);

// After the main window's look is laid out: its panels' sizes go into the models, from which
// the window's width and its collapsed and expanded heights are computed.
void MeasureMainWindow(TMainSyncForm& form, QWidget* window);

// A value label whose caption the program keeps as a decimal number of bytes shows it as a
// byte count with its unit ("12.00 KB", "0 bytes"); any other text as it is.
void ShowAsByteCount(QLabel* label);

}  // namespace screens
