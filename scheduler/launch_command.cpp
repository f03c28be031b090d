/*
 * Builds two forms of the scheduled program's command from the folder, name and four arguments,
 * skipping empty arguments in both. FullAppArg gives the text that is shown and logged, and
 * LaunchArgv gives the vector that is started.
 */
#include "scheduler/launch_command.h"

#include "platform/shell/process.h"

namespace scheduler {

namespace {

std::string WithTrailingSeparator(const std::string& folder) {
    if (folder.empty()) return "/";
    // For example, "/usr/bin" becomes "/usr/bin/", while "/usr/bin/" is kept as it is.
    return folder.back() == '/' ? folder : folder + '/';
}

}  // namespace

std::string FullAppArg(const LaunchCommand& c) {
    std::string line = WithTrailingSeparator(c.appPath) + c.appName;
    for (const std::string& a : c.args) {
        if (a.empty()) continue;
        // An argument that already holds a double quote is kept exactly as typed.
        if (a.find(' ') == std::string::npos || a.find('"') != std::string::npos)
            line += " " + a;
        else
            line += " \"" + a + "\"";
    }
    return line;
}

std::string ProgramPath(const LaunchCommand& c) {
    if (c.appName.empty()) return {};
    return WithTrailingSeparator(c.appPath) + c.appName;
}

std::vector<std::string> LaunchArgv(const LaunchCommand& c) {
    std::vector<std::string> argv;
    std::string program = ProgramPath(c);
    // No program name means no argv at all, so nothing is started.
    if (program.empty()) return argv;
    argv.push_back(program);
    for (const std::string& a : c.args) {
        if (a.empty()) continue;
        if (a.find('"') == std::string::npos) {
            argv.push_back(a);
        } else {
            // The argument is split into words here instead of becoming one element.
            for (std::string& w : hostshell::SplitQuotedWords(a)) argv.push_back(std::move(w));
        }
    }
    return argv;
}

}  // namespace scheduler
