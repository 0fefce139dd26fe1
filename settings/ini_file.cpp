#include "ini_file.h"

#include <cstdlib>

// Line ends: LF or CR ends a line. Lines left open by the format (a "[" with
// no "]" behind it, or a line with neither "=" nor "[" inside a section) are
// dropped at their line end: each line is scanned on its own and nothing is
// carried over into the next one.

CIniFile::CIniFile(const char* path, int write) {
    m_pFile = std::fopen(path, write ? "w" : "r");
}

CIniFile::~CIniFile() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

int CIniFile::ReadLine() {
    m_strLine.Empty();
    while (!std::feof(m_pFile)) {
        char ch;
        if (std::fread(&ch, 1, 1, m_pFile) != 1) break;
        if (ch == '\n' || ch == '\r') return 1;
        m_strLine += ch;
    }
    return m_strLine.IsEmpty() ? 0 : 1;
}

void CIniFile::Trim(CString& text) {
    if (text.IsEmpty()) return;
    text.TrimRight(' ');
    text.TrimLeft(' ');
}

int CIniFile::FindSection(const CString& section) {
    return FindSection(static_cast<const char*>(section));
}

int CIniFile::FindSection(const char* section) {
    if (m_pFile == nullptr) return 0;
    std::fseek(m_pFile, 0, SEEK_SET);
    while (ReadLine()) {
        bool opened = false;
        bool closed = false;
        CString name;
        for (int i = 0; i < m_strLine.GetLength() && !closed; ++i) {
            const char ch = m_strLine[i];
            if (ch == '[')
                opened = true;
            else if (!opened)
                continue;
            else if (ch == ']')
                closed = true;
            else
                name += ch;
        }
        if (opened && closed) {
            m_strLine = name;
            Trim(m_strLine);
            if (m_strLine.CompareNoCase(section) == 0) return 1;
        }
    }
    return 0;
}

int CIniFile::GetValue(const char* key, CString& value) {
    while (ReadLine()) {
        CString keyText;
        for (int i = 0; i < m_strLine.GetLength(); ++i) {
            const char ch = m_strLine[i];
            if (ch == '[') return 0;
            if (ch != '=') {
                keyText += ch;
                continue;
            }
            Trim(keyText);
            if (keyText.CompareNoCase(key) != 0) break;
            if (i + 1 == m_strLine.GetLength()) return 0;
            value = m_strLine.Mid(i + 1);
            Trim(value);
            return 1;
        }
    }
    return 0;
}

void CIniFile::GetString(const char* section, const char* key, CString& value,
                         const char* defaultValue) {
    if (!FindSection(section)) {
        value = defaultValue;
        return;
    }
    CString found;
    if (GetValue(key, found))
        value = found;
    else
        value = defaultValue;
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
    char previous = 0;
    while (!std::feof(m_pFile)) {
        char ch;
        if (std::fread(&ch, 1, 1, m_pFile) != 1) break;
        if (ch == '\n' && previous != '\r') text += '\r';
        text += ch;
        previous = ch;
    }
}

int CIniFile::WriteString(const char* text) {
    if (m_pFile == nullptr) return 0;
    std::fprintf(m_pFile, "%s", text);
    return 1;
}
