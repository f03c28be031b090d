// The Folder Selection page on real folders: both trees on temporary folders, errors going to
// the Messages list without dialogs, and helpers to pick list items as a person does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/listing.h"
#include "engine/path_helpers.h"
#include "engine/sync_files_fixture.h"
#include "reports/report_window.h"
#include "ui/folder_trees.h"

class PanesTest : public SyncFilesTest {
protected:
    void SetUp() override {
        SyncFilesTest::SetUp();
        f->DisplayMessages->Checked = false;  // a failure is a Messages line, not a dialog
        app->CheckHiddenFlag = true;
    }
    void TearDown() override {
        EXPECT_TRUE(dialogs.Done()) << "a scripted question was not asked";
        SyncFilesTest::TearDown();
    }
    // Selects exactly the named items, the last one current.
    static void Pick(vcl::TListBox& list, std::initializer_list<std::string> names) {
        for (int i = 0; i < list.Items.Count(); ++i) list.SetSelected(i, false);
        for (const std::string& n : names) {
            const int i = list.Items.IndexOfExact(n);
            ASSERT_GE(i, 0) << n;
            list.SetSelected(i, true);
        }
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }
    static std::vector<std::string> Messages() { return Names(*ReportForm1->List(rlMessages)); }
    // "name|action" of every line of a report list, from the records behind the lines.
    static std::vector<std::string> Records(int list) {
        std::vector<std::string> out;
        const vcl::TStringList& items = ReportForm1->List(list)->Items;
        for (int i = 0; i < items.Count(); ++i)
            if (const auto* r = dynamic_cast<const ReportRecord*>(items.Objects(i))) out.push_back(r->name + "|" + r->action);
        return out;
    }
    void Make(const std::string& folder) { ASSERT_TRUE(std::filesystem::create_directories(folder)) << folder; }
};
