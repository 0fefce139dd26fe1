#include "classlib/app_name.h"

#include <gtest/gtest.h>

TEST(AppName, IsTheBareFileNameOfTheExecutable) {
    struct Case { const char* path; const char* name; };
    const Case cases[] = {
        {"C:\\Program Files\\Touch\\bremtide.exe", "bremtide"},
        {"Z:\\work\\build\\bin\\my.tool.exe", "my.tool"},
        {"bremtide.exe", "bremtide"},
        {"C:\\dir.with.dots\\tool", "tool"},
        {"/unix/style/prog.exe", "prog"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CString(c.name), AppNameFromModulePath(c.path)) << c.path;
}
