// On the real registry of the test prefix: the settings key and the Run key
// are the machine's own, so these tests hold the machine_state lock.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/registry_settings.h"
#include "support/failing_calls.h"
#include "support/machine_registry.h"

namespace {

struct Stored {
    bool exists = false;
    DWORD type = 0;
    std::string data;
};

class RegistrySettingsTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey); }

    static void Put(const char* keyPath, const char* name, DWORD type, const std::string& data) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                                static_cast<DWORD>(data.size())));
        RegCloseKey(key);
    }
    static void PutDword(const char* name, DWORD value) {
        Put(kSettingsKey, name, REG_DWORD, DwordBytes(value));
    }
    static void MakeEmptySettingsKey() {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    static Stored Get(const char* keyPath, const char* name) {
        Stored stored;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return stored;
        char data[64] = {};
        DWORD size = sizeof data;
        stored.exists = RegQueryValueExA(key, name, nullptr, &stored.type, reinterpret_cast<BYTE*>(data), &size) ==
                        ERROR_SUCCESS;
        if (stored.exists) stored.data.assign(data, size);
        RegCloseKey(key);
        return stored;
    }
    static void ExpectDword(const char* name, DWORD value) {
        const Stored stored = Get(kSettingsKey, name);
        EXPECT_TRUE(stored.exists) << name;
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), stored.type) << name;
        EXPECT_EQ(DwordBytes(value), stored.data) << name;
    }

    static RegistrySettings Read() {
        RegistrySettings settings = {99, 99, 99};
        settings::ReadRegistrySettings(settings);
        return settings;
    }
};

// A value as it stands in the settings key before the read.
struct Before {
    bool stored;
    DWORD value;
};
const Before kNotStored = {false, 0};
Before StoredAs(DWORD value) { return Before{true, value}; }

// The three values in the order of RegistrySettings.
const char* const kValueNames[] = {"LanguageID", "Window", "MagicNo"};
DWORD RegistrySettings::*const kValueFields[] = {&RegistrySettings::dwLanguageID, &RegistrySettings::dwWindow,
                                                 &RegistrySettings::dwMagicNo};

// Each value is read as stored; a missing one, or all of them with no key, is
// read as 0 and created as 0; a stored one is left as it is.
TEST_F(RegistrySettingsTest, StoredValuesAreReadAndMissingOnesCreatedAsZero) {
    const struct {
        const char* name;
        bool keyExists;
        Before before[3];
        DWORD expected[3];
    } cases[] = {
        {"no key", false, {kNotStored, kNotStored, kNotStored}, {0, 0, 0}},
        {"an empty key", true, {kNotStored, kNotStored, kNotStored}, {0, 0, 0}},
        {"all three stored", true, {StoredAs(3), StoredAs(0x0001023Au), StoredAs(0xCAFEF00Du)},
         {3, 0x0001023Au, 0xCAFEF00Du}},
        {"MagicNo missing", true, {StoredAs(17), StoredAs(42), kNotStored}, {17, 42, 0}},
        {"only Window stored", true, {kNotStored, StoredAs(7), kNotStored}, {0, 7, 0}},
    };
    for (const auto& c : cases) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey);
        if (c.keyExists) MakeEmptySettingsKey();
        for (int i = 0; i < 3; ++i)
            if (c.before[i].stored) PutDword(kValueNames[i], c.before[i].value);

        const RegistrySettings settings = Read();
        for (int i = 0; i < 3; ++i) {
            const char* value = kValueNames[i];
            EXPECT_EQ(c.expected[i], settings.*kValueFields[i]) << c.name << ": " << value << " as read";
            const Stored stored = Get(kSettingsKey, value);
            EXPECT_TRUE(stored.exists) << c.name << ": " << value << " is not stored";
            EXPECT_EQ(static_cast<DWORD>(REG_DWORD), stored.type) << c.name << ": the type of " << value;
            EXPECT_EQ(DwordBytes(c.expected[i]), stored.data) << c.name << ": " << value << " as stored";
        }
    }
}

// Whatever the stored type, the first bytes are the number; more than four
// bytes fail the read and give the default. The stored data stay as they were.
TEST_F(RegistrySettingsTest, OtherTypesAndSizesAreReadAsBytes) {
    const struct {
        const char* what;
        DWORD type;
        std::string data;
        DWORD expected;
    } cases[] = {
        {"binary 11 00 00 00", REG_BINARY, std::string("\x11\0\0\0", 4), 17},
        {"string \"AB\"", REG_SZ, std::string("AB\0", 3), 0x00004241},
        {"two bytes fill the low-order bytes", REG_BINARY, std::string("\x34\x12", 2), 0x1234},
        {"no bytes", REG_BINARY, std::string(), 0},
        {"eight bytes fail", REG_BINARY, std::string("\1\2\3\4\5\6\7\x8", 8), 0},
        {"a quad word fails", REG_QWORD, std::string("\5\0\0\0\0\0\0\0", 8), 0},
    };
    for (const auto& c : cases) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey);
        Put(kSettingsKey, "Window", c.type, c.data);
        PutDword("LanguageID", 1);
        PutDword("MagicNo", 2);
        const RegistrySettings settings = Read();
        EXPECT_EQ(c.expected, settings.dwWindow) << c.what;
        EXPECT_EQ(1u, settings.dwLanguageID) << c.what;
        EXPECT_EQ(2u, settings.dwMagicNo) << c.what;
        const Stored stored = Get(kSettingsKey, "Window");
        EXPECT_EQ(c.type, stored.type) << c.what;
        EXPECT_EQ(c.data, stored.data) << c.what;
    }
}

// One open for the three values: for reading and writing, or, where that
// is refused, one more for reading only.
TEST_F(RegistrySettingsTest, TheKeyIsOpenedOnceForTheThreeValues) {
    const struct {
        const char* what;
        bool readOnly;
        int creates;
        int opens;
    } cases[] = {
        {"full access", false, 1, 0},
        {"read-only", true, 1, 1},
    };
    for (const auto& c : cases) {
        MakeEmptySettingsKey();
        PutDword("Window", 7);
        FailingCall create("RegCreateKeyExA", ERROR_SUCCESS);
        FailingCall open("RegOpenKeyExA", ERROR_SUCCESS);
        ASSERT_TRUE(create.Installed() && open.Installed());
        {
            std::unique_ptr<ReadOnlyForEveryone> readOnly;
            if (c.readOnly) readOnly.reset(new ReadOnlyForEveryone(kSettingsKey));
            const int createsBefore = create.Calls(), opensBefore = open.Calls();
            const RegistrySettings settings = Read();
            EXPECT_EQ(7u, settings.dwWindow) << c.what;
            EXPECT_EQ(c.creates, create.Calls() - createsBefore) << c.what;
            EXPECT_EQ(c.opens, open.Calls() - opensBefore) << c.what;
        }
    }
}

// A standard user's run: the key may only be read. What is stored is read,
// a missing value is the default, and nothing is created or written.
TEST_F(RegistrySettingsTest, AKeyThatMayOnlyBeReadIsReadAndLeftAsItIs) {
    PutDword("Window", 0x0001023Au);
    PutDword("MagicNo", 7);
    RegistrySettings settings = {99, 99, 99};
    {
        ReadOnlyForEveryone readOnly(kSettingsKey);
        ASSERT_TRUE(readOnly.Applied());
        settings::ReadRegistrySettings(settings);
    }
    EXPECT_EQ(0u, settings.dwLanguageID);
    EXPECT_EQ(0x0001023Au, settings.dwWindow);
    EXPECT_EQ(7u, settings.dwMagicNo);
    EXPECT_FALSE(Get(kSettingsKey, "LanguageID").exists) << "nothing is created";
    settings::ReadRegistrySettings(settings);
    ExpectDword("LanguageID", 0);  // with full access again, the missing value is created
}

class RunOnceTest : public RegistrySettingsTest {
protected:
    void TearDown() override {
        HKEY key;
        if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kRunKey, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, kRunOnceName);
            RegDeleteValueA(key, "SomethingElse");
            RegCloseKey(key);
        }
        RegistrySettingsTest::TearDown();
    }
};

TEST_F(RunOnceTest, RemovesOnlyItsOwnValue) {
    Put(kRunKey, kRunOnceName, REG_SZ, std::string("C:\\Touch\\bremtide.exe", 22));
    Put(kRunKey, "SomethingElse", REG_SZ, std::string("other.exe", 10));
    EXPECT_TRUE(settings::RemoveRunOnceValue());
    EXPECT_FALSE(Get(kRunKey, kRunOnceName).exists);
    EXPECT_TRUE(Get(kRunKey, "SomethingElse").exists);
}

TEST_F(RunOnceTest, WithoutTheValueNothingChanges) {
    Put(kRunKey, "SomethingElse", REG_SZ, std::string("other.exe", 10));
    EXPECT_TRUE(settings::RemoveRunOnceValue()) << "a value that is not there is gone";
    EXPECT_TRUE(settings::RemoveRunOnceValue());
    EXPECT_TRUE(Get(kRunKey, "SomethingElse").exists);
    EXPECT_FALSE(Get(kRunKey, kRunOnceName).exists);
}

// A Run key that may only be read: the value stays, and the run is told;
// a value that is not there is gone all the same.
TEST_F(RunOnceTest, AValueThatMayNotBeDeletedStaysAndSaysSo) {
    Put(kRunKey, kRunOnceName, REG_SZ, std::string("C:\\Touch\\bremtide.exe", 22));
    {
        ReadOnlyForEveryone readOnly(kRunKey);
        ASSERT_TRUE(readOnly.Applied());
        EXPECT_FALSE(settings::RemoveRunOnceValue());
    }
    EXPECT_TRUE(Get(kRunKey, kRunOnceName).exists);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyA(HKEY_LOCAL_MACHINE, kRunKey, &key));
    RegDeleteValueA(key, kRunOnceName);
    RegCloseKey(key);
    ReadOnlyForEveryone readOnly(kRunKey);
    EXPECT_TRUE(settings::RemoveRunOnceValue()) << "not there to begin with";
}

}  // namespace
