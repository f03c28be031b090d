/*
 * Tests ProgManDde, which takes bracketed macro commands one string at a time and lists them in
 * Commands(). Items added to the StartUp group become .desktop files in an autostart folder.
 * CreateGroup or ShowGroup must name StartUp, in any letter case, before AddItem is accepted.
 * AddItem splits its command line into a program and arguments and writes an entry named by
 * EntryFileName, and ReplaceItem deletes that entry. The folder comes from the constructor or else
 * from DefaultAutostartDir, which reads XDG_CONFIG_HOME and HOME. The static helpers for file
 * names, entry text and command-line splitting are also tested on their own.
 */
#include "platform/shell/progman_dde.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using hostshell::ProgManDde;

// Sets one environment variable for a scope, or unsets it for nullopt. The destructor puts back
// the saved value, or unsets the variable if it was unset before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Sorted names of the folder's entries. A missing folder gives an empty list through the error
// code instead of an exception.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The four commands exactly as the scheduler builds them for item name `n`.
std::vector<std::string> StartUpCommands(const std::string& own_path, const std::string& n) {
    // The AddItem text is the program path, a blank and MIN, then the item name, then three empty
    // fields. own_path goes in unquoted even though it contains a blank.
    return {
        "[CreateGroup(StartUp)]\r\n",
        "[ReplaceItem(" + n + ")]\r\n",
        "[AddItem(" + own_path + " MIN" + "," + n + "," + ",," + ")]\r\n",
        "[ShowGroup(StartUp)]\r\n",
    };
}

class ProgManDdeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(td_.path().empty());
        // The scheduler lives in a folder with a blank, as programs often do.
        fs::create_directories(td_.path() + "my apps");
        own_ = td_.path() + "my apps/vkrschdl";
        // The temporary stream is flushed and closed at the end of the statement, before chmod
        // makes the file executable.
        std::ofstream(own_) << "#!/bin/sh\n";
        ::chmod(own_.c_str(), 0755);
        // config_ is not created here; the tests show the autostart folder is made on demand.
        config_ = td_.path() + "config";
    }
    TempDir td_;
    std::string own_;
    std::string config_;
};

TEST_F(ProgManDdeTest, StartUpConversationWritesOneAutostartEntry) {
    // The default-constructed ProgManDde then writes under config_ instead of the user's own
    // settings.
    ScopedEnv xdg("XDG_CONFIG_HOME", config_);
    ProgManDde dde;
    const std::string n = "VKR Execute - DAILY.SNC";
    for (const std::string& c : StartUpCommands(own_, n)) EXPECT_TRUE(dde.ExecuteMacro(c)) << c;
    EXPECT_EQ(dde.Commands(), StartUpCommands(own_, n));

    const std::string dir = config_ + "/autostart";
    EXPECT_EQ(dde.AutostartDir(), dir);
    // Blanks in the item name become _20 in the file name, and the four commands leave exactly one
    // file.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"VKR_20Execute_20-_20DAILY.SNC.desktop"}));
    // Exec quotes the program path because it contains a blank, while Name keeps the item name as
    // given.
    EXPECT_EQ(ReadFile(dde.EntryPath(n)),
              "[Desktop Entry]\nType=Application\nName=VKR Execute - DAILY.SNC\nExec=\"" + own_ + "\" MIN\n");
    struct stat st;
    ASSERT_EQ(::stat(dde.EntryPath(n).c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Adding again (another run of the same command) replaces the entry; nothing piles up.
    ProgManDde again;
    for (const std::string& c : StartUpCommands(own_, n)) EXPECT_TRUE(again.ExecuteMacro(c));
    EXPECT_EQ(FilesIn(dir).size(), 1u);
}

TEST_F(ProgManDdeTest, ReplaceItemRemovesTheOldEntryOnly) {
    // A folder given to the constructor is used instead of the environment.
    ProgManDde dde(config_ + "/autostart/");
    ASSERT_TRUE(dde.ExecuteMacro("[CreateGroup(StartUp)]\r\n"));
    ASSERT_TRUE(dde.ExecuteMacro("[AddItem(" + own_ + " MIN,VKR Execute - A.SNC,,,)]\r\n"));
    ASSERT_TRUE(dde.ExecuteMacro("[AddItem(" + own_ + " MIN,VKR Execute - B.SNC,,,)]\r\n"));
    EXPECT_EQ(FilesIn(config_ + "/autostart").size(), 2u);
    EXPECT_TRUE(dde.ExecuteMacro("[ReplaceItem(VKR Execute - A.SNC)]\r\n"));
    EXPECT_FALSE(fs::exists(dde.EntryPath("VKR Execute - A.SNC")));
    EXPECT_TRUE(fs::exists(dde.EntryPath("VKR Execute - B.SNC")));
    // Replacing an item that is not there is fine.
    EXPECT_TRUE(dde.ExecuteMacro("[ReplaceItem(VKR Execute - A.SNC)]\r\n"));
}

TEST_F(ProgManDdeTest, ItemsGoOnlyIntoTheStartUpGroup) {
    ProgManDde dde(config_ + "/autostart");
    EXPECT_FALSE(dde.ExecuteMacro("[AddItem(" + own_ + " MIN,X,,,)]\r\n"));  // no group chosen yet
    // CreateGroup of any other group is refused and selects no group, so the next AddItem is still
    // refused.
    EXPECT_FALSE(dde.ExecuteMacro("[CreateGroup(Games)]\r\n"));
    EXPECT_FALSE(dde.ExecuteMacro("[AddItem(" + own_ + " MIN,X,,,)]\r\n"));
    EXPECT_FALSE(fs::exists(config_ + "/autostart/X.desktop"));
    EXPECT_TRUE(dde.ExecuteMacro("[ShowGroup(startup)]"));  // the group's name in any case, CR LF optional
    EXPECT_TRUE(dde.ExecuteMacro("[AddItem(" + own_ + " MIN,X,,,)]"));
    EXPECT_TRUE(fs::exists(config_ + "/autostart/X.desktop"));
}

TEST_F(ProgManDdeTest, MalformedCommandsAreRefused) {
    ProgManDde dde(config_ + "/autostart");
    ASSERT_TRUE(dde.ExecuteMacro("[CreateGroup(StartUp)]"));
    // The cases are: empty text, no brackets, no parentheses, a missing closing bracket, empty
    // brackets, an unknown command, an AddItem with nothing in it and a program part of blanks
    // only. None may create a file.
    for (const char* c : {"", "CreateGroup(StartUp)", "[CreateGroup StartUp]", "[AddItem(/x MIN,X,,,)", "[]",
                          "[DeleteGroup(StartUp)]", "[AddItem()]", "[AddItem(   ,X)]"}) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(dde.ExecuteMacro(c));
    }
    EXPECT_TRUE(FilesIn(config_ + "/autostart").empty());
}

TEST_F(ProgManDdeTest, NameCannotInjectCommandsOrEntryKeys) {
    ProgManDde dde(config_ + "/autostart");
    ASSERT_TRUE(dde.ExecuteMacro("[CreateGroup(StartUp)]"));
    // A file name that closes the command and opens another one stays one name.
    const std::string n1 = "VKR Execute - A)][AddItem(/bin/evil,B).SNC";
    // Everything between the program and the final empty fields is one name, so brackets inside it
    // neither end this command nor start another.
    EXPECT_TRUE(dde.ExecuteMacro("[AddItem(" + own_ + " MIN," + n1 + ",,,)]\r\n"));
    EXPECT_EQ(FilesIn(config_ + "/autostart"), (std::vector<std::string>{ProgManDde::EntryFileName(n1)}));
    // The Exec line still names own_ only, not the program written inside the name.
    EXPECT_NE(ReadFile(dde.EntryPath(n1)).find("\nExec=\"" + own_ + "\" MIN\n"), std::string::npos);
    EXPECT_TRUE(dde.ExecuteMacro("[ReplaceItem(" + n1 + ")]\r\n"));
    EXPECT_TRUE(FilesIn(config_ + "/autostart").empty());

    // A line break in the name cannot add a key of its own.
    const std::string n2 = "VKR Execute - X\nExec=/bin/evil";
    EXPECT_TRUE(dde.ExecuteMacro("[AddItem(" + own_ + " MIN," + n2 + ",,,)]\r\n"));
    const std::string text = ReadFile(dde.EntryPath(n2));
    // The newline in the name is written as a backslash and n, so Exec=/bin/evil stays inside the
    // Name value and the real Exec line follows.
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=VKR Execute - X\\nExec=/bin/evil\nExec=\"" + own_ +
                        "\" MIN\n");
    // Other control characters are refused outright.
    EXPECT_FALSE(dde.ExecuteMacro("[AddItem(" + own_ + " MIN,bell\a,,,)]"));
}

TEST_F(ProgManDdeTest, AutostartFolderFromTheEnvironment) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    const std::string d = td_.path();
    // An absolute XDG_CONFIG_HOME wins, with any trailing slash dropped. An unset, empty or
    // relative one falls back to HOME plus .config, where a trailing slash on HOME is also
    // dropped.
    const Case cases[] = {
        {d + "xdg", d + "home", d + "xdg/autostart"},
        {d + "xdg/", d + "home", d + "xdg/autostart"},
        {std::nullopt, d + "home", d + "home/.config/autostart"},
        {"", d + "home/", d + "home/.config/autostart"},
        {"relative/xdg", d + "home", d + "home/.config/autostart"},  // only an absolute one counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(ProgManDde::DefaultAutostartDir(), c.expected);
        // With no folder given the default is used, and the first CreateGroup creates it along
        // with any missing parents.
        ProgManDde dde;
        ASSERT_TRUE(dde.ExecuteMacro("[CreateGroup(StartUp)]"));
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
}

TEST(ProgManEntryTest, ExecArgumentsAreQuotedForTheEntryFormat) {
    struct Case {
        std::string arg;
        std::string exec;  // as it stands in the file
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"/opt/my apps/prog", "\"/opt/my apps/prog\""},
        {"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
        {"$HOME", "\"\\\\$HOME\""},
        {"`cmd`", "\"\\\\`cmd\\\\`\""},
        {"C:\\x", "\"C:\\\\\\\\x\""},
        {"100%", "100%%"},
        {"50% off", "\"50%% off\""},
        {"a;b", "\"a;b\""},
        {"it's", "\"it's\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        std::optional<std::string> text = ProgManDde::DesktopEntryText({"/bin/prog", c.arg}, "N");
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, "[Desktop Entry]\nType=Application\nName=N\nExec=/bin/prog " + c.exec + "\n");
    }
    // A line break or tab in an argument makes the entry text nullopt, and so does an empty argv.
    EXPECT_FALSE(ProgManDde::DesktopEntryText({"/bin/prog", "line\nbreak"}, "N"));
    EXPECT_FALSE(ProgManDde::DesktopEntryText({"/bin/prog", "tab\there"}, "N"));
    EXPECT_FALSE(ProgManDde::DesktopEntryText({}, "N"));
    // In Name a backslash is doubled and a tab is written as \t, so an unusual name is kept rather
    // than refused.
    EXPECT_EQ(*ProgManDde::DesktopEntryText({"/bin/prog"}, "back\\slash\ttab"),
              "[Desktop Entry]\nType=Application\nName=back\\\\slash\\ttab\nExec=/bin/prog\n");
}

TEST(ProgManEntryTest, EntryFileNamesAreSafeAndDistinct) {
    struct Case {
        std::string name;
        std::string file;
    };
    // Blanks, slashes, underscores and a leading dot become _ followed by two hex digits. Because
    // the underscore itself is encoded, "A B" and "A_20B" cannot map to the same file. An empty
    // name becomes a lone _.
    const Case cases[] = {
        {"VKR Execute - DAILY.SNC", "VKR_20Execute_20-_20DAILY.SNC.desktop"},
        {".hidden", "_2Ehidden.desktop"},
        {"../up", "_2E._2Fup.desktop"},
        {"a/b", "a_2Fb.desktop"},
        {"A B", "A_20B.desktop"},
        {"A_20B", "A_5F20B.desktop"},
        {"", "_.desktop"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgManDde::EntryFileName(c.name), c.file) << c.name;
    // Names too long for a 255-byte file name are shortened, yet two names that differ only at the
    // end still get different file names.
    const std::string long_a(300, 'a'), long_b = std::string(299, 'a') + "b";
    EXPECT_LE(ProgManDde::EntryFileName(long_a).size(), 255u);
    EXPECT_NE(ProgManDde::EntryFileName(long_a), ProgManDde::EntryFileName(long_b));
}

TEST_F(ProgManDdeTest, CommandLineSplitFindsTheProgramEvenWithBlanks) {
    struct Case {
        std::string line;
        std::vector<std::string> argv;
    };
    // own_ exists and contains a blank, yet it stays one word unquoted, while a program that does
    // not exist is split at each blank. Leading, trailing and repeated blanks make no empty words,
    // but "" does.
    const Case cases[] = {
        {own_ + " MIN", {own_, "MIN"}},
        {own_, {own_}},
        {"\"" + own_ + "\" MIN", {own_, "MIN"}},
        {"  " + own_ + "   MIN  D5 ", {own_, "MIN", "D5"}},
        {"/no/such/prog one \"two three\"", {"/no/such/prog", "one", "two three"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ProgManDde::SplitCommandLine(c.line), c.argv);
    }
}

}  // namespace
