// A scheduler window on the virtual clock: the wall clock is a fixed moment plus the loop's
// virtual time, so advancing the loop runs the one-second timer and moves the clock together.
// Starts are recorded (or carried out for real when a test asks), the settings file and the
// log live in a temporary folder, and the time zone is fixed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/vcl.h"
#include "scheduler/scheduler_form.h"
#include "support/temp_dir.h"

// Seconds since the epoch of "YYYY-MM-DD HH:MM:SS", read as UTC or as local time.
inline scheduler::Seconds CivilSeconds(const char* text, bool utc) {
    std::tm tm{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<scheduler::Seconds>(utc ? ::timegm(&tm) : std::mktime(&tm));
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = ::getenv("TZ");
        hadTz_ = tz != nullptr;
        if (hadTz_) oldTz_ = tz;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        started.clear();
        startError = 0;
        dialogs.OnUnexpected = [](const std::string& q) { ADD_FAILURE() << "unexpected dialog: " << q; };
        vcl::Application->SetAnswerer(&dialogs);
        vcl::Application->Minimized = false;
        vcl::Application->Title = "";
        loop = std::make_unique<vcl::EventLoop>(true);
        vcl::SetLoop(loop.get());
        form = std::make_unique<scheduler::TfrmSchedul>();
        form->SettingsFile = Home() + "VKRSchdl.INI";
        form->LogFile = Home() + "VKRSchdl.log";
        form->OwnExePath = Home() + "bin/vkrschdl";
        form->Now = [this] { return base + loop->NowMs() / 1000; };
        form->Start = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            hostshell::StartResult r;
            r.ok = startError == 0;
            r.error = startError;
            r.pid = r.ok ? 12345 : -1;
            return r;
        };
    }
    void TearDown() override {
        form.reset();
        vcl::SetLoop(nullptr);
        loop.reset();
        vcl::Application->SetAnswerer(nullptr);
        vcl::Application->Minimized = false;
        if (hadTz_) ::setenv("TZ", oldTz_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

    std::string Home() const { return tmp.path(); }
    void WriteSettings(const std::string& text) { ASSERT_TRUE(TempDir::WriteFile(form->SettingsFile, text)); }
    std::string Settings() const { return TempDir::ReadFile(form->SettingsFile); }
    static scheduler::Seconds Utc(const char* text) { return CivilSeconds(text, true); }
    scheduler::Seconds NowSeconds() const { return form->Now(); }
    // Moves the clock on by whole seconds, ticking the timer on the way.
    void Advance(int seconds) { loop->Advance(static_cast<std::int64_t>(seconds) * 1000); }

    TempDir tmp;
    vcl::ScriptedAnswerer dialogs;
    std::unique_ptr<vcl::EventLoop> loop;
    std::unique_ptr<scheduler::TfrmSchedul> form;
    // Monday 14 December 2026, 08:00:00 UTC, at virtual time 0.
    scheduler::Seconds base = Utc("2026-12-14 08:00:00");
    std::vector<std::vector<std::string>> started;
    int startError = 0;

private:
    bool hadTz_ = false;
    std::string oldTz_;
};
