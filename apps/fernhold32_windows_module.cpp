// The windows of the main program as a module that the program loads only when a display is
// there (apps/fernhold32_main.cpp). Everything that is not a window comes from the program.
#include "ui/windowed/windowed_program.h"

extern "C" __attribute__((visibility("default"))) bool Fernhold32OpenWindows(App& app) {
    return windowed::OpenWindows(app);
}
