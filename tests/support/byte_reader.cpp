#include "byte_reader.h"

namespace {
void Trim(CString& text) {
    if (text.IsEmpty()) return;
    text.TrimRight(' ');
    text.TrimLeft(' ');
}
}  // namespace

ByteByByteReader::ByteByByteReader(const char* path) : m_pFile(std::fopen(path, "r")) {}

ByteByByteReader::~ByteByByteReader() {
    if (m_pFile != nullptr) std::fclose(m_pFile);
}

int ByteByByteReader::ReadLine() {
    m_strLine.Empty();
    while (!std::feof(m_pFile)) {
        char ch;
        if (std::fread(&ch, 1, 1, m_pFile) != 1) break;
        if (ch == '\n' || ch == '\r') return 1;
        m_strLine += ch;
    }
    return m_strLine.IsEmpty() ? 0 : 1;
}

int ByteByByteReader::FindSection(const char* section) {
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

int ByteByByteReader::GetValue(const char* key, CString& value) {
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

void ByteByByteReader::GetString(const char* section, const char* key, CString& value,
                                 const char* defaultValue) {
    CString found;
    if (FindSection(section) && GetValue(key, found))
        value = found;
    else
        value = defaultValue;
}

void ByteByByteReader::ReadAll(CString& text) {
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
