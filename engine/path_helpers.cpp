// Path and size helpers and the two folder routines that delete.
#include "engine/path_helpers.h"
#include "engine/target_guard.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/stop_poll.h"
#include "platform/fs/fs.h"
#include "reports/report_window.h"
#include "ui/app.h"

// ---------------------------------------------------------------- path texts

// Paths on this host run far past 255 bytes; a separator left off there would glue a
// folder and a file name into one wrong name, so every path gets its separator.
std::string AddTrailingBackslash(const std::string& path) {
    if (path.empty()) return std::string(1, PathDelim);
    if (path.back() == PathDelim) return path;
    return path + PathDelim;
}

std::string LastPathPart(const std::string& path) {
    std::string::size_type p = path.rfind(PathDelim);
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string RemoveSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

std::string ExtractDriveOrShare(const std::string& path) {
    if (path.empty()) return {};
    if (path.size() >= 2 && path[0] == PathDelim && path[1] == PathDelim) {
        // The text before the fourth separator: "//server/share/dir" gives "//server/share".
        int seen = 0;
        std::string::size_type end = path.size();
        for (std::string::size_type i = 0; i < path.size(); ++i) {
            if (path[i] == PathDelim && ++seen == 4) {
                end = i;
                break;
            }
        }
        std::string root = path.substr(0, end);
        // "///..." names no server.
        if (root.size() >= 3 && root[2] == PathDelim) return {};
        return root;
    }
    return DriveRootOf(path);
}

std::string DriveRootOf(const std::string& path) {
    std::string root;
    try {
        root = hostfs::DriveRoot(path.empty() ? std::string(1, PathDelim) : path);
    } catch (const std::exception&) {
    }
    return root.empty() ? std::string(1, PathDelim) : root;
}

bool IsNetworkPath(const std::string& path) {
    try {
        return !path.empty() && hostfs::IsNetworkPath(path);
    } catch (const std::exception&) {
        return false;
    }
}

bool IsFixedDrive(const std::string& root) {
    try {
        return !root.empty() && hostfs::IsFixedDrive(root);
    } catch (const std::exception&) {
        return false;
    }
}

std::int64_t GetDiskFreeBytes(const std::string& root) {
    try {
        return root.empty() ? -1 : hostfs::FreeBytes(root);
    } catch (const std::exception&) {
        return -1;
    }
}

std::string RootArchiveBaseName(const std::string& root) {
    std::string r = root;
    while (!r.empty() && r.back() == PathDelim) r.pop_back();
    return "ROOT_" + LastPathPart(r);
}

// ---------------------------------------------------------------- byte counts

namespace {

// The hundredths of a value of at least 1, rounded as "%.2f" rounds it: the double's exact
// binary value to the nearest, halves to even. The labels show one or two byte counts per
// copied file, and a printf of a double costs twenty times this. Values below 1 or too large
// for the arithmetic give false.
bool Hundredths(double value, std::uint64_t& out) {
    if (!(value >= 1.0) || value >= 9.0e15) return false;
    int exp = 0;
    const double frac = std::frexp(value, &exp);  // value = frac * 2^exp, frac in [0.5, 1)
    const auto mant = static_cast<std::uint64_t>(std::ldexp(frac, 53));  // exact: 53 bits
    const int shift = 53 - exp;  // value = mant / 2^shift
    if (shift <= 0) {
        out = (mant << -shift) * 100;
        return true;
    }
    if (shift > 60) return false;
    const std::uint64_t scaled = mant * 100;  // below 2^60
    std::uint64_t whole = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (whole & 1) != 0)) ++whole;
    out = whole;
    return true;
}

// value with two decimals and a comma between thousands: 1046.3266 gives "1,046.33".
std::string NumberFormat(double value) {
    char buf[64];
    std::uint64_t cents = 0;
    const char* digits = buf;
    std::size_t wholeDigits = 0;
    if (Hundredths(value, cents)) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, cents / 100);
        (void)ec;
        wholeDigits = static_cast<std::size_t>(end - buf);
        *end++ = '.';
        *end++ = static_cast<char>('0' + cents % 100 / 10);
        *end++ = static_cast<char>('0' + cents % 10);
        *end = '\0';
    } else {
        std::snprintf(buf, sizeof buf, "%.2f", value);
        const char* point = std::strchr(buf, '.');
        wholeDigits = point ? static_cast<std::size_t>(point - buf) : std::strlen(buf);
    }
    // The whole part with its commas, then the point and the decimals as they stand.
    char out[96];
    std::size_t n = 0;
    for (std::size_t i = 0; i < wholeDigits; ++i) {
        out[n++] = digits[i];
        const std::size_t left = wholeDigits - 1 - i;
        if (left > 0 && left % 3 == 0) out[n++] = ',';
    }
    const std::size_t restLen = std::strlen(digits + wholeDigits);
    std::memcpy(out + n, digits + wholeDigits, restLen);
    n += restLen;
    return std::string(out, n);
}

// The size of a unit in bytes: bytes, KB, MB, GB (the GB as this program has always counted it).
constexpr std::uint64_t kUnitSize[] = {1, 1024, 1048576, 1097153000};

// The unit FormatByteCount writes n in: -1 for "0 bytes", 0 bytes, 1 KB, 2 MB, 3 GB.
int ByteUnit(std::int64_t n) {
    if (n > static_cast<std::int64_t>(kUnitSize[3])) return 3;
    if (n >= static_cast<std::int64_t>(kUnitSize[2])) return 2;
    if (n >= static_cast<std::int64_t>(kUnitSize[1])) return 1;
    return n > 0 ? 0 : -1;
}

double InUnit(std::int64_t n, int unit) { return static_cast<double>(n) / static_cast<double>(kUnitSize[unit]); }

// The hundredths FormatByteCount shows for n in its unit (1 KB, 2 MB, 3 GB), in integers: exact
// for KB and MB, whose quotients are exact doubles. A GB quotient is a rounded double, so its
// hundredths are taken from the true quotient only where that lies clear of a rounding tie by
// more than the double's error; false leaves the case to the double itself.
bool CentsOf(std::int64_t n, int unit, std::uint64_t& cents) {
    if (n > INT64_MAX / 100) return false;  // left to the double
    const auto scaled = static_cast<std::uint64_t>(n) * 100;
    const std::uint64_t divisor = kUnitSize[unit];
    const std::uint64_t whole = scaled / divisor;
    const std::uint64_t rest = scaled % divisor;
    if (unit != 3) {
        const std::uint64_t half = divisor / 2;
        cents = whole + ((rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0);
        return true;
    }
    const double off = static_cast<double>(rest) / static_cast<double>(divisor) - 0.5;
    const double margin = (static_cast<double>(whole) + 1.0) * 4.5e-16 + 1e-12;
    if (off > -margin && off < margin) return false;
    cents = whole + (off > 0 ? 1 : 0);
    return true;
}

bool EndsWith(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

bool SameByteCountTextOf(std::int64_t a, std::int64_t b) {
    const int unit = ByteUnit(a);
    if (unit != ByteUnit(b)) return false;
    if (unit < 0) return true;    // both "0 bytes"
    if (unit == 0) return false;  // the count itself
    // The text is the figure's hundredths with the unit; where those cannot be worked out, the texts decide.
    std::uint64_t ca = 0, cb = 0;
    if (!CentsOf(a, unit, ca) && !Hundredths(InUnit(a, unit), ca)) return FormatByteCount(a) == FormatByteCount(b);
    if (!CentsOf(b, unit, cb) && !Hundredths(InUnit(b, unit), cb)) return FormatByteCount(a) == FormatByteCount(b);
    return ca == cb;
}

}  // namespace

bool SameByteCountText(std::int64_t a, std::int64_t b) {
    if (a == b) return true;
    // Two labels show the same figure: the second asks what the first just asked.
    thread_local std::int64_t lastA = 0, lastB = 0;
    thread_local bool lastSame = true;
    if (a == lastA && b == lastB) return lastSame;
    lastA = a;
    lastB = b;
    lastSame = SameByteCountTextOf(a, b);
    return lastSame;
}

const vcl::TextMaker kByteCountText{
    [](std::int64_t n, std::string& out) { out = FormatByteCount(n); },
    &SameByteCountText,
    [](const std::string& t) {
        if (t.size() < 4 || (t.back() != 'B' && t.back() != 's')) return false;
        return EndsWith(t, " bytes") || EndsWith(t, " KB") || EndsWith(t, " MB") || EndsWith(t, " GB");
    },
};

std::string FormatByteCount(std::int64_t n) {
    static const char* const kUnitNames[] = {" KB", " MB", " GB"};
    const int unit = ByteUnit(n);
    if (unit > 0) return NumberFormat(InUnit(n, unit)).append(kUnitNames[unit - 1]);
    if (unit == 0) return std::to_string(n).append(" bytes");
    return "0 bytes";
}

// ---------------------------------------------------------------- folder routines

namespace {

std::string WithDelim(const std::string& folder) {
    return !folder.empty() && folder.back() == PathDelim ? folder : folder + PathDelim;
}

std::string WithoutDelim(std::string folder) {
    while (folder.size() > 1 && folder.back() == PathDelim) folder.pop_back();
    return folder;
}

// A message label left-justified in 26 characters, as the Messages list lines are laid out.
std::string Label26(const std::string& label) {
    std::string s = label;
    if (s.size() < 26) s.append(26 - s.size(), ' ');
    return s;
}

std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

bool Quiet() { return MainSyncForm && MainSyncForm->QuietFlag() != 0; }

// The process cannot stay in a folder that goes; step out to its parent first.
void LeaveIfCurrent(const struct stat& folder, const std::string& path) {
    struct stat cwd {};
    if (::stat(".", &cwd) == 0 && cwd.st_dev == folder.st_dev && cwd.st_ino == folder.st_ino) {
        std::string parent = hostfs::ParentFolder(path);
        if (parent.empty()) parent = "/";
        if (::chdir(parent.c_str()) != 0) {
            // Removal then fails on its own terms.
        }
    }
}

void RecordFolderDeleted(const std::string& path) {
    AddReportItem(LastPathPart(path), path, "0", "---", "Folder Deleted", rlDeletions);
}

// Removes the empty sub-folder `name` of the open folder `dirFd` (full path `path`, no
// trailing separator). A link in its place is removed as a link.
bool RemoveFolderAt(int dirFd, const std::string& name, const std::string& path) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    int rc;
    if (S_ISLNK(st.st_mode)) {
        hostfs::NoteChange();
        rc = ::unlinkat(dirFd, name.c_str(), 0);
    } else if (S_ISDIR(st.st_mode)) {
        LeaveIfCurrent(st, path);
        hostfs::NoteChange();
        rc = ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    } else {
        return false;
    }
    if (rc != 0) return false;
    RecordFolderDeleted(path);
    return true;
}

// Done: the folder is empty now; Kept: everything went but what had to stay (a mount point
// below it), so the folder itself stays too.
enum class Walk { Done, Kept, Failed, Stopped };

void ReportMountPointKept(const std::string& path) {
    AddReportItem("", "", "", "", Label26("Mount Point Kept:") + path + " - nothing deleted on another file system",
                  rlMessages);
}

struct WalkMode {
    RecoveryFolder* recovery = nullptr;  // files move there; null: they are erased
    bool record = true;                  // deleted files and folders go to the Deletions list
};

// The size and date texts of a Deletions line for the entry `st` describes.
std::string SizeText(const struct stat& st) {
    return std::to_string(S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0);
}
std::string DateTimeText(const struct stat& st) {
    std::optional<hostfs::CivilTime> t =
        hostfs::CivilFromNs(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    return t ? hostfs::FormatDateTime(*t) : std::string();
}

std::vector<std::string> EntryNames(int dirFd) {
    std::vector<std::string> names;
    int fd = ::dup(dirFd);
    if (fd < 0) return names;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return names;
    }
    // Read the whole folder first: removing entries while the folder is being read may make
    // some file systems skip entries.
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        names.emplace_back(n);
    }
    ::closedir(d);
    return names;
}

// Empties the open folder `dirFd` whose path is `folder` (with trailing separator). Entries
// are examined without following links, and a folder is only ever entered through a handle
// that refuses a link, so nothing outside the tree is reached.
Walk EmptyFolder(int dirFd, const std::string& folder, const WalkMode& mode) {
    // A folder below on another mount (a drive, a bind mount) is never entered or removed.
    hostfs::MountIdentity here;
    const bool hereKnown = hostfs::MountIdentityAt(dirFd, "", here);
    bool kept = false;
    for (const std::string& name : EntryNames(dirFd)) {
        if (!TheApp->OperationRunning) return Walk::Done;
        // A confirmed stop ends the walk: nothing more is deleted once the user said stop.
        if (StopRequested() > 0) return Walk::Stopped;
        // A command run by the poll may have ended the operation: delete nothing more.
        if (!TheApp->OperationRunning) return Walk::Done;

        const std::string path = folder + name;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            st.st_mode = 0;
        }

        if (S_ISDIR(st.st_mode)) {
            hostfs::MountIdentity there;
            if (!hereKnown || !hostfs::MountIdentityAt(dirFd, name, there) || there != here) {
                ReportMountPointKept(path);
                kept = true;
                continue;
            }
            if (MainSyncForm) MainSyncForm->StatusMsg("Deleting folder: " + name);
            Walk sub = Walk::Done;
            int subFd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A folder that cannot be opened has nothing we can empty; its removal below
            // fails and says so.
            if (subFd >= 0) {
                sub = EmptyFolder(subFd, path + PathDelim, mode);
                ::close(subFd);
            }
            if (sub == Walk::Stopped) return Walk::Stopped;
            if (!TheApp->OperationRunning) {
                // A failure below already reported itself and ends every level above.
                if (sub == Walk::Failed) return Walk::Failed;
                continue;  // some other command ended the operation: the next entry stops
            }
            if (sub == Walk::Kept) {
                kept = true;  // it holds what had to stay, and stays with it
                continue;
            }
            if (!RemoveFolderAt(dirFd, name, path)) {
                NoteMessageReason(Label26("Could Not Delete Folder:") + path, errno);
                ReportError(Label26("Could Not Delete Folder:") + path, ecNotice);
                TheApp->OperationRunning = false;
                return Walk::Failed;
            }
            continue;
        }

        if (S_ISREG(st.st_mode) && hostfs::IsCopyTempName(name)) {
            // The program's own temporary files: one that a running copy writes stays (and so
            // does its folder); the remains of an interrupted copy go, never into the recovery
            // folder. A user's file of such a name is deleted as any other.
            const hostfs::TempState state = hostfs::OwnTempState(dirFd, name);
            if (state == hostfs::TempState::Live) {
                kept = true;
                continue;
            }
            if (state == hostfs::TempState::Stale) {
                hostfs::NoteChange();
                ::unlinkat(dirFd, name.c_str(), 0);
                continue;
            }
        }

        if (mode.recovery) {
            // Moved files lose their attributes; a name already in the recovery folder keeps
            // both files where they are (the folder that holds it then stays, and says so).
            if (S_ISREG(st.st_mode)) hostfs::SetAttributes(path, 0);
            // One that stays (a name taken there, a refused folder) keeps its folder, whose
            // removal then fails and says so; the file itself is named too.
            const int moved = mode.recovery->MoveInto(path);
            if (moved == 0) {
                if (mode.record && !Quiet())
                    RecordMovedFile(name, folder, SizeText(st), DateTimeText(st),
                                    hostfs::JoinPath(mode.recovery->Path(), name));
            } else if (mode.recovery->Usable()) {
                AddFailureMessage(Label26("Could Not Move File:") + path, moved);
            }
            continue;
        }

        // Links, FIFOs and devices are removed as what they are, never opened.
        hostfs::NoteChange();
        if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            NoteMessageReason(Label26("Could Not Delete File:") + path, errno);
            ReportError(Label26("Could Not Delete File:") + path, ecNotice);
            TheApp->OperationRunning = false;
            return Walk::Failed;
        }
        if (mode.record && !Quiet()) AddReportItem(name, folder, SizeText(st), DateTimeText(st), "File Deleted", rlDeletions);
    }
    return kept ? Walk::Kept : Walk::Done;
}

// The sources of the last run: never emptied or removed, nor a folder that holds one.
std::string SourceHeld(const std::string& folder) {
    if (!TheApp) return {};
    for (const std::string& s : TheApp->RunSources) {
        const std::string why = DeletionRefusalReason(folder, s);
        if (!why.empty()) return why;
    }
    return {};
}

}  // namespace

bool IsProtectedFolder(const std::string& folder) {
    if (folder.empty() || folder[0] != PathDelim) return true;
    std::string real = Canonical(folder);
    if (real.empty()) return false;  // nothing there to protect
    if (real == "/") return true;
    if (WithDelim(real) == hostfs::DriveRoot(real)) return true;
    // The places no run may use as its target (the system's folders, the program folder and
    // whatever holds it, the temporary folder or the settings in use), known by identity
    // whatever path reached them, and the sources.
    return !ProtectedPlaceReason(real).empty() || !SourceHeld(real).empty();
}

bool DeleteFolderTree(const std::string& folder) {
    if (!TheApp || !TheApp->OperationRunning) return true;
    const std::string path = WithoutDelim(folder);

    struct stat st {};
    if (!path.empty() && ::lstat(path.c_str(), &st) != 0) return true;  // nothing to delete
    // A link is never descended: what it points to is outside the tree.
    if (!path.empty() && !S_ISDIR(st.st_mode)) return true;

    // A mount point (a drive, a bind mount) below the folder it was found in is kept whole.
    if (!path.empty() && path[0] == PathDelim && S_ISDIR(st.st_mode)) {
        hostfs::MountIdentity self, parent;
        if (hostfs::MountIdentityOf(path, self) && hostfs::MountIdentityOf(hostfs::ParentFolder(path), parent) &&
            self != parent) {
            ReportMountPointKept(path);
            return true;
        }
    }
    if (IsProtectedFolder(path)) {
        ReportError(Label26("Could Not Delete Folder:") + folder, ecNotice);
        TheApp->OperationRunning = false;
        return false;
    }

    RecoveryFolder recovery;
    WalkMode mode;
    if (recovery.Set()) mode.recovery = &recovery;

    // Opened beneath the run's root without following a link on the way.
    int fd = hostfs::OpenFolder(path);
    if (fd < 0) {
        if (hostfs::IsNotAFolderError(errno)) ReportNotAFolder(path);
        return true;  // a folder that cannot be read yields no entries
    }
    Walk result = EmptyFolder(fd, WithDelim(path), mode);
    ::close(fd);
    return result == Walk::Done || result == Walk::Kept;
}

void EraseOwnFolderTree(const std::string& folder) {
    const std::string path = WithoutDelim(folder);
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if (!TheApp) return;
    const bool wasRunning = TheApp->OperationRunning;
    TheApp->OperationRunning = true;
    const int fd = hostfs::OpenFolder(path);
    if (fd >= 0) {
        WalkMode mode;
        mode.record = false;
        EmptyFolder(fd, WithDelim(path), mode);
        ::close(fd);
    }
    TheApp->OperationRunning = wasRunning;
    hostfs::RemoveEmptyFolder(path);
}

RecoveryFolder::RecoveryFolder() {
    if (!TheApp) return;
    path_ = TheApp->RecoverFolderPath;
    struct stat st {};
    if (path_.empty() || ::lstat(WithoutDelim(path_).c_str(), &st) != 0) return;
    set_ = true;
    // Checked as a target is: never a protected place, nor the run's sources, what lies in them
    // or holds them (by identity, whatever path reaches them).
    std::string why;
    if (TheApp->RunSources.empty()) why = ProtectedPlaceReason(WithoutDelim(path_));
    for (const std::string& s : TheApp->RunSources) {
        if (!why.empty()) break;
        why = TargetRefusalReason(WithoutDelim(path_), s);
    }
    if (!why.empty()) {
        AddReportItem("", "", "", "",
                      Label26("Recovery Folder Refused:") + WithoutDelim(path_) + " - " + why +
                          "; nothing moved into it, the files stay",
                      rlMessages);
        return;
    }
    fd_ = hostfs::OpenRecoveryFolder(path_);
    if (fd_ < 0)
        AddReportItem("", "", "", "", Label26("Recovery Folder Refused:") + WithoutDelim(path_) +
                          " - it is a link or no folder; nothing moved into it, the files stay",
                      rlMessages);
}

RecoveryFolder::~RecoveryFolder() {
    if (fd_ >= 0) ::close(fd_);
}

int RecoveryFolder::MoveInto(const std::string& path) {
    if (fd_ < 0) return ELOOP;
    const hostfs::FsResult r = hostfs::MoveIntoOpenFolder(path, fd_);
    return r.ok() ? 0 : r.error;
}

bool RemoveFolder(const std::string& folder) {
    std::string path = folder;
    if (!path.empty() && path.back() == PathDelim) path.pop_back();
    if (path.empty()) return false;

    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    bool ok;
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder goes as a link; what it points to is not touched.
        if (path[0] != PathDelim) return false;
        ok = hostfs::EraseFile(path).ok();
    } else if (S_ISDIR(st.st_mode)) {
        if (IsProtectedFolder(path)) return false;
        LeaveIfCurrent(st, path);
        // Through its parent's descriptor: a parent swapped for a link meanwhile leads nowhere.
        ok = hostfs::RemoveEmptyFolder(path).ok();
    } else {
        return false;
    }
    if (!ok) return false;
    RecordFolderDeleted(path);
    return true;
}
