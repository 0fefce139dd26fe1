// The reader's rules written out the plain way, one byte per fread, as the
// yardstick that the real reader's results are compared with.
#pragma once

#include <cstdio>

#include "classlib/cstring.h"

class ByteByByteReader {
public:
    explicit ByteByByteReader(const char* path);
    ~ByteByByteReader();
    ByteByByteReader(const ByteByByteReader&) = delete;
    ByteByByteReader& operator=(const ByteByByteReader&) = delete;

    void GetString(const char* section, const char* key, CString& value, const char* defaultValue);
    void ReadAll(CString& text);
    int FindSection(const char* section);
    int GetValue(const char* key, CString& value);
    int ReadLine();

    std::FILE* m_pFile = nullptr;
    CString m_strLine;
};
