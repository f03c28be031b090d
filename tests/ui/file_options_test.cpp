// The File Options page: each field a person edits reaches the filter of the next listing,
// the exclusion list follows its text whatever changed it, the combos keep their drop-down
// lists, and the Synchronize page's boxes mirror their twins.
#include <functional>
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "ui/app.h"
#include "ui/menus.h"

using namespace vcl;

namespace {

class FileOptionsTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        Put(S + "/a.txt", "aaaaa");
        Put(S + "/b.doc", "bbbbb");
        Put(S + "/c.tmp", "ccccc");
        Put(S + "/big.txt", std::string(500, 'x'));
        ShowPair(S, T);
    }
    std::vector<std::string> Listed() const {
        std::vector<std::string> out = f->SourceFileList.Items.ToVector();
        std::sort(out.begin(), out.end());
        return out;
    }
    // Enter released in a filter control lists both folders again.
    void Enter(TObject* control) {
        unsigned short key = kKeyEnter;
        f->IncludeString1KeyUp(control, key, 0);
    }
    std::vector<std::string> Exclusions() const { return app->ExcludeList.ToVector(); }
};

}  // namespace

TEST_F(FileOptionsTest, EachFieldReachesTheFilterOfTheNextListing) {
    ASSERT_EQ(Listed(), (std::vector<std::string>{"a.txt", "b.doc", "big.txt", "c.tmp"}));
    struct Case {
        const char* name;
        std::function<TObject*()> edit;  // what the person does; gives the control
        std::function<void()> undo;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"include masks", [&] { f->IncludeString.SetText("*.DOC;"); return &f->IncludeString; },
         [&] { f->IncludeString.SetText("*.*"); }, {"b.doc"}},
        {"exclusion text", [&] { f->ExcludeString.SetText(" .tmp ; BIG"); return &f->ExcludeString; },
         [&] { f->ExcludeString.SetText(""); }, {"a.txt", "b.doc"}},
        {"largest size", [&] { f->MaxFileSize.SetText("100"); return &f->MaxFileSize; },
         [&] { f->MaxFileSize.SetText(""); }, {"a.txt", "b.doc", "c.tmp"}},
        {"smallest size", [&] { f->MinFileSize.SetText("100"); return &f->MinFileSize; },
         [&] { f->MinFileSize.SetText(""); }, {"big.txt"}},
        // Files here carry the archive bit until it is cleared.
        {"archive attribute", [&] { f->CheckArchive.Click(); return &f->CheckArchive; },
         [&] { f->CheckArchive.Click(); }, {}},
    };
    f->CheckArchive.SetChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TObject* control = c.edit();
        Enter(control);
        EXPECT_EQ(Listed(), c.listed);
        c.undo();
        Enter(control);
        EXPECT_EQ(Listed().size(), 4u);
    }
    // A cleared size field reads 0 again, which is no limit.
    EXPECT_EQ(f->MaxFileSize.Text(), "0");
    EXPECT_EQ(app->MaxFileSizeText, "0");
}

TEST_F(FileOptionsTest, TheExclusionListIsTheTextsDistinctEntries) {
    struct Case {
        const char* text;
        std::vector<std::string> list;
        const char* status;
    };
    const Case cases[] = {
        {" .swp ; .BAK;.Swp;.tmp", {".swp", ".BAK", ".tmp"}, "Ready"},
        {".a;;.b;;", {".a", "", ".b"}, "Ready"},
        {".a", {".a"}, "Ready"},
        {"", {}, "Update File Listings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        f->ExcludeString.SetText("x");
        f->ExcludeString.SetText(c.text);
        EXPECT_EQ(Exclusions(), c.list);
        EXPECT_EQ(f->StatusPanel.Caption.get(), c.status);
    }
}

TEST_F(FileOptionsTest, EnterAndDeleteKeepTheDropDownListsAndTheListFollowsTheText) {
    f->ExcludeString.Items.Clear();
    for (const char* e : {".SWP;.BAK;", ".TMP;"}) f->ExcludeString.Items.Add(e);
    f->ExcludeString.SetText(".tmp;");
    unsigned short enter = kKeyEnter, del = kKeyDelete;
    f->ExcludeStringKeyDown(&f->ExcludeString, enter, 0);  // already there, letter case aside
    EXPECT_EQ(f->ExcludeString.Items.Count(), 2);
    f->ExcludeString.SetText(".LOG;");
    f->ExcludeStringKeyDown(&f->ExcludeString, enter, 0);
    EXPECT_EQ(f->ExcludeString.Items.ToVector(), (std::vector<std::string>{".SWP;.BAK;", ".TMP;", ".LOG;"}));
    // Delete takes the entry out and shows the first one; the filter's list follows the text shown.
    f->ExcludeStringKeyDown(&f->ExcludeString, del, 0);
    EXPECT_EQ(f->ExcludeString.Items.ToVector(), (std::vector<std::string>{".SWP;.BAK;", ".TMP;"}));
    EXPECT_EQ(f->ExcludeString.Text(), ".SWP;.BAK;");
    EXPECT_EQ(Exclusions(), (std::vector<std::string>{".SWP", ".BAK"}));

    f->IncludeString.Items.Clear();
    f->IncludeString.SetText("*.TXT");
    f->IncludeStringKeyDown(&f->IncludeString, enter, 0);
    EXPECT_EQ(f->IncludeString.Items.ToVector(), std::vector<std::string>{"*.TXT"});
}

TEST_F(FileOptionsTest, AnEntryChosenFromTheDropDownListTakesEffectAtOnce) {
    f->ExcludeString.Items.Clear();
    f->ExcludeString.Items.Add(".TMP;");
    f->ExcludeString.SetText(".DOC");  // typed: nothing is listed again yet
    EXPECT_EQ(Listed().size(), 4u);
    f->ExcludeStringDropDown(&f->ExcludeString);
    f->ExcludeString.SetText(".TMP;");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.txt", "b.doc", "big.txt"}));
    EXPECT_FALSE(f->ExcludeDropDownOpened);
}

TEST_F(FileOptionsTest, TheExclusionsComboOpeningItsListIsTheDropDownEvent) {
    f->ExcludeString.Items.Clear();
    f->ExcludeString.Items.Add(".TMP;");
    f->ExcludeString.DropDown();  // the combo's own event, as the window raises it
    EXPECT_TRUE(f->ExcludeDropDownOpened);
    f->ExcludeString.SetText(".TMP;");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"a.txt", "b.doc", "big.txt"}));
    // A disabled combo cannot open its list.
    f->ExcludeString.Enabled = false;
    f->ExcludeString.DropDown();
    EXPECT_FALSE(f->ExcludeDropDownOpened);
}

TEST_F(FileOptionsTest, TheSynchronizePageBoxesMirrorTheirTwins) {
    struct Case {
        TCheckBox* mirror;
        TCheckBox* twin;
        bool App::*flag;
    };
    const Case cases[] = {{&f->SyncOptAdd, &f->AddFilesOption, &App::AddFilesFlag},
                          {&f->SyncOptUpdate, &f->UpdateFilesOption, &App::UpdateFilesFlag},
                          {&f->SyncOptIncludeSub, &f->IncludeSubFolderOption, &App::IncludeSubFoldersFlag}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirror->Name);
        for (int round = 0; round < 2; ++round) {
            c.mirror->Click();
            EXPECT_EQ(c.twin->Checked(), c.mirror->Checked());
            EXPECT_EQ((*app).*c.flag, c.mirror->Checked());
            c.twin->Click();
            EXPECT_EQ(c.twin->Checked(), c.mirror->Checked());
        }
    }
    // Neither action box checked: nothing can be synchronized.
    f->AddFilesOption.SetChecked(false);
    f->UpdateFilesOption.SetChecked(false);
    EXPECT_FALSE(f->SyncButton.Enabled.get());
    EXPECT_FALSE(f->PreReportButton.Enabled.get());
    f->SyncOptAdd.Click();
    EXPECT_TRUE(f->SyncButton.Enabled.get());

    // Replicate through its mirror asks as the page's own box does.
    dialogs.ExpectModal("ReplicateForm", [](TForm& form) { static_cast<TReplicateForm&>(form).Button2.Click(); });
    f->SyncOptReplicate.Click();
    EXPECT_FALSE(f->ReplicateFolders.Checked());
    EXPECT_FALSE(f->DeleteUnmatched.Checked());
    EXPECT_FALSE(f->SyncOptReplicate.Checked());
    // The same for Delete Unmatched itself: a cancelled notice leaves the mirror usable.
    dialogs.ExpectModal("ReplicateForm", [](TForm& form) { static_cast<TReplicateForm&>(form).Button2.Click(); });
    f->DeleteUnmatched.Click();
    EXPECT_FALSE(f->DeleteUnmatched.Checked());
    EXPECT_TRUE(f->SyncOptReplicate.Enabled.get());
    EXPECT_TRUE(f->UseReportForm.Enabled.get());
}
