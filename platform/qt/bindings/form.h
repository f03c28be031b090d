// The binding of a form's window: its caption, size, place, state and showing follow the form;
// closing and activating it reach the form.
#pragma once

#include <deque>
#include <unordered_map>

#include "platform/qt/bindings/control.h"

namespace qtb::bindings {

// The minimised states the program asked of each window, which its platform may still report
// back after the program has asked for another (a burst of a restore and a minimise comes back as
// two reports, the first of them stale by then).
std::unordered_map<const QWidget*, std::deque<bool>>& Requested();

// The window of a form.
class FormBinding : public Binding {
public:
    FormBinding(TForm* f, QWidget* w);
    void Refresh() override;
    bool Parked() const { return form->Left >= Screen->Width; }
    TForm* form;
    bool resizable = false;
    bool applicationWindow = false;

private:
    int lastW_ = -1, lastH_ = -1, lastLeft_ = -1000000, lastTop_ = -1000000;
    int leastWidth_ = 0;
    int lastFront_ = 0;  // the form's FrontRequests last brought to the front
};

}  // namespace qtb::bindings
