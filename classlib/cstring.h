// An 8-bit string with MFC's CString names. It grows without limit and holds
// any byte, NUL included; GetLength counts bytes, not up to the first NUL.
#pragma once

#include <cstddef>
#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text);                      // up to the first NUL
    CString(const char* bytes, int length);         // exactly `length` bytes
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);

    int GetLength() const { return static_cast<int>(m_data.size()); }
    bool IsEmpty() const { return m_data.empty(); }
    void Empty() { m_data.clear(); }
    char GetAt(int index) const { return m_data[static_cast<std::size_t>(index)]; }
    char operator[](int index) const { return GetAt(index); }

    // Always NUL-terminated; bytes after an embedded NUL are still there.
    operator const char*() const { return m_data.c_str(); }
    const char* GetString() const { return m_data.c_str(); }

    CString& operator+=(char ch);
    CString& operator+=(const char* text);
    CString& operator+=(const CString& other);
    void Append(const char* bytes, int length);

    // Compare ignoring the case of A-Z only, like _stricmp; <0, 0 or >0.
    int CompareNoCase(const char* text) const;
    int Compare(const char* text) const;

    int ReverseFind(char ch) const;                 // -1 when absent
    int Find(char ch, int start = 0) const;          // -1 when absent
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    // Remove the given character (by default the blank 0x20) from one end.
    CString& TrimLeft(char ch = ' ');
    CString& TrimRight(char ch = ' ');

    void Reserve(int capacity) { m_data.reserve(static_cast<std::size_t>(capacity)); }

private:
    std::string m_data;
};

bool operator==(const CString& a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator!=(const CString& a, const char* b);
CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
