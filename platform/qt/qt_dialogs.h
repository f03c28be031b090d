// The windowed answerer: every question goes to a person through real Qt dialogs (message
// boxes with the program's buttons, input boxes, file and folder pickers). Each dialog runs
// inside our loop, so timers and countdowns go on while it is up. Our own forms shown by
// ShowModal are left to run: their bound windows come up modal and a person closes them.
#pragma once

#include <functional>

#include "platform/vcl/vcl.h"

class QDialog;

namespace qtb {

class QtAnswerer : public vcl::DialogAnswerer {
public:
    vcl::DialogAnswer Answer(const vcl::DialogRequest& request) override;
};

// Tests: runs with each dialog of the answerer once it is up, so that a test answers it on
// the real widgets as a person would (clicks a button, types a file name). Empty: nobody.
void SetDialogShownHook(std::function<void(QDialog*)> hook);

}  // namespace qtb
