// The windowed answerer: every question goes to a person through real Qt dialogs (message
// boxes with the program's buttons, input boxes, file and folder pickers). Each dialog runs
// inside our loop, so timers and countdowns go on while it is up. Our own forms shown by
// ShowModal are left to run: their bound windows come up modal and a person closes them.
#pragma once

#include <QStringList>
#include <functional>
#include <string>

#include "platform/vcl/vcl.h"

class QDialog;

namespace qtb {

// A file dialog's filter ("Text files (*.TXT)|*.TXT|All files (*.*)|*.*": pairs of a text and
// its patterns, split by ';') as Qt's name filters, which Qt reads from the parentheses at the
// end of each text: the text stays when those already name the patterns, else the patterns
// replace them. Patterns match without regard to case, and "*.*" means every file.
QStringList NameFilters(const std::string& filter);

class QtAnswerer : public vcl::DialogAnswerer {
public:
    vcl::DialogAnswer Answer(const vcl::DialogRequest& request) override;
};

// Tests: runs with each dialog of the answerer once it is up, so that a test answers it on
// the real widgets as a person would (clicks a button, types a file name). Empty: nobody.
void SetDialogShownHook(std::function<void(QDialog*)> hook);

}  // namespace qtb
