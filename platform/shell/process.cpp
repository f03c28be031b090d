/*
 * Starts programs without a shell. FindOnPath turns a bare name into a path by scanning PATH for a
 * regular executable file. detail::Spawn runs posix_spawn with no signal blocked and every
 * changeable signal at its default action. StartDetached adds stdin from /dev/null, closes other
 * descriptors, starts a new session and leaves the child to a background thread that reaps it.
 * OpenWithViewer opens a file with xdg-open, or else with the EDITOR command, through
 * StartDetached.
 */
#include "platform/shell/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hostshell {

namespace {

// stat follows symbolic links; S_ISREG rejects directories even when they are searchable, and
// access checks the execute right.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Collects the child once it ends, so a detached start leaves no zombie behind, and says so
// through the flag it returns. The thread dies with the program if the child outlives it; the
// child then belongs to init.
std::shared_ptr<const std::atomic<bool>> ReapInBackground(pid_t pid) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread([pid, ended] {
            int status;
            // EINTR restarts the wait; any other outcome, including failure, ends it and sets the
            // flag.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            ended->store(true);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs; it stays a zombie until we end.
        return nullptr;
    }
    return ended;
}

// No quoting, so EDITOR "vi -R" gives {"vi", "-R"}, and runs of blanks make no empty words.
std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::string cur;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!cur.empty()) words.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) words.push_back(std::move(cur));
    return words;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

}  // namespace

// Quotes toggle and are dropped; `have` lets a bare "" become an empty word. Example: a "b c" ""
// gives {"a", "b c", ""}, ab"c d" gives "abc d", and an unclosed quote runs to the end.
std::vector<std::string> SplitQuotedWords(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, have = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (have) out.push_back(std::move(cur));
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have) out.push_back(std::move(cur));
    return out;
}

std::string FindOnPath(const std::string& name) {
    if (name.empty()) return {};
    // A name with a slash is not looked up; it is only checked, relative to the working directory
    // when it does not start with "/".
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // Because of <=, an empty element after a trailing colon is reached, then skipped; empty and
    // relative entries never search the working directory. "/bin::/usr/bin:" tries only /bin/ and
    // /usr/bin/.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        if (dir.back() != '/') dir += '/';
        if (IsExecutableFile(dir + name)) return dir + name;
    }
    return {};
}

namespace detail {

int Spawn(pid_t* pid, const std::string& program, const std::vector<std::string>& argv,
          const posix_spawn_file_actions_t* actions, bool new_session) {
    if (argv.empty() || program.empty()) return EINVAL;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers point into argv, which outlives the spawn call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    if (int rc = ::posix_spawnattr_init(&attr)) return rc;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // SIGKILL and SIGSTOP come out because their action cannot be changed.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // The child starts with no signal blocked and default actions, whatever the parent ignores or
    // blocks (SIGPIPE ignored, for example).
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    int rc = ::posix_spawnattr_setflags(&attr, flags);
    if (!rc) rc = ::posix_spawnattr_setsigmask(&attr, &none);
    if (!rc) rc = ::posix_spawnattr_setsigdefault(&attr, &all);
    // posix_spawn (not the p variant): the program was looked up by us, so no other rule of
    // the C library decides what runs.
    if (!rc) rc = ::posix_spawn(pid, program.c_str(), actions, &attr, args.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    // An error number, 0 on success; errno is not used.
    return rc;
}

}  // namespace detail

StartResult StartDetached(const std::vector<std::string>& argv, const StartOptions& options) {
    StartResult result;
    if (argv.empty() || argv[0].empty()) {
        result.error = EINVAL;
        return result;
    }
    std::string program = argv[0];
    // argv[0] stays as given; only the path that is run is looked up, and a name found nowhere
    // gives ENOENT.
    if (program.find('/') == std::string::npos) {
        program = FindOnPath(program);
        if (program.empty()) {
            result.error = ENOENT;
            return result;
        }
    }
    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions)) {
        result.error = rc;
        return result;
    }
    // Only stdin is replaced; stdout and stderr stay the program's own.
    int rc = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!rc) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!rc && !options.working_dir.empty())
        rc = ::posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
    pid_t pid = -1;
    if (!rc) rc = detail::Spawn(&pid, program, argv, &actions, true);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc) {
        result.error = rc;
        return result;
    }
    // ended is null when no thread could be made; the start still counts as done.
    result.ended = ReapInBackground(pid);
    result.ok = true;
    result.pid = pid;
    return result;
}

ViewerResult OpenWithViewer(const std::string& path) {
    ViewerResult result;
    if (path.empty()) {
        result.status = ViewerStatus::Failed;
        result.error = EINVAL;
        return result;
    }
    // A relative path gets "./", so "-notes.txt" becomes "./-notes.txt" and cannot pass for an
    // option.
    const std::string arg = path[0] == '/' ? path : "./" + path;

    // A launcher file handed to the desktop's opener may be started rather than shown.
    const bool launcher = EndsWithNoCase(path, ".desktop");
    // A .desktop file skips xdg-open and goes straight to the EDITOR fallback.
    std::string opener = launcher ? std::string() : FindOnPath("xdg-open");
    if (!opener.empty()) {
        result.argv = {opener, arg};
    } else if (const char* editor = std::getenv("EDITOR")) {
        std::vector<std::string> words = SplitAtBlanks(editor);
        if (!words.empty()) {
            std::string program = FindOnPath(words[0]);
            if (!program.empty()) {
                words[0] = program;
                words.push_back(arg);
                result.argv = std::move(words);
            }
        }
    }
    // Unavailable means no viewer was found; Failed means one was found but could not be started.
    if (result.argv.empty()) {
        result.status = ViewerStatus::Unavailable;
        return result;
    }
    StartResult started = StartDetached(result.argv);
    result.status = started.ok ? ViewerStatus::Started : ViewerStatus::Failed;
    result.error = started.error;
    return result;
}

}  // namespace hostshell
