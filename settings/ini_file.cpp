#include "ini_file.h"

#include <cerrno>

#include <cstdlib>
#include <cstring>

// Line ends: LF or CR ends a line. Lines left open by the format (a "[" with
// no "]" behind it, or a line with neither "=" nor "[" inside a section) are
// dropped at their line end: each line is scanned on its own and nothing is
// carried over into the next one.
//
// The stream (text mode, so that the platform folds CR LF pairs as it reads)
// is read once into m_buffer, and a rewind only moves the read position back
// to the start. Nothing else reads the stream, so every line and every result
// is what the byte-by-byte reading of the same stream gives.

namespace {

const std::size_t kReadBlock = 64 * 1024;

int FoldCase(unsigned char ch) { return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch; }

// Whether bytes [first, last) of `text`, trimmed of blanks, equal `name`
// without regard to the case of A-Z (the rule of CString::CompareNoCase).
bool TrimmedEqualsNoCase(const char* text, int first, int last, const char* name) {
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    const std::size_t length = std::strlen(name);
    if (static_cast<std::size_t>(last - first) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (FoldCase(static_cast<unsigned char>(text[first + static_cast<int>(i)])) !=
            FoldCase(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

}  // namespace

CIniFile::CIniFile(const char* path) {
    errno = 0;
    m_pFile = std::fopen(path, "r");
    if (m_pFile == nullptr) m_nOpenErrno = errno != 0 ? errno : EIO;
}

CIniFile::~CIniFile() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

void CIniFile::LoadBuffer() {
    if (m_bLoaded) return;
    m_bLoaded = true;
    if (m_pFile == nullptr) return;
    while (!std::feof(m_pFile)) {
        const std::size_t used = m_buffer.size();
        m_buffer.resize(used + kReadBlock);
        const std::size_t got = std::fread(m_buffer.data() + used, 1, kReadBlock, m_pFile);
        m_buffer.resize(used + got);
        if (got == 0) break;
    }
}

int CIniFile::ReadLine() {
    m_strLine.Empty();
    LoadBuffer();
    if (m_nPos >= m_buffer.size()) return 0;
    const char* const start = m_buffer.data() + m_nPos;
    const char* const end = m_buffer.data() + m_buffer.size();
    const char* p = start;
    while (p != end && *p != '\n' && *p != '\r') ++p;
    m_strLine.Append(start, static_cast<int>(p - start));
    m_nPos = static_cast<std::size_t>(p - m_buffer.data()) + (p != end ? 1 : 0);  // past the line end
    return 1;
}

void CIniFile::Trim(CString& text) {
    if (text.IsEmpty()) return;
    text.TrimRight(' ');
    text.TrimLeft(' ');
}

int CIniFile::FindSection(const char* section) {
    if (m_pFile == nullptr) return 0;
    m_nPos = 0;  // the rewind: the buffer holds the stream from its start
    while (ReadLine()) {
        const int open = m_strLine.Find('[');
        if (open < 0) continue;
        const int close = m_strLine.Find(']', open + 1);
        if (close < 0) continue;
        // A further "[" inside the brackets is dropped; both sides join.
        CString name;
        for (int i = open + 1; i < close; ++i)
            if (m_strLine[i] != '[') name += m_strLine[i];
        m_strLine = name;
        Trim(m_strLine);
        if (m_strLine.CompareNoCase(section) == 0) return 1;
    }
    return 0;
}

int CIniFile::GetValue(const char* key, CString& value) {
    while (ReadLine()) {
        const char* line = m_strLine;
        const int length = m_strLine.GetLength();
        int i = 0;
        while (i < length && line[i] != '[' && line[i] != '=') ++i;
        if (i == length) continue;      // neither: the next line
        if (line[i] == '[') return 0;   // the next section has begun
        if (!TrimmedEqualsNoCase(line, 0, i, key)) continue;
        if (i + 1 == length) return 0;  // "=" ends the line: no value
        value = m_strLine.Mid(i + 1);
        Trim(value);
        return 1;
    }
    return 0;
}

bool CIniFile::GetString(const char* section, const char* key, CString& value, const char* defaultValue) {
    CString found;
    if (FindSection(section) && GetValue(key, found)) {
        value = found;
        return true;
    }
    value = defaultValue;
    return false;
}

void CIniFile::GetInt(const char* section, const char* key, int& value, int defaultValue) {
    char defaultText[16];
    std::snprintf(defaultText, sizeof defaultText, "%d", defaultValue);
    CString text;
    GetString(section, key, text, defaultText);
    value = std::atoi(text);
}

void CIniFile::ReadAll(CString& text) {
    if (m_pFile == nullptr) return;
    LoadBuffer();
    const char* const begin = m_buffer.data() + m_nPos;
    const char* const end = m_buffer.data() + m_buffer.size();
    m_nPos = m_buffer.size();

    // A LF gets a CR in front unless one is already there; the byte before the
    // first one read counts as 0, not as what an earlier line read consumed.
    std::size_t added = 0;
    for (const char* p = begin; p < end; ++p)
        if (*p == '\n' && (p == begin || p[-1] != '\r')) ++added;
    text.Reserve(text.GetLength() + static_cast<int>(static_cast<std::size_t>(end - begin) + added));

    const char* segment = begin;
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\n' || (p != begin && p[-1] == '\r')) continue;
        text.Append(segment, static_cast<int>(p - segment));
        text += '\r';
        segment = p;  // the LF itself starts the next segment
    }
    text.Append(segment, static_cast<int>(end - segment));
}
