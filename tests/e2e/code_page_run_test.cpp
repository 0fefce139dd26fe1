// A whole run on a Japanese system: the process's ANSI code page is 932
// (Wine takes it from LANG=ja_JP.UTF-8), the driver library names its
// controller in that code page and "Touch.ini" names a bitmap in it. The log,
// UTF-8, holds both names exactly.
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/whole_run_fixture.h"

namespace {

// "日本語テスト表示" and "表示ロゴ.bmp", in code page 932 and in UTF-8: most of
// their characters have a second byte in the ASCII range ({ e X g \ S).
const char kControllerName932[] = "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x58\x83\x67\x95\x5C\x8E\xA6";
const char kControllerNameUtf8[] =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xE8\xA1\xA8\xE7\xA4\xBA";
const char kBitmapName932[] = "\x95\x5C\x8E\xA6\x83\x8D\x83\x53.bmp";
const char kBitmapNameUtf8[] = "\xE8\xA1\xA8\xE7\xA4\xBA\xE3\x83\xAD\xE3\x82\xB4.bmp";
const wchar_t kBitmapNameWide[] = L"\u8868\u793A\u30ED\u30B4.bmp";

class CodePageRun : public WholeRunTest {
protected:
    void SetUp() override {
        WholeRunTest::SetUp();
        UseTestFolderAsTemp();
    }
};

}  // namespace

TEST_F(CodePageRun, LogsAJapaneseControllerNameAndBitmapNameExactly) {
    // bremtide.exe inherits this program's locale: without 932 the test shows nothing.
    ASSERT_EQ(932u, GetACP()) << "LANG=ja_JP.UTF-8 and LOCPATH must name a built ja_JP.UTF-8 locale";

    const std::wstring bitmap = std::wstring(m_dir.begin(), m_dir.end()) + kBitmapNameWide;
    const std::string logo = ReadWholeFile(std::string(BREMTIDE_SAMPLES_DIR) + "/Logo.bmp");
    ASSERT_FALSE(logo.empty());
    {
        const HANDLE file = CreateFileW(bitmap.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        WriteFile(file, logo.data(), static_cast<DWORD>(logo.size()), &written, nullptr);
        CloseHandle(file);
    }
    ASSERT_TRUE(WriteWholeFile(m_dir + "Touch.ini", std::string("[OutLook]\r\nMainBitmap=") + kBitmapName932 + "\r\n"));
    UseScenario(ScenarioOf({std::string("Name=") + kControllerName932 + "\nCompletion=inline\nDelay=5"}));

    const RunResult run = RunBremtide();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(0u, run.exitCode);
    const std::string log = NewestRunLog();
    EXPECT_NE(std::string::npos, log.find(std::string("asks for calibration (request 1), name \"") +
                                          kControllerNameUtf8 + "\", firmware "))
        << log;
    EXPECT_NE(std::string::npos, log.find(std::string("bitmap \"") + kBitmapNameUtf8 + "\", looked for from " +
                                          m_dir.substr(0, m_dir.size() - 1) + ": loaded\r\n"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("\xEF\xBF\xBD")) << "no byte left unconverted: " << log;
    EXPECT_FALSE(RunOnceValueExists());
}

namespace {

// A wide text as Wine's traces write it: a backslash doubled, a character
// above 127 as a backslash and four hex digits.
std::string AsTraced(const std::wstring& text) {
    std::string traced;
    for (wchar_t c : text) {
        if (c == L'\\') {
            traced += "\\\\";
        } else if (c > 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\%04x", static_cast<unsigned>(c));
            traced += hex;
        } else {
            traced += static_cast<char>(c);
        }
    }
    return traced;
}

}  // namespace

// The event's texts reach the event log in UTF-16 whatever the ANSI code
// page: the run log's path, as the inserts give it, in a Japanese folder and
// in a Cyrillic one (which code page 932 cannot spell). Wine's event log
// keeps nothing but traces each insert of ReportEventW (WINEDEBUG=+eventlog)
// to the process's standard error, which this program cannot read: it prints
// the lines to look for, and event_texts.sh looks for them in the trace.
TEST_F(CodePageRun, EventTextsAreUtf16WhateverTheCodePage) {
    ASSERT_EQ(932u, GetACP());
    const char sourceKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Bremtide";
    {
        HKEY source = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, sourceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &source, nullptr));
        RegCloseKey(source);
    }
    UseScenario(ScenarioOf({"Completion=inline\nDelay=5"}));
    // In the temporary folder: the machine's log folder refused.
    ASSERT_TRUE(PlantAFileWhereTheLogFolderGoes());
    const wchar_t* const names[] = {L"\u30C6\u30B9\u30C8", L"\u0418\u0432\u0430\u043D"};
    for (const wchar_t* name : names) {
        SetRunOnceValue();
        const std::wstring folder = Widened(m_dir) + name;
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        SetEnvironmentVariableW(L"TMP", folder.c_str());
        SetEnvironmentVariableW(L"TEMP", folder.c_str());
        const RunResult run = RunBremtide();
        SetEnvironmentVariableW(L"TMP", Widened(m_dir).c_str());
        SetEnvironmentVariableW(L"TEMP", Widened(m_dir).c_str());
        ASSERT_TRUE(run.finished);
        const std::wstring logName = NewestRunLogName(folder + L"\\");
        EXPECT_NE(L"", logName) << "no run log in the folder";
        const std::wstring log = folder + L"\\" + logName;
        std::printf("expected trace: ReportEventW L\"%s\"\n", AsTraced(log).c_str());
    }
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, sourceKey);
}
