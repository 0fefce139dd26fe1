// Makes a Windows function that this test program imports fail as Windows
// fails it: the function's failure value, with the error code where
// GetLastError (or, for the C runtime, errno too) reports it; once, on the
// n-th call from now, or on every call. The product's libraries are linked
// into the test program, so replacing the function's entry in the program's
// own import address table reaches every call the product makes, on any
// thread, while the stand-in driver library (a DLL with imports of its own)
// is never affected. The product calls Windows by its own names throughout.
//
// Only the functions of the table in failing_calls.cpp can be made to fail;
// each has a stand-in with its exact signature there.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The C runtime's errno for a Windows error, as its functions set it.
int ErrnoOf(DWORD error);

// The functions that can be made to fail, by name ("CreateFileW", "fopen").
std::vector<std::string> FaultableFunctions();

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
    bool Installed() const { return m_index >= 0; }

    // The call `after` calls from now fails, once (0: the next one).
    void FailOnce(int after = 0);
    void FailEvery();
    void Pass();  // no more failures; the counts go on

    int Calls() const;      // calls made, failed ones included
    int Failed() const;     // calls made to fail
    int Succeeded() const;  // calls passed on to Windows that succeeded

private:
    int m_index = -1;
};
