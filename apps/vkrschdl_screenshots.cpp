// Draws the scheduler's windows, as the windowed utility shows them, and saves one PNG per
// window into the folder given (scripts/screenshots.sh runs it under a virtual display).
//
//   vkrschdl_screenshots DIR
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <string>

#include "platform/qt/binder.h"
#include "platform/qt/window_picture.h"
#include "platform/vcl/vcl.h"
#include "scheduler/scheduler_form.h"
#include "scheduler/scheduler_main.h"
#include "scheduler/window/scheduler_window.h"

using namespace vcl;

namespace {

bool Shoot(const TForm* form, const std::string& dir, const std::string& name) {
    return qtb::SaveWindowPicture(form, dir + "/" + name + ".png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vkrschdl_screenshots DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    EventLoop loop(/*virtualClock=*/false);
    SetLoop(&loop);
    bool ok = true;
    {
        scheduler::TfrmSchedul form;
        scheduler::frmSchedul = &form;
        const std::string folder = scheduler::SchedulerFolder();
        form.SettingsFile = folder + scheduler::kSettingsFileName;
        form.LogFile = folder + scheduler::kLogFileName;
        form.OwnExePath = folder + "vkrschdl";
        // Nothing is started for the pictures; a start counts as done.
        form.Start = [](const std::vector<std::string>&) {
            hostshell::StartResult started;
            started.ok = true;
            started.pid = 0;
            return started;
        };
        schedwin::OpenSchedulerWindows(form, loop);
        form.FormCreate({"vkrschdl"});
        form.Show();
        form.Timer1Timer(&form);  // one tick, so that the countdown shows
        ok &= Shoot(&form, dir, "scheduler-interval");
        form.RunEveryRadio2.Click();
        form.Timer1Timer(&form);
        ok &= Shoot(&form, dir, "scheduler-weekday");
        form.RunTimer.Click();
        ok &= Shoot(&form, dir, "scheduler-paused");
        form.AboutBox->Show();
        ok &= Shoot(form.AboutBox.get(), dir, "scheduler-about");
        form.AboutBox->Close();
        schedwin::CloseSchedulerWindows(loop);
        scheduler::frmSchedul = nullptr;
    }
    SetLoop(nullptr);
    return ok ? 0 : 1;
}
