#include "ui/app.h"

#include "settings/folder_watch.h"

void WireHandlers(App& app);

App* TheApp = nullptr;
TMainSyncForm* MainSyncForm = nullptr;
TReportForm1* ReportForm1 = nullptr;
TAboutBox* AboutBox = nullptr;

App::App(bool virtualClock) : Loop(virtualClock), previous_(TheApp) {
    vcl::SetLoop(&Loop);
    TheApp = this;
    MainForm = vcl::MakeForm<TMainSyncForm>();
    MainSyncForm = MainForm.get();
    ReportForm = vcl::MakeForm<TReportForm1>();
    ReportForm1 = ReportForm.get();
    AboutForm = vcl::MakeForm<TAboutBox>();
    AboutBox = AboutForm.get();
    WireHandlers(*this);
}

App::~App() {
    // The main window has no destruction handler of its own: its file lists own their records,
    // the exclusion list is a member, no archive operation outlives the run that started it,
    // and the watch threads end at once when told to (so ending never waits for them).
    // The watch threads end before the windows they hand their changes to.
    StopAllFolderWatches();
    // Windows go before the loop their timers are registered with.
    DelayTimerForm.reset();
    CustomTextForm.reset();
    FileDelTimerForm.reset();
    ReplicateDialog.reset();
    PasswordCheckForm.reset();
    PasswordForm.reset();
    AboutForm.reset();
    ReportForm.reset();
    MainForm.reset();
    TheApp = previous_;
    MainSyncForm = previous_ ? previous_->MainForm.get() : nullptr;
    ReportForm1 = previous_ ? previous_->ReportForm.get() : nullptr;
    AboutBox = previous_ ? previous_->AboutForm.get() : nullptr;
    vcl::SetLoop(previous_ ? &previous_->Loop : nullptr);
}

template <typename T>
static T* MakeOnce(std::unique_ptr<T>& slot) {
    if (!slot) slot = vcl::MakeForm<T>();
    return slot.get();
}

TPassWordCheckForm* App::PassWordCheck() { return MakeOnce(PasswordCheckForm); }
TReplicateForm* App::Replicate() { return MakeOnce(ReplicateDialog); }
TFileDelTimer* App::FileDelTimer() { return MakeOnce(FileDelTimerForm); }
TfrmCustomText* App::CustomText() { return MakeOnce(CustomTextForm); }
TDelayTimer* App::DelayTimer() { return MakeOnce(DelayTimerForm); }
TPasswordDlg* App::PasswordDialog() { return MakeOnce(PasswordForm); }

UnattendedRunScope::UnattendedRunScope() : was_(TheApp && TheApp->UnattendedRun) {
    if (TheApp) TheApp->UnattendedRun = true;
}

UnattendedRunScope::~UnattendedRunScope() {
    if (TheApp) TheApp->UnattendedRun = was_;
}
