#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "support/temp_folder.h"

namespace {

const char kDefault[] = "<default>";

struct LookupCase {
    const char* what;
    std::string file;
    const char* section;
    const char* key;
    std::string expected;  // kDefault when the lookup must fall back
};

// Text that holds NUL bytes, which a string literal alone would end at.
std::string TextWithNul(const char* bytes, size_t length) { return std::string(bytes, length); }

const LookupCase kLookups[] = {
    {"plain key", "[OutLook]\nTitle=Corvanel\n", "OutLook", "Title", "Corvanel"},
    {"blanks around key and value", "[S]\n   Key   =   some value   \n", "S", "Key", "some value"},
    {"blanks-only value is an empty text", "[S]\nKey=    \n", "S", "Key", ""},
    {"= at the line end gives the default", "[S]\nKey=\nKey=second\n", "S", "Key", kDefault},
    {"= at the end of the last line", "[S]\nKey=", "S", "Key", kDefault},
    {"further = belong to the value", "[S]\nKey= a=b = c\n", "S", "Key", "a=b = c"},
    {"brackets and quotes belong to the value", "[S]\nKey=\"[x]\" ]\n", "S", "Key", "\"[x]\" ]"},
    {"key names ignore case", "[S]\nkEY=v\n", "S", "Key", "v"},
    {"small-letter header finds its section", "[outlook]\nTitle=t\n", "OutLook", "Title", "t"},
    {"case folding is A-Z only", "[S]\n\xc4=v\n", "S", "\xe4", kDefault},
    {"tab before = prevents the match", "[S]\nKey\t=v\n", "S", "Key", kDefault},
    {"tab in front of the value stays", "[S]\nKey=\tv\t\n", "S", "Key", "\tv\t"},
    {"only blanks are trimmed", "[S]\nKey= \t \n", "S", "Key", "\t"},
    {"header with blanks and text around it", "xx[  Out Look  ]yy\nK=v\n", "Out Look", "K", "v"},
    {"a second [ inside the brackets is dropped", "[Out[Look]\nK=v\n", "OutLook", "K", "v"},
    {"key only in a later section", "[A]\nX=1\n[B]\nK=v\n", "A", "K", kDefault},
    {"[ in front of = ends the section", "[A]\nx[y=1\nK=v\n", "A", "K", kDefault},
    {"[ alone on a line ends the section", "[A]\n  [\nK=v\n", "A", "K", kDefault},
    {"[ behind = of another key is not examined", "[A]\nOther=[B]\nK=v\n", "A", "K", "v"},
    {"] is an ordinary key character", "[A]\nK]=v\nK=w\n", "A", "K]", "v"},
    {"first of two equal keys wins", "[A]\nK=first\nk=second\n", "A", "K", "first"},
    {"only the first of two equal sections", "[A]\nX=1\n[A]\nK=v\n", "A", "K", kDefault},
    {"key before the first header", "K=v\n[A]\nX=1\n", "A", "K", kDefault},
    {"key before the first header, no section", "K=v\n", "", "K", kDefault},
    {"missing section", "[A]\nK=v\n", "B", "K", kDefault},
    {"no comments: ; is part of the key", "[A]\n;K=v\nK=w\n", "A", ";K", "v"},
    {"last line without line end", "[A]\nK=value", "A", "K", "value"},
    {"CR LF line ends", "[A]\r\nX=1\r\nK=v\r\n", "A", "K", "v"},
    {"CR-only line ends", "[A]\rX=1\rK=v\r", "A", "K", "v"},
    {"empty lines change nothing", "\n\n[A]\n\n\r\n\rK=v\n\n", "A", "K", "v"},
    {"open header line is dropped at its end", "[Out\nLook]\nK=v\n", "OutLook", "K", kDefault},
    {"open header line does not start a section", "[Out\nK=v\n", "Out", "K", kDefault},
    {"line with neither = nor [ is dropped", "[A]\nloose words\nK=v\n", "A", "K", "v"},
    {"empty file", "", "A", "K", kDefault},
    {"NUL inside a value is kept", TextWithNul("[A]\nK=a\0b\n", 10), "A", "K", TextWithNul("a\0b", 3)},
    {"NUL inside a key prevents the match", TextWithNul("[A]\nK\0=v\n", 9), "A", "K", kDefault},
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.what; }

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, GivesTheValueOrTheDefault) {
    const LookupCase& c = GetParam();
    TempFolder folder;
    CIniFile file(folder.Write("case.ini", c.file).c_str());
    CString value("stale");
    const bool found = file.GetString(c.section, c.key, value, kDefault);
    EXPECT_EQ(c.expected, std::string(value.GetString(), value.GetLength())) << c.what;
    EXPECT_EQ(c.expected != kDefault, found) << c.what << ": whether the value came from the file";
}

INSTANTIATE_TEST_SUITE_P(Cases, IniLookup, ::testing::ValuesIn(kLookups));

TEST(IniFile, WithoutAFileEveryLookupGivesItsDefaultAndReadAllNothing) {
    TempFolder folder;
    CIniFile missing(folder.PathOf("missing.ini").c_str());
    CIniFile none;
    for (CIniFile* file : {&missing, &none}) {
        EXPECT_FALSE(file->IsOpen());
        CString value;
        file->GetString("A", "K", value, "  spaced default  ");
        EXPECT_STREQ("  spaced default  ", value) << "the default is not trimmed";
        int number = 0;
        file->GetInt("A", "K", number, -17);
        EXPECT_EQ(-17, number);
        CString text("kept");
        file->ReadAll(text);
        EXPECT_STREQ("kept", text);
    }
    EXPECT_EQ(ENOENT, missing.OpenErrno());
}

TEST(IniFile, LookupsInAnyOrderRewindTheFile) {
    TempFolder folder;
    CIniFile file(folder.Write("a.ini", "[A]\nK=1\nL=2\n[B]\nK=3\nM=4").c_str());
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } lookups[] = {{"B", "M", "4"}, {"A", "L", "2"}, {"A", "X", "-"}, {"A", "K", "1"},
                   {"B", "K", "3"}, {"C", "K", "-"}, {"B", "M", "4"}, {"A", "K", "1"}};
    for (const auto& l : lookups) {
        CString value;
        file.GetString(l.section, l.key, value, "-");
        EXPECT_STREQ(l.expected, value) << l.section << "/" << l.key;
    }
}

// A lookup leaves the file after the line it ended on: after the key found,
// or at the end of the file.
TEST(IniFile, ReadAllReadsOnFromWhereTheLastLookupLeftTheFile) {
    TempFolder folder;
    CIniFile file(folder.Write("a.ini", "[A]\nK=1\nL=2\n[B]\nlast").c_str());
    const struct {
        const char* section;
        const char* key;
        const char* rest;
    } cases[] = {
        {"A", "K", "L=2\r\n[B]\r\nlast"},
        {"a", "L", "[B]\r\nlast"},
        {"B", "K", ""},  // "last" is read, and the end reached
        {"C", "K", ""},
    };
    for (const auto& c : cases) {
        CString value;
        file.GetString(c.section, c.key, value, "-");
        CString rest;
        file.ReadAll(rest);
        EXPECT_STREQ(c.rest, rest) << c.section << "/" << c.key;
    }
}

TEST(IniFile, GetIntConvertsLikeAtoi) {
    TempFolder folder;
    CIniFile file(folder.Write("n.ini", "[N]\nA= -42x\nB=abc\nC=+7\nD=\n").c_str());
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"A", -42}, {"B", 0}, {"C", 7}, {"D", 5}, {"E", 5}};
    for (const auto& c : cases) {
        int number = 99;
        file.GetInt("N", c.key, number, 5);
        EXPECT_EQ(c.expected, number) << c.key;
    }
}

struct ReadAllCase {
    std::string file;
    std::string expected;
};

TEST(IniFile, ReadAllMakesEveryLineEndCrLfAndAppends) {
    const ReadAllCase cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"\nfirst LF", "\r\nfirst LF"},
        {"\n\n", "\r\n\r\n"},
        {"lone\rCR", "lone\rCR"},
        {"mixed\r\n\nend\r", "mixed\r\n\r\nend\r"},
        {TextWithNul("nul\0\nx", 6), TextWithNul("nul\0\r\nx", 7)},
    };
    TempFolder folder;
    for (const ReadAllCase& c : cases) {
        CIniFile file(folder.Write("p.txt", c.file).c_str());
        CString text("pre:");
        file.ReadAll(text);
        EXPECT_EQ("pre:" + c.expected, std::string(text.GetString(), text.GetLength())) << c.file;
    }
}

TEST(IniFile, ReadAllOfALargeFileKeepsEveryByte) {
    std::string content;
    std::string expected;
    for (int i = 0; i < 100000; ++i) {
        const std::string line = "line " + std::to_string(i);
        content += line + (i % 3 == 0 ? "\r\n" : "\n");
        expected += line + "\r\n";
    }
    TempFolder folder;
    CIniFile file(folder.Write("big.txt", content).c_str());
    CString text;
    file.ReadAll(text);
    EXPECT_EQ(expected.size(), static_cast<size_t>(text.GetLength()));
    EXPECT_TRUE(expected == std::string(text.GetString(), text.GetLength()));
}

#ifdef _WIN32
// In text mode a ^Z (0x1A) ends the file, also far behind the first 4 KB.
TEST(IniFile, ACtrlZEndsTheTextInTextMode) {
    TempFolder folder;
    CIniFile keys(folder.Write("z.ini", "[A]\nK=v\x1a\nL=w\n").c_str());
    CString value;
    keys.GetString("A", "K", value, "-");
    EXPECT_STREQ("v", value);
    keys.GetString("A", "L", value, "-");
    EXPECT_STREQ("-", value);

    const std::string head = std::string(6000, 'a') + "\n" + std::string(3000, 'b');
    CIniFile text(folder.Write("z.txt", head + "\x1a" + "tail\n").c_str());
    CString all;
    text.ReadAll(all);
    EXPECT_EQ(std::string(6000, 'a') + "\r\n" + std::string(3000, 'b'), all.GetString());
}

// An open file cannot be removed on this platform, which shows that it was closed.
TEST(IniFile, DeletingThroughTheRootClassClosesTheFile) {
    TempFolder folder;
    const std::string path = folder.Write("a.ini", "[A]\nK=v\n");
    CObject* object = new CIniFile(path.c_str());
    delete object;
    // The file is closed: it can be removed and written again at once.
    EXPECT_TRUE(std::filesystem::remove(path));
}
#endif

}  // namespace
