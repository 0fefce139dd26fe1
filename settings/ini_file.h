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

class CIniFile : public CObject {
public:
    CIniFile() = default;
    // Opens `path` for reading, in text mode. A failed open leaves the reader
    // without a file; every lookup then yields its default.
    explicit CIniFile(const char* path);
    ~CIniFile() override;

    bool IsOpen() const { return m_pFile != nullptr; }
    // Why the open failed (the C runtime's errno), or 0: the log tells a
    // missing file (ENOENT) from one that may not be read.
    int OpenErrno() const { return m_nOpenErrno; }

    // The value of `key` in `section`, trimmed of blanks, into `value`; else
    // `defaultValue`, unchanged. True when the value came from the file.
    bool GetString(const char* section, const char* key, CString& value, const char* defaultValue);
    // The same, converted with atoi.
    void GetInt(const char* section, const char* key, int& value, int defaultValue);
    // Appends the rest of the file (from where the last lookup left it) to
    // `text`, every line end made CR LF.
    void ReadAll(CString& text);

private:
    // 1 when the section's header was found; the lines are then read on
    // from the one after it.
    int FindSection(const char* section);
    // 1 with the key's value, read on from the current line; 0 at the next
    // section or the end of the file.
    int GetValue(const char* key, CString& value);
    // 1 when a line was read into m_strLine, 0 at the end of the file.
    int ReadLine();
    static void Trim(CString& text);
    // Reads the whole stream into m_buffer on first use.
    void LoadBuffer();

    std::FILE* m_pFile = nullptr;
    int m_nOpenErrno = 0;
    CString m_strLine;
    std::vector<char> m_buffer;
    std::size_t m_nPos = 0;     // the read position in m_buffer
    bool m_bLoaded = false;
};
