// Reads archives with the `unzip` command, as a user would check them.
#pragma once

#include <cstdio>
#include <set>
#include <string>

inline std::string RunCommand(const std::string& cmd, int* status) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

// What `unzip -l` shows of an archive: whether it could read it, and the entry names.
struct UnzipListing {
    bool ok = false;
    std::set<std::string> names;
};

inline UnzipListing UnzipL(const std::string& archive) {
    UnzipListing r;
    int status = 0;
    const std::string out = RunCommand("unzip -l '" + archive + "' 2>&1", &status);
    r.ok = status == 0;
    bool inside = false;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        // Between the two dashed lines, each line ends with the entry name after the time.
        if (line.rfind("---------", 0) == 0) {
            if (inside) break;
            inside = true;
            continue;
        }
        if (!inside) continue;
        // "  length  MM-DD-YYYY HH:MM   name"
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon + 6 > line.size()) continue;
        r.names.insert(line.substr(colon + 6));
    }
    return r;
}

inline bool UnzipTestOk(const std::string& archive) {
    int status = 0;
    RunCommand("unzip -tq '" + archive + "' >/dev/null 2>&1", &status);
    return status == 0;
}

// One entry's content, through `unzip -p`.
inline std::string UnzipP(const std::string& archive, const std::string& entry) {
    int status = 0;
    return RunCommand("unzip -p '" + archive + "' '" + entry + "' 2>/dev/null", &status);
}
