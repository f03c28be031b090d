// The program's windows opened on Qt's offscreen platform over a run fixture: tests click and
// type on the real widgets of the main window, and the scripted answerer takes the questions.
#pragma once

#include <QApplication>

#include "engine/run_fixture.h"
#include "platform/qt/binder.h"
#include "ui/windowed/windowed_program.h"

class WindowFixture : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        ASSERT_TRUE(windowed::OpenWindows(*app));
        vcl::Application->SetAnswerer(&dialogs);  // the script answers, not a person
        main = qtb::WindowOf(f);
        ASSERT_NE(main, nullptr);
        // What the window's creation keeps beside the program (its temporary folder, the
        // default settings) goes into the test's own folder, as the program's entry sets it.
        app->ProgramFolder = Home();
        f->FormCreate(f);
        f->Show();
    }
    void TearDown() override {
        windowed::CloseWindows(*app);
        RunFixture::TearDown();
    }
    // The models' changes shown and the events they caused delivered.
    static void Settle() {
        qtb::Refresh();
        QApplication::processEvents();
        qtb::Refresh();
    }
    QWidget* main = nullptr;
};
