// The signals a renderer mirrors: property notices to several observers, list deltas and
// selection notices, grid rows and cells, the per-form registry and the input events.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/vcl.h"

using namespace vcl;

namespace {

class SignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLoop(&loop);
        id = AddChangeObserver([this](const ChangeNotice& n) {
            std::string what = n.component ? n.component->Name : "?";
            what += ".";
            what += n.property ? n.property : "*";
            if (n.delta) what += ":" + std::to_string(n.delta->kind) + "@" + std::to_string(n.delta->index) + "+" +
                                 std::to_string(n.delta->count);
            seen.push_back(what);
        });
    }
    void TearDown() override {
        RemoveChangeObserver(id);
        SetLoop(nullptr);
    }
    EventLoop loop{true};
    int id = 0;
    std::vector<std::string> seen;
};

class SmallForm : public TForm {
public:
    SmallForm() : TForm("SmallForm") {
        Edit1.Caption = "x";
        Menu.Items.Add("Item1", "&Item");
    }
    TEdit Edit1{"Edit1"};
    TCheckBox Check1{"Check1"};
    TMainMenu Menu{"Menu"};
};

// Observers that change the observers while a notice goes round: the notice reaches the
// observers as they stood when it was raised, the next one the observers as they are then.
TEST_F(SignalsTest, ObserversChangedDuringANoticeTakeEffectFromTheNextOne) {
    TCheckBox box("Box");
    std::vector<std::string> heard;
    int second = 0, third = 0;
    second = AddChangeObserver([&](const ChangeNotice& n) {
        if (n.component == &box) heard.push_back("second");
    });
    int first = AddChangeObserver([&](const ChangeNotice& n) {
        if (n.component != &box) return;
        heard.push_back("first");
        if (third) return;
        RemoveChangeObserver(second);
        third = AddChangeObserver([&](const ChangeNotice& m) {
            if (m.component == &box) heard.push_back("third");
        });
    });
    box.Caption = "One";
    EXPECT_EQ(heard, (std::vector<std::string>{"second", "first"}));
    heard.clear();
    box.Caption = "Two";
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "third"}));
    RemoveChangeObserver(first);
    RemoveChangeObserver(third);
}

TEST_F(SignalsTest, PropertyNoticesNameThePropertyAndReachEveryObserver) {
    TCheckBox box("Box");
    int second = 0;
    int id2 = AddChangeObserver([&](const ChangeNotice& n) {
        if (n.component == &box) ++second;
    });
    box.Caption = "Hello";
    box.Caption = "Hello";  // no change, no notice
    box.SetChecked(true);
    box.Enabled = false;
    RemoveChangeObserver(id2);
    box.Visible = false;
    EXPECT_EQ(seen, (std::vector<std::string>{"Box.Caption", "Box.Checked", "Box.Enabled", "Box.Visible"}));
    EXPECT_EQ(second, 3);

    // The single replaceable slot sits beside the observers and does not displace them.
    int legacy = 0;
    SetChangeObserver([&](TComponent*) { ++legacy; });
    box.Caption = "Other";
    SetChangeObserver(nullptr);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(seen.back(), "Box.Caption");
}

TEST_F(SignalsTest, ACaptionGivenANumberReadsAndNoticesExactlyAsItsDecimalText) {
    TLabel label("L");
    std::int64_t held = 0;
    label.Caption.SetNumber(0);  // "" -> "0"
    EXPECT_EQ(label.Caption.get(), "0");
    label.Caption = "0";         // the same text: no notice
    EXPECT_FALSE(label.Caption.HoldsNumber(held));
    label.Caption.SetNumber(0);  // the text in hand reads as the number: no notice
    EXPECT_TRUE(label.Caption.HoldsNumber(held));
    EXPECT_EQ(held, 0);
    label.Caption.SetNumber(-42);
    label.Caption.SetNumber(-42);  // no change, no notice
    EXPECT_EQ(label.Caption.get(), "-42");
    label.Caption = "-42";         // the number's own text: no notice
    label.Caption = "12 KB";
    label.Caption.SetNumber(12);
    EXPECT_TRUE(label.Caption == "12");
    EXPECT_EQ(std::string(label.Caption->c_str()), "12");
    EXPECT_EQ(seen, (std::vector<std::string>{"L.Caption", "L.Caption", "L.Caption", "L.Caption"}));

    // Unread numbers are made into text only when read, and then read as std::to_string writes them.
    for (std::int64_t v : {std::int64_t{1}, std::int64_t{9}, std::int64_t{10}, std::int64_t{-1}, std::int64_t{999999},
                           std::int64_t{1000000}, std::int64_t{17424384}, INT64_MAX, INT64_MIN, INT64_MIN + 1}) {
        label.Caption.SetNumber(v == INT64_MAX ? v - 1 : v + 1);  // another number first
        label.Caption.SetNumber(v);
        EXPECT_EQ(label.Caption.get(), std::to_string(v));
        ASSERT_TRUE(label.Caption.HoldsNumber(held));
        EXPECT_EQ(held, v);
    }
}

TEST_F(SignalsTest, ListBoxRaisesDeltasSelectionAndIndex) {
    TListBox list("L");
    list.MultiSelect = true;
    list.Items.Add("a");
    list.Items.Add("b");
    list.Items.Insert(0, "top");
    list.Items.Insert(1, "mid");
    list.Items.Put(3, "B");
    list.Items.Delete(0);
    list.SetSelected(1, true);
    list.Items.ClearSelection();
    list.Items.Clear();
    // Insert 0, Remove 1, Change 2, Reset 3, Select 4
    EXPECT_EQ(seen, (std::vector<std::string>{"L.Items:0@0+1", "L.Items:0@1+1", "L.Items:0@0+1", "L.Items:0@1+1",
                                              "L.Items:2@3+1", "L.Items:1@0+1", "L.Selected:4@1+1", "L.ItemIndex",
                                              "L.Selected:4@-1+0", "L.Items:3@0+0"}));
}

TEST_F(SignalsTest, ListBoxOnChangeStillRunsOncePerItemChange) {
    TListBox list("L");
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    list.Items.Add("a");
    list.Items.Add("b");
    list.SetSelected(0, true);  // selection is no item change
    list.Items.Delete(0);
    EXPECT_EQ(changes, 3);
}

TEST_F(SignalsTest, GridRaisesRowColCellsAndRowCount) {
    TStringGrid grid("G", 3, 2);
    grid.SetCell(1, 1, "x");
    grid.SetCell(1, 1, "x");  // unchanged
    grid.SetRowCount(4);
    grid.Row = 3;
    grid.Col = 2;
    grid.SetRowCount(2);  // the current row follows the cut
    EXPECT_EQ(seen, (std::vector<std::string>{"G.Cells:2@1+1", "G.RowCount:0@2+2", "G.Row", "G.Col",
                                              "G.RowCount:1@2+2", "G.Row"}));
    EXPECT_EQ(grid.Row, 1);
}

TEST_F(SignalsTest, GridRowsLetGoAndTakenAgainReadEmpty) {
    // Rows taken off the end are kept for the rows that come next: those must read as new ones,
    // however they were filled, handed over or resized before.
    TStringGrid grid("G", 3, 2);
    std::vector<std::string> row;
    for (int r = 1; r <= 4; ++r) {
        grid.SetRowCount(r + 1);
        row = {"name" + std::to_string(r), std::string(100, 'x'), "/a/long/enough/folder/path/to/need/room/"};
        grid.SetRow(r, std::move(row));
    }
    grid.SetRowCount(2);
    grid.SetRowCount(3);
    grid.SetRow(2, std::vector<std::string>{"only"});
    EXPECT_EQ(grid.Rows(1), (std::vector<std::string>{"name1", std::string(100, 'x'), "/a/long/enough/folder/path/to/need/room/"}));
    EXPECT_EQ(grid.Rows(2), (std::vector<std::string>{"only", "", ""}));
    grid.SetRowCount(5);  // several at once
    for (int r = 3; r < 5; ++r) EXPECT_EQ(grid.Rows(r), std::vector<std::string>(3)) << r;
    grid.SetRowCount(2);
    grid.SetColCount(4);
    grid.SetRowCount(3);
    EXPECT_EQ(grid.Rows(2), std::vector<std::string>(4));
    EXPECT_EQ(grid.Cells(3, 2), "");
    grid.SetCell(3, 2, "d");
    EXPECT_EQ(grid.Cells(3, 2), "d");
}

TEST_F(SignalsTest, ComboRadioGroupTabsAndNotebookNameTheirIndex) {
    TComboBox combo("C");
    combo.Items.Add("one");
    combo.Items.Add("two");
    seen.clear();
    combo.SetItemIndex(1);
    combo.SetText("one");
    EXPECT_EQ(seen, (std::vector<std::string>{"C.ItemIndex", "C.ItemIndex", "C.Text"}));

    TRadioGroup group("R");
    group.Items.Add("a");
    seen.clear();
    group.SetItemIndex(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"R.ItemIndex"}));

    TTabSet tabs("T");
    tabs.Tabs.Add("x");
    tabs.Tabs.Add("y");
    tabs.OnChange = [](TObject*, int next, bool& allow) { allow = next != 1; };
    seen.clear();
    tabs.SetTabIndex(1);  // refused: a notice still goes out so a person's tab is put back
    EXPECT_EQ(tabs.TabIndex(), -1);
    EXPECT_EQ(seen, (std::vector<std::string>{"T.TabIndex"}));

    TNotebook book("N");
    seen.clear();
    book.SetPageIndex(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"N.PageIndex"}));
}

TEST_F(SignalsTest, FormRegistryFindsMembersAndMenuItemsByName) {
    auto form = MakeForm<SmallForm>();
    EXPECT_EQ(form->FindComponent("Edit1"), &form->Edit1);
    EXPECT_EQ(form->FindComponent("Check1"), &form->Check1);
    ASSERT_NE(form->FindComponent("Item1"), nullptr);
    EXPECT_EQ(form->FindComponent("Item1")->Owner(), form.get());
    EXPECT_EQ(form->FindComponent("Nothing"), nullptr);
    EXPECT_EQ(form->FindComponent("SmallForm"), nullptr);  // the form is not its own component
    // After building ends, a free-standing component joins no form.
    TTimer loose("Loose");
    EXPECT_EQ(loose.Owner(), nullptr);
    EXPECT_EQ(form->FindComponent("Loose"), nullptr);
    // An item added later still joins the form; a freed one leaves it.
    TMenuItem* late = form->Menu.Items.Add("Late", "Late");
    EXPECT_EQ(form->FindComponent("Late"), late);
    {
        auto* sub = late->Add("Sub", "Sub");
        EXPECT_EQ(form->FindComponent("Sub"), sub);
    }
    size_t before = form->Components().size();
    form->Menu.Items.Items.pop_back();
    delete late;
    EXPECT_EQ(form->Components().size(), before - 2);
    // A component that outlives its form is left without an owner, not dangling.
    auto other = std::make_unique<SmallForm>();
    auto kept = std::make_unique<TLabel>("Kept");  // made while `other` is still being built
    EXPECT_EQ(kept->Owner(), other.get());
    other.reset();
    EXPECT_EQ(kept->Owner(), nullptr);
}

TEST_F(SignalsTest, InputEventsRunTheirHandlersThroughTheCatchingDispatch) {
    TCheckBox box("Box");
    std::vector<std::string> ran;
    box.OnKeyUp = [&](TObject*, unsigned short& key, TShiftState shift) {
        ran.push_back("key " + std::to_string(key) + " " + std::to_string(shift));
    };
    box.OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
        ran.push_back("mouse " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    box.OnDblClick = [&](TObject*) { ran.push_back("dbl"); };
    box.OnEnter = [&](TObject*) { ran.push_back("enter"); };
    box.OnExit = [&](TObject*) { throw std::runtime_error("exit failed"); };
    box.OnDragOver = [&](TObject*, TObject* src, int, int, TDragState, bool& accept) { accept = src != nullptr; };
    box.OnDragDrop = [&](TObject*, TObject*, int x, int) { ran.push_back("drop " + std::to_string(x)); };
    box.OnStartDrag = [&](TObject*) { ran.push_back("start"); };
    box.OnEndDrag = [&](TObject*, TObject* target, int, int) { ran.push_back(target ? "end on" : "end off"); };

    box.KeyUp(65, ssShift);
    box.MouseUp(mbRight, 0, 3, 4);
    box.DblClick();
    box.DoEnter();
    ScriptedAnswerer dialogs;
    dialogs.Expect("exit failed", mrOk);
    Application->SetAnswerer(&dialogs);
    box.DoExit();  // the exception becomes the error box; the call returns
    Application->SetAnswerer(nullptr);
    EXPECT_TRUE(dialogs.Done());
    EXPECT_TRUE(box.DragOver(&box, 1, 1, dsDragMove));
    EXPECT_FALSE(box.DragOver(nullptr, 1, 1, dsDragMove));
    box.BeginDrag();
    box.DragDrop(&box, 7, 0);
    box.EndDrag(nullptr, 0, 0);
    EXPECT_EQ(ran, (std::vector<std::string>{"key 65 1", "mouse 1 3,4", "dbl", "enter", "start", "drop 7", "end off"}));

    // A disabled control takes no key or mouse input.
    box.Enabled = false;
    box.KeyUp(65);
    box.MouseUp(mbLeft);
    box.DblClick();
    EXPECT_EQ(ran.size(), 7u);
    TLabel plain("Plain");
    EXPECT_FALSE(plain.DragOver(&box, 0, 0, dsDragEnter));  // no handler accepts nothing
}

// A plug's pump runs at the end of every pass; its wait step stands in for the loop's own.
class CountingPlug : public LoopPlug {
public:
    void Pump() override { ++pumps; }
    bool Wait(std::int64_t ms) override {
        waits.push_back(ms);
        return true;
    }
    void Wake() override { ++wakes; }
    int pumps = 0, wakes = 0;
    std::vector<std::int64_t> waits;
};

TEST_F(SignalsTest, LoopPlugPumpsEveryPassAndWaitsInsteadOfTheLoop) {
    CountingPlug plug;
    EventLoop real(false);
    real.SetPlug(&plug);
    real.ProcessMessages();
    EXPECT_EQ(plug.pumps, 1);
    real.Post([] {});
    EXPECT_EQ(plug.wakes, 1);
    EXPECT_TRUE(real.WaitForWork(30));  // something is posted: no wait at all
    EXPECT_TRUE(plug.waits.empty());
    real.ProcessMessages();
    EXPECT_TRUE(real.WaitForWork(30));  // nothing to do: the plug waits, for at most 30 ms
    ASSERT_EQ(plug.waits.size(), 1u);
    EXPECT_LE(plug.waits[0], 30);

    // On the virtual clock a due timer still wins; with none, a person may still act.
    loop.SetPlug(&plug);
    TTimer t("T", 1000);
    int ticks = 0;
    t.OnTimer = [&](TObject*) { ++ticks; };
    EXPECT_TRUE(loop.WaitForWork());
    loop.ProcessMessages();
    EXPECT_EQ(ticks, 1);
    t.SetEnabled(false);
    EXPECT_TRUE(loop.WaitForWork(10));
    EXPECT_EQ(plug.waits.size(), 2u);
    loop.SetPlug(nullptr);
}

}  // namespace
