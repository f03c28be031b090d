// The start-delay notice: counts down before an automatic run, with Continue, Stop and Exit.
#include <string>

#include "ui/app.h"
#include "ui/terminal_output.h"

using namespace vcl;

namespace {

// What the notice says where nobody sees it (standard error), in its own words.
std::string DelayCountdownText(const TDelayTimer& d) {
    return "Automatic batch operation will begin in " + d.SecCount.Caption.get() + " seconds; Ctrl-C stops it";
}

}  // namespace

void TDelayTimer::FormShow(TObject*) {
    ShowCountdown(DelayCountdownText(*this));
    if (Left == vcl::Screen->Width + 500) {
        Application->Minimize();
        return;
    }
    if (Tag == 1) {
        Left = vcl::Screen->Width - Width;
        Top = vcl::Screen->Height - Height - 30;
    } else {
        Left = MainSyncForm->Left + MainSyncForm->Width / 2 - Width / 2;
        Top = MainSyncForm->Top + MainSyncForm->Height / 2 - Height / 2;
    }
}

void TDelayTimer::Timer1Timer(TObject*) {
    long long n = 0;
    try {
        n = std::stoll(SecCount.Caption.get());
    } catch (...) {
        n = 0;
    }
    --n;
    SecCount.Caption = std::to_string(n);
    if (n < 1) {
        Timer1.SetEnabled(false);
        SetModalResult(mrOk);
    } else if (Modal()) {
        ShowCountdown(DelayCountdownText(*this));
    }
}

void TDelayTimer::Button1Click(TObject*) { SetModalResult(mrOk); }
void TDelayTimer::Button2Click(TObject*) { SetModalResult(mrCancel); }
// Exit ends the program at once: no settings are saved, no close handling runs.
void TDelayTimer::Button3Click(TObject*) { Application->Halt(0); }

