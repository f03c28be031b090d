#include "platform/fs/program_folder.h"

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include <unistd.h>

namespace hostfs {

namespace {

std::string ExecutablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string ProgramFolder() {
    const char* home = std::getenv("FERNHOLD_HOME");
    std::string folder;
    if (home && *home) {
        folder = home;
    } else {
        std::string exe = ExecutablePath();
        std::string::size_type slash = exe.rfind('/');
        if (slash != std::string::npos) folder = exe.substr(0, slash + 1);
    }
    if (folder.empty()) return "./";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string ProgramFolderProblem() {
    const char* home = std::getenv("FERNHOLD_HOME");
    if (!home || !*home) return {};
    const std::string value = home;
    if (value[0] != '/')
        return "FERNHOLD_HOME is not an absolute path: " + value + " (it names the folder of the settings and logs)";
    struct stat st {};
    if (::stat(value.c_str(), &st) != 0)
        return "FERNHOLD_HOME names no folder: " + value + " (" + std::strerror(errno) + ")";
    if (!S_ISDIR(st.st_mode)) return "FERNHOLD_HOME names no folder: " + value + " (not a folder)";
    return {};
}

std::string ProgramFileName() {
    std::string exe = ExecutablePath();
    std::string::size_type slash = exe.rfind('/');
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}

}  // namespace hostfs
