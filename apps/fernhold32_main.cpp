// The main program: keeps pairs of folders in step.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/program_entry.h"

namespace {

// The windows, and Qt's libraries with them, are loaded only when there is a display to show
// them on: a run without one starts without mapping and relocating some fifty libraries, which
// costs tens of milliseconds per run.
bool OpenWindowsFromModule(App& app) {
    std::string folder;
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        folder.assign(buf, static_cast<std::size_t>(n));
        folder.erase(folder.rfind('/') + 1);
    }
    const std::string path = folder + "fernhold32_windows.so";
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!module) {
        std::fprintf(stderr, "The windows could not be loaded: %s\n", ::dlerror());
        return false;
    }
    auto open = reinterpret_cast<WindowOpener>(::dlsym(module, "Fernhold32OpenWindows"));
    return open && open(app);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    SetWindowOpener(&OpenWindowsFromModule);
    return ProgramMain(args);
}
