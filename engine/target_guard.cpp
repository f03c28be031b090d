#include "engine/target_guard.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/copy.h"
#include "engine/path_helpers.h"
#include "platform/fs/fs.h"
#include "platform/vcl/controls.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"

namespace {

// The system's own folders: neither they, nor what holds them, nor anything inside them.
const char* const kSystemFolders[] = {"/usr", "/etc", "/bin", "/sbin", "/lib", "/lib32", "/lib64",
                                      "/boot", "/proc", "/sys", "/dev", "/run"};
// Folders that hold other people's data folders (/var/backups, /srv/www, a user's home): they
// and what holds them are refused, a folder inside them is an ordinary target.
const char* const kHoldingFolders[] = {"/var", "/srv", "/home", "/root"};

std::string ProgramFolderNow() {
    if (TheApp && !TheApp->ProgramFolder.empty()) return TheApp->ProgramFolder;
    return hostfs::ProgramFolder();
}

struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId& o) const { return dev == o.dev && ino == o.ino; }
};

// A place by identity: the existing part of its path and every folder above that, nearest
// first, each by device and inode. Two paths of one folder (a bind mount, a second mount of a
// file system, a link) give the same identities.
struct Chain {
    std::vector<FolderId> ids;  // ids[0] is the place itself when `whole`
    bool whole = false;         // the whole path exists (else ids[0] is its nearest existing folder)
    bool Holds(const FolderId& id) const {
        for (const FolderId& c : ids)
            if (c == id) return true;
        return false;
    }
    bool Empty() const { return ids.empty(); }
    const FolderId& Self() const { return ids.front(); }
};

// The chain of the open folder `fd`, up through its parents ("..", as the kernel walks them: a
// mount's root leads to the folder it is mounted on), without any path.
Chain ChainOfOpen(int fd) {
    Chain c;
    c.whole = true;
    int cur = ::openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int depth = 0; cur >= 0 && depth < 4096; ++depth) {
        struct stat st {};
        if (::fstat(cur, &st) != 0) break;
        const FolderId id{st.st_dev, st.st_ino};
        if (!c.ids.empty() && c.ids.back() == id) break;  // the root is its own parent
        c.ids.push_back(id);
        const int up = ::openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(cur);
        cur = up;
    }
    if (cur >= 0) ::close(cur);
    if (c.ids.empty()) c.whole = false;
    return c;
}

Chain ChainOf(const std::string& path) {
    Chain c;
    // A folder under a root the run holds is the held folder's, whatever its path leads to now.
    std::string rel;
    const int held = path.empty() ? -1 : hostfs::HeldRootOf(path, rel);
    if (held >= 0) {
        const int fd = hostfs::OpenFolderBeneath(held, rel);
        if (fd >= 0) {
            c = ChainOfOpen(fd);
            ::close(fd);
            return c;
        }
        // Not there (yet), or no folder: held by the root it would be made in.
        c = ChainOfOpen(held);
        c.whole = false;
        return c;
    }
    const std::string real = ResolvedPath(path);
    if (real.empty()) return c;
    // The longest leading part that exists, then every folder above it.
    std::string p = real;
    bool first = true;
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (c.ids.empty()) c.whole = first;
            c.ids.push_back({st.st_dev, st.st_ino});
        }
        first = false;
        if (p == "/") break;
        const auto slash = p.rfind(PathDelim);
        p = slash == 0 || slash == std::string::npos ? std::string("/") : p.substr(0, slash);
    }
    return c;
}

// One protected place, by identity, with what to say when a folder is it, holds it or lies
// inside it ("" when that is allowed).
struct Protected {
    Chain chain;
    const char* is;
    const char* holds;
    const char* inside;
};

std::vector<Protected> ProtectedPlaces() {
    std::vector<Protected> out;
    auto add = [&](const std::string& path, const char* is, const char* holds, const char* inside) {
        if (path.empty()) return;
        Chain c = ChainOf(path);
        if (c.Empty() || !c.whole) {
            // A place still to be made is held by whatever holds where it would be.
            if (c.Empty()) return;
            out.push_back({std::move(c), holds, holds, ""});
            return;
        }
        out.push_back({std::move(c), is, holds, inside});
    };
    add("/", "the file-system root", "the file-system root", "");
    for (const char* sys : kSystemFolders) {
        struct stat st {};
        if (::stat(sys, &st) == 0) add(sys, "a system folder", "a system folder", "inside a system folder");
    }
    for (const char* f : kHoldingFolders) {
        struct stat st {};
        if (::stat(f, &st) == 0) add(f, "a system folder", "a system folder", "");
    }
    // The running executable's folder, whatever FERNHOLD_HOME says (found without /proc too).
    add(hostfs::ExecutableFolder(), "the program folder", "holds the program folder", "");
    add(ProgramFolderNow(), "the program folder", "holds the program folder", "");
    if (TheApp) {
        for (const std::string& t : {TheApp->TempFolderPath, ProgramFolderNow() + "FHTEMP00"})
            add(t, "holds the temporary folder", "holds the temporary folder", "");
        for (const std::string* file : {&TheApp->DefaultConfigPath, &TheApp->SettingsInUsePath}) {
            // A file is held by its folder and everything above it.
            if (file->empty()) continue;
            Chain c = ChainOf(*file);
            if (c.Empty()) continue;
            if (c.whole) c.ids.erase(c.ids.begin());
            if (!c.Empty()) out.push_back({std::move(c), "holds the settings in use", "holds the settings in use", ""});
        }
    }
    return out;
}

// The places in force while a ProtectedPlacesScope lives (one deletion of many lines asks once).
const std::vector<Protected>* g_scoped = nullptr;

std::string ReasonFor(const Chain& folder, const std::vector<Protected>& places) {
    if (folder.Empty()) return "cannot be resolved";
    // Being or holding a place says more than lying inside one: those first.
    if (folder.whole)
        for (const Protected& p : places) {
            if (p.chain.whole && folder.Self() == p.chain.Self()) return p.is;
            if (p.chain.Holds(folder.Self())) return p.holds;
        }
    for (const Protected& p : places)
        if (*p.inside && p.chain.whole && folder.Holds(p.chain.Self())) return p.inside;
    return {};
}

std::string Reason(const std::string& folder) {
    if (folder.empty()) return "no folder given";
    if (folder[0] != PathDelim) return "not a full path";
    const Chain c = ChainOf(folder);
    if (g_scoped) return ReasonFor(c, *g_scoped);
    return ReasonFor(c, ProtectedPlaces());
}

}  // namespace

struct ProtectedPlacesScope::Places {
    std::vector<Protected> list = ProtectedPlaces();
};

ProtectedPlacesScope::ProtectedPlacesScope() {
    if (g_scoped) return;
    places_ = new Places;
    g_scoped = &places_->list;
}

ProtectedPlacesScope::~ProtectedPlacesScope() {
    if (!places_) return;
    g_scoped = nullptr;
    delete places_;
}

std::string ResolvedPath(const std::string& path) {
    if (path.empty()) return {};
    std::string p = path;
    while (p.size() > 1 && p.back() == PathDelim) p.pop_back();
    // The longest leading part that exists is resolved; the parts still to be made follow as
    // written, with "." and ".." taken lexically.
    std::vector<std::string> rest;
    std::string head = p;
    char buf[PATH_MAX];
    for (;;) {
        if (::realpath(head.c_str(), buf)) break;
        const auto slash = head.rfind(PathDelim);
        if (slash == std::string::npos) return {};
        rest.push_back(head.substr(slash + 1));
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
        if (head == "/" && !::realpath("/", buf)) return {};
    }
    std::string out = buf;
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
        if (it->empty() || *it == ".") continue;
        if (*it == "..") {
            const auto slash = out.rfind(PathDelim);
            out = slash == 0 || slash == std::string::npos ? std::string("/") : out.substr(0, slash);
            continue;
        }
        out = (out == "/" ? "" : out) + "/" + *it;
    }
    return out;
}

std::string ProtectedPlaceReason(const std::string& folder) { return Reason(folder); }

std::string DeletionRefusalReason(const std::string& folder, const std::string& source) {
    std::string why = Reason(folder);
    if (!why.empty() || source.empty()) return why;
    const Chain f = ChainOf(folder);
    const Chain s = ChainOf(source);
    if (f.whole && s.whole && s.Holds(f.Self())) return f.Self() == s.Self() ? "the source itself" : "holds the source";
    return {};
}

namespace {

// The mount point of a drive that /etc/fstab names and nothing is mounted on now, when `target` is
// it or (not made yet) lies in it with nothing in between; "" otherwise. Such a folder is the disk
// below the drive: a run would grow the backup there.
std::string UnmountedDriveAt(const std::string& target) {
    std::string t = target;
    while (t.size() > 1 && t.back() == PathDelim) t.pop_back();
    struct stat st {};
    // The target itself, or the nearest folder of its path that exists.
    while (!t.empty() && t != "/" && ::lstat(t.c_str(), &st) != 0) {
        t = hostfs::ParentFolder(t);  // with its trailing separator
        while (t.size() > 1 && t.back() == PathDelim) t.pop_back();
    }
    if (t.empty() || t == "/") return {};
    return hostfs::IsUnmountedFstabMountPoint(t) ? t : std::string();
}

}  // namespace

std::string TargetRefusalReason(const std::string& target, const std::string& source) {
    if (target.empty()) return "no target folder given";
    std::string why = ProtectedPlaceReason(target);
    if (!why.empty()) return why;
    const std::string drive = UnmountedDriveAt(target);
    if (!drive.empty()) return "its drive is not mounted (" + drive + ")";
    const Chain t = ChainOf(target);
    const Chain s = ChainOf(source);
    if (!t.Empty() && s.whole) {
        if (t.whole && t.Self() == s.Self()) return "the source itself";
        if (t.Holds(s.Self())) return "inside the source";
        if (t.whole && s.Holds(t.Self())) return "holds the source";
    }
    return {};
}

std::string MissingTargetRefusalReason(const std::string& target) {
    std::string t = target;
    while (t.size() > 1 && t.back() == PathDelim) t.pop_back();
    struct stat st {};
    if (t.empty() || ::lstat(t.c_str(), &st) == 0) return {};
    const std::string parent = hostfs::ParentFolder(t);
    if (parent.empty() || !hostfs::FolderExists(parent)) return "its parent folder does not exist";
    if (hostfs::IsUnmountedFstabMountPoint(parent)) return "its drive is not mounted (" + parent + ")";
    return {};
}

namespace {

void SayRefused(const std::string& target, const std::string& why) {
    const std::string shown = target.empty() ? std::string("(none)") : target;
    const std::string line = PadMessage26("Target Refused:") + shown + " - " + why + "; nothing done";
    AddReportItem("", "", "", "", line, rlMessages);
    WriteLog(line, lkAppError);
    if (TheApp) TheApp->TargetRefused = true;
}

}  // namespace

bool RefuseMissingTarget(const std::string& target) {
    const std::string why = MissingTargetRefusalReason(target);
    if (why.empty()) return false;
    SayRefused(target, why);
    return true;
}

bool RefuseTarget(const std::string& target, const std::string& source) {
    const std::string why = TargetRefusalReason(target, source);
    if (why.empty()) return false;
    SayRefused(target, why);
    return true;
}

void ReportNotAFolder(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == PathDelim) f.pop_back();
    AddReportItem("", "", "", "", PadMessage26("Not a Folder:") + f + " - nothing written or deleted through it",
                  rlMessages);
}

bool TargetFolderUsable(const std::string& folder) {
    hostfs::FolderLook look;
    if (hostfs::LookAtFolder(folder, look)) return true;
    if (hostfs::IsNotAFolderError(errno)) ReportNotAFolder(folder);
    return false;
}

hostfs::FolderIdentity NamedIdentity(const vcl::TDirectoryListBox& tree, const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == PathDelim) f.pop_back();
    const auto& key = tree.DirectoryKey();
    if (!key.known || f.empty() || tree.Directory() != f) return {};
    hostfs::FolderIdentity id;
    id.dev = static_cast<dev_t>(key.dev);
    id.ino = static_cast<ino_t>(key.ino);
    id.known = true;
    return id;
}

bool HoldPairRoot(const std::string& folder, const hostfs::FolderIdentity& named, bool source) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == PathDelim) f.pop_back();
    const hostfs::RootHold held = hostfs::HoldRoot(f, named);
    const int err = errno;
    if (held == hostfs::RootHold::Held) return true;
    std::string line;
    switch (held) {
        case hostfs::RootHold::NotAFolder:
            line = PadMessage26("Folder Link Skipped:") + f + " - a link or no folder in its place; nothing done";
            break;
        case hostfs::RootHold::Changed:
            line = PadMessage26("Folder Changed:") + f +
                   " - its path leads to another folder than the one named and checked; nothing done";
            break;
        default:
            if (source) {
                AddFailureMessage(PadMessage26("Source Not Accessible:") + f + " - nothing copied or deleted",
                                  err != 0 ? err : ENOENT);
                return false;
            }
            line = PadMessage26("Could not create/goto folder:") + f + " - nothing copied or deleted";
            break;
    }
    AddReportItem("", "", "", "", line, rlMessages);
    return false;
}
