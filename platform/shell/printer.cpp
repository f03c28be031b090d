/*
 * Two printers and the process-wide slot. RecordingPrinter keeps the documents it gets; LpPrinter
 * finds lp on PATH and spawns it with the text fed through a socket as its stdin, stdout going to
 * /dev/null and stderr into an anonymous memory file. It then waits for lp and turns the exit
 * status, or the first line lp wrote to stderr, into the result. Fd closes each descriptor on
 * every return path. The slot holds an LpPrinter until ReplacePrinter installs another.
 */
#include "platform/shell/printer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shell/process.h"

namespace hostshell {

PrintResult RecordingPrinter::Print(const std::string& title, const std::vector<std::string>& lines) {
    // Stores copies of the title and lines, and answers with whatever result was preset.
    documents.push_back({title, lines});
    return result;
}

namespace {

// Owns one descriptor, -1 meaning none; reset closes the old one before taking the new, and
// copying is forbidden, so each descriptor is closed exactly once.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Sends everything or stops at the first failure; a socket instead of a pipe, so that a
// reader that ends early gives EPIPE here instead of a SIGPIPE for the whole program.
bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // A partial send moves on from where it stopped: 10000 bytes of which 8192 are taken leave
        // 1808 for the next call.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns the first non-blank line of roughly the first 4 KiB, without its line break: "\n  bad
// queue\nmore" gives "bad queue"; a file of only blanks gives "".
std::string FirstLineOf(int fd) {
    std::string text;
    char buf[1024];
    // The descriptor shares its offset with lp's stderr, which stands after whatever lp wrote, so
    // reading must start over at 0.
    if (::lseek(fd, 0, SEEK_SET) < 0) return text;
    ssize_t n;
    while (text.size() < 4096 && (n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    size_t end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

PrintResult LpPrinter::Print(const std::string& title, const std::vector<std::string>& lines) {
    PrintResult result;
    const std::string lp = FindOnPath("lp");
    if (lp.empty()) {
        result.reason = kPrinterNotAvailable;
        return result;
    }
    std::vector<std::string> argv{lp};
    if (!title.empty()) {
        // The title is the value of -t, so whatever it holds it is no option of its own.
        argv.push_back("-t");
        argv.push_back(title);
    }

    // sv[0] stays ours for writing; sv[1] becomes lp's stdin.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) {
        result.reason = std::strerror(errno);
        return result;
    }
    Fd ours(sv[0]), theirs(sv[1]);
    // memfd_create can fail and give -1; lp's stderr then goes to /dev/null and no complaint can
    // be read.
    Fd errors(::memfd_create("lp-errors", MFD_CLOEXEC));

    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawn_file_actions_init(&actions)) {
        result.reason = std::strerror(rc);
        return result;
    }
    int rc = ::posix_spawn_file_actions_adddup2(&actions, theirs.get(), 0);
    if (!rc) rc = ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!rc) {
        rc = errors.get() >= 0 ? ::posix_spawn_file_actions_adddup2(&actions, errors.get(), 2)
                               : ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Closing everything from 3 up leaves lp only stdin, stdout and stderr, none of our other
    // descriptors.
    if (!rc) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    if (!rc) rc = detail::Spawn(&pid, lp, argv, &actions, false);
    ::posix_spawn_file_actions_destroy(&actions);
    // Our copy of lp's end must go, so that an lp that ends early closes the socket's last reader
    // and our send sees EPIPE instead of waiting on a full buffer.
    theirs.reset();
    if (rc) {
        result.reason = std::string("lp could not be started: ") + std::strerror(rc);
        return result;
    }

    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    const bool sent = SendAll(ours.get(), text);
    // lp sees end of file only after this close, so it must come before waitpid; otherwise each
    // side would wait for the other.
    ours.reset();  // end of the document

    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    std::string complaint = errors.get() >= 0 ? FirstLineOf(errors.get()) : std::string();
    // Success needs both exit code 0 and the whole text sent; an lp that exits 0 after taking only
    // part still counts as a failure.
    if (got == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && sent) {
        result.ok = true;
        return result;
    }
    // Reasons in order of weight: lp's own message, then a failed wait, a signal, a non-zero exit
    // code, and last a short send.
    if (!complaint.empty()) {
        result.reason = complaint;
    } else if (got != pid) {
        result.reason = "lp could not be waited for";
    } else if (WIFSIGNALED(status)) {
        result.reason = "lp was ended by signal " + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        result.reason = "lp ended with code " + std::to_string(WEXITSTATUS(status));
    } else {
        result.reason = "lp did not take the whole document";
    }
    return result;
}

namespace {
std::unique_ptr<Printer>& Slot() {
    static std::unique_ptr<Printer> printer = std::make_unique<LpPrinter>();
    return printer;
}
}  // namespace

Printer& ThePrinter() { return *Slot(); }

std::unique_ptr<Printer> ReplacePrinter(std::unique_ptr<Printer> printer) {
    // Null becomes a fresh LpPrinter, so the slot is never empty and ThePrinter can always
    // dereference it.
    if (!printer) printer = std::make_unique<LpPrinter>();
    std::swap(Slot(), printer);
    return printer;
}

}  // namespace hostshell
