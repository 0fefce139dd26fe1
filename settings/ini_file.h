// The tool's own reader of INI-style text files: a sequential parser over a
// runtime stream, with no index; every lookup starts again at the top of the
// file. The stream's bytes are read once, in large blocks, into a buffer that
// the lines are then taken from; the results are those of reading the stream
// one byte at a time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

#include "classlib/cstring.h"
#include "classlib/object.h"

// How a CIniFile opens its file: for reading ("r"), or for writing ("w"),
// which truncates it.
enum class IniOpenMode { Read, Write };

class CIniFile : public CObject {
public:
    CIniFile() = default;
    // Opens `path` in `mode`. A failed open leaves the reader without a file;
    // every lookup then yields its default.
    CIniFile(const char* path, IniOpenMode mode);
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
    // Why the open failed (the C runtime's errno), or 0: the log tells a
    // missing file (ENOENT) from one that may not be read.
    int m_nOpenErrno = 0;
    CString m_strLine;

private:
    // Reads the whole stream into m_buffer on first use.
    void LoadBuffer();

    bool m_bWriteMode = false;  // a stream opened for writing gives no lines
    std::vector<char> m_buffer;
    std::size_t m_nPos = 0;     // the read position in m_buffer
    bool m_bLoaded = false;
};
