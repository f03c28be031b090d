#include "platform/fs/program_folder.h"

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/auxv.h>
#include <sys/stat.h>

#include <unistd.h>

namespace hostfs {

namespace {

std::string WorkingFolder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// The working folder the program started in, taken before anything can change it: a relative
// start path is relative to it.
const std::string g_startFolder = WorkingFolder();

std::string ProcSelfExe() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string StartedBy() {
    const char* p = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    return p ? std::string(p) : std::string();
}

// The path with every link resolved, when it names a regular file; "" otherwise.
std::string RegularFileAt(const std::string& path) {
    char buf[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), buf)) return {};
    struct stat st {};
    if (::stat(buf, &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return buf;
}

}  // namespace

std::string ExecutablePathFrom(const std::string& procLink, const std::string& startedBy,
                               const std::string& startFolder) {
    // The kernel's own link names the file that runs, whatever path started it.
    if (!procLink.empty() && procLink[0] == '/') return procLink;
    if (startedBy.empty()) return {};
    std::string path = startedBy;
    if (path[0] != '/') {
        // Relative to a start folder that is unknown leads nowhere known.
        if (startFolder.empty() || startFolder[0] != '/') return {};
        path = startFolder + (startFolder.back() == '/' ? "" : "/") + path;
    }
    return RegularFileAt(path);
}

namespace {

// Found once, as the program starts: what the program's file is does not change while it runs.
const std::string g_executable = ExecutablePathFrom(ProcSelfExe(), StartedBy(), g_startFolder);

}  // namespace

std::string ExecutablePath() { return g_executable; }

std::string ExecutableFolder() {
    const std::string exe = ExecutablePath();
    const std::string::size_type slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string ProgramFolder() {
    const char* home = std::getenv("FERNHOLD_HOME");
    std::string folder;
    if (home && *home) {
        folder = home;
    } else {
        folder = ExecutableFolder();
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
