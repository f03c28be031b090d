// The windowed answerer: every question goes to a person through real Qt dialogs (message
// boxes with the program's buttons, input boxes, file and folder pickers). Each dialog runs
// inside our loop, so timers and countdowns go on while it is up. Our own forms shown by
// ShowModal are left to run: their bound windows come up modal and a person closes them.
#pragma once

#include "platform/vcl/vcl.h"

namespace qtb {

class QtAnswerer : public vcl::DialogAnswerer {
public:
    vcl::DialogAnswer Answer(const vcl::DialogRequest& request) override;
};

}  // namespace qtb
