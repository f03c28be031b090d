// What a run leaves behind, line by line: the log, the report window's lists and the tree on disk,
// for a first copy and a re-run of a tree with every kind of folder a pass meets (files at the
// top, sub-folders with files, empty folders, nested empty ones, a folder whose only file lies
// two levels down, a replaced file). The work a pass does per folder and per file is laid out
// for speed; none of that may change a line. The expected lines were taken from the program as
// it stood before that work.
#include <filesystem>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace fs = std::filesystem;

namespace {

using PassLinesRunTest = RunFixture;

// A file dated by a local date and time (the lines show local times, whatever the time zone).
void PutAt(const std::string& path, const std::string& bytes, int h, int mi, int sec, int year = 2020) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
    const auto dos = hostfs::PackDosDateTime({year, 9, 13, h, mi, sec});
    ASSERT_TRUE(dos.has_value());
    const auto ns = hostfs::NsFromDos(*dos);
    ASSERT_TRUE(ns.has_value());
    ASSERT_TRUE(hostfs::SetModifiedTime(path, *ns).ok());
}

// The log without the lines that carry the clock, with the temporary folder's path as "<root>/".
std::vector<std::string> LogLines(const std::string& log, const std::string& root) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find("\r\n", start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        start = end + 2;
        if (line.find("Started: ") != std::string::npos || line.find("Completed: ") != std::string::npos) continue;
        if (line.find("File Dates: ") != std::string::npos && line.find(" To: ") != std::string::npos)
            line = line.substr(0, line.find(" To: ") + 5) + "<today>";
        for (std::size_t p = line.find(root); p != std::string::npos; p = line.find(root, p)) line.replace(p, root.size(), "<root>/");
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> ListLines(const vcl::TListBox& list, const std::string& root) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Items.Count(); ++i) {
        std::string line = list.Items[i];
        for (std::size_t p = line.find(root); p != std::string::npos; p = line.find(root, p)) line.replace(p, root.size(), "<root>/");
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST_F(PassLinesRunTest, AFirstCopyAndAReRunWriteTheSameLinesAndTreeAsEver) {
    PutAt(S + "/top.txt", "top", 12, 26, 40);
    PutAt(S + "/docs/a.txt", "aaaa", 12, 28, 20);
    PutAt(S + "/docs/b.txt", "bb", 12, 30, 0);
    PutAt(S + "/docs/inner/c.txt", "c", 12, 31, 40);
    PutAt(S + "/deep/one/two/only.txt", "only", 12, 33, 20);
    fs::create_directories(S + "/empty");
    fs::create_directories(S + "/nested/empty/deeper");
    PutAt(T + "/docs/b.txt", "old", 9, 0, 0, 2019);  // replaced by the first run

    const std::string expectedTree[] = {"deep/", "deep/one/", "deep/one/two/", "deep/one/two/only.txt", "docs/",
                                        "docs/a.txt", "docs/b.txt", "docs/inner/", "docs/inner/c.txt", "top.txt"};
    struct Round {
        const char* what;
        std::vector<std::string> log, added, updated, messages;
    };
    const Round rounds[] = {
        {"first copy",
         {
             " ",
             "=================================================",
             "From: <root>/src",
             "  To: <root>/tgt",
             "  Added: top.txt   \t",
             "Creating Folder: <root>/tgt/nested",
             "Creating Folder: <root>/tgt/nested/empty",
             "Creating Folder: <root>/tgt/nested/empty/deeper",
             "Creating Folder: <root>/tgt/empty",
             "Creating Folder: <root>/tgt/deep",
             "Creating Folder: <root>/tgt/deep/one",
             "Creating Folder: <root>/tgt/deep/one/two",
             "From: <root>/src/deep/one/two",
             "  To: <root>/tgt/deep/one/two",
             "  Added: only.txt  \t",
             "From: <root>/src/docs",
             "  To: <root>/tgt/docs",
             "Updated: b.txt     \t",
             "  Added: a.txt     \t",
             "Creating Folder: <root>/tgt/docs/inner",
             "From: <root>/src/docs/inner",
             "  To: <root>/tgt/docs/inner",
             "  Added: c.txt     \t",
             "-------------------------------------------------------",
             "     File Dates: 01/01/1980 To: <today>",
             "   File Filters: *.*",
             "File Exclusions: None",
             "     1 Files updated.",
             "     4 Files added.",
             "     5 Files checked.",
             "=================================================",
             " ",
         },
         {
             "c.txt                       \t       1\t 09/13/2020 12:31:40\t<root>/tgt/docs/inner/",
             "a.txt                       \t       4\t 09/13/2020 12:28:20\t<root>/tgt/docs/",
             "only.txt                    \t       4\t 09/13/2020 12:33:20\t<root>/tgt/deep/one/two/",
             "top.txt                     \t       3\t 09/13/2020 12:26:40\t<root>/tgt/",
         },
         {
             "b.txt                       \t       2\t 09/13/2020 12:30:00\t<root>/tgt/docs/",
         },
         {}},
        {"re-run",
         {
             " ",
             "=================================================",
             "Creating Folder: <root>/tgt/nested",
             "Creating Folder: <root>/tgt/nested/empty",
             "Creating Folder: <root>/tgt/nested/empty/deeper",
             "Creating Folder: <root>/tgt/empty",
             "-------------------------------------------------------",
             "     File Dates: 01/01/1980 To: <today>",
             "   File Filters: *.*",
             "File Exclusions: None",
             "     0 Files updated.",
             "     0 Files added.",
             "     5 Files checked.",
             "=================================================",
             " ",
         },
         {},
         {},
         {}},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        fs::remove(Home() + "Fernhold.Log");
        ShowPair(S, T);
        Sync();
        const auto log = LogLines(Log(), root);
        const auto added = ListLines(ReportForm1->MemoAdded, root);
        const auto updated = ListLines(ReportForm1->MemoUpdated, root);
        const auto messages = ListLines(ReportForm1->MemoMessages, root);
        EXPECT_EQ(log, r.log);
        EXPECT_EQ(added, r.added);
        EXPECT_EQ(updated, r.updated);
        EXPECT_EQ(messages, r.messages);
        EXPECT_EQ(Tree(T), std::vector<std::string>(std::begin(expectedTree), std::end(expectedTree)));
        EXPECT_EQ(Read(T + "/docs/b.txt"), "bb");
        EXPECT_EQ(Read(T + "/deep/one/two/only.txt"), "only");
    }
}
