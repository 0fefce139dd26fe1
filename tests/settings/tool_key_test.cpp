// The tool's own keys in the machine's registry (the prefix's): made with
// their protected list and owner, and a key that is not the tool's own made
// anew, so that what another account wrote or could still write through a
// handle it kept never counts.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/run_tries.h"
#include "settings/tool_key.h"
#include "support/status_key.h"

namespace {

using settings::ToolKeyOpening;

const char kStatusOfTests[] = "SOFTWARE\\Corvanel\\Bremtide\\Status";
// Another account, as a standard user who may write the vendor's key would be.
const char kOtherAccount[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

bool NumberIs(const char* path, const char* name, DWORD expected, DWORD* found) {
    HKEY key = nullptr;
    *found = 0xFFFFFFFF;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = sizeof *found;
    const LONG read = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(found), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && *found == expected;
}

bool KeyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void ExpectTheToolsOwn(const char* path, const char* what) {
    const StatusKeyAccess access = ReadKeyAccess(path);
    ASSERT_TRUE(access.read) << what << ": " << path;
    EXPECT_TRUE(access.listProtected) << what << ": " << path;
    EXPECT_TRUE(access.administratorsWrite && access.systemWrite && access.usersRead) << what << ": " << path;
    EXPECT_FALSE(access.usersWrite) << what << ": " << path;
    EXPECT_EQ(std::vector<std::string>(), access.othersWhoMayWrite) << what << ": " << path;
    EXPECT_EQ("S-1-5-32-544", access.owner) << what << ": " << path;
}

class ToolKey : public ::testing::Test {
protected:
    void SetUp() override { DeleteToolKey(); }
    void TearDown() override { DeleteToolKey(); }
};

// The tool's key as it may be found, with TriesAllowed 5 and a Status
// holding the code of a job done: what the count reads, and what opening it
// for writing does.
TEST_F(ToolKey, AKeyThatIsNotTheToolsOwnIsMadeAnewAndWhatOthersWroteCountsForNothing) {
    const std::string foreignOwner = std::string("O:") + kOtherAccount + "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KR;;;BU)";
    const struct {
        const char* what;
        const char* security;  // null: no key; "": the list the keys above pass down
        ToolKeyOpening::Outcome outcome;
        bool countBelieved;  // its TriesAllowed is read, and kept when the key is made anew
    } cases[] = {
        {"no key", nullptr, ToolKeyOpening::kMade, false},
        {"the tool's own", settings::kToolKeySecurity, ToolKeyOpening::kOpened, true},
        {"an older package's (the list of the keys above)", "", ToolKeyOpening::kRemade, true},
        {"owned by another account", foreignOwner.c_str(), ToolKeyOpening::kRemade, false},
        {"users may write it", "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KA;;;BU)", ToolKeyOpening::kRemade, false},
        {"everyone may write it, passed down", "D:(A;CI;KA;;;WD)", ToolKeyOpening::kRemade, false},
    };
    for (const auto& c : cases) {
        DeleteToolKey();
        // Kept to the end of the case: the keys' lists stay as staged until then.
        std::unique_ptr<ForgedKey> status, tool;
        if (c.security != nullptr) {
            // The status first, which a forger leaves with a code of a job done.
            status.reset(new ForgedKey(kStatusOfTests, "D:(A;CI;KA;;;WD)", {{"Outcome", 1}}));
            ASSERT_TRUE(status->Made()) << c.what;
        }
        if (c.security != nullptr && c.security[0] != '\0') {
            tool.reset(new ForgedKey(kToolKeyOfTests, c.security, {{"TriesAllowed", 5}, {"TriesUsed", 0}}));
            ASSERT_TRUE(tool->Made()) << c.what;
        } else if (c.security != nullptr) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kToolKeyOfTests, 0, nullptr, 0,
                                                      KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
            const DWORD five = 5;
            RegSetValueExA(key, "TriesAllowed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof five);
            RegCloseKey(key);
        }

        const settings::StoredTries tries = settings::ReadTries();
        EXPECT_EQ(c.countBelieved ? 5u : 3u, tries.allowed) << c.what;

        CScopedRegKey key;
        const ToolKeyOpening opening = settings::OpenToolKeyForWriting(settings::kToolKeyPath, KEY_SET_VALUE, key, "test");
        char description[512];
        settings::DescribeOpening(opening, description, sizeof description);
        EXPECT_EQ(c.outcome, opening.outcome) << c.what << ": " << description;
        ASSERT_TRUE(opening.Opened()) << c.what << ": " << description;
        const DWORD one = 1;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key.Get(), "TriesUsed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one))
            << c.what;
        ExpectTheToolsOwn(kToolKeyOfTests, c.what);
        DWORD found = 0;
        EXPECT_EQ(c.countBelieved, NumberIs(kToolKeyOfTests, "TriesAllowed", 5, &found)) << c.what << ": " << found;
        EXPECT_TRUE(NumberIs(kToolKeyOfTests, "TriesUsed", 1, &found)) << c.what << ": " << found;
        // A key made anew takes no subkey along: the forged status is gone.
        EXPECT_EQ(c.outcome == ToolKeyOpening::kOpened, KeyExists(kStatusOfTests)) << c.what;
        if (c.outcome == ToolKeyOpening::kRemade)
            EXPECT_NE(std::string::npos, std::string(description).find("made anew")) << c.what << ": " << description;
        else
            EXPECT_STREQ("", description) << c.what;
    }
}

// The status is made sure of with its parent: under a tool key that another
// account made, a status of the tool's own would prove nothing.
TEST_F(ToolKey, TheStatusIsMadeUnderAKeyOfTheToolsOwn) {
    ForgedKey tool(kToolKeyOfTests, (std::string("O:") + kOtherAccount + "D:(A;CI;KA;;;BU)").c_str(),
                   {{"TriesAllowed", 1}});
    ForgedKey status(kStatusOfTests, settings::kToolKeySecurity, {{"Outcome", 1}});
    ASSERT_TRUE(tool.Made() && status.Made());
    CScopedRegKey key;
    const ToolKeyOpening opening =
        settings::OpenToolKeyForWriting(settings::kStatusKeyPath, KEY_SET_VALUE | KEY_QUERY_VALUE, key, "test");
    EXPECT_EQ(ToolKeyOpening::kMade, opening.outcome);
    ExpectTheToolsOwn(kToolKeyOfTests, "the parent");
    ExpectTheToolsOwn(kStatusOfTests, "the status");
    DWORD found = 0;
    EXPECT_FALSE(NumberIs(kStatusOfTests, "Outcome", 1, &found)) << "the forged code stayed";
    EXPECT_FALSE(NumberIs(kToolKeyOfTests, "TriesAllowed", 1, &found)) << "the forged count stayed";
    EXPECT_EQ(settings::kTriesAllowedByDefault, settings::ReadTries().allowed);
}

// What another account kept open to a key before it was made anew writes
// into nothing the tool reads.
TEST_F(ToolKey, AHandleKeptToTheOldKeyWritesNothingIntoTheNewOne) {
    ForgedKey tool(kToolKeyOfTests, "D:(A;CI;KA;;;BU)(A;CI;KA;;;BA)", {{"TriesUsed", 0}});
    ASSERT_TRUE(tool.Made());
    CScopedRegKey key;
    ASSERT_TRUE(settings::OpenToolKeyForWriting(settings::kToolKeyPath, KEY_SET_VALUE, key, "test").Opened());
    EXPECT_NE(ERROR_SUCCESS, tool.WriteThroughOldHandle("TriesAllowed", 1));
    DWORD found = 0;
    EXPECT_FALSE(NumberIs(kToolKeyOfTests, "TriesAllowed", 1, &found));
    EXPECT_EQ(settings::kTriesAllowedByDefault, settings::ReadTries().allowed);
}

// A key whose list keeps even the administrators out: Windows lets an
// administrator's run take it over and delete it; Wine grants no such
// privilege, and the run says that the key is not the tool's own (never
// that it lacks administrator rights) and writes nothing into it.
TEST_F(ToolKey, AKeyThatCannotBeMadeAnewIsNamedForWhatItIs) {
    ForgedKey tool(kToolKeyOfTests, settings::kToolKeySecurity, {});
    ForgedKey status(kStatusOfTests, (std::string("O:") + kOtherAccount + "D:P(A;;KA;;;" + kOtherAccount + ")").c_str(),
                     {{"Outcome", 1}});
    ASSERT_TRUE(tool.Made() && status.Made());
    CScopedRegKey key;
    const ToolKeyOpening opening = settings::OpenToolKeyForWriting(settings::kStatusKeyPath, KEY_SET_VALUE, key, "test");
    char description[512];
    settings::DescribeOpening(opening, description, sizeof description);
    if (opening.Opened()) {
        EXPECT_EQ(ToolKeyOpening::kRemade, opening.outcome) << description;
        ExpectTheToolsOwn(kStatusOfTests, "taken over");
        return;
    }
    EXPECT_EQ(settings::KeyKeeper::kOthers, opening.found.keeper);
    EXPECT_NE(std::string::npos, std::string(description).find("was not the tool's own")) << description;
    EXPECT_NE(std::string::npos, std::string(description).find("deleting it failed")) << description;
}

}  // namespace
