// Bindings of the controls that show a caption or are clicked: labels and group boxes, buttons,
// pictures, check boxes, radio buttons and radio groups.
#pragma once

#include <QObject>
#include <vector>

#include "platform/qt/bindings/control.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QRadioButton;

namespace qtb::bindings {

// The form a look gave a label's caption, kept with the label.
class CaptionFormatHolder : public QObject {
public:
    CaptionFormatHolder(CaptionFormat f, QObject* parent) : QObject(parent), format(std::move(f)) {}
    CaptionFormat format;
};

// Labels, panels, group boxes: a caption.
class CaptionBinding : public ControlBinding {
public:
    CaptionBinding(TControl* c, QWidget* w);
    void Refresh() override;

private:
    CaptionFormat format_;
};

class ButtonBinding : public ControlBinding {
public:
    ButtonBinding(TButton* b, QAbstractButton* w);
    void Refresh() override;
    TButton* button;
};

// A picture a person clicks (drawn as a flat button): the control's click handler runs.
class PictureBinding : public ControlBinding {
public:
    PictureBinding(TControl* c, QAbstractButton* w);
};

class CheckBoxBinding : public ControlBinding {
public:
    CheckBoxBinding(TCheckBox* c, QCheckBox* w);
    void Refresh() override;
    TCheckBox* box;
};

class RadioButtonBinding : public ControlBinding {
public:
    RadioButtonBinding(TRadioButton* r, QRadioButton* w);
    void Refresh() override;
    TRadioButton* radio;
};

// A radio group is a group box whose buttons are made from the model's items.
class RadioGroupBinding : public ControlBinding {
public:
    RadioGroupBinding(TRadioGroup* g, QGroupBox* w);
    void Refresh() override;
    TRadioGroup* group;

private:
    std::vector<QRadioButton*> buttons_;
};

}  // namespace qtb::bindings
