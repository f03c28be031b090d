// A fresh App per test on the virtual clock, with scripted dialogs (an unexpected question
// fails the test), a recorded exit, and a program folder of its own (FERNHOLD_HOME).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/vcl/vcl.h"
#include "ui/app.h"

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = std::filesystem::temp_directory_path() /
                ("fh_app_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        ::setenv("FERNHOLD_HOME", home_.c_str(), 1);
        dialogs.OnUnexpected = [](const std::string& q) { ADD_FAILURE() << "unexpected dialog: " << q; };
        vcl::Application->SetAnswerer(&dialogs);
        vcl::Application->RecordExit = true;
        vcl::Application->ExitCode.reset();
        vcl::Application->ErrorsShown.clear();
        app = std::make_unique<App>(/*virtualClock=*/true);
    }
    void TearDown() override {
        app.reset();
        vcl::Application->SetAnswerer(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }
    // The program folder, with its trailing separator.
    std::string Home() const { return home_.string() + "/"; }

    vcl::ScriptedAnswerer dialogs;
    std::unique_ptr<App> app;

private:
    std::filesystem::path home_;
    static inline int counter_ = 0;
};
