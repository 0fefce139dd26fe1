// An account's count of tries in its own file of the machine-wide folder:
// the file's text read back, what is not such a text, and the file found or
// made, written in place and read again.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "settings/account_tries.h"
#include "support/file_bytes.h"
#include "support/host_files.h"
#include "support/machine_root_fixture.h"
#include "support/sim_fixture.h"

namespace {

TEST(AccountTriesText, ReadsBackWhatItWrites) {
    const struct {
        DWORD withoutRights;
        const char* stamp;
        bool underWay;
    } cases[] = {
        {0, "none", false},
        {2, "01DB5E2A3C4D5E6F", true},
        {0xFFFFFFFFul, "", true},
    };
    for (const auto& c : cases) {
        settings::AccountTries tries;
        tries.withoutRights = c.withoutRights;
        tries.toolKeyStamp = c.stamp;
        tries.underWay.present = c.underWay;
        tries.underWay.processId = 1234;
        tries.underWay.began = "2027-01-03T21:00:00Z";
        const settings::AccountTries back = settings::ParseAccountTries(settings::AccountTriesText(tries));
        EXPECT_EQ(c.withoutRights, back.withoutRights) << c.stamp;
        EXPECT_EQ(c.stamp, back.toolKeyStamp);
        EXPECT_EQ(c.underWay, back.underWay.present) << c.stamp;
        if (c.underWay) {
            EXPECT_EQ(1234u, back.underWay.processId);
            EXPECT_EQ("2027-01-03T21:00:00Z", back.underWay.began);
        }
    }
}

// Whatever the file holds (a user may write their own), what is no count is none.
TEST(AccountTriesText, WhatIsNoCountIsNone) {
    const struct {
        const char* text;
        DWORD withoutRights;
        bool underWay;
    } cases[] = {
        {"", 0, false},
        {"WithoutRights=3", 3, false},
        {"WithoutRights=3\nUnderWay=process 9 since 2027-01-03T21:00:00Z\n", 3, true},
        {"WithoutRights=-1\r\n", 0, false},
        {"WithoutRights=3x\r\n", 0, false},
        {"WithoutRights= 3\r\n", 0, false},
        {"WithoutRights=99999999999\r\n", 0, false},
        {"UnderWay=process x since now\r\n", 0, false},
        {"UnderWay=process 9 since 2027-01-03T21:00:00Z and more\r\n", 0, false},
        {"\xFF\xFE W\0i", 0, false},
    };
    for (const auto& c : cases) {
        const settings::AccountTries tries = settings::ParseAccountTries(c.text);
        EXPECT_EQ(c.withoutRights, tries.withoutRights) << c.text;
        EXPECT_EQ(c.underWay, tries.underWay.present) << c.text;
    }
}

class AccountTriesFile : public MachineRootTest {
protected:
};

TEST_F(AccountTriesFile, IsMadeForThisAccountWrittenInPlaceAndReadAgain) {
    settings::AccountTries written;
    {
        settings::CAccountTriesFile file;
        ASSERT_TRUE(file.Open()) << file.Where();
        EXPECT_EQ(0u, file.Where().find(m_root + "\\Bremtide\\Tries\\S-1-")) << file.Where();
        EXPECT_EQ(0u, file.Read().withoutRights) << "a new file counts nothing";
        written.withoutRights = 5;
        written.toolKeyStamp = "01DB5E2A3C4D5E6F";
        written.underWay.present = true;
        written.underWay.processId = 77;
        written.underWay.began = "2027-01-03T21:00:00Z";
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), file.Write(written));
        // A shorter text leaves nothing of the longer one behind.
        written.withoutRights = 1;
        written.underWay.present = false;
        ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), file.Write(written));
    }
    settings::CAccountTriesFile again;
    ASSERT_TRUE(again.Open()) << again.Where();
    const settings::AccountTries read = again.Read();
    EXPECT_EQ(1u, read.withoutRights);
    EXPECT_EQ("01DB5E2A3C4D5E6F", read.toolKeyStamp);
    EXPECT_FALSE(read.underWay.present);
    EXPECT_EQ(settings::AccountTriesText(written), ReadWholeFile(again.Where()));
}

// Something another account put in the file's place (here a folder) is
// never used: the account's next name is.
TEST_F(AccountTriesFile, WhatIsInTheFilesPlaceIsSteppedRound) {
    std::string path;
    {
        settings::CAccountTriesFile first;
        ASSERT_TRUE(first.Open()) << first.Where();
        path = first.Where();
    }
    ASSERT_TRUE(DeleteFileA(path.c_str())) << path;
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
    settings::CAccountTriesFile file;
    ASSERT_TRUE(file.Open()) << file.Where();
    EXPECT_EQ(path.substr(0, path.size() - 4) + ".1.txt", file.Where());
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), file.Write(settings::AccountTries()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
    RemoveDirectoryA(path.c_str());
}

}  // namespace
