// Writing the last run's status into the machine's registry (the prefix's):
// every value of the run, the code last, and an access list that lets only
// administrators and the system write it.
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run_end_status.h"
#include "support/failing_calls.h"
#include "support/machine_registry.h"
#include "support/status_key.h"

namespace {

using run_status::Code;

run_status::RunStatus SomeRun(Code outcome, const std::string& log) {
    run_status::RunStatus status;
    status.outcome = outcome;
    status.notDoneBecause = outcome == Code::kDone ? "" : "a calibration ended without success";
    status.endedAt = {2026, 12, 30, 22, 15, 3};
    status.version = "1.0.0";
    status.triesUsed = 2;
    status.triesAllowed = 3;
    status.controllers = {"calibrated and recorded: \\\\?\\sim#ctrl1", "ended without success: \\\\?\\sim#ctrl2"};
    status.runLog = log;
    return status;
}

class RunStatusKey : public ::testing::Test {
protected:
    void SetUp() override { DeleteStatusKey(); }
    void TearDown() override { DeleteStatusKey(); }
};

TEST_F(RunStatusKey, EveryValueOfTheRunIsThereInThe32BitView) {
    // A path of a Cyrillic user name: the log's path is UTF-8 and reads as itself.
    const std::string log = "C:\\users\\\xD0\x9A\xD0\xB8\xD0\xBE\xD1\x81\xD0\xBA\\Temp\\Bremtide.log";
    const run_status::StatusWrite write = run_status::WriteRunStatus(SomeRun(Code::kNotDoneTriesLeft, log));
    ASSERT_EQ(run_status::StatusWrite::kWritten, write.kind) << write.step << " " << write.error;

    const StatusValues status = ReadStatus();
    ASSERT_TRUE(status.hasOutcome);
    EXPECT_EQ(2u, status.outcome);
    EXPECT_EQ(run_status::MeaningOf(Code::kNotDoneTriesLeft), status.outcomeText);
    EXPECT_EQ("a calibration ended without success", status.notDoneBecause);
    EXPECT_EQ("2026-12-30T22:15:03Z", status.endedAt);
    EXPECT_EQ("1.0.0", status.version);
    ASSERT_TRUE(status.hasTries);
    EXPECT_EQ(2u, status.triesUsed);
    EXPECT_EQ(3u, status.triesAllowed);
    EXPECT_EQ((std::vector<std::string>{"calibrated and recorded: \\\\?\\sim#ctrl1",
                                        "ended without success: \\\\?\\sim#ctrl2"}),
              status.controllers);
    EXPECT_EQ(log, status.runLog);

    // The next run replaces every value, and lists no controller when it found none.
    run_status::RunStatus next = SomeRun(Code::kDone, "");
    next.controllers.clear();
    ASSERT_EQ(run_status::StatusWrite::kWritten, run_status::WriteRunStatus(next).kind);
    const StatusValues replaced = ReadStatus();
    EXPECT_EQ(1u, replaced.outcome);
    EXPECT_EQ("", replaced.notDoneBecause);
    EXPECT_EQ(std::vector<std::string>(), replaced.controllers);
    EXPECT_EQ("", replaced.runLog);
}

// A write that fails half way leaves no code at all, never the last run's
// code beside this run's values; the next write that succeeds brings it back.
TEST_F(RunStatusKey, AFailedValueLeavesNoCodeBesideAnotherRunsValues) {
    ASSERT_EQ(run_status::StatusWrite::kWritten,
              run_status::WriteRunStatus(SomeRun(Code::kDone, "C:\\a.log")).kind);
    // Values written before the code, one after the other: each may fail.
    for (int failing = 0; failing < 9; ++failing) {
        FailingCall setValue("RegSetValueExW", ERROR_NOT_ENOUGH_MEMORY);
        ASSERT_TRUE(setValue.Installed());
        setValue.FailOnce(failing);
        const run_status::StatusWrite write = run_status::WriteRunStatus(SomeRun(Code::kNoController, "C:\\b.log"));
        setValue.Pass();
        ASSERT_EQ(run_status::StatusWrite::kFailed, write.kind) << "value " << failing;
        EXPECT_EQ(ERROR_NOT_ENOUGH_MEMORY, write.error);
        EXPECT_FALSE(ReadStatus().hasOutcome) << "value " << failing << ": a code beside a half-written status";
    }
    ASSERT_EQ(run_status::StatusWrite::kWritten,
              run_status::WriteRunStatus(SomeRun(Code::kNoController, "C:\\b.log")).kind);
    EXPECT_EQ(5u, ReadStatus().outcome);
    // The last code that cannot be taken away first: nothing of this run is written.
    FailingCall deleteValue("RegDeleteValueW", ERROR_ACCESS_DENIED);
    ASSERT_TRUE(deleteValue.Installed());
    deleteValue.FailOnce();
    EXPECT_EQ(run_status::StatusWrite::kFailed,
              run_status::WriteRunStatus(SomeRun(Code::kDone, "C:\\c.log")).kind);
    const StatusValues kept = ReadStatus();
    EXPECT_EQ(5u, kept.outcome);
    EXPECT_EQ("C:\\b.log", kept.runLog);
}

TEST_F(RunStatusKey, OnlyAdministratorsAndTheSystemMayWriteItAndUsersMayReadIt) {
    const struct {
        const char* what;
        const char* before;  // the key's list before the write, or null: no key
    } cases[] = {
        {"a key made now", nullptr},
        // Made beforehand by someone who left it open to everyone (or
        // inherited a list opened to users from the vendor's key above).
        {"a key open to everyone", "D:(A;CI;KA;;;WD)"},
        {"a key users may write", "D:(A;CI;KA;;;BA)(A;CI;KA;;;BU)"},
        {"a key owned by a user", "O:S-1-5-21-0-0-0-1000D:(A;CI;KA;;;BA)"},
    };
    for (const auto& c : cases) {
        DeleteStatusKey();
        if (c.before != nullptr) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kStatusKey, 0, nullptr, 0,
                                                      WRITE_DAC | WRITE_OWNER | KEY_WOW64_32KEY, nullptr, &key, nullptr));
            PSECURITY_DESCRIPTOR before = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(c.before, SDDL_REVISION_1, &before, nullptr));
            const SECURITY_INFORMATION what =
                DACL_SECURITY_INFORMATION | (c.before[0] == 'O' ? OWNER_SECURITY_INFORMATION : 0);
            EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, what, before)) << c.what;
            LocalFree(before);
            RegCloseKey(key);
        }
        ASSERT_EQ(run_status::StatusWrite::kWritten,
                  run_status::WriteRunStatus(SomeRun(Code::kDone, "C:\\a.log")).kind)
            << c.what;
        const StatusKeyAccess access = ReadStatusKeyAccess();
        ASSERT_TRUE(access.read) << c.what;
        EXPECT_TRUE(access.administratorsWrite) << c.what;
        EXPECT_TRUE(access.systemWrite) << c.what;
        EXPECT_TRUE(access.usersRead) << c.what;
        EXPECT_FALSE(access.usersWrite) << c.what;
        EXPECT_EQ(std::vector<std::string>(), access.othersWhoMayWrite) << c.what;
        EXPECT_TRUE(access.owner == "S-1-5-32-544" || access.owner == "S-1-5-18") << c.what << ": owner " << access.owner;
    }
}

// A status that another account made before the run, with the code of a job
// done, and a handle with write access that it keeps open through the run:
// the run's status replaces it, and what is written through the old handle
// afterwards lands in no key a reader finds.
TEST_F(RunStatusKey, AForgedStatusNeverKeepsItsCode) {
    const char kOtherAccount[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::string ownedByOther = std::string("O:") + kOtherAccount + "D:(A;CI;KA;;;BU)(A;CI;KA;;;BA)";
    const struct {
        const char* what;
        const char* toolKey;  // the tool key's owner and list, or null: the tool's own, made by a run before
        const char* status;
    } cases[] = {
        {"owned by another account", nullptr, ownedByOther.c_str()},
        {"users may write it", nullptr, "D:P(A;CI;KA;;;SY)(A;CI;KA;;;BA)(A;CI;KA;;;BU)"},
        {"under a tool key that another account made", ownedByOther.c_str(), "D:(A;CI;KA;;;WD)"},
    };
    for (const auto& c : cases) {
        DeleteToolKey();
        std::unique_ptr<ForgedKey> tool;
        if (c.toolKey != nullptr)
            tool.reset(new ForgedKey(kToolKeyOfTests, c.toolKey, {}));
        else
            ASSERT_EQ(run_status::StatusWrite::kWritten,
                      run_status::WriteRunStatus(SomeRun(Code::kNoController, "C:\\before.log")).kind);
        DeleteStatusKey();
        ForgedKey forged(kStatusKey, c.status, {{"Outcome", 1}});
        ASSERT_TRUE(forged.Made() && (tool == nullptr || tool->Made())) << c.what;

        const run_status::StatusWrite write =
            run_status::WriteRunStatus(SomeRun(Code::kNotDoneTriesLeft, "C:\\run.log"));
        ASSERT_EQ(run_status::StatusWrite::kWritten, write.kind) << c.what << ": " << write.step << " " << write.error;
        EXPECT_NE(ERROR_SUCCESS, forged.WriteThroughOldHandle("Outcome", 1)) << c.what;
        const StatusValues status = ReadStatus();
        EXPECT_EQ(2u, status.outcome) << c.what;
        EXPECT_EQ("C:\\run.log", status.runLog) << c.what;
        const StatusKeyAccess access = ReadStatusKeyAccess();
        EXPECT_FALSE(access.usersWrite) << c.what;
        EXPECT_EQ(std::vector<std::string>(), access.othersWhoMayWrite) << c.what;
        EXPECT_EQ("S-1-5-32-544", access.owner) << c.what;
    }
    DeleteToolKey();
}

// A standard user's run: the key may only be read. Nothing is written, and
// the last run's status stays as it was.
TEST_F(RunStatusKey, AKeyThatMayOnlyBeReadKeepsTheLastStatus) {
    ASSERT_EQ(run_status::StatusWrite::kWritten,
              run_status::WriteRunStatus(SomeRun(Code::kNotDoneTriesLeft, "C:\\first.log")).kind);
    run_status::StatusWrite write;
    {
        ReadOnlyForEveryone readOnly(kStatusKey);
        ASSERT_TRUE(readOnly.Applied());
        write = run_status::WriteRunStatus(SomeRun(Code::kDone, "C:\\second.log"));
    }
    EXPECT_EQ(run_status::StatusWrite::kNotPermitted, write.kind);
    EXPECT_EQ(static_cast<unsigned long>(ERROR_ACCESS_DENIED), write.error);
    const StatusValues status = ReadStatus();
    EXPECT_EQ(2u, status.outcome);
    EXPECT_EQ("C:\\first.log", status.runLog);
}

}  // namespace
