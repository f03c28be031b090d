// A fresh App with a source and a target folder on disk, and helpers to make files with given
// dates and to read the report window's lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/fs/fs.h"
#include "reports/report_window.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"

class SyncFilesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        f = MainSyncForm;
        ASSERT_FALSE(src.path().empty());
        ASSERT_FALSE(tgt.path().empty());
        f->UseDatesAll.SetChecked(true);
        f->IncludeString.SetText("*.*");
        // The report window records the run's lines.
        f->UseReportForm.SetChecked(true);
        f->ListUnMatchedFiles.SetChecked(true);
    }
    void TearDown() override {
        vcl::SetChangeObserver(nullptr);
        AppTest::TearDown();
    }

    // A DOS date-time for a civil date and time.
    static std::int32_t Dos(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
        auto v = hostfs::PackDosDateTime({y, mo, d, h, mi, s});
        EXPECT_TRUE(v.has_value());
        return v.value_or(0);
    }
    // Writes a file with the given content and modification time (a DOS date-time, local time).
    static void Put(const std::string& path, const std::string& bytes, std::int32_t dos) {
        ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
        auto ns = hostfs::NsFromDos(dos);
        ASSERT_TRUE(ns.has_value());
        ASSERT_TRUE(hostfs::SetModifiedTime(path, *ns).ok());
    }
    // Writes a file with a modification time given in seconds since the Unix epoch.
    static void PutAtUnix(const std::string& path, const std::string& bytes, std::int64_t secs) {
        ASSERT_TRUE(TempDir::WriteFile(path, bytes)) << path;
        ASSERT_TRUE(hostfs::SetModifiedTime(path, secs * 1000000000LL).ok());
    }
    static std::string Bytes(std::size_t n, char c = 'x') { return std::string(n, c); }

    // The folders shown by the trees (which lists both sides through the change handler).
    void ShowSource(const std::string& dir) { f->DirectoryListBox1.SetDirectory(dir); }
    void ShowTarget(const std::string& dir) { f->DirectoryListBox2.SetDirectory(dir); }
    void ShowBoth() {
        ShowSource(src.path());
        ShowTarget(tgt.path());
    }

    static std::vector<std::string> Names(const vcl::TListBox& list) { return list.Items.ToVector(); }

    // The lines of a report list that contain every given text.
    static std::vector<std::string> LinesWith(int list, std::initializer_list<std::string> parts) {
        std::vector<std::string> out;
        vcl::TListBox* box = ReportForm1->List(list);
        for (int i = 0; i < box->Items.Count(); ++i) {
            const std::string& line = box->Items[i];
            bool all = true;
            for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
            if (all) out.push_back(line);
        }
        return out;
    }
    static int LineCount(int list) { return ReportForm1->List(list)->Items.Count(); }

    TMainSyncForm* f = nullptr;
    TempDir src, tgt;
};
