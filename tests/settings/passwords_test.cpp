// The scrambler, the storage form of scrambled texts, the password list file and the three
// password commands, on real files in the test's program folder.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>

#include "support/app_fixture.h"
#include "settings/config.h"
#include "settings/passwords.h"
#include "support/temp_dir.h"

using namespace vcl;

namespace {

bool HasForbidden(const std::string& s) {
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\t' || c == '\0') return true;
    return false;
}

// A password whose scrambled form holds a byte that cannot stand in a line.
std::string PasswordWithForbiddenScramble() {
    for (int a = 32; a < 127; ++a)
        for (int b = 32; b < 127; ++b) {
            std::string p = {char(a), char(b), 'x', 'y'};
            if (HasForbidden(ScrambleText(p))) return p;
        }
    return {};
}

}  // namespace

TEST(Scrambler, RoundTripsEveryByteValueAndKeepsTheLength) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        std::string one(1, char(b));
        EXPECT_EQ(UnscrambleText(ScrambleText(one)), one) << b;
        all += char(b);
    }
    // Every byte value in every position of a longer text, and random texts.
    std::mt19937 rng(7);
    std::vector<std::string> texts = {all, std::string(all.rbegin(), all.rend()), std::string(1000, '\0'),
                                      std::string(1000, '\xff')};
    for (int n = 0; n < 50; ++n) {
        std::string t(rng() % 300, '\0');
        for (char& c : t) c = char(rng());
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        std::string s = ScrambleText(t);
        EXPECT_EQ(s.size(), t.size());
        EXPECT_EQ(UnscrambleText(s), t);
        EXPECT_EQ(ScrambleText(t), s) << "the same text always scrambles the same";
    }
    EXPECT_EQ(ScrambleText(""), "");
    EXPECT_EQ(UnscrambleText(""), "");
    EXPECT_NE(ScrambleText("secret"), "secret");
}

// Fixed answers: password lists and batch rows written by earlier versions must keep reading
// back as the same passwords, so the scrambler's output may never change.
TEST(Scrambler, KnownAnswers) {
    auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    const struct {
        std::string plain;
        const char* scrambled;
    } cases[] = {
        {"secret", "b01640a1e141"},
        {"Fernhold 2024!", "851651bdec5a89f166c4976a3c99"},
        {std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16),
         "c36206e7c06083e1ce6e0decc46487e6"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(ScrambleText(c.plain)), c.scrambled) << c.plain;
        EXPECT_EQ(UnscrambleText(ScrambleText(c.plain)), c.plain);
    }
}

TEST(Scrambler, StorageFormEscapesOnlyWhatCannotStandInALine) {
    std::string bad = PasswordWithForbiddenScramble();
    ASSERT_FALSE(bad.empty());
    struct Case {
        std::string scrambled;
        bool iniValue;
        bool escaped;
    };
    const Case cases[] = {
        {"plain text", false, false},      {"", false, false},
        {"a\rb", false, true},             {"a\nb", false, true},
        {"a\tb", false, true},             {std::string("a\0b", 3), false, true},
        {"~FHX~41", false, true},          // looks like an escaped text: escaped itself
        {" blank ends ", false, false},    {" blank ends ", true, true},
        {ScrambleText(bad), false, true},
    };
    for (const Case& c : cases) {
        std::string stored = EscapeScrambled(c.scrambled, c.iniValue);
        EXPECT_EQ(stored != c.scrambled, c.escaped) << c.scrambled;
        EXPECT_FALSE(HasForbidden(stored));
        EXPECT_EQ(UnescapeScrambled(stored), c.scrambled);
    }
    EXPECT_EQ(ReadScrambled(StoreScrambled(bad)), bad);
    // Texts that only resemble the escaped form come back unchanged.
    EXPECT_EQ(UnescapeScrambled("~FHX~4"), "~FHX~4");
    EXPECT_EQ(UnescapeScrambled("~FHX~ZZ"), "~FHX~ZZ");
}

TEST(AdminPasswordHash, IsSaltedAndVerifies) {
    std::string h1 = HashAdminPassword("Secret"), h2 = HashAdminPassword("Secret");
    EXPECT_TRUE(IsAdminPasswordHash(h1));
    EXPECT_NE(h1, h2) << "salted";
    EXPECT_EQ(h1.find("Secret"), std::string::npos);
    EXPECT_EQ(h1.find("SECRET"), std::string::npos);
    EXPECT_TRUE(PasswordMatches(h1, "Secret"));
    EXPECT_FALSE(PasswordMatches(h1, "secret"));
    EXPECT_FALSE(PasswordMatches(h1, ""));
    EXPECT_EQ(HashAdminPassword(""), "");
    EXPECT_TRUE(PasswordMatches("", ""));
    EXPECT_FALSE(PasswordMatches("", "x"));
    // Without regard to case: any mix of letter case, nothing else.
    for (const char* typed : {"Secret", "secret", "SECRET", "sEcReT"}) EXPECT_TRUE(PasswordMatches(h1, typed, false)) << typed;
    for (const char* typed : {"Secre", "Secret ", "Secrets", ""}) EXPECT_FALSE(PasswordMatches(h1, typed, false)) << typed;
    EXPECT_TRUE(PasswordMatches("", "", false));
    EXPECT_FALSE(PasswordMatches("", "x", false));
}

// A list written before the folded hash was kept holds the exact text's hash alone: it opens
// with the exact password, which also gives it the folded hash, so that from then on (and in the
// list, once saved) letter case no longer counts where it should not.
TEST(AdminPasswordHash, AnOlderSingleHashMatchesExactlyUntilItIsUpgraded) {
    const std::string full = HashAdminPassword("Secret");
    const std::string older = full.substr(full.find(' ') + 1);
    ASSERT_TRUE(IsAdminPasswordHash(older));
    ASSERT_EQ(older.find(' '), std::string::npos);
    EXPECT_TRUE(PasswordMatches(older, "Secret", false));
    EXPECT_FALSE(PasswordMatches(older, "secret", false)) << "the older hash cannot tell the case apart";
    EXPECT_EQ(AdminPasswordUpgraded(older, "secret"), older) << "only the exact text upgrades it";
    EXPECT_EQ(AdminPasswordUpgraded(older, "wrong"), older);
    const std::string upgraded = AdminPasswordUpgraded(older, "Secret");
    ASSERT_NE(upgraded, older);
    EXPECT_TRUE(PasswordMatches(upgraded, "SECRET", false));
    EXPECT_TRUE(PasswordMatches(upgraded, "Secret"));
    EXPECT_FALSE(PasswordMatches(upgraded, "secret"));
    EXPECT_EQ(AdminPasswordUpgraded(upgraded, "Secret"), upgraded) << "a form of two hashes stays";
}

TEST(PasswordList, WritesOwnerOnlyAndReadsBack) {
    TempDir dir;
    std::string path = dir.path() + "Fernhold.PWL";
    std::string bad = PasswordWithForbiddenScramble();
    for (const std::string& comp : {std::string(), std::string("zip pass"), bad}) {
        PasswordListContent c{comp, HashAdminPassword("adm")};
        ASSERT_TRUE(WritePasswordList(path, c));
        struct stat st{};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string text = TempDir::ReadFile(path);
        EXPECT_EQ(text.find("adm\r"), std::string::npos);
        PasswordListContent back;
        ASSERT_TRUE(ReadPasswordList(path, back));
        EXPECT_EQ(back.compression, comp);
        EXPECT_EQ(back.adminHash, c.adminHash);
    }
    // Both empty: two empty lines.
    ASSERT_TRUE(WritePasswordList(path, {}));
    EXPECT_EQ(TempDir::ReadFile(path), "\r\n\r\n");
    // No temporary file is left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
    PasswordListContent none;
    EXPECT_FALSE(ReadPasswordList(dir.path() + "missing.PWL", none));
}

TEST(PasswordList, ReadsTheOlderScrambledFormat) {
    TempDir dir;
    std::string path = dir.path() + "Fernhold.PWL";
    // A list of the old format: both lines scrambled, the second line may be missing.
    ASSERT_TRUE(TempDir::WriteFile(path, ScrambleText("zipper") + "\r\n" + ScrambleText("Admin1") + "\r\n"));
    PasswordListContent c;
    ASSERT_TRUE(ReadPasswordList(path, c));
    EXPECT_EQ(c.compression, "zipper");
    EXPECT_TRUE(IsAdminPasswordHash(c.adminHash));
    EXPECT_TRUE(PasswordMatches(c.adminHash, "Admin1"));
    ASSERT_TRUE(TempDir::WriteFile(path, ScrambleText("only")));
    ASSERT_TRUE(ReadPasswordList(path, c));
    EXPECT_EQ(c.compression, "only");
    EXPECT_EQ(c.adminHash, "");
}

class PasswordCommands : public AppTest {
protected:
    TMainSyncForm& f() { return *MainSyncForm; }
    // One round of the password dialog: OK with the two texts, or Cancel.
    void Round(const std::string& oldPw, const std::string& newPw, int result = mrOk) {
        dialogs.ExpectModal("PassWordCheckForm", [=](TForm& form) {
            auto& d = static_cast<TPassWordCheckForm&>(form);
            d.OldPassword.SetText(oldPw);
            d.NewPassword.SetText(newPw);
            d.SetModalResult(result);
        });
    }
    void ExpectRefusal() { dialogs.Expect("Sorry, I do not recognize that Old Password.\nPlease try again.", mrOk); }
    PasswordListContent ReadList() {
        PasswordListContent c;
        EXPECT_TRUE(ReadPasswordList(Home() + "Fernhold.PWL", c));
        return c;
    }
};

TEST_F(PasswordCommands, FieldsShowStars) {
    EXPECT_EQ(f().PassWordName.PasswordChar, '*');
    EXPECT_EQ(TheApp->PassWordCheck()->OldPassword.PasswordChar, '*');
    EXPECT_EQ(TheApp->PassWordCheck()->NewPassword.PasswordChar, '*');
}

TEST_F(PasswordCommands, SavePasswordWritesBothLinesAndDisablesTheButton) {
    f().PassWordName.SetText("comp");
    EXPECT_TRUE(f().SavePassword.Enabled.get()) << "a change enables Save Password";
    f().SavePassword.Click();
    EXPECT_FALSE(f().SavePassword.Enabled.get());
    PasswordListContent c = ReadList();
    EXPECT_EQ(c.compression, "comp");
    EXPECT_EQ(c.adminHash, "");
    struct stat st{};
    ASSERT_EQ(::stat((Home() + "Fernhold.PWL").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PasswordCommands, SaveFailureKeepsTheButtonEnabled) {
    // The list's name is taken by a folder: the rename cannot replace it.
    std::filesystem::create_directory(Home() + "Fernhold.PWL");
    f().PassWordName.SetText("comp");
    f().SavePassword.Click();
    EXPECT_TRUE(f().SavePassword.Enabled.get());
}

TEST_F(PasswordCommands, ChangePasswordChecksTheOldOneExactly) {
    // Empty compression password: only an empty old password is accepted.
    Round("x", "new1");
    ExpectRefusal();
    Round("", "new1");
    f().ChgPassWordButton.Click();
    EXPECT_EQ(f().PassWordName.Text(), "new1");
    // Letter case counts; a wrong try, then the right one.
    Round("NEW1", "new2");
    ExpectRefusal();
    Round("new1", "new2");
    f().ChgPassWordButton.Click();
    EXPECT_EQ(f().PassWordName.Text(), "new2");
    EXPECT_TRUE(f().SavePassword.Enabled.get());
    // Cancel changes nothing; the file is written only by Save Password.
    Round("new2", "new3", mrCancel);
    f().ChgPassWordButton.Click();
    EXPECT_EQ(f().PassWordName.Text(), "new2");
    EXPECT_FALSE(std::filesystem::exists(Home() + "Fernhold.PWL"));
    EXPECT_TRUE(dialogs.Done());
}

TEST_F(PasswordCommands, SetAdministrativePasswordAcceptance) {
    struct Case {
        const char* admin;   // current administrator password ("" none)
        const char* master;  // master password ("" none)
        const char* typed;
        bool accepted;
    };
    const Case cases[] = {
        {"", "", "", true},          {"", "", "x", false},
        {"Adm", "", "Adm", true},    {"Adm", "", "adm", false},  {"Adm", "", "", false},
        {"Adm", "Mst", "Mst", true}, {"Adm", "Mst", "MST", false}, {"", "Mst", "", true},
        {"Adm", "Mst", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.admin) + "/" + c.master + "/" + c.typed);
        f().AdminPassWord.Caption = HashAdminPassword(c.admin);
        TheApp->MasterPassword = c.master;
        Round(c.typed, "Next");
        if (!c.accepted) {
            ExpectRefusal();
            Round("", "", mrCancel);
        }
        f().SetAdminPW.Click();
        EXPECT_TRUE(dialogs.Done());
        EXPECT_EQ(PasswordMatches(f().AdminPassWord.Caption, "Next"), c.accepted);
        std::filesystem::remove(Home() + "Fernhold.PWL");
    }
}

TEST_F(PasswordCommands, SetAdministrativePasswordWritesTheListAsAHash) {
    f().PassWordName.SetText("unsaved comp");
    f().SavePassword.Enabled = true;
    Round("", "Top Secret");
    f().SetAdminPW.Click();
    PasswordListContent c = ReadList();
    EXPECT_EQ(c.compression, "unsaved comp") << "line 1 is the field as it is now";
    EXPECT_TRUE(IsAdminPasswordHash(c.adminHash));
    EXPECT_TRUE(PasswordMatches(c.adminHash, "Top Secret"));
    EXPECT_EQ(TempDir::ReadFile(Home() + "Fernhold.PWL").find("Top Secret"), std::string::npos);
    EXPECT_TRUE(f().SavePassword.Enabled.get()) << "the button is left as it was";
    // An empty new password removes it: line 2 empty.
    Round("Top Secret", "");
    f().SetAdminPW.Click();
    EXPECT_EQ(f().AdminPassWord.Caption.get(), "");
    EXPECT_EQ(ReadList().adminHash, "");
}

TEST_F(PasswordCommands, AListWithTheExactTextsHashStillOpensAndIsSavedWithBothHashes) {
    TheApp->DefaultConfigPath = Home() + "FHDef.CFG";
    const std::string full = HashAdminPassword("Adm");
    const std::string older = full.substr(full.find(' ') + 1);
    ASSERT_TRUE(TempDir::WriteFile(Home() + "Fernhold.PWL", StoreScrambled("zipper") + "\r\n" + older + "\r\n"));
    ASSERT_TRUE(TempDir::WriteFile(Home() + "FHDef.CFG", "[Misc Options]\r\nCompile Date=July 23, 1997\r\n"));
    f().LoadSettingsFromFile(MainSyncForm, TheApp->DefaultConfigPath);
    EXPECT_FALSE(AdminPasswordAccepted("ADM"));
    EXPECT_TRUE(AdminPasswordAccepted("Adm"));
    EXPECT_TRUE(AdminPasswordAccepted("ADM")) << "the exact text gave it the folded hash";
    f().PassWordName.SetText("zipper2");  // a change of the compression password, then saved
    f().SavePassword.Click();
    const PasswordListContent c = ReadList();
    EXPECT_EQ(c.compression, "zipper2");
    EXPECT_NE(c.adminHash.find(' '), std::string::npos) << c.adminHash;
    EXPECT_TRUE(PasswordMatches(c.adminHash, "aDM", false));
    EXPECT_FALSE(PasswordMatches(c.adminHash, "aDM"));
}

TEST_F(PasswordCommands, DefaultLoadReadsTheListAndAnOlderLineBecomesAHashAtTheNextSave) {
    TheApp->DefaultConfigPath = Home() + "FHDef.CFG";
    ASSERT_TRUE(TempDir::WriteFile(Home() + "Fernhold.PWL", ScrambleText("zipper") + "\r\n" + ScrambleText("Adm") + "\r\n"));
    ASSERT_TRUE(TempDir::WriteFile(Home() + "FHDef.CFG",
                                   "[Application Options]\r\nMasterPassword=" + StoreScrambled("Mst", true) + "\r\n"));
    f().SavePassword.Enabled = true;
    f().LoadSettingsFromFile(MainSyncForm, TheApp->DefaultConfigPath);
    EXPECT_EQ(f().PassWordName.Text(), "zipper");
    EXPECT_FALSE(f().SavePassword.Enabled.get());
    EXPECT_TRUE(AdminPasswordAccepted("Adm"));
    EXPECT_TRUE(AdminPasswordAccepted("Mst"));
    EXPECT_TRUE(AdminPasswordAccepted("adm")) << "the prompt takes it without regard to case";
    EXPECT_FALSE(AdminPasswordAccepted("mst")) << "the master password only in its exact case";
    EXPECT_FALSE(AdminOldPasswordAccepted("adm")) << "the password change takes it in its exact case";
    EXPECT_TRUE(AdminOldPasswordAccepted("Adm"));
    EXPECT_EQ(TheApp->MasterPassword, "Mst");
    f().SavePassword.Enabled = true;
    f().SavePassword.Click();
    std::string text = TempDir::ReadFile(Home() + "Fernhold.PWL");
    EXPECT_NE(text.find("\r\n$argon2"), std::string::npos);
    // A file other than the default one reads no passwords.
    f().PassWordName.SetText("kept");
    std::string other = Home() + "other.CFG";
    ASSERT_TRUE(TempDir::WriteFile(other, "[Misc Options]\r\nCompile Date=x\r\n"));
    f().LoadSettingsFromFile(MainSyncForm, other);
    EXPECT_EQ(f().PassWordName.Text(), "kept");
    EXPECT_EQ(TheApp->MasterPassword, "Mst");
}

// A hash line carries its own costs, and the list is outside input: a hash with costs other
// than the program's own holds no password, and is never computed (a gigabyte of memory or
// endless passes would hold the prompt). Its own form still verifies.
TEST(AdminPasswordHash, AHashWithCostsOtherThanTheProgramsOwnHoldsNoPassword) {
    ASSERT_GE(sodium_init(), 0);
    const std::string own = HashAdminPassword("Secret");
    const std::string exact = own.substr(own.find(' ') + 1);
    ASSERT_TRUE(PasswordMatches(exact, "Secret"));
    // A genuine hash of the password, made with other costs.
    char other[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(other, "Secret", 6, 3, 8u << 20), 0);
    // The program's own hash with its costs rewritten: what a hostile list would hold.
    const std::string params = exact.substr(0, exact.find('$', exact.find("m=")));
    auto withParams = [&](const std::string& p) { return p + exact.substr(params.size()); };
    const std::string cases[] = {
        other,
        withParams("$argon2id$v=19$m=1048576,t=2,p=1"),
        withParams("$argon2id$v=19$m=19456,t=4294967295,p=1"),
        withParams("$argon2id$v=19$m=19456,t=2,p=16777215"),
        withParams("$argon2i$v=19$m=19456,t=2,p=1"),
    };
    for (const std::string& hash : cases) {
        SCOPED_TRACE(hash);
        ASSERT_TRUE(IsAdminPasswordHash(hash));
        EXPECT_FALSE(PasswordMatches(hash, "Secret"));
        EXPECT_FALSE(PasswordMatches(hash + " " + hash, "Secret", false));
        EXPECT_EQ(AdminPasswordUpgraded(hash, "Secret"), hash);
    }
}

// A FIFO or a folder in place of the list is no list: it is refused without blocking.
TEST(PasswordList, AFifoOrAFolderInItsPlaceIsRefusedWithoutBlocking) {
    TempDir dir;
    const std::string fifo = dir.path() + "Fernhold.PWL";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PasswordListContent c;
    EXPECT_FALSE(ReadPasswordList(fifo, c));
    const std::string folder = dir.path() + "folder.PWL";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(ReadPasswordList(folder, c));
}
