// Test support for everything that runs against the stand-in driver library:
// a folder per test (removed, with all in it, when the test ends), a scenario
// and a fresh journal there, and the journal read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_bytes.h"
#include "journal_reader.h"
#include "scenario_text.h"

class SimTest : public ::testing::Test {
protected:
    ~SimTest() override;
    void SetUp() override;
    void TearDown() override;

    // Writes the scenario text to a file of its own and makes it the machine's.
    void UseScenario(const std::string& iniText);
    // Makes this test's folder the temporary folder (TMP and TEMP) until the
    // test ends, so that a run's log lands there.
    void UseTestFolderAsTemp();
    // Journal lines in order, without their time stamps.
    std::vector<std::string> Journal() const;
    // Only the lines whose first word is one of the given words (operation names).
    std::vector<std::string> JournalOf(const std::vector<std::string>& words) const;

    std::string m_dir;          // a fresh folder for this test (Windows path, ends in '\\')
    std::string m_journalPath;  // beside it

private:
    bool m_bTempIsTestFolder = false;
};

// The machine's log folder (ending in a backslash), where each run writes a
// log of its own.
std::string MachineLogFolder();
// The names of the run logs in `folder` (ending in a backslash), oldest first.
std::vector<std::string> RunLogsIn(const std::string& folder);
// The text of the newest run log in `folder`, "" when there is none.
std::string NewestRunLog(const std::string& folder = MachineLogFolder());
// Removes the run logs of `folder`.
void DeleteRunLogsIn(const std::string& folder);
// The name of the newest run log in a folder named in UTF-16 (ending in a
// backslash), L"" when there is none.
std::wstring NewestRunLogName(const std::wstring& folder);
// Puts a file where the machine's log folder goes, so that a run's log goes
// to its temporary folder; whether it is there.
bool PlantAFileWhereTheLogFolderGoes();

// A path in UTF-16, from the code page of the test program.
std::wstring Widened(const std::string& text);
