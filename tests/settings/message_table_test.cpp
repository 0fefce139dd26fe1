#include "settings/message_table.h"

#include <gtest/gtest.h>

#include <string>

#include "classlib/app_name.h"
#include "settings/ini_file.h"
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
    m_table.SetLanguage(0);
    EXPECT_EQ(0u, m_table.m_nLoadedLanguage);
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
    } expected[] = {{1, "Interface"},   {10, "Sound"},         {33, "OEMProductName"}, {34, "ProductName"},
                    {35, "CopyRight"},  {36, "Version"},       {37, "CalHint"},        {100, "OK"},
                    {115, "RestartWarnning"}, {140, "RightHalf"}, {158, "ClickHere"}, {159, "Sensitivity"}};
    for (const auto& e : expected) EXPECT_STREQ(e.key, CMessageTable::KeyOf(e.slot)) << "slot " << e.slot;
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
    m_table.Slot(34) = "product";
    m_table.Slot(35) = "copyright";
    m_table.Slot(36) = "version";
    m_table.SetLanguage(0);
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
        m_table.SetLanguage(index);
        EXPECT_EQ(index, m_table.m_nLoadedLanguage);
        EXPECT_STREQ(kLanguageFiles[index], m_table.Slot(1)) << "index " << index;
        EXPECT_STREQ("Type", m_table.Slot(2));
    }
}

TEST_F(MessageTableTest, IndexSeventeenOrMoreChangesNothing) {
    m_folder.Write("touch_e.ini", "[Msg String]\nInterface=zero\n");
    for (unsigned index : {17u, 18u, 0xFFFFFFFFu}) {
        CMessageTable table;
        table.SetLanguage(index);
        EXPECT_EQ(0u, table.m_nLoadedLanguage);
        for (int n = 1; n <= CMessageTable::kSlotCount; ++n) EXPECT_TRUE(table.Slot(n).IsEmpty()) << n;
    }
    m_folder.Write("touch_jap.ini", "[Msg String]\nInterface=three\n");
    m_table.SetLanguage(3);
    m_table.SetLanguage(17);
    EXPECT_EQ(3u, m_table.m_nLoadedLanguage);
    EXPECT_STREQ("three", m_table.Slot(1));
}

TEST_F(MessageTableTest, ALaterLoadOverwritesTheLanguageSlotsOnly) {
    m_folder.Write("touch_e.ini", "[Msg String]\nInterface=english\nType=kind\n");
    m_folder.Write("touch_fre.ini", "[Msg String]\nInterface=francais\n");
    m_table.SetLanguage(0);
    m_table.Slot(35) = "notice";
    m_table.SetLanguage(5);
    EXPECT_STREQ("francais", m_table.Slot(1));
    EXPECT_STREQ("Type", m_table.Slot(2)) << "back to the default";
    EXPECT_STREQ("notice", m_table.Slot(35));
}

TEST_F(MessageTableTest, TheConstructorWithAFileLoadsThatPathAsItIs) {
    const std::string path = m_folder.Write("custom.lng", "[Msg String]\nQuit=Beenden\n");
    CMessageTable table(path.c_str());
    EXPECT_EQ(0u, table.m_nLoadedLanguage);
    EXPECT_STREQ("Beenden", table.Slot(27));
    EXPECT_STREQ("Interface", table.Slot(1));
    EXPECT_TRUE(table.Slot(34).IsEmpty());
}

TEST_F(MessageTableTest, TheCompleteSampleFileHoldsEveryKeyWithItsDefault) {
    CurrentFolder samples(BREMTIDE_SAMPLES_DIR);
    m_table.SetLanguage(0);
    CIniFile file("touch_e.ini", IniOpenMode::Read);
    ASSERT_NE(nullptr, file.m_pFile);
    for (int n = 1; n <= CMessageTable::kSlotCount; ++n) {
        if (IsAppearanceSlot(n)) continue;
        CString inFile;
        file.GetString("Msg String", CMessageTable::KeyOf(n), inFile, "<missing>");
        CString expected = CMessageTable::EnglishDefault(n);
        CIniFile::Trim(expected);
        EXPECT_STREQ(expected, inFile) << CMessageTable::KeyOf(n);
        EXPECT_STREQ(inFile, m_table.Slot(n)) << CMessageTable::KeyOf(n);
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
        CString name("touch_e.ini");
        CMessageTable::PrependAppDirectory(name);
        EXPECT_STREQ(c.expected, name) << c.appName;
    }
    AfxSetAppName(saved.c_str());
}

#ifdef _WIN32
TEST_F(MessageTableTest, AnApplicationNameWithAFolderLoadsFromThatFolder) {
    TempFolder appFolder;
    appFolder.Write("touch_ger.ini", "[Msg String]\nInterface=from the app folder\n");
    m_folder.Write("touch_ger.ini", "[Msg String]\nInterface=from the current folder\n");
    AfxSetAppName(appFolder.PathOf("bremtide").c_str());
    m_table.SetLanguage(6);
    EXPECT_STREQ("from the app folder", m_table.Slot(1));
}
#endif

}  // namespace
