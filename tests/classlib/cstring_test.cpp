#include "classlib/cstring.h"

#include <gtest/gtest.h>

#include <string>

TEST(CString, HoldsEveryByteIncludingNul) {
    CString s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    ASSERT_EQ(256, s.GetLength());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<char>(i), s[i]);

    const char bytes[] = {'a', '\0', 'b'};
    CString fromBytes(bytes, 3);
    EXPECT_EQ(3, fromBytes.GetLength());
    EXPECT_EQ(CString(bytes, 3), fromBytes);
    EXPECT_NE(CString("a"), fromBytes);  // equality counts bytes, not the C text
}

TEST(CString, GrowsWithoutLimit) {
    CString s;
    for (int i = 0; i < 1000000; ++i) s += static_cast<char>('a' + i % 26);
    EXPECT_EQ(1000000, s.GetLength());
    EXPECT_EQ('a' + 999999 % 26, s[999999]);
    s += "tail";
    EXPECT_EQ(CString("tail"), s.Mid(1000000));
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, CompareNoCaseFoldsOnlyAsciiLetters) {
    struct Case { const char* a; const char* b; bool equal; };
    const Case cases[] = {
        {"OutLook", "outlook", true},  {"Msg String", "MSG STRING", true},
        {"abc", "abcd", false},         {"", "", true},
        {"\xC4", "\xE4", false},        // bytes above 127 are not letters here
        {"a[", "A{", false},            // '[' and '{' differ by 0x20 but are not letters
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, CString(c.a).CompareNoCase(c.b) == 0) << c.a << " vs " << c.b;
    EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
    EXPECT_GT(CString("b").CompareNoCase("A"), 0);
}

TEST(CString, FindLeftMidAndTrimBlanksOnly) {
    CString path("C:\\dir\\sub\\name.exe");
    EXPECT_EQ(10, path.ReverseFind('\\'));
    EXPECT_EQ(-1, path.ReverseFind('/'));
    EXPECT_EQ(CString("C:\\dir\\sub\\"), path.Left(11));
    EXPECT_EQ(CString("name.exe"), path.Mid(11));
    EXPECT_EQ(CString("na"), path.Mid(11, 2));
    EXPECT_EQ(CString(""), path.Mid(100));
    EXPECT_EQ(path, path.Left(1000));

    CString padded("  \tvalue \t  ");
    padded.TrimRight(' ');
    padded.TrimLeft(' ');
    EXPECT_EQ(CString("\tvalue \t"), padded);
    CString blanks("    ");
    blanks.TrimLeft(' ');
    EXPECT_TRUE(blanks.IsEmpty());
}
