// Starting other programs and opening files with the host's viewer. Programs are always
// started from an argument vector, never through a shell, so no name or text can change what
// is run.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

namespace hostshell {

// The full path of an executable regular file called `name`, searched in $PATH; "" when there
// is none. A name holding '/' is checked as it stands. Empty and relative $PATH entries are
// skipped, so the current folder is never searched by accident.
std::string FindOnPath(const std::string& name);

// A command-line text split as a started program reads its parameters: blanks and tabs
// separate, double quotes group (blanks inside stay) and are removed, "" gives an empty word.
// Nothing else is special: no variables, no globbing, no escapes.
std::vector<std::string> SplitQuotedWords(const std::string& text);

struct StartOptions {
    std::string working_dir;  // empty: the caller's current folder
};

struct StartResult {
    bool ok = false;
    int error = 0;   // errno when !ok (ENOENT: no such program, EACCES: not executable, ...)
    pid_t pid = -1;  // the started process; it is reaped in the background, never wait for it
    // Turns true once the started process has ended and was collected; null when that cannot
    // be told (nothing was started, or no thread was free to collect it).
    std::shared_ptr<const std::atomic<bool>> ended;
};

// Starts argv[0] (looked up in $PATH when it holds no '/') with the arguments argv[1..] in a
// session of its own, so it outlives this program and is not hit by signals sent to our
// terminal or process group. Its standard input is /dev/null; no other descriptor of ours is
// inherited. Fails (with errno) when the program cannot be executed.
StartResult StartDetached(const std::vector<std::string>& argv, const StartOptions& options = {});

enum class ViewerStatus {
    Started,      // a viewer was started on the file
    Unavailable,  // neither xdg-open nor $EDITOR is there
    Failed,       // a viewer exists but could not be started (see error)
};

struct ViewerResult {
    ViewerStatus status = ViewerStatus::Unavailable;
    int error = 0;
    std::vector<std::string> argv;  // what was started (for messages and tests)
};

// Opens `path` in the host's viewer: xdg-open when it is on $PATH, else $EDITOR (split at
// blanks, no other shell rules), else Unavailable. The file is only ever an argument of the
// viewer, never the program that is run, whatever its name or permission bits say. A relative
// path is passed as "./path", so a name starting with '-' is no option and a name holding ':'
// is no address. Desktop launcher files (*.desktop) are never given to xdg-open, which may
// start the program they describe; they go to $EDITOR or are Unavailable.
ViewerResult OpenWithViewer(const std::string& path);

namespace detail {
// posix_spawn of `program` with `argv` and the caller's file actions (which should close
// every descriptor from 3 up). The child gets default signal dispositions and an empty
// signal mask, so an ignored SIGPIPE of ours does not reach it; with new_session it leads a
// session of its own. Returns 0 or the errno of the failed start.
int Spawn(pid_t* pid, const std::string& program, const std::vector<std::string>& argv,
          const posix_spawn_file_actions_t* actions, bool new_session);
}  // namespace detail

}  // namespace hostshell
