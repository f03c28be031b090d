/*
 * Turns program-group execute commands into desktop autostart entry files. ExecuteMacro checks
 * each bracketed command, records it, and uses CreateGroup or ShowGroup to select a group. It
 * sends ReplaceItem and AddItem on only while the start-up group is selected. AddItem splits the
 * command line into a program and its arguments, builds the entry text with Exec quoting and value
 * escaping, and writes it through a temporary file that is renamed over the entry. Both item
 * commands take the file name from EntryFileName, so the same name always reaches the same file.
 * The selected group and the last error are kept from one call to the next.
 */
#include "platform/shell/progman_dde.h"

#include "platform/shell/process.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostshell {

namespace {

// IsStartUp compares against this without regard to case, so "startup" and "STARTUP" select the
// same group.
constexpr const char* kStartUpGroup = "StartUp";

// Gives "" for text that is all blanks, tabs, CR or LF. Stripping both ends also removes the CR LF
// a command may end with.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Removes one pair of quotes, and only when both ends are quotes; a lone '"' is kept, because at
// least two characters are needed.
std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// A lone "/" is kept: "/a//" becomes "/a", and "/" stays "/".
std::string StripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// stat follows symbolic links, so a link to an executable regular file counts; a folder with the
// execute bit does not.
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Fields separated by commas; a comma inside double quotes belongs to its field.
std::vector<std::string> SplitFields(const std::string& args) {
    // Starts with one empty field, so empty input gives one empty field and a trailing comma gives
    // a trailing empty field. Quotes stay in the field text and only decide whether a comma
    // splits. Example: a,"b,c", gives {a, "b,c", ""}.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : args) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (std::string& f : fields) f = Trim(f);
    return fields;
}

// DEL and every byte below 0x20 count, except that LF, CR and tab are allowed when
// allow_line_breaks is set; bytes from 0x80 up pass, so UTF-8 text is accepted.
bool HasControl(const std::string& s, bool allow_line_breaks) {
    for (unsigned char c : s) {
        if (c == 0x7f) return true;
        if (c < 0x20 && !(allow_line_breaks && (c == '\n' || c == '\r' || c == '\t'))) return true;
    }
    return false;
}

// One argument of an Exec value, quoted as the entry format's command lines want it.
std::string QuoteExecArg(const std::string& arg) {
    // A non-empty argument with no reserved character is used as it is. Otherwise it is wrapped in
    // double quotes, and '"', '`', '$' and '\' get a backslash. Example: a b gives "a b", and an
    // empty argument gives "".
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    if (!arg.empty() && arg.find_first_of(kReserved) == std::string::npos) {
        out = arg;
    } else {
        out = "\"";
        for (char c : arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    // '%' starts a field code; a literal one is doubled.
    std::string result;
    // Doubling runs after quoting, so 50% becomes 50%% whether or not the argument was quoted.
    for (char c : out) {
        if (c == '%') result += '%';
        result += c;
    }
    return result;
}

// Escapes of a string value, applied to the whole value after the quoting above.
std::string EscapeValue(const std::string& s) {
    // This second layer doubles the backslashes that QuoteExecArg added, so \" in the Exec text is
    // written \\" in the file. Line breaks and tabs become two-character escapes, which keeps each
    // value on one line.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

bool IsStartUp(const std::string& group) { return ::strcasecmp(group.c_str(), kStartUpGroup) == 0; }

// Loops until every byte is written, resuming after partial writes and retrying on EINTR. Any
// other error returns false with errno still set for the caller.
bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ProgManDde::ProgManDde(std::string autostart_dir) : autostart_dir_(std::move(autostart_dir)) {}

std::string ProgManDde::DefaultAutostartDir() {
    // Only an absolute $XDG_CONFIG_HOME is used; a relative one falls back to the home folder.
    // Example: XDG_CONFIG_HOME=/x/ gives /x/autostart.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return StripTrailingSlashes(xdg) + "/autostart";
    std::string home;
    // $HOME must also be absolute; otherwise the password database entry of the real user is
    // tried.
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
        home = pw->pw_dir;
    }
    if (home.empty()) return {};
    return StripTrailingSlashes(home) + "/.config/autostart";
}

std::string ProgManDde::AutostartDir() const {
    // Looked up again on each call, so without a fixed folder a changed environment applies from
    // the next command on.
    return autostart_dir_.empty() ? DefaultAutostartDir() : StripTrailingSlashes(autostart_dir_);
}

std::string ProgManDde::EntryFileName(const std::string& item_name) {
    static const char* kHex = "0123456789ABCDEF";
    std::string id;
    for (size_t i = 0; i < item_name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(item_name[i]);
        // Letters, digits and '-' are kept, and so is '.' except at index 0, so no entry becomes a
        // hidden file. Every other byte, '_' included, becomes '_' and two hex digits. Because '_'
        // is always escaped, the mapping can be undone. Example: "My App" gives "My_20App".
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    (c == '.' && i > 0);
        if (keep) {
            id += static_cast<char>(c);
        } else {
            id += '_';
            id += kHex[c >> 4];
            id += kHex[c & 15];
        }
    }
    // An empty name gives "_". No non-empty name can give that, because a lone '_' is written
    // "_5F".
    if (id.empty()) id = "_";
    // Over 200 characters, the id becomes its first 180 characters, '_' and 16 hex digits of a
    // multiply-xor hash of the whole name: 197 characters before ".desktop". Past this length,
    // keeping names apart rests on the hash.
    if (id.size() > 200) {
        // Keep it within a file name's length; the hash keeps long names apart.
        unsigned long long h = 1469598103934665603ull;
        for (unsigned char c : item_name) h = (h ^ c) * 1099511628211ull;
        std::string tail;
        for (int i = 0; i < 16; ++i) tail += kHex[(h >> (60 - 4 * i)) & 15];
        id = id.substr(0, 180) + "_" + tail;
    }
    return id + ".desktop";
}

std::string ProgManDde::EntryPath(const std::string& item_name) const {
    std::string dir = AutostartDir();
    // When no folder is known the path is "", which ReplaceItem reports as ENOENT.
    if (dir.empty()) return {};
    return dir + "/" + EntryFileName(item_name);
}

std::vector<std::string> ProgManDde::SplitCommandLine(const std::string& cmdline) {
    std::vector<std::string> argv;
    const std::string line = Trim(cmdline);
    if (line.empty()) return argv;
    size_t rest = 0;
    // The program is the text up to the next quote, or to the end when no quote closes it, and the
    // rest starts after that quote. Example: "/opt/My App/run" -x gives {/opt/My App/run, -x}.
    if (line[0] == '"') {
        size_t close = line.find('"', 1);
        if (close == std::string::npos) close = line.size();
        argv.push_back(line.substr(1, close - 1));
        rest = close + 1;
    } else {
        // Ends of words, longest first: an unquoted program path may hold blanks.
        std::vector<size_t> ends;
        // Each entry of ends is the index just past the last character of a word.
        for (size_t i = 0; i < line.size(); ++i) {
            if ((line[i] != ' ' && line[i] != '\t') && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t'))
                ends.push_back(i + 1);
        }
        // ends cannot be empty, because line is trimmed and non-empty. The first word is the
        // fallback. Prefixes are then tried longest first, and only those holding '/' are checked,
        // so a bare name is never taken from the current folder. Example: for /opt/My App/run -x,
        // the whole line is tried first, then /opt/My App/run.
        size_t chosen = ends.front();
        for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
            std::string candidate = line.substr(0, *it);
            if (candidate.find('/') != std::string::npos && IsExecutableFile(candidate)) {
                chosen = *it;
                break;
            }
        }
        argv.push_back(line.substr(0, chosen));
        rest = chosen;
    }
    // rest may point at the blank after the program; SplitQuotedWords drops such blanks.
    if (rest < line.size()) {
        for (std::string& w : SplitQuotedWords(line.substr(rest))) argv.push_back(std::move(w));
    }
    return argv;
}

std::optional<std::string> ProgManDde::DesktopEntryText(const std::vector<std::string>& argv,
                                                        const std::string& name) {
    // The name may hold line breaks and tabs, which EscapeValue turns into escapes; no argv word
    // may hold any control byte, and the program word may not be empty.
    if (argv.empty() || argv[0].empty() || HasControl(name, true)) return std::nullopt;
    std::string exec;
    for (const std::string& a : argv) {
        if (HasControl(a, false)) return std::nullopt;
        if (!exec.empty()) exec += ' ';
        exec += QuoteExecArg(a);
    }
    // Example: argv {/bin/echo, a b} with name Echo gives Exec=/bin/echo "a b".
    return "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) + "\nExec=" + EscapeValue(exec) + "\n";
}

bool ProgManDde::EnsureDir(const std::string& dir) {
    // A relative or empty folder fails with ENOENT before anything is made.
    if (dir.empty() || dir[0] != '/') {
        last_error_ = ENOENT;
        return false;
    }
    // pos runs up to dir.size(), so the full path is made even without a trailing '/'. Each prefix
    // from the root down is made with mode 0700, and existing folders keep their mode.
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            last_error_ = errno;
            return false;
        }
    }
    struct stat st;
    // EEXIST also arises when a path part is a file, so the final stat checks that the whole path
    // really is a folder.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        last_error_ = ENOTDIR;
        return false;
    }
    return true;
}

bool ProgManDde::ReplaceItem(const std::string& name) {
    std::string path = EntryPath(name);
    if (path.empty()) {
        last_error_ = ENOENT;
        return false;
    }
    // A missing entry counts as success, so removing the same item twice is harmless.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        last_error_ = errno;
        return false;
    }
    return true;
}

bool ProgManDde::AddItem(const std::vector<std::string>& fields) {
    // fields always has at least one element, because SplitFields starts with one.
    std::vector<std::string> argv = SplitCommandLine(fields[0]);
    if (argv.empty()) {
        last_error_ = EINVAL;
        return false;
    }
    // Icons, positions and the like are not kept here, so everything between the command line
    // and the trailing empty fields is the name: a name holding a comma stays whole and matches
    // the same name given to ReplaceItem.
    size_t last = fields.size();
    while (last > 1 && fields[last - 1].empty()) --last;
    std::string name;
    // Example: AddItem(/bin/x,Tool,v2,,) gives fields {/bin/x, Tool, v2, "", ""}; last stops at 3,
    // and the name is "Tool,v2". Unquote then removes quotes around the joined name, as in "A,B".
    for (size_t i = 1; i < last; ++i) name += (i > 1 ? "," : "") + fields[i];
    name = Unquote(name);
    if (name.empty()) {
        // When the program holds no '/', rfind gives npos and npos + 1 is 0, so the whole word is
        // the name.
        name = argv[0].substr(argv[0].rfind('/') + 1);  // as the group does: the program's name
    }
    std::optional<std::string> text = DesktopEntryText(argv, name);
    if (!text) {
        last_error_ = EINVAL;
        return false;
    }
    const std::string dir = AutostartDir();
    if (!EnsureDir(dir)) return false;
    const std::string path = dir + "/" + EntryFileName(name);

    // A new file beside the old one, renamed over it when complete: a reader never sees half
    // an entry, and a failure leaves the old entry as it was.
    std::string tmp = dir + "/.fhentry.XXXXXX";
    // mkostemp fills in the X's in place, so tmp then holds the real name. The name starts with
    // '.', and EntryFileName never gives a leading '.', so it cannot be an entry's name. O_CLOEXEC
    // keeps the descriptor out of started programs.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        last_error_ = errno;
        return false;
    }
    // mkostemp makes the file 0600, and fchmod widens it to 0644. fsync puts the content on disk
    // before rename makes the entry name point at it.
    bool ok = WriteAll(fd, *text) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    if (!ok) last_error_ = errno;
    // A close error counts only when every earlier step succeeded, so last_error_ keeps the first
    // failure's errno.
    if (::close(fd) != 0 && ok) {
        ok = false;
        last_error_ = errno;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        last_error_ = errno;
    }
    // The temporary file is removed on every failure; after a successful rename it no longer
    // exists under its temporary name.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool ProgManDde::ExecuteMacro(const std::string& command) {
    // Every command is recorded before it is checked, rejected ones included, and last_error_ is
    // reset for each command.
    commands_.push_back(command);
    last_error_ = 0;
    // One command: "[Name(arguments)]". The arguments reach up to the last ')' before the
    // closing ']', so a ')' or "][" inside a name stays part of that name.
    const std::string text = Trim(command);
    const size_t open = text.find('(');
    // open is the first '(', so the verb never holds '('. The text must end in ")]"; "[()]" is the
    // shortest text that passes, with an empty verb.
    if (text.size() < 4 || text.front() != '[' || text.back() != ']' || open == std::string::npos ||
        text[text.size() - 2] != ')') {
        last_error_ = EINVAL;
        return false;
    }
    const std::string verb = Trim(text.substr(1, open - 1));
    // The arguments run from after the first '(' to before the final ")]", which is size - open -
    // 3 characters. Example: "[AddItem(a,b)]" has size 14 and open 8, giving substr(9, 3) = "a,b".
    const std::vector<std::string> fields = SplitFields(text.substr(open + 1, text.size() - open - 3));

    if (::strcasecmp(verb.c_str(), "CreateGroup") == 0 || ::strcasecmp(verb.c_str(), "ShowGroup") == 0) {
        // group_ is replaced even when the new group is rejected, so a later AddItem or
        // ReplaceItem then fails with ENOENT.
        group_ = Unquote(fields[0]);
        if (!IsStartUp(group_)) {
            last_error_ = ENOTSUP;  // no other program groups on this host
            return false;
        }
        // ShowGroup does not touch the file system; only CreateGroup makes the folder.
        return ::strcasecmp(verb.c_str(), "CreateGroup") == 0 ? EnsureDir(AutostartDir()) : true;
    }
    const bool replace = ::strcasecmp(verb.c_str(), "ReplaceItem") == 0;
    const bool add = ::strcasecmp(verb.c_str(), "AddItem") == 0;
    if (!replace && !add) {
        last_error_ = ENOTSUP;
        return false;
    }
    // group_ starts empty, so an item command sent before any group is selected fails with ENOENT.
    if (!IsStartUp(group_)) {
        last_error_ = ENOENT;
        return false;
    }
    // ReplaceItem has one argument: the whole text is the name, commas and all.
    return replace ? ReplaceItem(Unquote(Trim(text.substr(open + 1, text.size() - open - 3)))) : AddItem(fields);
}

}  // namespace hostshell
