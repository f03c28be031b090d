#include "platform/fs/mask.h"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
    const char* name;
    const char* mask;
    bool match;
};

TEST(FsMask, Table) {
    const MaskCase cases[] = {
        {"README", "*.*", true},        // no dot, still every name
        {"a.b.c", "*.*", true},
        {".profile", "*.*", true},
        {"A.TXT", "*.txt", true},       // case is ignored both ways
        {"a.txt", "*.TXT", true},
        {"a.txt.bak", "*.txt", false},
        {"atxt", "*.txt", false},
        {"notes", "notes.*", true},     // "x.*" stands for "x" too
        {"notes.md", "notes.*", true},
        {"notesx", "notes.*", false},
        {"README", "*.", true},         // "*." = no extension
        {"a.txt", "*.", false},
        {"ab.c", "??.c", true},
        {"a.c", "??.c", false},
        {"abc.c", "??.c", false},
        {"\xC3\xA9t\xC3\xA9.txt", "???.txt", true},  // '?' takes a whole UTF-8 character
        {"abc", "*", true},
        {"", "*", true},
        {"abc", "a*c", true},
        {"abbbc", "a*b*c", true},
        {"abcd", "a*c", false},
        {"x", "", false},               // an empty mask (trailing ';') matches nothing
        {"a/b", "*", true},             // names never hold '/', but the match is plain
        {"b", "a/*", false},            // a mask with a folder part matches nothing
        {"DATA2024.CSV", "data*.csv", true},
        {"mybak.txt", "*BAK*", true},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(hostfs::MatchesMask(c.name, c.mask), c.match) << "name '" << c.name << "' mask '" << c.mask << "'";
    }
}

TEST(FsMask, LongNameAgainstManyStarsIsQuick) {
    std::string name(5000, 'a');
    EXPECT_FALSE(hostfs::MatchesMask(name, "*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(hostfs::MatchesMask(name + "b", "*a*a*a*a*a*a*a*a*b"));
}

}  // namespace
