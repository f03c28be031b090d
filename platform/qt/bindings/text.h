// Bindings of the controls a person types into or chooses from: edits, memos, combo boxes
// and the drive box.
#pragma once

#include <QPlainTextEdit>

#include "platform/qt/bindings/control.h"

class QComboBox;
class QLineEdit;

namespace qtb::bindings {

class EditBinding : public ControlBinding {
public:
    EditBinding(TEdit* e, QLineEdit* w);
    void Refresh() override;
    TEdit* edit;
};

class MemoBinding : public ControlBinding {
public:
    MemoBinding(TMemo* m, QPlainTextEdit* w) : ControlBinding(m, w), memo(m) { w->setReadOnly(true); }
    void Refresh() override;
    TMemo* memo;
};

class ComboBinding : public ControlBinding {
public:
    ComboBinding(TComboBox* c, QComboBox* w);
    void Refresh() override;
    TComboBox* combo;
};

class DriveBinding : public ControlBinding {
public:
    DriveBinding(TDriveComboBox* d, QComboBox* w);
    void Refresh() override;
    TDriveComboBox* drive;
};

}  // namespace qtb::bindings
