#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "classlib/scoped_win.h"
#include "runlog/machine_folder.h"
#include "runlog/run_log.h"
#include "settings/appearance.h"
#include "support/failing_allocations.h"
#include "support/temp_folder.h"

namespace {

// The appearance is read from the current folder: each test has its own.
class AppearanceTest : public ::testing::Test {
protected:
    AppearanceTest() : m_cwd(m_folder.Path()) {}

    void CopySample(const char* name, const char* as) {
        m_folder.Write(as, ReadWholeFile(std::string(BREMTIDE_SAMPLES_DIR) + "/" + name));
    }

    static SIZE SizeOf(HBITMAP bitmap) {
        BITMAP info = {};
        GetObjectA(bitmap, sizeof info, &info);
        return SIZE{info.bmWidth, info.bmHeight};
    }

    void Load() { settings::LoadAppearance(m_appearance, m_messages, GetModuleHandleA(nullptr)); }

    TempFolder m_folder;
    CurrentFolder m_cwd;
    AppearanceSettings m_appearance;
    CMessageTable m_messages;
};

// A fresh appearance and message table, loaded from the current folder.
struct Loaded {
    Loaded() { settings::LoadAppearance(appearance, messages, GetModuleHandleA(nullptr)); }
    AppearanceSettings appearance;
    CMessageTable messages;
};

TEST_F(AppearanceTest, WithoutTouchIniEveryKeyTakesItsDefault) {
    Load();
    EXPECT_STREQ("Corvanel", m_appearance.m_strTitle);
    EXPECT_STREQ("Logo1.bmp", m_appearance.m_strAboutBitmap);
    EXPECT_STREQ("Logo.bmp", m_appearance.m_strMainBitmap);
    EXPECT_STREQ("", m_appearance.m_strURL);
    EXPECT_STREQ("profile.txt", m_appearance.m_strProfile);
    EXPECT_STREQ("", m_appearance.m_strCoCopyright);
    EXPECT_FALSE(m_appearance.m_bHasCoCopyright);
    EXPECT_STREQ("Touch Screen Utility", m_messages.Slot(34));
    EXPECT_STREQ("Copyright (C) Corvanel. All rights reserved.", m_messages.Slot(35));
    EXPECT_STREQ("Version 0.0.0.0000", m_messages.Slot(36));
    EXPECT_STREQ("", m_appearance.m_strProfileText);
    EXPECT_EQ(nullptr, m_appearance.m_hAboutBitmap);
    EXPECT_EQ(nullptr, m_appearance.m_hMainBitmap);
}

TEST_F(AppearanceTest, WithoutTouchIniTheDefaultFilesAreStillLoaded) {
    CopySample("Logo.bmp", "Logo.bmp");
    CopySample("Logo1.bmp", "Logo1.bmp");
    m_folder.Write("profile.txt", "default profile\n");
    Load();
    EXPECT_STREQ("default profile\r\n", m_appearance.m_strProfileText);
    ASSERT_NE(nullptr, m_appearance.m_hAboutBitmap);
    ASSERT_NE(nullptr, m_appearance.m_hMainBitmap);
    EXPECT_EQ(32, SizeOf(m_appearance.m_hAboutBitmap).cx) << "Logo1.bmp is 32x32";
    EXPECT_EQ(64, SizeOf(m_appearance.m_hMainBitmap).cx) << "Logo.bmp is 64x32";
}

TEST_F(AppearanceTest, TouchIniGivesEveryValueTrimmed) {
    CopySample("Logo.bmp", "main picture.bmp");
    CopySample("Logo1.bmp", "about.bmp");
    m_folder.Write("notes.txt", "line one\nline two");
    m_folder.Write("Touch.ini",
                   "[outlook]\n"
                   "Title =  My Title  \n"
                   "AboutBitmap= about.bmp\n"
                   "MainBitmap=main picture.bmp \n"
                   "URL=http://example.test/?a=b\n"
                   "Profile=notes.txt\n"
                   "CoCopyright= (C) Partner \n"
                   "ProductName=Panel Tool\n"
                   "CopyRight=(C) Someone\n"
                   "Version=Version 2.1\n");
    Load();
    EXPECT_STREQ("My Title", m_appearance.m_strTitle);
    EXPECT_STREQ("about.bmp", m_appearance.m_strAboutBitmap);
    EXPECT_STREQ("main picture.bmp", m_appearance.m_strMainBitmap);
    EXPECT_STREQ("http://example.test/?a=b", m_appearance.m_strURL);
    EXPECT_STREQ("notes.txt", m_appearance.m_strProfile);
    EXPECT_STREQ("(C) Partner", m_appearance.m_strCoCopyright);
    EXPECT_EQ(TRUE, m_appearance.m_bHasCoCopyright);
    EXPECT_STREQ("Panel Tool", m_messages.Slot(34));
    EXPECT_STREQ("(C) Someone", m_messages.Slot(35));
    EXPECT_STREQ("Version 2.1", m_messages.Slot(36));
    EXPECT_STREQ("", m_messages.Slot(1)) << "a language slot is not the appearance's";
    EXPECT_STREQ("line one\r\nline two", m_appearance.m_strProfileText);
    ASSERT_NE(nullptr, m_appearance.m_hAboutBitmap);
    ASSERT_NE(nullptr, m_appearance.m_hMainBitmap);
    EXPECT_EQ(32, SizeOf(m_appearance.m_hAboutBitmap).cx);
    EXPECT_EQ(64, SizeOf(m_appearance.m_hMainBitmap).cx);
}

TEST_F(AppearanceTest, TheSampleFilesLoad) {
    for (const char* name : {"Touch.ini", "profile.txt", "Logo.bmp", "Logo1.bmp"}) CopySample(name, name);
    Load();
    EXPECT_EQ(ReadWholeFile(m_folder.PathOf("profile.txt")), m_appearance.m_strProfileText.GetString());
    EXPECT_NE(nullptr, m_appearance.m_hAboutBitmap);
    EXPECT_NE(nullptr, m_appearance.m_hMainBitmap);
    EXPECT_STREQ("Touch Screen Utility", m_messages.Slot(34));
}

// The settings own their bitmaps: they are deleted with them.
TEST_F(AppearanceTest, TheBitmapsGoWithTheSettings) {
    CopySample("Logo.bmp", "Logo.bmp");
    CopySample("Logo1.bmp", "Logo1.bmp");
    HBITMAP about = nullptr, main = nullptr;
    {
        const Loaded loaded;
        about = loaded.appearance.m_hAboutBitmap;
        main = loaded.appearance.m_hMainBitmap;
        ASSERT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(about));
        ASSERT_EQ(static_cast<DWORD>(OBJ_BITMAP), GetObjectType(main));
    }
    EXPECT_EQ(0u, GetObjectType(about));
    EXPECT_EQ(0u, GetObjectType(main));
}

TEST_F(AppearanceTest, ABlanksOnlyProfileNameReadsNoProfile) {
    m_folder.Write("profile.txt", "must not be read");
    m_folder.Write("Touch.ini", "[OutLook]\nProfile=    \n");
    Load();
    EXPECT_STREQ("", m_appearance.m_strProfile);
    EXPECT_STREQ("", m_appearance.m_strProfileText);
}

TEST_F(AppearanceTest, AProfileKeyWithoutValueFallsBackToTheDefaultName) {
    m_folder.Write("profile.txt", "the default profile");
    m_folder.Write("Touch.ini", "[OutLook]\nProfile=\n");
    Load();
    EXPECT_STREQ("profile.txt", m_appearance.m_strProfile);
    EXPECT_STREQ("the default profile", m_appearance.m_strProfileText);
}

TEST_F(AppearanceTest, TheProfileTextGetsCrLfLineEnds) {
    const struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"a\nb\n\nc", "a\r\nb\r\n\r\nc"},
        {"a\r\nb\r\n\r\nc", "a\r\nb\r\n\r\nc"},
        {"a\r\nb\nc\r", "a\r\nb\r\nc\r"},
    };
    for (const auto& c : cases) {
        m_folder.Write("profile.txt", c.file);
        const Loaded loaded;
        EXPECT_STREQ(c.text, loaded.appearance.m_strProfileText) << c.file;
    }
}

TEST_F(AppearanceTest, BitmapsThatCannotBeLoadedLeaveNullAndZero) {
    CopySample("Logo.bmp", "Logo.bmp");
    m_folder.Write("not a picture.bmp", "plain text, not a bitmap");
    const char* const aboutNames[] = {"missing.bmp", "   ", "not a picture.bmp"};
    for (const char* about : aboutNames) {
        m_folder.Write("Touch.ini", std::string("[OutLook]\nAboutBitmap=") + about + "\n");
        const Loaded loaded;
        EXPECT_EQ(nullptr, loaded.appearance.m_hAboutBitmap) << about;
        EXPECT_NE(nullptr, loaded.appearance.m_hMainBitmap) << "the main bitmap is loaded all the same";
    }
}

// Nothing of the appearance is needed to calibrate: running out of memory in
// any part of it must not end the run.
TEST_F(AppearanceTest, AProfileTooLargeToHoldLeavesNoProfileTextAndTheRestLoads) {
    for (const char* name : {"Touch.ini", "Logo.bmp", "Logo1.bmp"}) CopySample(name, name);
    // 1 GB, sparse on disk: more than a 32-bit program can hold twice over.
    bool sized = false;
    {
        const CScopedHandle file(CreateFileA(m_folder.PathOf("profile.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(INVALID_HANDLE_VALUE, file.Get());
        LARGE_INTEGER size;
        size.QuadPart = 1LL << 30;
        sized = SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(file.Get());
    }
    ASSERT_TRUE(sized);
    EXPECT_NO_THROW(Load());
    EXPECT_EQ(0, m_appearance.m_strProfileText.GetLength());
    EXPECT_STREQ("profile.txt", m_appearance.m_strProfile);
    EXPECT_NE(nullptr, m_appearance.m_hAboutBitmap);
    EXPECT_NE(nullptr, m_appearance.m_hMainBitmap);
}

TEST_F(AppearanceTest, RunningOutOfMemoryAnywhereLeavesDefaultsAndReturns) {
    for (const char* name : {"Touch.ini", "profile.txt", "Logo.bmp", "Logo1.bmp"}) CopySample(name, name);
    const std::string profile = ReadWholeFile(m_folder.PathOf("profile.txt"));
    int failedAt = 0;
    for (;; ++failedAt) {
        AppearanceSettings appearance;
        CMessageTable messages;
        FailOneAllocationAfter(failedAt);
        bool threw = false;
        try {
            settings::LoadAppearance(appearance, messages, GetModuleHandleA(nullptr));
        } catch (...) {
            threw = true;
        }
        StopFailingAllocations();
        EXPECT_FALSE(threw) << "allocation " << failedAt;
        const std::string text(appearance.m_strProfileText.GetString(), static_cast<size_t>(appearance.m_strProfileText.GetLength()));
        EXPECT_TRUE(text.empty() || text == profile) << "allocation " << failedAt << ": a part of the profile";
        EXPECT_NE(nullptr, appearance.m_hAboutBitmap) << "allocation " << failedAt;
        EXPECT_NE(nullptr, appearance.m_hMainBitmap) << "allocation " << failedAt;
        if (FailedAllocations() == 0) break;  // every allocation has failed once
    }
    EXPECT_GT(failedAt, 5);
}

// A file that is not ANSI text is named as such in the log, with what was
// used instead; what the reader finds in it stays the reader's.
TEST_F(AppearanceTest, TheLogNamesAFileThatIsNotAnsiTextAndWhatWasUsed) {
    const std::string utf16 = [] {
        std::string text("\xFF\xFE", 2);
        for (char ch : std::string("[OutLook]\r\nTitle=Wide\r\n")) text += std::string(1, ch) + '\0';
        return text;
    }();
    const struct {
        const char* what;
        std::string bytes;
        const char* line;  // after "appearance file <path>: "
        const char* title;
    } cases[] = {
        {"ANSI text", "[OutLook]\nTitle=T\nURL=u\n", "read, 2 of the 9 keys from it, defaults for the others\r\n", "T"},
        {"UTF-16", utf16, "read, but it is not ANSI text (UTF-16, byte-order mark FF FE): 0 of the 9 keys from it, "
                          "defaults for the others\r\n", "Corvanel"},
        {"a Ctrl-Z", "[OutLook]\nTitle=T\n\x1aURL=u\n", "read, but it is not ANSI text (a Ctrl-Z at byte 18, behind "
                                                      "which nothing is read): 1 of the 9 keys from it, defaults for "
                                                      "the others\r\n", "T"},
        {"a NUL", std::string("[OutLook]\nTi\0tle=T\nURL=u\n", 25), "read, but it is not ANSI text (a NUL at byte "
                                                                     "12): 1 of the 9 keys from it, defaults for the "
                                                                     "others\r\n", "Corvanel"},
    };
    // The machine's folders in the test's own: this test shares its machine.
    const std::string root = m_folder.PathOf("machine");
    CreateDirectoryA(root.c_str(), nullptr);
    const std::wstring wideRoot(root.begin(), root.end());
    runlog::UseMachineRootForTests(wideRoot.c_str());
    for (const auto& c : cases) {
        m_folder.Write("Touch.ini", c.bytes);
        runlog::Open();
        const Loaded loaded;
        runlog::Close();
        const std::string log = ReadWholeFile(runlog::Path());
        const std::string line = "appearance file " + m_folder.PathOf("Touch.ini") + ": " + c.line;
        EXPECT_NE(std::string::npos, log.find(line)) << c.what << ": " << line << "\n" << log;
        EXPECT_STREQ(c.title, loaded.appearance.m_strTitle) << c.what;
    }
    runlog::UseMachineRootForTests(nullptr);
}

}  // namespace
