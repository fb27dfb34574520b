// The system's wide string: case folding and byte-exact UTF-8 round trips.
#include <gtest/gtest.h>

#include "tavrolin/MessageBox.h"
#include "tavrolin/ModuleState.h"
#include "tavrolin/String.h"

namespace tavrolin {
namespace {

TEST(CString, ComparesWithoutRegardToCase) {
    EXPECT_EQ(CString(L"kcal/Kg").CompareNoCase(L"KCAL/KG"), 0);
    // A name that is a prefix of the other sorts first, so the result is negative; the next check
    // shows that a trailing space still counts as a difference.
    EXPECT_LT(CString(L"kg").CompareNoCase(L"kgf"), 0);
    EXPECT_NE(CString(L"kg ").CompareNoCase(L"kg"), 0);
    CString s(L"mbar(g)");
    EXPECT_EQ(s.MakeUpper(), L"MBAR(G)");
}

TEST(CString, Utf8RoundTripIsByteExact) {
    // Valid text of one to four bytes a character stands beside sequences that are not valid
    // UTF-8, which must come back unchanged too. The explicit length 6 keeps the text after the
    // embedded NUL.
    const std::string cases[] = {
        "plain", "", "caf\xc3\xa9 \xe2\x82\xac", "\xf0\x9f\x98\x80",
        "bad \xff\xfe bytes", "overlong \xc0\xaf", "cut \xe2\x82", std::string("nul\0in", 6),
        "surrogate \xed\xa0\x80",
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(CString::fromUtf8(bytes).toUtf8(), bytes);
    }
    // The round trip would also hold if each byte became its own character; this shows that two
    // bytes decode to one.
    EXPECT_EQ(CString::fromUtf8("\xc3\xa9"), L"\u00e9");
}

TEST(MessageBox, EscapesControlCharactersOnOneLine) {
    // A backslash in the text is doubled, so it can't be mistaken for the start of an escape.
    EXPECT_EQ(escapeForLine(L"a\nb\tc\x1b[31m\\"), "a\\nb\\tc\\x1b[31m\\\\");
    EXPECT_EQ(escapeForLine(CString::fromUtf8("x\xff")), "x\\xff");
}

TEST(ModuleHandle, FindsALoadedLibraryByItsFileNameOnly) {
    EXPECT_NE(GetModuleHandleW(L"libtavrolin-platform.so"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"libtavrolin-platform"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L"no-such-library.so"), nullptr);
    EXPECT_EQ(GetModuleHandleW(L""), nullptr);
}

}  // namespace
}  // namespace tavrolin
