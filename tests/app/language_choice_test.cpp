// Which language file a run reads for the LanguageID the registry holds: the
// whole way from the registry value to the file, through InitInstance.
#include <windows.h>

#include <string>

#include "runlog/run_log.h"
#include "support/app_fixture.h"
#include "support/machine_registry.h"
#include "support/temp_folder.h"

namespace {

class LanguageChoice : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        UseTestFolderAsTemp();
        UseScenario(ScenarioOf({}));
    }
    void TearDown() override {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey);  // as on a machine the tool never ran on
        AppTest::TearDown();
    }

    static void SetLanguageId(DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        RegSetValueExA(key, "LanguageID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }

    // The run log's line about the language, after one whole run.
    std::string LanguageLineOfARun() {
        {
            CAutoCalApp app;
            UseTestRecord(app);
            AutoCalAppProbe::ChangeBounds(app, [](CalibrationLoopBounds& b) { b.settleAfterWindowMs = 0; });
            app.InitInstance();
            app.ExitInstance();
        }
        const std::string log = ReadWholeFile(runlog::Path());
        for (size_t start = 0; start < log.size();) {
            const size_t end = log.find('\n', start);
            const std::string line = log.substr(start, end - start);
            if (line.find(" language ") != std::string::npos && line.find("registry settings") == std::string::npos)
                return line;
            start = end == std::string::npos ? log.size() : end + 1;
        }
        return "(no line about the language in: " + log + ")";
    }
};

}  // namespace

// The vendor's numbering of its languages, spelt out here on purpose: it is
// a contract with the vendor's software, which writes the same LanguageID.
TEST_F(LanguageChoice, EachLanguageIdReadsItsOwnLanguageFile) {
    const struct {
        DWORD languageId;
        const char* language;
        const char* file;  // null: no file of its own, the texts stay as they are
    } cases[] = {
        {0, "English", "touch_e.ini"},
        {1, "Traditional Chinese", "touch_tch.ini"},
        {2, "Simplified Chinese", "touch_sch.ini"},
        {3, "Japanese", "touch_jap.ini"},
        {4, "Spanish", "touch_spa.ini"},
        {5, "French", "touch_fre.ini"},
        {6, "German", "touch_ger.ini"},
        {7, "Italian", "touch_ita.ini"},
        {8, "Portuguese", "touch_por.ini"},
        {9, "Dutch", "touch_dut.ini"},
        {10, "Czech", "touch_cze.ini"},
        {11, "Danish", "touch_den.ini"},
        {12, "Finnish", "touch_fin.ini"},
        {13, "Hebrew", "touch_heb.ini"},
        {14, "Norwegian", "touch_nor.ini"},
        {15, "Swedish", "touch_swe.ini"},
        {16, "Korean", "touch_kor.ini"},
        {17, "the number past the languages", nullptr},
        {18, "no language", "touch_e.ini"},
        {0xFFFFFFFF, "no language", "touch_e.ini"},
    };
    const CurrentFolder inTheTestsFolder(m_dir);
    for (const auto& c : cases)
        if (c.file != nullptr) WriteWholeFile(m_dir + c.file, std::string("[Msg String]\nInterface=") + c.file + "\n");

    for (const auto& c : cases) {
        SetLanguageId(c.languageId);
        const std::string line = LanguageLineOfARun();
        const std::string what = "LanguageID " + std::to_string(c.languageId) + " (" + c.language + "): " + line;
        if (c.file == nullptr) {
            EXPECT_NE(std::string::npos, line.find("language 17 has no language file")) << what;
        } else {
            EXPECT_NE(std::string::npos, line.find(std::string("\\") + c.file + ": read")) << what;
        }
    }
}
