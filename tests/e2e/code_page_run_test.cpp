// A whole run on a Japanese system: the process's ANSI code page is 932
// (Wine takes it from LANG=ja_JP.UTF-8), the driver library names its
// controller in that code page and "Touch.ini" names a bitmap in it. The log,
// UTF-8, holds both names exactly.
#include <windows.h>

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
    const std::string log = ReadWholeFile(m_dir + "Bremtide.log");
    EXPECT_NE(std::string::npos, log.find(std::string("asks for calibration (request 1), name \"") +
                                          kControllerNameUtf8 + "\", firmware "))
        << log;
    EXPECT_NE(std::string::npos, log.find(std::string("bitmap \"") + kBitmapNameUtf8 + "\", looked for from " +
                                          m_dir.substr(0, m_dir.size() - 1) + ": loaded\r\n"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("\xEF\xBF\xBD")) << "no byte left unconverted: " << log;
    EXPECT_FALSE(RunOnceValueExists());
}
