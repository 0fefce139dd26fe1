// The test program's own imports made to fail, and given back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/failing_calls.h"
#include "support/file_bytes.h"
#include "support/sim_fixture.h"

namespace {

class FailingCalls : public SimTest {};

}  // namespace

BOOL DeleteFileFromElsewhere(const char* path);  // failing_calls_probe.cpp

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST_F(FailingCalls, ACallMadeToFailFailsWithItsErrorUntilTheImportIsGivenBack) {
    const std::string file = m_dir + "held.txt";
    ASSERT_TRUE(WriteWholeFile(file, "x"));
    {
        FailingCall deletion("DeleteFileA", ERROR_SHARING_VIOLATION);
        ASSERT_TRUE(deletion.Installed());
        EXPECT_TRUE(DeleteFileA((m_dir + "no such file").c_str()) == FALSE) << "passed on: Windows' own answer";
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
        deletion.FailEvery();
        SetLastError(0);
        EXPECT_FALSE(DeleteFileA(file.c_str()));
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        EXPECT_FALSE(DeleteFileA(file.c_str()));
        EXPECT_TRUE(Exists(file)) << "a failed call does nothing";
        EXPECT_EQ(3, deletion.Calls());
        EXPECT_EQ(2, deletion.Failed());
        EXPECT_EQ(0, deletion.Succeeded());
    }
    EXPECT_TRUE(DeleteFileFromElsewhere(file.c_str())) << "the import is given back";
    EXPECT_FALSE(Exists(file));
}

TEST_F(FailingCalls, OnceFailsTheNthCallFromNowAndNoOther) {
    FailingCall open("RegOpenKeyExA", ERROR_ACCESS_DENIED);
    ASSERT_TRUE(open.Installed());
    open.FailOnce(1);
    std::string results;
    for (int i = 0; i < 4; ++i) {
        HKEY key = nullptr;
        const LONG done = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key);
        results += std::to_string(done) + " ";
        if (done == ERROR_SUCCESS) RegCloseKey(key);
    }
    EXPECT_EQ("0 5 0 0 ", results) << "the registry returns its error";
    EXPECT_EQ(1, open.Failed());
    EXPECT_EQ(3, open.Succeeded());
    open.FailOnce();
    open.Pass();
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key)) << "passing again";
    RegCloseKey(key);
}

TEST_F(FailingCalls, TheCRuntimeSetsErrnoAsWell) {
    const std::string file = m_dir + "written.bin";
    FailingCall open("fopen", ERROR_DISK_FULL);
    FailingCall close("fclose", ERROR_DISK_FULL);
    ASSERT_TRUE(open.Installed());
    ASSERT_TRUE(close.Installed());
    open.FailOnce();
    errno = 0;
    EXPECT_EQ(nullptr, std::fopen(file.c_str(), "wb"));
    EXPECT_EQ(ENOSPC, errno);
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
    std::FILE* written = std::fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, written);
    close.FailEvery();
    EXPECT_EQ(EOF, std::fclose(written));
    EXPECT_TRUE(DeleteFileA(file.c_str())) << "a failed close still closes the file";
}

TEST_F(FailingCalls, OnlyImportedFunctionsOfTheTableWithOneOwnerEach) {
    EXPECT_FALSE(FailingCall("ExitProcess", ERROR_ACCESS_DENIED).Installed()) << "not in the table";
    FailingCall first("DeleteFileA", ERROR_ACCESS_DENIED);
    EXPECT_TRUE(first.Installed());
    EXPECT_FALSE(FailingCall("DeleteFileA", ERROR_DISK_FULL).Installed()) << "a second owner";
    EXPECT_GE(FaultableFunctions().size(), 20u);
}
