// Draws the scheduler's windows, as the windowed utility shows them, and saves one PNG per
// window into the folder given (scripts/screenshots.sh runs it under a virtual display).
//
//   vkrschdl_screenshots DIR
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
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
        // Save-Min: the utility minimised, its countdown in the title that the task bar shows.
        // A minimised window shows nothing but its task-bar entry, which is drawn here as the
        // task bar shows it: the window's icon and title.
        form.Button4.Click();
        form.Timer1Timer(&form);
        qtb::SettleWindows();
        if (QWidget* w = qtb::WindowOf(&form)) {
            const bool minimised = w->isVisible() && (w->windowState() & Qt::WindowMinimized);
            std::printf("minimised: %s, title: %s\n", minimised ? "yes" : "no", w->windowTitle().toStdString().c_str());
            QPixmap entry(320, 36);
            entry.fill(w->palette().color(QPalette::Window));
            QPainter p(&entry);
            p.setPen(w->palette().color(QPalette::Mid));
            p.drawRect(entry.rect().adjusted(0, 0, -1, -1));
            const QIcon icon = w->windowIcon().isNull() ? w->style()->standardIcon(QStyle::SP_ComputerIcon) : w->windowIcon();
            p.drawPixmap(8, 6, icon.pixmap(24, 24));
            p.setPen(w->palette().color(QPalette::WindowText));
            p.drawText(QRect(40, 0, 272, 36), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
            p.end();
            const std::string path = dir + "/scheduler-minimised-taskbar-entry.png";
            const bool saved = minimised && entry.save(QString::fromStdString(path));
            std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.c_str());
            ok &= saved;
        }
        form.AboutBox->Show();
        ok &= Shoot(form.AboutBox.get(), dir, "scheduler-about");
        form.AboutBox->Close();
        schedwin::CloseSchedulerWindows(loop);
        scheduler::frmSchedul = nullptr;
    }
    SetLoop(nullptr);
    return ok ? 0 : 1;
}
