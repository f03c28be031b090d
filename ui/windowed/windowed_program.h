// The windowed program: one QApplication, a window for every form, the loop plugged into Qt
// and a person answering the dialogs. Used only when a display is there.
#pragma once

class App;

namespace windowed {

// Makes the QApplication (once, Fusion style), builds and binds the window of every form of
// `app`, plugs the loop into Qt and installs the windowed answerer. True when the windows are up.
bool OpenWindows(App& app);
// Takes every binding and window down again (tests; the program ends at once instead).
void CloseWindows(App& app);

}  // namespace windowed
