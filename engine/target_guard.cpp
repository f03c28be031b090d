#include "engine/target_guard.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/copy.h"
#include "engine/path_helpers.h"
#include "platform/fs/fs.h"
#include "reports/log_writer.h"
#include "reports/report_window.h"
#include "ui/app.h"

namespace {

const char* const kSystemFolders[] = {"/usr", "/etc", "/bin", "/lib", "/var", "/boot", "/proc", "/sys", "/dev", "/run"};

// `path` equals `folder` or lies below it (both resolved, without trailing separator).
bool Within(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return false;
    if (folder == "/") return path[0] == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == PathDelim);
}

std::string ProgramFolderNow() {
    if (TheApp && !TheApp->ProgramFolder.empty()) return TheApp->ProgramFolder;
    return hostfs::ProgramFolder();
}

}  // namespace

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

std::string ProtectedPlaceReason(const std::string& folder) {
    if (folder.empty()) return "no folder given";
    if (folder[0] != PathDelim) return "not a full path";
    const std::string real = ResolvedPath(folder);
    if (real.empty()) return "cannot be resolved";
    if (real == "/") return "the file-system root";
    for (const char* sys : kSystemFolders) {
        const std::string s = ResolvedPath(sys);
        if (Within(sys, real) || (!s.empty() && Within(s, real))) return "a system folder";
    }
    const std::string program = ResolvedPath(ProgramFolderNow());
    if (!program.empty()) {
        if (program == real) return "the program folder";
        if (Within(program, real)) return "holds the program folder";
    }
    if (TheApp) {
        for (const std::string& t : {TheApp->TempFolderPath, ProgramFolderNow() + "FHTEMP00"}) {
            const std::string temp = ResolvedPath(t);
            if (!temp.empty() && Within(temp, real)) return "holds the temporary folder";
        }
        for (const std::string* file : {&TheApp->DefaultConfigPath, &TheApp->SettingsInUsePath}) {
            const std::string s = ResolvedPath(*file);
            if (!s.empty() && Within(s, real)) return "holds the settings in use";
        }
    }
    return {};
}

std::string TargetRefusalReason(const std::string& target, const std::string& source) {
    if (target.empty()) return "no target folder given";
    std::string why = ProtectedPlaceReason(target);
    if (!why.empty()) return why;
    const std::string real = ResolvedPath(target);
    const std::string src = ResolvedPath(source);
    if (!src.empty()) {
        if (real == src) return "the source itself";
        if (Within(real, src)) return "inside the source";
        if (Within(src, real)) return "holds the source";
    }
    return {};
}

bool RefuseTarget(const std::string& target, const std::string& source) {
    const std::string why = TargetRefusalReason(target, source);
    if (why.empty()) return false;
    const std::string shown = target.empty() ? std::string("(none)") : target;
    const std::string line = PadMessage26("Target Refused:") + shown + " - " + why + "; nothing done";
    AddReportItem("", "", "", "", line, rlMessages);
    WriteLog(line, lkAppError);
    if (TheApp) TheApp->TargetRefused = true;
    return true;
}

void ReportNotAFolder(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == PathDelim) f.pop_back();
    AddReportItem("", "", "", "", PadMessage26("Not a Folder:") + f + " - nothing written or deleted through it",
                  rlMessages);
}

bool TargetFolderUsable(const std::string& folder) {
    const int fd = hostfs::OpenFolder(folder);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (hostfs::IsNotAFolderError(errno)) ReportNotAFolder(folder);
    return false;
}
