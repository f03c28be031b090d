// The command line as text and as the argument vector that is started.
#include "scheduler/launch_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scheduler;

// A command is a folder, a program name and four arguments. Folder and name are joined with one
// slash (no doubled slash, and an empty folder gives the root). Empty arguments are dropped. An
// argument with a blank and no quote is passed whole and quoted in the text. An argument with
// quotes is split by the quote rule and its quotes removed. Shell characters stay literal.
TEST(LaunchCommand, TextAndVectorForEachKindOfArgument) {
    struct Case {
        const char* what;
        LaunchCommand command;
        std::string text;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {"plain words", {"/opt/fh", "fernhold32", {"LIST.SNC", "AUTORUN", "MIN", "D5"}},
         "/opt/fh/fernhold32 LIST.SNC AUTORUN MIN D5",
         {"/opt/fh/fernhold32", "LIST.SNC", "AUTORUN", "MIN", "D5"}},
        {"a blank and no quote is one argument, quoted in the text",
         {"/opt/fh/", "fernhold32", {"/home/u/My Lists/a.snc", "AUTORUN", "", ""}},
         "/opt/fh/fernhold32 \"/home/u/My Lists/a.snc\" AUTORUN",
         {"/opt/fh/fernhold32", "/home/u/My Lists/a.snc", "AUTORUN"}},
        {"a double quote passes as typed and is read by the program's own rule",
         {"/opt/fh/", "fernhold32", {"\"/home/u/My Lists/a.snc\" AUTORUN", "-C:\"my settings.ini\"", "", ""}},
         "/opt/fh/fernhold32 \"/home/u/My Lists/a.snc\" AUTORUN -C:\"my settings.ini\"",
         {"/opt/fh/fernhold32", "/home/u/My Lists/a.snc", "AUTORUN", "-C:my settings.ini"}},
        {"empty arguments add nothing, not even a blank", {"/bin", "true", {"", "x", "", ""}}, "/bin/true x",
         {"/bin/true", "x"}},
        {"shell characters are plain text",
         {"/bin", "echo", {"$HOME", "*", "a;rm -rf ~", "`id`|&>"}},
         "/bin/echo $HOME * \"a;rm -rf ~\" `id`|&>",
         {"/bin/echo", "$HOME", "*", "a;rm -rf ~", "`id`|&>"}},
        {"a program folder with a blank", {"/opt/my apps", "run me", {"", "", "", ""}}, "/opt/my apps/run me",
         {"/opt/my apps/run me"}},
        {"an empty folder is the root", {"", "prog", {"", "", "", ""}}, "/prog", {"/prog"}},
        {"an empty pair of quotes is an empty argument", {"/bin", "x", {"\"\"", "", "", ""}}, "/bin/x \"\"",
         {"/bin/x", ""}},
        {"no program name: nothing to start", {"/opt/fh/", "", {"a", "", "", ""}}, "/opt/fh/ a", {}},
    };
    // With no program name the text still forms, but the argument vector is empty, so there is
    // nothing to start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FullAppArg(c.command), c.text);
        EXPECT_EQ(LaunchArgv(c.command), c.argv);
    }
}
