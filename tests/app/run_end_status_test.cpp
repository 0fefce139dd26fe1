// The status's pure parts: the code table, the controllers' lines and the time.
// (Writing the key, its access list and whole runs: run_status_key_test.cpp
// and tests/e2e/run_status_run_test.cpp.)
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/run_end_status.h"

namespace {

using run_status::Conclusion;
using run_status::Code;

// Released codes keep their numbers: a fleet's rules compare them.
TEST(RunStatusCodes, EachCodeKeepsItsNumberAndHasAMeaningOfItsOwn) {
    const struct {
        Code code;
        std::uint32_t number;
    } released[] = {
        {Code::kDone, 1},           {Code::kNotDoneTriesLeft, 2},  {Code::kNotDoneTriesSpent, 3},
        {Code::kNoDriverLibrary, 4}, {Code::kNoController, 5},      {Code::kBesideVendorUtility, 6},
        {Code::kNoRightsToFinish, 7}, {Code::kRunFailed, 8},        {Code::kRemoteSession, 9},
        {Code::kWaitingForDriverLibrary, 10}, {Code::kWaitingForController, 11},
        {Code::kDoneValueNotRemoved, 12}, {Code::kEndedWithoutClosing, 13},
        {Code::kTriesSpentValueStays, 14}, {Code::kNotDoneNotArmed, 15},
    };
    EXPECT_EQ(sizeof released / sizeof released[0], run_status::kOutcomeCount) << "a code without its released number";
    std::set<std::string> meanings;
    for (const auto& r : released) {
        EXPECT_EQ(r.number, static_cast<std::uint32_t>(r.code));
        const std::string meaning = run_status::MeaningOf(r.code);
        EXPECT_FALSE(meaning.empty()) << r.number;
        EXPECT_TRUE(meanings.insert(meaning).second) << r.number << " means what another code means: " << meaning;
    }
    EXPECT_STREQ("", run_status::MeaningOf(static_cast<Code>(0)));
    // What a compliance rule tells apart: done, and no further try.
    EXPECT_EQ(0u, std::string(run_status::MeaningOf(Code::kDone)).rfind("calibrated:", 0));
    EXPECT_NE(std::string::npos, std::string(run_status::MeaningOf(Code::kNotDoneTriesSpent)).find("technician"));
}

TEST(RunStatusControllers, EachOutcomeOfTheSequenceHasTheRunLogsWords) {
    const struct {
        ControllerFate outcome;
        std::int32_t request;
        const char* words;
    } cases[] = {
        {ControllerFate::kRecorded, 1, "calibrated and recorded"},
        {ControllerFate::kRecordNotSaved, 1, "calibrated but not recorded"},
        {ControllerFate::kFailed, 1, "ended without success"},
        {ControllerFate::kGivenUp, 1, "given up"},
        {ControllerFate::kEndedUnnamed, 1, "ended by an end naming no controller"},
        {ControllerFate::kPassedOver, 1, "passed over"},
        // Passed over or never reached, a controller whose request was 0 did not ask.
        {ControllerFate::kPassedOver, 0, "not asking"},
        {ControllerFate::kNotAsked, 0, "not asking"},
        {ControllerFate::kPending, 2, "not reached"},
        {ControllerFate::kPending, 0, "not asking"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.words, run_status::WordsOf(run_status::ConclusionOf(c.outcome, c.request)))
            << static_cast<int>(c.outcome) << ", request " << c.request;
}

TEST(RunStatusControllers, ALineGivesTheConclusionThenThePathWhateverThePathHolds) {
    const struct {
        Conclusion conclusion;
        const char* detail;
        const char* path;
        const char* line;
    } cases[] = {
        {Conclusion::kCalibratedAndRecorded, "", "\\\\?\\sim#ctrl1", "calibrated and recorded: \\\\?\\sim#ctrl1"},
        {Conclusion::kDroppedAtDiscovery, "DrvGetBlockC failed", "dev2",
         "dropped at discovery (DrvGetBlockC failed): dev2"},
        {Conclusion::kGivenUp, "", "a: b (c)", "given up: a: b (c)"},
        {Conclusion::kNotReached, "", "", "not reached: "},
        {Conclusion::kEndedWithoutSuccess, "", "\xE3\x83\x91\xE3\x83\x8D\xE3\x83\xAB",
         "ended without success: \xE3\x83\x91\xE3\x83\x8D\xE3\x83\xAB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, run_status::ControllerLine(c.conclusion, c.detail, c.path)) << c.line;
}

TEST(RunStatusTime, TheEndIsIso8601InUtcToTheSecond) {
    const struct {
        run_status::UtcTime time;
        const char* text;
    } cases[] = {
        {{2026, 12, 30, 22, 15, 3}, "2026-12-30T22:15:03Z"},
        {{2027, 1, 2, 0, 0, 0}, "2027-01-02T00:00:00Z"},
        {{999, 9, 9, 9, 9, 59}, "0999-09-09T09:09:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, run_status::TimeText(c.time));
        run_status::UtcTime back;
        ASSERT_TRUE(run_status::ParseTimeText(c.text, &back)) << c.text;
        EXPECT_EQ(c.text, run_status::TimeText(back));
    }
    // Anything else is no time, and leaves the output as it was.
    for (const char* other : {"", "2027-01-03T21:00:00", "2027-01-03T21:00:00Z ", "2027-13-03T21:00:00Z",
                              "2027-01-03 21:00:00Z", "process 12 since 2027-01-03T21:00:00Z", "2027-1-3T21:0:0Z"}) {
        run_status::UtcTime untouched = {1, 2, 3, 4, 5, 6};
        EXPECT_FALSE(run_status::ParseTimeText(other, &untouched)) << other;
        EXPECT_EQ("0001-02-03T04:05:06Z", run_status::TimeText(untouched)) << other;
    }
}

TEST(RunStatusWrite, TheEventSaysWhatBecameOfTheWrite) {
    run_status::StatusWrite written;
    written.kind = run_status::StatusWrite::kWritten;
    EXPECT_EQ("outcome 2 written to HKLM\\SOFTWARE\\Corvanel\\Bremtide\\Status",
              run_status::DescribeWrite(written, Code::kNotDoneTriesLeft));
    run_status::StatusWrite refused;
    refused.kind = run_status::StatusWrite::kNotPermitted;
    refused.error = 5;
    EXPECT_EQ("not written: HKLM\\SOFTWARE\\Corvanel\\Bremtide\\Status may not be written with this run's rights "
              "(error 5); the last status stays as it was",
              run_status::DescribeWrite(refused, Code::kDone));
    run_status::StatusWrite failed;
    failed.kind = run_status::StatusWrite::kFailed;
    failed.step = "writing a value";
    failed.error = 1450;
    EXPECT_EQ("not written: writing a value failed (error 1450)", run_status::DescribeWrite(failed, Code::kDone));
}

}  // namespace
