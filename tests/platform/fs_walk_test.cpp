// A depth-first walk of a folder tree with its folders read ahead gives what the walk would read
// by itself, in the same order, and never reads through a link.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/confined.h"
#include "platform/fs/folder_search.h"
#include "platform/fs/folder_walk.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// One line per folder the walk went into: its path below the root, then its entries ("@" for
// a link to a folder) in the folder's order. Passes over the folders named `skip`.
void Walk(hostfs::FolderWalkAhead* ahead, const std::string& root, const std::string& folder,
          const std::string& skip, std::vector<std::string>& lines) {
    std::vector<hostfs::WalkedFolder> subs;
    if (ahead) {
        subs = ahead->SubFoldersOf(folder);
    } else {
        hostfs::FolderSearch search;
        for (bool more = search.FirstFolder(folder, "*"); more; more = search.Next())
            if (search.Current().is_folder) subs.push_back({search.Current().name, search.Current().is_link});
    }
    std::string line = folder.substr(root.size()) + ":";
    for (const auto& e : subs) line += " " + e.name + (e.is_link ? "@" : "");
    lines.push_back(line);
    for (const auto& e : subs) {
        if (e.is_link) continue;
        const std::string below = hostfs::FolderWalkAhead::Below(folder, e.name);
        if (e.name == skip) {
            if (ahead) ahead->PassOver(below);
            continue;
        }
        Walk(ahead, root, below, skip, lines);
    }
}

class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp.path() + "root";
        outside = tmp.path() + "outside";
        // Wide and deep enough that the workers have several folders to read at once.
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 5; ++j) fs::create_directories(root + "/d" + std::to_string(i) + "/e" + std::to_string(j) + "/f");
        fs::create_directories(root + "/skipped/deeper/deepest");
        fs::create_directories(outside + "/never/read");
        fs::create_directory_symlink(outside, root + "/d3/link");
        ASSERT_TRUE(TempDir::WriteFile(root + "/d1/a-file", "a file is no folder"));
    }
    void TearDown() override {
        hostfs::testhooks::BeforeChange = nullptr;
        hostfs::SetFolderPrefetch(true);
        hostfs::EndConfinement();
    }
    std::vector<std::string> Plain(const std::string& skip = "") {
        std::vector<std::string> lines;
        Walk(nullptr, root, root, skip, lines);
        return lines;
    }
    std::vector<std::string> Ahead(const std::string& skip = "") {
        std::vector<std::string> lines;
        hostfs::FolderWalkAhead ahead;
        Walk(&ahead, root, root, skip, lines);
        return lines;
    }
    TempDir tmp;
    std::string root, outside;
};

TEST_F(FolderWalkTest, AWalkReadAheadGivesWhatAPlainWalkReads) {
    for (bool prefetch : {true, false}) {
        for (const char* skip : {"", "skipped", "d5"}) {
            SCOPED_TRACE(std::string(prefetch ? "read ahead" : "prefetching off") + ", passing over '" + skip + "'");
            hostfs::SetFolderPrefetch(prefetch);
            const std::vector<std::string> plain = Plain(skip);
            ASSERT_GT(plain.size(), 60u);
            EXPECT_EQ(Ahead(skip), plain);
        }
    }
}

// A walk that ends early leaves its readings ahead behind: they are dropped with it.
TEST_F(FolderWalkTest, AWalkThatEndsAfterItsFirstFolderLeavesNothingWaiting) {
    for (int round = 0; round < 20; ++round) {
        hostfs::FolderWalkAhead ahead;
        EXPECT_EQ(ahead.SubFoldersOf(root).size(), 13u);
    }
}

// Beneath a held root, a sub-folder swapped for a link just before a worker reads it is read as
// the walk would read it then: not through the link.
TEST_F(FolderWalkTest, ASubFolderSwappedForALinkBeforeItIsReadAheadIsNotReadThrough) {
    ASSERT_TRUE(hostfs::ConfineTo(root));
    static std::string s_swap, s_to;
    s_swap = root + "/d7/";
    s_to = outside;
    hostfs::testhooks::BeforeChange = [](const char* step, const std::string& path) {
        if (std::string(step) != "list" || path != s_swap) return;
        const std::string folder = s_swap.substr(0, s_swap.size() - 1);
        fs::rename(folder, folder + "-moved");
        fs::create_directory_symlink(s_to, folder);
    };
    const std::vector<std::string> lines = Ahead();
    hostfs::testhooks::BeforeChange = nullptr;
    EXPECT_TRUE(fs::is_symlink(root + "/d7")) << "the moment never came";
    for (const std::string& line : lines) EXPECT_EQ(line.find("never"), std::string::npos) << line;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/d7:"), lines.end());
}

}  // namespace
