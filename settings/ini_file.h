// The tool's own reader of INI-style text files: a sequential parser over a
// runtime stream, with no index and no cache; every lookup rewinds the file.
#pragma once

#include <cstdio>

#include "../classlib/cstring.h"
#include "../classlib/object.h"

class CIniFile : public CObject {
public:
    CIniFile() = default;
    // Opens `path` with mode "w" when `write` is nonzero, else "r". A failed
    // open leaves the reader without a file; every lookup then yields its default.
    CIniFile(const char* path, int write);
    ~CIniFile() override;

    void GetString(const char* section, const char* key, CString& value, const char* defaultValue);
    void GetInt(const char* section, const char* key, int& value, int defaultValue);
    void ReadAll(CString& text);
    int WriteString(const char* text);

    int FindSection(const char* section);
    int FindSection(const CString& section);
    int GetValue(const char* key, CString& value);
    int ReadLine();
    static void Trim(CString& text);

    std::FILE* m_pFile = nullptr;
    CString m_strLine;
};
