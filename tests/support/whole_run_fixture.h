// Whole runs of bremtide.exe under Wine: the program starts in the test's own
// folder as its current directory, against the stand-in driver's scenario,
// and the test reads back the exit code, the journal, the registry and the
// calibration record afterwards.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "classlib/scoped_win.h"
#include "machine_registry.h"
#include "sim_fixture.h"

struct RunResult {
    bool finished = false;    // false: still running at the time limit, and killed
    DWORD exitCode = 0xFFFFFFFF;
    DWORD elapsedMs = 0;
};

class WholeRunTest : public SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    RunResult RunBremtide(DWORD timeLimitMs = 60000);
    // The same in two halves, for runs side by side: the process (none when
    // it did not start); then its end.
    CScopedHandle StartBremtide(const std::string& arguments = "");
    static RunResult WaitForBremtide(HANDLE process, DWORD timeLimitMs, DWORD startedAt);
    // Two starts side by side: the second `laterMs` after the first. The
    // second's end is waited for, then `afterTheSecond` is called (the first
    // may still run), then the first's end is waited for. A start that could
    // not be made has not finished.
    struct SideBySide {
        RunResult first;
        RunResult second;
        bool firstOutlivedSecond = false;  // the first still ran when the second had ended
    };
    SideBySide RunASecondStartBeside(DWORD laterMs, const std::function<void()>& afterTheSecond = {});

    // Runs bremtide.exe and waits for it and every bremtide.exe it starts,
    // and they start, to end (within `limitMs`, or they are ended): each
    // start's process ID with its parent's.
    std::map<DWORD, DWORD> RunWithItsStarts(DWORD limitMs = 60000, const std::string& arguments = "");

    // The machine-wide state a run reads and changes (the run-once value:
    // support/machine_registry.h).
    static const char kRecordPath[];
    static void DeleteSettingsKey();
    static void SetSettingDword(const char* name, DWORD value);
    static bool GetSettingDword(const char* name, DWORD* value);

    // What is wrong with how the run used its handles, or "" when nothing:
    // every handle DrvOpen gave is unregistered (argument 0) and then closed,
    // exactly once each and in that order, and no call gets handle -1.
    std::string HandleProblems() const;
    // The journal's calibration starts, as indexes into the scenario's
    // controllers (by the handle DrvOpen gave for each device path "devN").
    std::vector<int> StartedControllers() const;

    std::string m_savedRecord;
    bool m_hadRecord = false;
    // The run's current folder, when not m_dir: one the system code page
    // cannot name.
    std::wstring m_runFolder;
};

// A whole run whose status a test reads: the status key removed before and
// after, and the run's temporary folder the test's own.
class StatusRunTest : public WholeRunTest {
protected:
    void SetUp() override;
    void TearDown() override;
};
