// A settings file (a language file, "Touch.ini", the profile text), opened
// by its name: a relative name in the current folder first and, where it is
// not there, in the program's folder. At logon Windows starts the program
// with the Windows folder as its current folder, so the files installed
// beside the program are found there.
#pragma once

#include <optional>

#include "classlib/cstring.h"
#include "ini_file.h"
#include "text_check.h"

// What became of a settings file, for its log line.
struct SettingsFileReport {
    CString path;               // the file read, or the name looked for in the current folder
    CString alsoLookedFor;      // the path beside the program where it was looked for too, or ""
    bool besideProgram = false; // read from beside the program
    int openErrno = 0;          // why it did not open (the C runtime's errno), or 0: it was read
    TextFault fault;            // what in it is not ANSI text
    int valuesRead = 0;         // of valuesAsked, those that came from the file
    int valuesAsked = 0;
};

class CSettingsFile {
public:
    // `programFolder` ends in a folder separator; "" looks nowhere but the
    // current folder (a name with a folder or a drive is opened as it is).
    CSettingsFile(const char* name, const CString& programFolder);
    CSettingsFile(const CSettingsFile&) = delete;
    CSettingsFile& operator=(const CSettingsFile&) = delete;

    CIniFile& Reader() { return *m_reader; }
    // The file read, or the name looked for in the current folder.
    const CString& Path() const { return m_strPath; }
    // Where it was opened or looked for; the values read are the caller's to count.
    SettingsFileReport Report() const;

private:
    std::optional<CIniFile> m_reader;
    CString m_strPath;
    CString m_strBesideProgram;
    bool m_bBesideProgram = false;
};

// Whether a file name is relative to the current folder: no drive, no
// leading folder separator.
bool IsRelativeName(const char* name);
