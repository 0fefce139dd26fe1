// Makes a Windows function that this test program imports fail as Windows
// fails it: the function's failure value, with the error code where
// GetLastError (or, for the C runtime, errno too) reports it; once, on the
// n-th call from now, or on every call. The product's libraries are linked
// into the test program, so replacing the function's entry in the program's
// own import address table reaches every call the product makes, on any
// thread, while the stand-in driver library (a DLL with imports of its own)
// is never affected. The product calls Windows by its own names throughout.
//
// Only the functions of the table in failing_calls.cpp can be made to fail:
// one row each, which is also all the sweep of Windows calls needs to know of it.
#pragma once

#include <windows.h>

#include <vector>

// What the stand-in of ReplaceFileA appends to the replaced file's name when
// it fails with ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 and is given no backup name.
const char kReplacedFileLeftAs[] = ".replaced";

// The C runtime's errno for a Windows error, as its functions set it.
int ErrnoOf(DWORD error);

// One function of the table, as the sweep of Windows calls takes it.
struct FaultableFunction {
    const char* name;            // "CreateFileW", "fopen"
    std::vector<DWORD> errors;   // the errors Windows gives for it; the sweep tries each
    // Words of the run log's line that names the step whose call failed,
    // '|' between alternatives.
    const char* logStep;
    // A function that fails on every call beside this one, for a call the
    // tool makes only after that failure (nullptr: none), and its error.
    const char* companion;
    DWORD companionError;
    // Whether its failure can keep the run log from being written at all.
    bool logMayBeLost;
};

// Every function that can be made to fail, in the table's order.
const std::vector<FaultableFunction>& FaultableFunctions();

// Replaces one function's import from construction to destruction; at most
// one owner per function at a time. Calls go through unchanged until told
// to fail. The counts cover every call made since construction.
class FailingCall {
public:
    FailingCall(const char* function, DWORD error);
    ~FailingCall();
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;

    // Whether the import was found and replaced (false for a function this
    // program does not import, or one not in the table).
    bool Installed() const { return m_row >= 0; }

    // The call `after` calls from now fails, once (0: the next one).
    void FailOnce(int after = 0);
    void FailFirst(int count);  // the next `count` calls fail, the later ones pass
    void FailEvery();
    void Pass();  // no more failures; the counts go on

    int Calls() const;      // calls made, failed ones included
    int Failed() const;     // calls made to fail
    // Calls passed on to Windows whose result is not the function's failure
    // (for FindWindowA: a window was found).
    int Succeeded() const;

private:
    int m_row = -1;
};
