#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/vcl/vcl.h"
#include "support/drop_permission_override.h"

using namespace vcl;

namespace {

// Each test runs on its own virtual-clock loop.
class VclTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLoop(&loop);
        Application->SetAnswerer(&dialogs);
        dialogs.OnUnexpected = [](const std::string& q) { ADD_FAILURE() << "unexpected dialog: " << q; };
    }
    void TearDown() override {
        Application->SetAnswerer(nullptr);
        SetLoop(nullptr);
    }
    EventLoop loop{true};
    ScriptedAnswerer dialogs;
};

std::string TempPath(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("vcl_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

TEST_F(VclTest, CheckBoxSetFromCodeRunsClickOnlyOnChange) {
    TCheckBox box("Box");
    int clicks = 0;
    box.OnClick = [&](TObject*) { ++clicks; };
    box.SetChecked(false);
    EXPECT_EQ(clicks, 0);
    box.SetChecked(true);
    box.SetChecked(true);
    EXPECT_EQ(clicks, 1);
    box.Click();  // a user's click toggles
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(clicks, 2);
}

TEST_F(VclTest, RadioButtonsUncheckSiblingsAndClickOnlyWhenTurnedOn) {
    int parent = 0, other = 0;
    TRadioButton a("A", &parent), b("B", &parent), c("C", &other);
    int clicksA = 0, clicksB = 0;
    a.OnClick = [&](TObject*) { ++clicksA; };
    b.OnClick = [&](TObject*) { ++clicksB; };
    a.SetChecked(true);
    c.SetChecked(true);
    EXPECT_TRUE(a.Checked());
    b.SetChecked(true);
    EXPECT_FALSE(a.Checked());
    EXPECT_TRUE(b.Checked());
    EXPECT_TRUE(c.Checked()) << "another parent's group is not touched";
    EXPECT_EQ(clicksA, 1) << "turning off does not click";
    EXPECT_EQ(clicksB, 1);
    b.SetChecked(false);
    EXPECT_EQ(clicksB, 1);
}

TEST_F(VclTest, EditRunsOnChangeOnEveryChangeFromCode) {
    TEdit edit("Edit");
    std::vector<std::string> seen;
    edit.OnChange = [&](TObject*) { seen.push_back(edit.Text()); };
    edit.SetText("a");
    edit.SetText("a");
    edit.SetText("b");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST_F(VclTest, TabSetChangeThenClickAndMayRefuse) {
    TTabSet tabs("Tabs");
    std::vector<std::string> order;
    bool allow = true;
    tabs.OnChange = [&](TObject*, int newTab, bool& ok) {
        order.push_back("change" + std::to_string(newTab));
        ok = allow;
    };
    tabs.OnClick = [&](TObject*) { order.push_back("click"); };
    tabs.SetTabIndex(2);
    tabs.SetTabIndex(2);
    allow = false;
    tabs.SetTabIndex(3);
    EXPECT_EQ(order, (std::vector<std::string>{"change2", "click", "change3"}));
    EXPECT_EQ(tabs.TabIndex(), 2);
}

TEST_F(VclTest, IndexOfFollowsInsertAndDelete) {
    TStringList list;
    for (int i = 0; i < 10; ++i) list.Add("item" + std::to_string(i));
    list.Insert(3, "inserted");
    EXPECT_EQ(list.IndexOf("inserted"), 3);
    EXPECT_EQ(list.IndexOf("item3"), 4);
    list.Delete(0);
    EXPECT_EQ(list.IndexOf("inserted"), 2);
    EXPECT_EQ(list.IndexOf("item9"), 9);
    EXPECT_EQ(list.IndexOf("item0"), -1);
    list.Add("item5");  // duplicate: the first stays the answer
    EXPECT_EQ(list.IndexOf("item5"), 5);
    list.Delete(5);
    EXPECT_EQ(list.IndexOf("item5"), list.Count() - 1);
    EXPECT_EQ(list.IndexOf("ITEM5"), -1) << "case-sensitive by default";
    EXPECT_EQ(list.IndexOfText("ITEM5"), list.Count() - 1);
    list.Put(0, "renamed");
    EXPECT_EQ(list.IndexOf("renamed"), 0);
    EXPECT_EQ(list.IndexOf("item1"), -1);
}

TEST_F(VclTest, ListSurvivesManyDeletesAndKeepsOrder) {
    TStringList list;
    const int n = 20000;
    for (int i = 0; i < n; ++i) list.Add(std::to_string(i));
    // Remove every even item by text, as the report window removes matched lines.
    for (int i = 0; i < n; i += 2) {
        int idx = list.IndexOf(std::to_string(i));
        ASSERT_GE(idx, 0);
        list.Delete(idx);
    }
    ASSERT_EQ(list.Count(), n / 2);
    for (int k = 0; k < list.Count(); k += 997) EXPECT_EQ(list[k], std::to_string(2 * k + 1));
    EXPECT_EQ(list.IndexOf(std::to_string(n - 1)), n / 2 - 1);
}

TEST_F(VclTest, InsertAtTheTopKeepsOrderAndLookups) {
    // Report lists put the newest line first; many such inserts mixed with deletes and
    // appends must keep positions, text lookups and object lookups right.
    TStringList list;
    std::vector<std::unique_ptr<TObject>> objs;
    std::vector<std::string> model;
    for (int i = 0; i < 3000; ++i) {
        objs.push_back(std::make_unique<TObject>());
        std::string t = "line" + std::to_string(i);
        if (i % 7 == 3) {
            list.AddObject(t, objs.back().get());
            model.push_back(t);
        } else {
            list.InsertObject(0, t, objs.back().get());
            model.insert(model.begin(), t);
        }
        if (i % 11 == 5) {
            int victim = static_cast<int>(model.size()) / 2;
            list.Delete(victim);
            model.erase(model.begin() + victim);
        }
    }
    ASSERT_EQ(list.ToVector(), model);
    for (int k = 0; k < static_cast<int>(model.size()); k += 97) EXPECT_EQ(list.IndexOf(model[k]), k);
    EXPECT_EQ(list.IndexOfObject(objs[2999].get()), list.IndexOf("line2999"));
    EXPECT_EQ(list.IndexOfObject(objs[0].get()), list.IndexOf("line0"));
    TObject* moved = list.ReleaseObject(0);
    EXPECT_EQ(list.IndexOfObject(moved), -1);
    list.PutObject(1, moved);
    EXPECT_EQ(list.IndexOfObject(moved), 1);
}

TEST_F(VclTest, LookupsBuiltBeforeTheListIsLaidOutAgainStayRight) {
    // The unmatched list is searched from its first lines on, and then grows at the top, takes
    // lines in the middle and sheds thousands: every new layout must carry the lookups along.
    TStringList list;
    std::vector<std::unique_ptr<TObject>> objs;
    std::vector<std::string> model;
    int made = 0;
    auto insert = [&](int at) {
        objs.push_back(std::make_unique<TObject>());
        const std::string t = "Line" + std::to_string(made++ % 3000);  // some texts twice
        list.InsertObject(at, t, objs.back().get());
        model.insert(model.begin() + at, t);
    };
    insert(0);
    EXPECT_EQ(list.IndexOf("Line0"), 0);
    EXPECT_EQ(list.IndexOfText("LINE0"), 0);
    EXPECT_EQ(list.IndexOfObject(objs[0].get()), 0);
    for (int k = 0; k < 6000; ++k) insert(0);                                        // room at the top runs out
    for (int k = 0; k < 300; ++k) insert(static_cast<int>(model.size()) / 2 + k % 3);  // the middle fills up
    while (model.size() > 1200) {                                                    // dead slots are shed
        const int victim = static_cast<int>(model.size()) / 3;
        list.Delete(victim);
        model.erase(model.begin() + victim);
    }
    ASSERT_EQ(list.ToVector(), model);
    for (int k = 0; k < static_cast<int>(model.size()); ++k) {
        const int first = static_cast<int>(std::find(model.begin(), model.end(), model[k]) - model.begin());
        std::string upper = model[k];
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(list.IndexOf(model[k]), first) << k;
        EXPECT_EQ(list.IndexOfText(upper), first) << k;
        EXPECT_EQ(list.IndexOfObject(list.Objects(k)), k) << k;
    }
}

TEST_F(VclTest, TextsWhoseHashesCollideAreToldApart) {
    // The lookups keep hashes, not texts: two names with one hash (found by trying names, as a
    // big folder would hold them) must each find themselves, as exact texts and without regard to
    // case, beside duplicates, through deletes, renames and a new layout.
    auto collision = [](std::uint32_t (*hash)(std::string_view), const char* stem) {
        std::unordered_map<std::uint32_t, std::string> seen;
        for (int i = 0;; ++i) {
            std::string name = stem + std::to_string(i) + ".dat";
            auto [it, fresh] = seen.emplace(hash(name), name);
            if (!fresh) return std::make_pair(it->second, name);
        }
    };
    const auto [a, b] = collision(TextHash, "file");
    const auto [c, d] = collision(FoldedTextHash, "Photo");
    ASSERT_EQ(TextHash(a), TextHash(b));
    ASSERT_EQ(FoldedTextHash(c), FoldedTextHash(d));
    ASSERT_FALSE(SameText(c, d));

    TStringList list;
    for (const std::string& t : std::vector<std::string>{a, "other", b, a, c, d, c}) list.Add(t);
    std::string lowerD = d;
    std::transform(lowerD.begin(), lowerD.end(), lowerD.begin(), ::tolower);
    EXPECT_EQ(list.IndexOf(a), 0);
    EXPECT_EQ(list.IndexOf(b), 2);
    EXPECT_EQ(list.IndexOfText(c), 4);
    EXPECT_EQ(list.IndexOfText(lowerD), 5);
    EXPECT_EQ(list.IndexOf(a + "x"), -1);
    list.Delete(0);  // the first of two equal texts: the second is the answer now
    EXPECT_EQ(list.IndexOf(a), 2);
    EXPECT_EQ(list.IndexOf(b), 1);
    list.Delete(1);  // b goes; its partner in hash stays
    EXPECT_EQ(list.IndexOf(b), -1);
    EXPECT_EQ(list.IndexOf(a), 1);
    list.Put(3, "renamed");  // d
    EXPECT_EQ(list.IndexOfText(lowerD), -1);
    EXPECT_EQ(list.IndexOfText(c), 2);
    for (int k = 0; k < 5000; ++k) list.Insert(0, "top" + std::to_string(k));  // laid out again
    EXPECT_EQ(list.IndexOf(a), 5001);
    EXPECT_EQ(list.IndexOfText(c), 5002);
    EXPECT_EQ(list.IndexOf("renamed"), 5003);
    EXPECT_EQ(list.IndexOf(c), 5002);
    list.Delete(5002);
    EXPECT_EQ(list.IndexOfText(c), 5003);
}

TEST_F(VclTest, ReadingAndEmptyingFromTheTopKeepPositions) {
    // The comparison reads the first item, looks an item up, takes both out and goes on, while
    // other lists read every line in turn or go back and forth: each answer must be the item
    // at that position, whatever was inserted or deleted in between.
    TStringList list;
    std::vector<std::string> model;
    for (int i = 0; i < 3000; ++i) {
        list.Add("f" + std::to_string(i));
        model.push_back("f" + std::to_string(i));
    }
    int made = 0;
    for (int round = 0; !model.empty(); ++round) {
        ASSERT_EQ(list[0], model[0]);
        const int pick = static_cast<int>(model.size()) / 3;
        ASSERT_EQ(list.IndexOf(model[pick]), pick);
        list.Delete(pick);
        model.erase(model.begin() + pick);
        if (!model.empty()) {
            list.Delete(0);
            model.erase(model.begin());
        }
        if (round % 9 == 0) {  // an insert at the top and one before the last read position
            const std::string t = "n" + std::to_string(made++);
            list.Insert(0, t);
            model.insert(model.begin(), t);
            const int at = static_cast<int>(model.size()) / 2;
            list.Insert(at, t + "m");
            model.insert(model.begin() + at, t + "m");
        }
        if (round % 50 == 0) {
            for (int k = static_cast<int>(model.size()) - 1; k >= 0; k -= 7) ASSERT_EQ(list[k], model[k]) << k;
        }
        if (round % 50 == 25) {
            for (int k = 0; k < static_cast<int>(model.size()); ++k) ASSERT_EQ(list[k], model[k]) << k;
        }
    }
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(VclTest, InsertsInTheMiddleKeepOrderLookupsAndSelection) {
    // The unmatched list takes each folder's lines at a moving insertion point above the lines
    // that earlier folders left; other lists insert again and again at one place. Mixed with
    // deletes, appends and selections, positions and lookups must stay those of a plain vector.
    TStringList list;
    std::vector<std::unique_ptr<TObject>> objs;
    std::vector<std::string> model;
    std::vector<bool> selected;
    int made = 0;
    auto insert = [&](int at) {
        objs.push_back(std::make_unique<TObject>());
        const std::string t = "line" + std::to_string(made++);
        list.InsertObject(at, t, objs.back().get());
        model.insert(model.begin() + at, t);
        selected.insert(selected.begin() + at, false);
    };
    for (int round = 0; round < 40; ++round) {
        const int cursor = round % 3 == 0 ? 0 : static_cast<int>(model.size()) / 3;
        for (int k = 0; k < 50; ++k) insert(round % 2 ? cursor + k : cursor);  // moving point / one place
        if (round % 5 == 2) {
            list.AddObject("tail" + std::to_string(round), nullptr);
            model.push_back("tail" + std::to_string(round));
            selected.push_back(false);
        }
        const int pick = static_cast<int>(model.size()) / 2;
        list.SetSelected(pick, true);
        selected[pick] = true;
        for (int k = 0; k < 45; ++k) {
            const int victim = (k * 7 + round) % static_cast<int>(model.size());
            list.Delete(victim);
            model.erase(model.begin() + victim);
            selected.erase(selected.begin() + victim);
        }
    }
    ASSERT_EQ(list.ToVector(), model);
    for (int k = 0; k < static_cast<int>(model.size()); ++k) {
        EXPECT_EQ(list.IndexOf(model[k]), k);
        EXPECT_EQ(list.Selected(k), selected[k]) << k;
        if (list.Objects(k)) {
            EXPECT_EQ(list.IndexOfObject(list.Objects(k)), k);
        }
    }
    EXPECT_EQ(list.SelCount(), static_cast<int>(std::count(selected.begin(), selected.end(), true)));
}

TEST_F(VclTest, ItemsWhoseObjectMakesTheTextReadAndChangeAsStoredOnes) {
    // A list holding made items beside stored ones must answer every question as a list that
    // stored all the texts would, through inserts at the top and in the middle, deletes, lookups
    // built before and after, object swaps, sorting and copying; only a reference to a text keeps
    // it. Objects that hold their text whole (the file lists' records) are read there instead,
    // and a released or swapped object leaves its text with the item.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "objects that hold their text" : "objects that make their text");
        struct Source : TTextSource {
            std::string text;
            int* made;
            bool held;
            Source(std::string t, int* m, bool h) : text(std::move(t)), made(m), held(h) {}
            std::string ItemText() const override {
                ++*made;
                return text;
            }
            const std::string* HeldText() const override { return held ? &text : nullptr; }
        };
        int calls = 0;
        TStringList list, plain;
        list.OwnsObjects = true;
        std::vector<Source*> sources;
        auto source = [&](const std::string& t) {
            sources.push_back(new Source(t, &calls, held));
            return sources.back();
        };
        for (int i = 0; i < 300; ++i) {
            const std::string t = "line " + std::to_string(i % 97) + (i % 3 ? "a" : "A");
            const int at = i % 4 == 0 ? 0 : (i % 4 == 1 ? list.Count() : list.Count() / 2);
            if (i % 5 == 4) {
                list.InsertObject(at, t, nullptr);
            } else if (at == list.Count()) {
                list.AddTextSource(source(t));
            } else {
                list.InsertTextSource(at, source(t));
            }
            plain.Insert(at, t);
            if (i == 150) {
                EXPECT_EQ(list.IndexOfText("LINE 3A"), plain.IndexOfText("line 3a"));  // index built midway
            }
            if (i % 7 == 0) {
                list.Delete(i % list.Count());
                plain.Delete(i % plain.Count());
            }
        }
        ASSERT_EQ(list.ToVector(), plain.ToVector());
        EXPECT_EQ(list.Text(), plain.Text());
        for (int k = 0; k < plain.Count(); ++k) {
            EXPECT_EQ(list.StringAt(k), plain[k]);
            EXPECT_EQ(list.IndexOf(plain[k]), plain.IndexOf(plain[k])) << k;
            EXPECT_EQ(list.IndexOfText(plain[k]), plain.IndexOfText(plain[k])) << k;
        }

        // A copy is made afresh on every read; a reference keeps the text, and the item then no
        // longer asks its object.
        int made = 0;
        while (made < list.Count() && !dynamic_cast<Source*>(list.Objects(made))) ++made;
        ASSERT_LT(made, list.Count());
        calls = 0;
        list.StringAt(made);
        list.StringAt(made);
        EXPECT_EQ(calls, held ? 0 : 2);
        const std::string& kept = list[made];
        EXPECT_EQ(kept, plain[made]);
        if (held) {
            EXPECT_EQ(&kept, &static_cast<Source*>(list.Objects(made))->text);
        }
        calls = 0;
        EXPECT_EQ(list[made], plain[made]);
        EXPECT_EQ(list.StringAt(made), plain[made]);
        EXPECT_EQ(calls, 0);

        // Swapping or releasing the object keeps the text it made; a new text replaces it.
        int other = made + 1;
        while (other < list.Count() && !dynamic_cast<Source*>(list.Objects(other))) ++other;
        ASSERT_LT(other, list.Count());
        list.PutObject(other, nullptr);
        EXPECT_EQ(list.StringAt(other), plain[other]);
        list.Put(0, "first");
        plain.Put(0, "first");
        delete list.ReleaseObject(made);
        EXPECT_EQ(list.StringAt(made), plain[made]);
        EXPECT_EQ(list.IndexOf(plain[made]), plain.IndexOf(plain[made]));
        // An item whose text was never kept, released and its object deleted, still reads.
        int untouched = other + 1;
        while (untouched < list.Count() && !dynamic_cast<Source*>(list.Objects(untouched))) ++untouched;
        ASSERT_LT(untouched, list.Count());
        delete list.ReleaseObject(untouched);
        EXPECT_EQ(list.StringAt(untouched), plain[untouched]);
        EXPECT_EQ(list[untouched], plain[untouched]);
        EXPECT_EQ(list.IndexOf(plain[untouched]), plain.IndexOf(plain[untouched]));

        TStringList copy;
        copy.AddStrings(list);
        EXPECT_EQ(copy.ToVector(), plain.ToVector());
        list.CaseSensitive = false;
        plain.CaseSensitive = false;
        list.Sort();
        plain.Sort();
        EXPECT_EQ(list.ToVector(), plain.ToVector());
        EXPECT_EQ(copy.Count(), list.Count());
        for (int k = 0; k < plain.Count(); ++k) EXPECT_EQ(list[k], plain[k]) << k;
    }
}

TEST_F(VclTest, ObjectsAreOwnedWhenAsked) {
    struct Counted : TObject {
        int* alive;
        explicit Counted(int* a) : alive(a) { ++*alive; }
        ~Counted() override { --*alive; }
    };
    int alive = 0;
    {
        TStringList list;
        list.OwnsObjects = true;
        list.AddObject("a", new Counted(&alive));
        list.AddObject("b", new Counted(&alive));
        list.AddObject("c", new Counted(&alive));
        list.Delete(1);
        EXPECT_EQ(alive, 2);
        TObject* kept = list.ReleaseObject(0);
        list.Delete(0);
        EXPECT_EQ(alive, 2);
        delete kept;
    }
    EXPECT_EQ(alive, 0);
}

TEST_F(VclTest, SortedListAndBulkUpdate) {
    TStringList list;
    list.SetSorted(true);
    list.CaseSensitive = false;
    for (const char* s : {"pear", "Apple", "fig"}) list.Add(s);
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"Apple", "fig", "pear"}));
    list.BeginUpdate();
    list.Add("banana");
    list.Add("cherry");
    list.EndUpdate();
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"Apple", "banana", "cherry", "fig", "pear"}));
    EXPECT_EQ(list.IndexOf("CHERRY"), 2);
}

TEST_F(VclTest, SelectionMovesWithItems) {
    TListBox box("Box");
    box.MultiSelect = true;
    for (const char* s : {"a", "b", "c", "d"}) box.Items.Add(s);
    box.SetSelected(2, true);
    box.Items.Delete(0);
    EXPECT_TRUE(box.Selected(1));
    EXPECT_EQ(box.SelCount(), 1);
    box.Items.Delete(1);
    EXPECT_EQ(box.SelCount(), 0);
}

TEST_F(VclTest, AMovedGridRowTakesTheCurrentRowWithItAndRunsOnRowMovedOnce) {
    struct Case {
        int current, from, to, after;
    };
    // The current row moved itself, lying between the two places either way, or outside them.
    const Case cases[] = {{2, 2, 4, 4}, {3, 2, 4, 2}, {3, 4, 2, 4}, {4, 4, 1, 1}, {5, 1, 3, 5}, {1, 3, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        TStringGrid g("g", 2, 6);
        for (int r = 0; r < 6; ++r) g.SetCell(1, r, "r" + std::to_string(r));
        g.Row = c.current;
        int moved = 0, clicks = 0;
        g.OnRowMoved = [&](TObject*, int from, int to) {
            ++moved;
            EXPECT_EQ(from, c.from);
            EXPECT_EQ(to, c.to);
        };
        g.OnClick = [&](TObject*) { ++clicks; };
        g.MoveRow(c.from, c.to);
        EXPECT_EQ(g.Cells(1, c.to), "r" + std::to_string(c.from));
        EXPECT_EQ(g.Row.get(), c.after);
        EXPECT_EQ(g.Cells(1, g.Row), "r" + std::to_string(c.current)) << "the same row is current";
        EXPECT_EQ(moved, 1);
        EXPECT_EQ(clicks, 0);
    }
}

std::string Bracketed(std::int64_t v) { return "[" + std::to_string(v) + "]"; }

// Every kind of column reads back exactly what was written, through every way of writing,
// cutting, growing, moving and clearing rows; numbers set as numbers read as their texts.
TEST_F(VclTest, GridColumnsOfEveryKindReadBackWhatWasWritten) {
    struct Kind {
        const char* what;
        TGridColumnKind kind;
        std::string (*format)(std::int64_t);
    };
    const Kind kinds[] = {{"texts", gcTexts, nullptr}, {"shared", gcShared, nullptr},
                          {"numbers", gcNumbers, nullptr}, {"formatted numbers", gcNumbers, &Bracketed}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        TStringGrid g("g", 3, 2);
        g.SetCell(1, 0, "Size");  // a title text, set before the column's kind
        g.SetColumnKind(1, k.kind, k.format);
        EXPECT_EQ(g.ColumnKind(1), k.kind);
        EXPECT_EQ(g.Cells(1, 0), "Size");
        // Texts that look like numbers but are not their plain decimal stay as they are.
        const std::vector<std::string> texts = {"12", "-7", "007", "+5", "-0", " 5", "5 ", "x", "", "9223372036854775807",
                                                "-9223372036854775808", "99999999999999999999", "/a/long/folder/path/"};
        g.SetRowCount(static_cast<int>(texts.size()) + 1);
        for (std::size_t i = 0; i < texts.size(); ++i) g.SetCell(1, static_cast<int>(i) + 1, texts[i]);
        for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(g.Cells(1, static_cast<int>(i) + 1), texts[i]) << i;
        std::int64_t v = 0;
        EXPECT_EQ(g.CellNumber(1, 1, v), k.kind == gcNumbers && !k.format);
        if (k.kind == gcNumbers && !k.format) {
            EXPECT_EQ(v, 12);
        }
        EXPECT_FALSE(g.CellNumber(1, 3, v)) << "007 is a text";

        // Rows of values, as the comparison sets them: a number reads as the column's text of it.
        g.SetRowCount(3);
        g.SetRow(1, {"a", std::int64_t{42}, "z"});
        g.SetRow(2, {"b", std::int64_t{INT64_MIN}, "y"});  // the slot values a number column keeps for itself
        const std::string fortyTwo = k.format ? "[42]" : "42";
        EXPECT_EQ(g.Cells(1, 1), fortyTwo);
        EXPECT_EQ(g.Cells(1, 2), k.format ? "[" + std::to_string(INT64_MIN) + "]" : std::to_string(INT64_MIN));
        EXPECT_EQ(g.CellNumber(1, 1, v), k.kind == gcNumbers);
        if (k.kind == gcNumbers) {
            EXPECT_EQ(v, 42);
        }
        EXPECT_EQ(g.Rows(1), (std::vector<std::string>{"a", fortyTwo, "z"}));
        // A number's text outlives the reading of other number cells up to the ring's length.
        const std::string& kept = g.Cells(1, 1);
        for (int i = 0; i < TStringGrid::kNumberTexts - 1; ++i) (void)g.Cells(1, 2);
        EXPECT_EQ(kept, fortyTwo);

        // Cut and grown again: the rows read empty, the rest as before.
        g.SetRowCount(2);
        g.SetRowCount(4);
        EXPECT_EQ(g.Rows(2), std::vector<std::string>(3));
        EXPECT_EQ(g.Rows(3), std::vector<std::string>(3));
        EXPECT_EQ(g.Cells(1, 1), fortyTwo);
        EXPECT_EQ(g.Cells(1, 0), "Size");

        // Moved rows take texts and numbers with them.
        g.SetRow(2, std::vector<std::string>{"c", "text", "x"});
        g.SetRow(3, {"d", std::int64_t{3}, "w"});
        g.MoveRow(1, 3);  // 2, 3, 1
        EXPECT_EQ(g.Rows(1), (std::vector<std::string>{"c", "text", "x"}));
        EXPECT_EQ(g.Cells(1, 2), k.format ? "[3]" : "3");
        EXPECT_EQ(g.Cells(1, 3), fortyTwo);
        g.MoveRow(3, 1);  // 1, 2, 3
        EXPECT_EQ(g.Cells(1, 1), fortyTwo);
        EXPECT_EQ(g.Cells(1, 2), "text");
        EXPECT_EQ(g.Cells(0, 3), "d");

        // Taken-over texts, cleared rows and a shorter row.
        std::vector<std::string> row = {"e", "77", "v"};
        g.SetRow(1, std::move(row));
        EXPECT_EQ(g.Rows(1), (std::vector<std::string>{"e", "77", "v"}));
        g.SetRow(2, std::vector<std::string>{"only"});
        EXPECT_EQ(g.Rows(2), (std::vector<std::string>{"only", "", ""}));
        g.ClearRow(1);
        EXPECT_EQ(g.Rows(1), std::vector<std::string>(3));
        EXPECT_FALSE(g.CellNumber(1, 1, v));

        // Another kind later: the cells read as before.
        g.SetCell(1, 3, "5");
        g.SetColumnKind(1, gcTexts);
        EXPECT_EQ(g.Cells(1, 0), "Size");
        EXPECT_EQ(g.Cells(1, 3), "5");
    }
}

TEST_F(VclTest, ASharedColumnReadsRightAcrossManyCutsAndRefills) {
    // A grid emptied for each folder and filled again lets go of the texts no row holds: the
    // texts of the rows that stay, and the ones that come back, must read right throughout.
    TStringGrid g("g", 2, 2);
    g.SetColumnKind(1, gcShared);
    g.SetCell(1, 1, "kept");
    for (int folder = 0; folder < 200; ++folder) {
        g.SetRowCount(2);
        g.SetRowCount(5);
        for (int r = 2; r < 5; ++r) g.SetCell(1, r, "/folder/" + std::to_string(folder) + "/");
        ASSERT_EQ(g.Cells(1, 1), "kept");
        ASSERT_EQ(g.Cells(1, 4), "/folder/" + std::to_string(folder) + "/");
    }
    g.SetRowCount(2);
    g.SetCell(1, 0, "/folder/3/");  // a text let go of comes back as a new one
    EXPECT_EQ(g.Cells(1, 0), "/folder/3/");
    EXPECT_EQ(g.Cells(1, 1), "kept");
}

TEST_F(VclTest, TextAndFilesUseCrLf) {
    TStringList list;
    list.SetText("one\r\ntwo\nthree");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Text(), "one\r\ntwo\r\nthree\r\n");
    std::string path = TempPath("lines.txt");
    ASSERT_TRUE(list.SaveToFile(path));
    EXPECT_EQ(Slurp(path), "one\r\ntwo\r\nthree\r\n");
    TStringList back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.ToVector(), list.ToVector());
    EXPECT_FALSE(back.LoadFromFile(TempPath("missing/none.txt")));
}

TEST_F(VclTest, TimerRearmsAndCoalescesMissedTicks) {
    TTimer timer("T", 1000);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    loop.Advance(999);
    EXPECT_EQ(ticks, 0);
    loop.Advance(1);
    EXPECT_EQ(ticks, 1);
    timer.SetInterval(500);  // re-arms from now
    loop.Advance(499);
    EXPECT_EQ(ticks, 1);
    loop.Advance(1);
    EXPECT_EQ(ticks, 2);
    timer.SetEnabled(false);
    loop.Advance(5000);
    EXPECT_EQ(ticks, 2);
    timer.SetEnabled(true);
    loop.Advance(500);
    EXPECT_EQ(ticks, 3);
}

TEST_F(VclTest, TimersFallDueAsTheyStandAfterEveryKindOfChange) {
    // The loop keeps its answer to "when is the next tick due" between passes; each change of a
    // timer (a handler bound or unbound, a timer made, freed, stopped or started) must count.
    int ticks = 0;
    TTimer a("A", 100);
    loop.ProcessMessages();
    loop.Advance(200);  // no handler: never due
    EXPECT_EQ(ticks, 0);
    a.OnTimer = [&](TObject*) { ++ticks; };
    loop.ProcessMessages();  // past its due time already: the next pass runs it
    EXPECT_EQ(ticks, 1);
    a.OnTimer = nullptr;
    loop.Advance(1000);
    EXPECT_EQ(ticks, 1);
    {
        TTimer b("B", 50);
        b.OnTimer = [&](TObject*) { ticks += 10; };
        loop.Advance(50);
        EXPECT_EQ(ticks, 11);
        b.SetEnabled(false);
        loop.Advance(100);
        EXPECT_EQ(ticks, 11);
        b.SetEnabled(true);
        loop.Advance(50);
        EXPECT_EQ(ticks, 21);
    }
    loop.Advance(1000);  // b is gone: nothing of it is asked any more
    EXPECT_EQ(ticks, 21);
    a.OnTimer = [&](TObject*) { ++ticks; };
    loop.ProcessMessages();  // due since long ago: one tick, then one interval on
    EXPECT_EQ(ticks, 22);
    loop.Advance(99);
    EXPECT_EQ(ticks, 22);
    loop.Advance(1);
    EXPECT_EQ(ticks, 23);
}

// A call posted from another thread runs at the next pump, and a call that posts another
// one has it run in the same pump.
TEST_F(VclTest, PumpsRunWhatOtherThreadsAndPostedCallsPost) {
    std::vector<std::string> ran;
    loop.ProcessMessages();
    std::thread other([&] {
        loop.Post([&] {
            ran.push_back("from the thread");
            loop.Post([&] { ran.push_back("posted inside"); });
        });
    });
    other.join();
    loop.ProcessMessages();
    EXPECT_EQ(ran, (std::vector<std::string>{"from the thread", "posted inside"}));
    loop.ProcessMessages();
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(VclTest, ModalCountdownRunsOnTheVirtualClock) {
    // A countdown dialog: ticks once a second, closes with OK at zero.
    TForm dialog("Countdown");
    TTimer tick("Tick", 1000);
    tick.SetEnabled(false);
    int seconds = 10;
    tick.OnTimer = [&](TObject*) {
        if (--seconds == 0) dialog.SetModalResult(mrOk);
    };
    dialog.OnShow = [&](TObject*) { tick.SetEnabled(true); };
    dialogs.ExpectModalRun("Countdown");
    std::int64_t start = loop.NowMs();
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(loop.NowMs() - start, 10000);
    EXPECT_FALSE(dialog.Visible);
}

TEST_F(VclTest, ModalDialogClosedByScriptedButton) {
    TForm dialog("Question");
    TButton ok("Ok"), cancel("Cancel");
    ok.ModalResult = mrOk;
    cancel.ModalResult = mrCancel;
    dialog.Buttons = {&ok, &cancel};
    dialogs.ExpectModal("Question", [&](TForm&) { cancel.Click(); });
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    // With no display the default button is taken.
    Application->SetAnswerer(nullptr);
    ok.Default = true;
    EXPECT_EQ(dialog.ShowModal(), mrOk);
}

TEST_F(VclTest, MessageDlgGoesThroughTheAnswerer) {
    dialogs.Expect("Are you sure", mrNo);
    EXPECT_EQ(MessageDlg("Are you sure?", mtConfirmation, mbYes | mbNo), mrNo);
    Application->SetAnswerer(nullptr);
    EXPECT_EQ(MessageDlg("Disk full", mtInformation, mbAbortRetryIgnore), mrRetry);
}

TEST_F(VclTest, DispatchReportsExceptionsAndReturns) {
    TButton b("B");
    b.OnClick = [](TObject*) { throw std::runtime_error("boom"); };
    dialogs.Expect("boom", mrOk);
    b.Click();
    ASSERT_EQ(Application->ErrorsShown.size(), 1u);
    EXPECT_EQ(Application->ErrorsShown.back(), "boom");
    Application->ErrorsShown.clear();
}

TEST_F(VclTest, SynchronizeRunsOnTheUiThread) {
    class Worker : public TThread {
    public:
        std::thread::id ranOn;
        int value = 0;
    protected:
        void Execute() override {
            Synchronize([this] {
                ranOn = std::this_thread::get_id();
                value = 42;
            });
        }
    };
    Worker w;
    w.Start();
    ASSERT_TRUE(loop.RunUntil([&] { return w.Finished(); }, 10000));
    w.WaitFor();
    EXPECT_EQ(w.ranOn, std::this_thread::get_id());
    EXPECT_EQ(w.value, 42);
}

TEST_F(VclTest, DirectoryListBoxRunsChangeAndThrowsOnBadFolder) {
    std::string base = TempPath("dirs");
    std::filesystem::create_directories(base + "/sub1");
    std::filesystem::create_directories(base + "/sub2");
    TDirectoryListBox tree("DirectoryListBox1");
    int changes = 0;
    tree.OnChange = [&](TObject*) { ++changes; };
    tree.SetDirectory(base);
    tree.SetDirectory(base + "/");  // the same folder: nothing
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tree.Directory(), base);
    int n = tree.Items.Count();
    EXPECT_EQ(tree.ItemPath(n - 1), base + "/sub2");
    EXPECT_EQ(tree.ItemPath(0), "/");
    EXPECT_THROW(tree.SetDirectory(base + "/missing"), std::runtime_error);
    EXPECT_EQ(tree.Directory(), base);
    // A relative folder is taken from the current folder and shown as its full path.
    const std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(base.c_str()), 0);
    tree.SetDirectory(".");
    EXPECT_EQ(tree.Directory(), base);
    tree.SetDirectory("sub1/../sub2");
    EXPECT_EQ(tree.Directory(), base + "/sub2");
    EXPECT_EQ(tree.ItemPath(0), "/");
    ASSERT_EQ(::chdir(here.c_str()), 0);
}

// Pointed at a folder through the program's opener, the tree takes the folder the descriptor
// is (its identity) and refuses one that may be searched but not read (the opener gives a path
// descriptor there), as it refuses one that cannot be opened at all. Root gives up its right to
// pass over permissions in a child.
TEST_F(VclTest, DirectoryListBoxThroughAnOpenerRefusesAFolderItMayNotRead) {
    const std::string base = TempPath("opened");
    std::filesystem::create_directories(base + "/readable/sub");
    std::filesystem::create_directories(base + "/closed/sub");
    auto opener = [](const std::string& folder) {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return fd;
    };
    TDirectoryListBox tree("DirectoryListBox1");
    tree.FolderOpener = opener;
    tree.SetDirectory(base + "/readable");
    struct stat st {};
    ASSERT_EQ(::stat((base + "/readable").c_str(), &st), 0);
    EXPECT_TRUE(tree.DirectoryKey().known);
    EXPECT_EQ(tree.DirectoryKey().dev, static_cast<unsigned long long>(st.st_dev));
    EXPECT_EQ(tree.DirectoryKey().ino, static_cast<unsigned long long>(st.st_ino));
    EXPECT_EQ(tree.ItemPath(tree.Items.Count() - 1), base + "/readable/sub");
    EXPECT_THROW(tree.SetDirectory(base + "/missing"), std::runtime_error);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give up the right to pass over permissions";
    const int bad = InChildWithoutPermissionOverride([&] {
        int bad = 0;
        for (mode_t mode : {mode_t(0111), mode_t(0)}) {
            ::chmod((base + "/closed").c_str(), mode);
            for (bool withOpener : {true, false}) {
                TDirectoryListBox t("DirectoryListBox2");
                if (withOpener) t.FolderOpener = opener;
                t.SetDirectory(base + "/readable");
                try {
                    t.SetDirectory(base + "/closed");
                    bad |= 1;
                } catch (const std::runtime_error&) {
                }
                if (t.Directory() != base + "/readable") bad |= 2;
            }
        }
        ::chmod((base + "/closed").c_str(), 0755);
        return bad;
    });
    ::chmod((base + "/closed").c_str(), 0755);
    if (bad == kCannotDropPermissionOverride) GTEST_SKIP() << "capabilities cannot be changed here";
    EXPECT_EQ(bad, 0) << "1: the folder was taken, 2: the tree left its folder";
}

TEST_F(VclTest, IniDefaultsAndInPlaceUpdate) {
    std::string path = TempPath("settings.ini");
    {
        std::ofstream out(path, std::ios::binary);
        out << "; kept comment\r\n[Misc Options]\r\nCompile Date=01/02/1999\r\nCount=abc\r\nUnknownKey=keep me\r\n"
               "[Other]\r\nHex=$1F\r\n";
    }
    {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString("Misc Options", "Compile Date", ""), "01/02/1999");
        EXPECT_EQ(ini.ReadString("misc options", "compile date", ""), "01/02/1999") << "names ignore case";
        EXPECT_EQ(ini.ReadInteger("Misc Options", "Count", 7), 7) << "not a number reads the default";
        EXPECT_TRUE(ini.ReadBool("Misc Options", "Count", true));
        EXPECT_EQ(ini.ReadInteger("Other", "Hex", 0), 31);
        EXPECT_EQ(ini.ReadInteger("Missing", "Key", -5), -5);
        EXPECT_EQ(ini.ReadString("Misc Options", "Missing", "dflt"), "dflt");
        ini.WriteInteger("Misc Options", "Count", 3);
        ini.WriteBool("New Section", "Flag", true);
        ini.WriteString("Misc Options", "Multi", "line1\r\nline2");
    }
    TIniFile again(path);
    EXPECT_EQ(again.ReadInteger("Misc Options", "Count", 0), 3);
    EXPECT_TRUE(again.ReadBool("New Section", "Flag", false));
    EXPECT_EQ(again.ReadString("Misc Options", "UnknownKey", ""), "keep me");
    EXPECT_EQ(again.ReadString("Misc Options", "Multi", ""), "line1  line2");
    std::string text = Slurp(path);
    EXPECT_NE(text.find("; kept comment\r\n"), std::string::npos);
    EXPECT_LT(text.find("Count=3"), text.find("UnknownKey")) << "a key is updated where it stands";
    TStringList keys;
    again.ReadSection("Misc Options", keys);
    EXPECT_EQ(keys.Count(), 4);
    again.EraseSection("Other");
    ASSERT_TRUE(again.UpdateFile());
    EXPECT_EQ(Slurp(path).find("[Other]"), std::string::npos);
}

TEST_F(VclTest, IniMissingFileReadsDefaults) {
    TIniFile ini(TempPath("does-not-exist.ini"));
    EXPECT_EQ(ini.ReadInteger("A", "B", 12), 12);
    EXPECT_FALSE(ini.SectionExists("A"));
}

// The program's own loop, on the real clock: a pass that starts at or after a timer's due time
// fires it, and none fires it before. The only test that spends real time on a timer (15 ms,
// spent pumping, not sleeping).
TEST(VclRealClock, APassAtOrAfterATimersDueTimeFiresItAndNoneBefore) {
    EventLoop real{false};
    SetLoop(&real);
    {
        TTimer timer("T", 15);
        std::int64_t firedAt = -1;
        timer.OnTimer = [&](TObject*) {
            if (firedAt < 0) firedAt = real.NowMs();
        };
        const std::int64_t dueAt = timer.DueAt();
        ASSERT_GE(dueAt, 0);
        for (long pass = 0; pass < 100000000 && firedAt < 0; ++pass) {
            const std::int64_t startedAt = real.NowMs();
            real.ProcessMessages();
            if (firedAt >= 0) break;
            ASSERT_LT(startedAt, dueAt) << "a pass after the due time did not fire the timer";
        }
        ASSERT_GE(firedAt, 0) << "the timer never fired";
        EXPECT_GE(firedAt, dueAt);
    }
    SetLoop(nullptr);
}
