#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/temp_folder.h"

namespace {

TEST(TextFault, NamesWhatIsNotAnsiText) {
    const struct {
        const char* what;
        std::string bytes;
        TextFault::Kind kind;
        long offset;
    } cases[] = {
        {"ANSI text", "[OutLook]\r\nTitle=\x95\x5C\x8E\xA6\r\n", TextFault::kNone, 0},
        {"empty", "", TextFault::kNone, 0},
        {"UTF-16, little-endian", std::string("\xFF\xFE[\0O\0", 6), TextFault::kUtf16, 0},
        {"UTF-16, big-endian", std::string("\xFE\xFF\0[\0O", 6), TextFault::kUtf16, 0},
        {"UTF-16 without its mark", std::string("[\0O\0", 4), TextFault::kNul, 1},
        {"a NUL", std::string("[A]\nK=v\0w\n", 10), TextFault::kNul, 7},
        {"a Ctrl-Z", "[A]\nK=v\n\x1aL=w\n", TextFault::kCtrlZ, 8},
        {"the first of the two", std::string("ab\x1a\0", 4), TextFault::kCtrlZ, 2},
        {"far into the file", std::string(40000, 'a') + '\x1a', TextFault::kCtrlZ, 40000},
        {"FF FE not at the start", "a\xFF\xFE", TextFault::kNone, 0},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const TextFault fault = FindTextFault(folder.Write("f.ini", c.bytes).c_str());
        EXPECT_EQ(c.kind, fault.kind) << c.what;
        EXPECT_EQ(c.offset, fault.offset) << c.what;
        if (c.kind == TextFault::kUtf16) {
            EXPECT_EQ(static_cast<unsigned char>(c.bytes[0]), fault.byteOrderMark[0]) << c.what;
            EXPECT_EQ(static_cast<unsigned char>(c.bytes[1]), fault.byteOrderMark[1]) << c.what;
        }
    }
    EXPECT_EQ(TextFault::kNone, FindTextFault(folder.PathOf("missing.ini").c_str()).kind);
}

TEST(SettingsFile, OnlyARelativeNameIsLookedForBesideTheProgram) {
    const struct {
        const char* name;
        bool relative;
    } cases[] = {
        {"Touch.ini", true},      {"sub\\Touch.ini", true}, {"..\\Touch.ini", true}, {"C:\\x\\Touch.ini", false},
        {"C:Touch.ini", false},   {"\\x\\Touch.ini", false}, {"\\\\server\\share\\a.ini", false},
        {"/x/Touch.ini", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.relative, IsRelativeName(c.name)) << c.name;

    TempFolder current, program;
    const CurrentFolder cwd(current.Path());
    const CString programFolder(program.PathOf("").c_str());
    program.Write("Touch.ini", "[OutLook]\nTitle=beside\n");
    const std::string absolute = current.PathOf("Touch.ini");
    CSettingsFile byPath(absolute.c_str(), programFolder);
    const SettingsFileReport report = byPath.Report();
    EXPECT_EQ(ENOENT, report.openErrno) << "a path is opened as it is";
    EXPECT_TRUE(report.alsoLookedFor.IsEmpty());
    EXPECT_EQ(absolute, report.path.GetString());

    CSettingsFile byName("Touch.ini", programFolder);
    CString title;
    EXPECT_TRUE(byName.Reader().GetString("OutLook", "Title", title, "-"));
    EXPECT_STREQ("beside", title);
    EXPECT_TRUE(byName.Report().besideProgram);
}

// Only a file that is not in the current folder is read from beside the
// program: one that is there but cannot be opened is that folder's, and says
// why, so that a settings file nobody may read does not silently give way to
// another.
TEST(SettingsFile, OneThatIsThereButCannotBeOpenedIsNotLookedForBesideTheProgram) {
    const struct {
        const char* what;
        std::function<std::function<void()>(TempFolder&)> makeUnopenable;  // gives back what undoes it
    } cases[] = {
        {"a folder of that name",
         [](TempFolder& current) {
             std::filesystem::create_directory(current.PathOf("Touch.ini"));
             return std::function<void()>([] {});
         }},
#ifdef _WIN32
        {"a file another program holds open without sharing",
         [](TempFolder& current) {
             current.Write("Touch.ini", "[OutLook]\nTitle=current\n");
             const HANDLE held = CreateFileA(current.PathOf("Touch.ini").c_str(), GENERIC_READ, 0, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
             EXPECT_NE(INVALID_HANDLE_VALUE, held);
             return std::function<void()>([held] { CloseHandle(held); });
         }},
#endif
    };
    for (const auto& c : cases) {
        TempFolder current, program;
        const CurrentFolder cwd(current.Path());
        program.Write("Touch.ini", "[OutLook]\nTitle=beside\n");
        const std::function<void()> undo = c.makeUnopenable(current);
        {
            CSettingsFile file("Touch.ini", CString(program.PathOf("").c_str()));
            const SettingsFileReport report = file.Report();
            CString title;
            file.Reader().GetString("OutLook", "Title", title, "-");
            EXPECT_STRNE("beside", title) << c.what;
            EXPECT_FALSE(report.besideProgram) << c.what;
            EXPECT_STREQ("Touch.ini", report.path.GetString()) << c.what;
#ifdef _WIN32
            EXPECT_EQ(EACCES, report.openErrno) << c.what;
#endif
        }
        undo();
    }
}

}  // namespace
