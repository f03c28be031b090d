// A fresh App with a source and a target folder on disk, the options a whole run is tested
// with, and helpers to make files with dates, read trees and logs, and drive the run.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

// Each test gets its own temporary root holding src and tgt; SetUp turns on the options a whole
// run is checked with, and TearDown fails the test if any error was shown or a scripted dialog
// went unasked.
class RunFixture : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        root = tmp.path();
        ASSERT_FALSE(root.empty());
        // root is joined without a separator, so tmp.path() must already end in one; S and T are
        // siblings below it.
        S = root + "src";
        T = root + "tgt";
        std::filesystem::create_directories(S);
        std::filesystem::create_directories(T);
        f->UseDatesAll.SetChecked(true);
        f->IncludeString.SetText("*.*");
        f->IncludeSubFolderOption.SetChecked(true);
        // The check box and the app flag are set separately; a test that turns sub-folders off
        // changes both.
        app->IncludeSubFoldersFlag = true;
        f->UseReportForm.SetChecked(true);
        f->ListUnMatchedFiles.SetChecked(true);
        f->UseLogFileCheck.SetChecked(true);
        app->UseLogFileFlag = true;
        f->ReportAddedFilesCheck.SetChecked(true);
        f->ReportUpdateFilesCheck.SetChecked(true);
        f->ReportDirectoryCreationCheck.SetChecked(true);
        // "0" for both size limits; a test sets MaxFileSizeText to apply a size filter.
        app->MaxFileSizeText = "0";
        app->MinFileSizeText = "0";
        f->DisplayMessages->Checked = false;  // errors take their fixed answers
    }
    void TearDown() override {
        // Cleared first, so a test's observer, which captures that test's locals, is not called
        // after the test body ends.
        vcl::SetChangeObserver(nullptr);
        EXPECT_TRUE(vcl::Application->ErrorsShown.empty())
            << (vcl::Application->ErrorsShown.empty() ? "" : vcl::Application->ErrorsShown.front());
        EXPECT_TRUE(dialogs.Done()) << "a scripted dialog was not asked";
        AppTest::TearDown();
    }

    // A file with content and a modification time (seconds since the Unix epoch).
    static void Put(const std::string& path, const std::string& bytes, std::int64_t secs = 1600000000) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
        // Seconds become nanoseconds: the default 1600000000 s is 1.6e18 ns, well inside the int64
        // range.
        ASSERT_TRUE(hostfs::SetModifiedTime(path, secs * 1000000000LL).ok());
    }
    static std::string Read(const std::string& path) { return TempDir::ReadFile(path); }
    static bool Exists(const std::string& path) {
        struct stat st{};
        // lstat, so a dangling symlink still counts as existing.
        return ::lstat(path.c_str(), &st) == 0;
    }
    static std::int64_t MtimeSecs(const std::string& path) {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) return -1;
        // Returns -1 when stat fails; unlike Exists, this follows symlinks.
        return st.st_mtim.tv_sec;
    }
    // Every entry below a folder, relative, sorted ("a", "sub/", "sub/b").
    static std::vector<std::string> Tree(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            std::string rel = std::filesystem::relative(e.path(), folder).string();
            // is_directory follows links, so a linked folder is tested with !is_symlink and gets
            // no slash; the iterator does not descend into it either.
            out.push_back(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Log(const std::string& name = "Fernhold.Log") const { return Read(Home() + name); }
    static int Count(const std::string& hay, const std::string& needle) {
        int n = 0;
        // Searching again from p + 1 counts overlapping matches: "aa" in "aaa" counts 2.
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
        return n;
    }
    bool MessageWith(const std::string& text) const {
        const auto& items = ReportForm1->MemoMessages.Items;
        for (int i = 0; i < items.Count(); ++i)
            if (items[i].find(text) != std::string::npos) return true;
        return false;
    }

    void ShowPair(const std::string& source, const std::string& target) {
        f->DirectoryListBox1.SetDirectory(source);
        f->DirectoryListBox2.SetDirectory(target);
    }
    // Delete Unmatched on, set by the program (no notice), with the warning seconds given.
    void DeleteUnmatched(int warning = 0) {
        app->DeleteUnmatchedFlag = true;
        f->SetQuietFlag(1);
        // The quiet flag keeps the box's click from raising its notice.
        f->DeleteUnmatched.SetChecked(true);
        f->SetQuietFlag(0);
        // Set again after the box changes, so the flag is true whatever the box's handler did to
        // it.
        app->DeleteUnmatchedFlag = true;
        // Tag holds the warning seconds; 0 deletes without the countdown dialog.
        f->DeleteUnmatched.Tag = warning;
        f->UseReportForm.SetChecked(true);
        f->ListUnMatchedFiles.SetChecked(true);
    }
    void Sync() { f->SyncButton.Click(); }

    TempDir tmp;
    std::string root, S, T;
    TMainSyncForm* f = nullptr;
};
