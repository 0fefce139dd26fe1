#include "settings/message_table.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "classlib/app_name.h"
#include "support/temp_folder.h"

namespace {

const char* const kLanguageFiles[] = {
    "touch_e.ini",   "touch_tch.ini", "touch_sch.ini", "touch_jap.ini", "touch_spa.ini", "touch_fre.ini",
    "touch_ger.ini", "touch_ita.ini", "touch_por.ini", "touch_dut.ini", "touch_cze.ini", "touch_den.ini",
    "touch_fin.ini", "touch_heb.ini", "touch_nor.ini", "touch_swe.ini", "touch_kor.ini",
};

bool IsAppearanceSlot(int n) { return n >= 34 && n <= 36; }

// Each test runs in a folder of its own as the current folder, with the
// application name empty (as it is before the application object fixes it).
class MessageTableTest : public ::testing::Test {
protected:
    MessageTableTest() : m_cwd(m_folder.Path()), m_savedAppName(AfxGetAppName()) { AfxSetAppName(""); }
    ~MessageTableTest() override { AfxSetAppName(m_savedAppName.c_str()); }

    TempFolder m_folder;
    CurrentFolder m_cwd;
    std::string m_savedAppName;
    CMessageTable m_table;
};

TEST_F(MessageTableTest, WithoutALanguageFileEverySlotHoldsItsEnglishDefault) {
    const struct {
        int slot;
        const char* text;
    } expected[] = {
        {1, "Interface"},
        {3, "Version"},
        {4, "BaudRate"},
        {5, "PanelList"},
        {6, "Active Panel"},
        {7, "Add"},
        {12, "Touch Down"},
        {18, "Double Click Speed"},
        {25, "Cal 4 Point"},
        {30, "25 pts calibration"},
        {33, " "},
        {38, "4 points calibration finished. Press Ok to continue."},
        {49, " found a controller, add it?"},
        {52, " A Controller found on "},
        {53, " Are your sure to remove this controller? "},
        {71, "The display resolution is changed! Please close Quillon and launch again!"},
        {72, "Parameter Adjustment"},
        {74, "Parameter A"},
        {79, "Parameter F"},
        {95, "OffsetX"},
        {96, "OffsetY"},
        {100, "Ok"},
        {109, "Integration Gain (60 - 1000)"},
        {115, "It needs minitues to restart the controller. Please do not touch the touch screen before wait "
              "cursor disappered"},
        {131, "sec"},
        {135, "Click On Touch No move"},
        {139, "Support Cousor Stabilization"},
        {143, "Quarter1"},
        {151, "Access EEPROM"},
        {156, "New Serial Touchscreen Device(s) Founded:"},
        {158, "Click Here"},
        {159, "Sensitivity"},
    };
    const SettingsFileReport report = m_table.SetLanguage(0, CString());
    EXPECT_EQ(ENOENT, report.openErrno);
    EXPECT_EQ(0, report.valuesRead);
    EXPECT_EQ(156, report.valuesAsked);
    for (const auto& e : expected) EXPECT_STREQ(e.text, m_table.Slot(e.slot)) << "slot " << e.slot;
    for (int n = 1; n <= CMessageTable::kSlotCount; ++n) {
        if (IsAppearanceSlot(n))
            EXPECT_TRUE(m_table.Slot(n).IsEmpty()) << "slot " << n;
        else
            EXPECT_FALSE(m_table.Slot(n).IsEmpty()) << "slot " << n;
    }
}

TEST_F(MessageTableTest, SlotsFollowTheKeyOrder) {
    const struct {
        int slot;
        const char* key;
    } expected[] = {{1, "Interface"},  {10, "Sound"},   {33, "OEMProductName"}, {37, "CalHint"},
                    {100, "OK"},       {115, "RestartWarnning"}, {140, "RightHalf"}, {158, "ClickHere"},
                    {159, "Sensitivity"}};
    std::string file = "[Msg String]\n";
    for (const auto& e : expected) file += std::string(e.key) + "=text of " + e.key + "\n";
    m_folder.Write("touch_e.ini", file);
    m_table.SetLanguage(0, CString());
    for (const auto& e : expected)
        EXPECT_EQ(std::string("text of ") + e.key, m_table.Slot(e.slot).GetString()) << "slot " << e.slot;
}

TEST_F(MessageTableTest, ThePartOfAFileThatIsThereWinsAndTheRestFallsBack) {
    m_folder.Write("touch_e.ini",
                   "[Other]\nType=not this one\n"
                   "[msg string]\n"
                   "  interface  =  Schnittstelle  \n"
                   "ConfirmToRemove= Wirklich entfernen? \n"
                   "Sound=\n"
                   "OEMProductName=   \n"
                   "ProductName=ignored\nCopyRight=ignored\nVersion=ignored\n");
    m_table.SetProductTexts("product", "copyright", "version");
    const SettingsFileReport report = m_table.SetLanguage(0, CString());
    EXPECT_EQ(0, report.openErrno);
    EXPECT_EQ(3, report.valuesRead) << "Interface, ConfirmToRemove and OEMProductName";
    EXPECT_STREQ("Schnittstelle", m_table.Slot(1));
    EXPECT_STREQ("Wirklich entfernen?", m_table.Slot(53)) << "file values lose their blanks";
    EXPECT_STREQ("Sound", m_table.Slot(10)) << "a key whose = ends the line falls back";
    EXPECT_STREQ("", m_table.Slot(33)) << "a blanks-only value is an empty text";
    EXPECT_STREQ("Type", m_table.Slot(2)) << "a key of another section does not count";
    EXPECT_STREQ("Active Panel", m_table.Slot(6));
    EXPECT_STREQ("product", m_table.Slot(34));
    EXPECT_STREQ("copyright", m_table.Slot(35));
    EXPECT_STREQ("version", m_table.Slot(36));
}

TEST_F(MessageTableTest, EveryIndexOpensItsOwnFileByItsBareName) {
    for (unsigned index = 0; index < 17; ++index)
        m_folder.Write(kLanguageFiles[index], std::string("[Msg String]\nInterface=") + kLanguageFiles[index] + "\n");
    for (unsigned index : {16u, 0u, 5u, 13u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 14u, 15u}) {
        EXPECT_STREQ(kLanguageFiles[index], m_table.SetLanguage(index, CString()).path) << "index " << index;
        EXPECT_STREQ(kLanguageFiles[index], m_table.Slot(1)) << "index " << index;
        EXPECT_STREQ("Type", m_table.Slot(2));
    }
}

TEST_F(MessageTableTest, IndexSeventeenOrMoreChangesNothing) {
    m_folder.Write("touch_e.ini", "[Msg String]\nInterface=zero\n");
    for (unsigned index : {17u, 18u, 0xFFFFFFFFu}) {
        CMessageTable table;
        EXPECT_TRUE(table.SetLanguage(index, CString()).path.IsEmpty()) << "no file for " << index;
        for (int n = 1; n <= CMessageTable::kSlotCount; ++n) EXPECT_TRUE(table.Slot(n).IsEmpty()) << n;
    }
    m_folder.Write("touch_jap.ini", "[Msg String]\nInterface=three\n");
    m_table.SetLanguage(3, CString());
    m_table.SetLanguage(17, CString());
    EXPECT_STREQ("three", m_table.Slot(1));
}

TEST_F(MessageTableTest, ALaterLoadOverwritesTheLanguageSlotsOnly) {
    m_folder.Write("touch_e.ini", "[Msg String]\nInterface=english\nType=kind\n");
    m_folder.Write("touch_fre.ini", "[Msg String]\nInterface=francais\n");
    m_table.SetLanguage(0, CString());
    m_table.SetProductTexts("product", "notice", "version");
    m_table.SetLanguage(5, CString());
    EXPECT_STREQ("francais", m_table.Slot(1));
    EXPECT_STREQ("Type", m_table.Slot(2)) << "back to the default";
    EXPECT_STREQ("notice", m_table.Slot(35));
}

// At logon the current folder is the Windows folder: a language file that is
// not there is read from the program's folder; one that is there comes first.
TEST_F(MessageTableTest, AFileMissingFromTheCurrentFolderIsReadFromTheProgramsFolder) {
    TempFolder program;
    program.Write("touch_e.ini", "[Msg String]\nInterface=beside the program\n");
    const CString programFolder(program.PathOf("").c_str());
    SettingsFileReport report = m_table.SetLanguage(0, programFolder);
    EXPECT_STREQ("beside the program", m_table.Slot(1));
    EXPECT_TRUE(report.besideProgram);
    EXPECT_EQ(program.PathOf("touch_e.ini"), report.path.GetString());
    EXPECT_EQ(1, report.valuesRead);

    m_folder.Write("touch_e.ini", "[Msg String]\nInterface=in the current folder\n");
    report = m_table.SetLanguage(0, programFolder);
    EXPECT_STREQ("in the current folder", m_table.Slot(1));
    EXPECT_FALSE(report.besideProgram);
    EXPECT_STREQ("touch_e.ini", report.path);

    report = m_table.SetLanguage(5, programFolder);
    EXPECT_EQ(ENOENT, report.openErrno) << "in neither folder";
    EXPECT_EQ(program.PathOf("touch_fre.ini"), report.alsoLookedFor.GetString());
    EXPECT_STREQ("Interface", m_table.Slot(1));
}

// The sample language file holds every text as its English default.
TEST_F(MessageTableTest, TheCompleteSampleFileHoldsEveryKeyWithItsDefault) {
    CMessageTable defaults;
    defaults.SetLanguage(0, CString());
    CurrentFolder samples(BREMTIDE_SAMPLES_DIR);
    const SettingsFileReport report = m_table.SetLanguage(0, CString());
    EXPECT_EQ(156, report.valuesRead) << "every key is in the file";
    for (int n = 1; n <= CMessageTable::kSlotCount; ++n) {
        CString expected = defaults.Slot(n);
        expected.TrimLeft(' ');
        expected.TrimRight(' ');
        EXPECT_STREQ(expected, m_table.Slot(n)) << "slot " << n;
    }
}

TEST(PrependAppDirectory, PutsTheApplicationsFolderInFront) {
    const std::string saved = AfxGetAppName();
    const struct {
        const char* appName;
        const char* expected;
    } cases[] = {
        {"", "touch_e.ini"},
        {"bremtide", "touch_e.ini"},
        {"C:\\Program Files\\Touch\\bremtide", "C:\\Program Files\\Touch\\touch_e.ini"},
        {"\\bremtide", "\\touch_e.ini"},
        {"a\\b\\", "a\\b\\touch_e.ini"},
        {"a/b", "touch_e.ini"},
    };
    for (const auto& c : cases) {
        AfxSetAppName(c.appName);
        CMessageTable table;
        EXPECT_STREQ(c.expected, table.SetLanguage(0, CString()).path) << c.appName << ": the file looked for";
    }
    AfxSetAppName(saved.c_str());
}

#ifdef _WIN32
TEST_F(MessageTableTest, AnApplicationNameWithAFolderLoadsFromThatFolder) {
    TempFolder appFolder;
    appFolder.Write("touch_ger.ini", "[Msg String]\nInterface=from the app folder\n");
    m_folder.Write("touch_ger.ini", "[Msg String]\nInterface=from the current folder\n");
    AfxSetAppName(appFolder.PathOf("bremtide").c_str());
    m_table.SetLanguage(6, CString());
    EXPECT_STREQ("from the app folder", m_table.Slot(1));
}
#endif

}  // namespace
