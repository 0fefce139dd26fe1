#include "cstring.h"

#include <cstring>

namespace {

int FoldCase(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch;
}

int CompareFolded(const std::string& a, const char* b) {
    const std::size_t lengthB = std::strlen(b);
    const std::size_t common = a.size() < lengthB ? a.size() : lengthB;
    for (std::size_t i = 0; i < common; ++i) {
        const int diff = FoldCase(static_cast<unsigned char>(a[i])) -
                         FoldCase(static_cast<unsigned char>(b[i]));
        if (diff != 0) return diff;
    }
    if (a.size() == lengthB) return 0;
    return a.size() < lengthB ? -1 : 1;
}

}  // namespace

CString::CString(const char* text) : m_data(text ? text : "") {}

CString::CString(const char* bytes, int length)
    : m_data(bytes, length > 0 ? static_cast<std::size_t>(length) : 0) {}

CString& CString::operator=(const char* text) {
    m_data.assign(text ? text : "");
    return *this;
}

CString& CString::operator+=(char ch) {
    m_data.push_back(ch);
    return *this;
}

CString& CString::operator+=(const char* text) {
    if (text) m_data.append(text);
    return *this;
}

CString& CString::operator+=(const CString& other) {
    m_data.append(other.m_data);
    return *this;
}

void CString::Append(const char* bytes, int length) {
    if (length > 0) m_data.append(bytes, static_cast<std::size_t>(length));
}

int CString::CompareNoCase(const char* text) const {
    return CompareFolded(m_data, text ? text : "");
}

int CString::Compare(const char* text) const {
    return m_data.compare(text ? text : "");
}

int CString::ReverseFind(char ch) const {
    const std::size_t at = m_data.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(char ch, int start) const {
    if (start < 0) start = 0;
    const std::size_t at = m_data.find(ch, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const {
    if (count <= 0) return CString();
    if (count > GetLength()) count = GetLength();
    return CString(m_data.data(), count);
}

CString CString::Mid(int first) const {
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
    if (first < 0) first = 0;
    if (first >= GetLength() || count <= 0) return CString();
    if (count > GetLength() - first) count = GetLength() - first;
    return CString(m_data.data() + first, count);
}

CString& CString::TrimLeft(char ch) {
    const std::size_t keep = m_data.find_first_not_of(ch);
    if (keep == std::string::npos)
        m_data.clear();
    else
        m_data.erase(0, keep);
    return *this;
}

CString& CString::TrimRight(char ch) {
    const std::size_t last = m_data.find_last_not_of(ch);
    if (last == std::string::npos)
        m_data.clear();
    else
        m_data.erase(last + 1);
    return *this;
}

bool operator==(const CString& a, const CString& b) {
    return a.GetLength() == b.GetLength() &&
           std::memcmp(a.GetString(), b.GetString(), static_cast<std::size_t>(a.GetLength())) == 0;
}
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
bool operator!=(const CString& a, const char* b) { return !(a == b); }

CString operator+(const CString& a, const CString& b) {
    CString result(a);
    result += b;
    return result;
}
CString operator+(const CString& a, const char* b) {
    CString result(a);
    result += b;
    return result;
}
CString operator+(const char* a, const CString& b) {
    CString result(a);
    result += b;
    return result;
}
