// Stand-in for the desktop's program-group conversation: takes the execute commands the
// scheduler sends to put itself into the start-up group and keeps a desktop autostart entry
// instead ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
//
// Understood, one command per call, a trailing CR LF allowed:
//   [CreateGroup(StartUp)]     makes the autostart folder and selects the start-up group
//   [ShowGroup(StartUp)]       selects it (nothing to show here)
//   [ReplaceItem(name)]        removes the entry `name` of the selected group
//   [AddItem(cmdline,name,..)] writes the entry `name` starting `cmdline`
// Items go into the start-up group only: with another group (or none) selected, ReplaceItem
// and AddItem do nothing and return false, so nothing starts at log-in by mistake.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hostshell {

class ProgManDde {
public:
    // autostart_dir: where the entries go; empty means the user's autostart folder, looked up
    // in the environment at each command.
    explicit ProgManDde(std::string autostart_dir = {});

    // Carries out one command; false when it is not understood or could not be done.
    bool ExecuteMacro(const std::string& command);

    // Every command received, as received (the caller's texts stay checkable).
    const std::vector<std::string>& Commands() const { return commands_; }
    int LastError() const { return last_error_; }

    std::string AutostartDir() const;
    std::string EntryPath(const std::string& item_name) const;

    // The user's autostart folder, with no trailing '/'; "" when neither an absolute
    // $XDG_CONFIG_HOME nor a home folder is known.
    static std::string DefaultAutostartDir();
    // The entry's file name: the item name with every byte outside [A-Za-z0-9.-] (and a
    // leading '.') written as _XX, so different names never share a file, plus ".desktop".
    static std::string EntryFileName(const std::string& item_name);
    // The program and its arguments from a command line: the program is the quoted first
    // word, or else the longest run of words that names an executable file (so an unquoted
    // path with blanks is still one program), or else the first word; the rest is split at
    // blanks, double quotes grouping.
    static std::vector<std::string> SplitCommandLine(const std::string& cmdline);
    // The text of the entry; nullopt when a value holds a control character that the entry
    // format cannot carry safely.
    static std::optional<std::string> DesktopEntryText(const std::vector<std::string>& argv,
                                                       const std::string& name);

private:
    bool AddItem(const std::vector<std::string>& fields);
    bool ReplaceItem(const std::string& name);
    bool EnsureDir(const std::string& dir);

    std::string autostart_dir_;
    std::string group_;
    std::vector<std::string> commands_;
    int last_error_ = 0;
};

}  // namespace hostshell
