#include "settings_file.h"

#include <cerrno>
#include <cstring>

bool IsRelativeName(const char* name) {
    return name[0] != '\\' && name[0] != '/' && std::strchr(name, ':') == nullptr;
}

CSettingsFile::CSettingsFile(const char* name, const CString& programFolder) : m_strPath(name) {
    m_reader.emplace(name);
    if (m_reader->IsOpen() || m_reader->OpenErrno() != ENOENT || programFolder.IsEmpty() || !IsRelativeName(name))
        return;
    m_strBesideProgram = programFolder + name;
    m_reader.emplace(m_strBesideProgram);
    if (m_reader->OpenErrno() == ENOENT) return;
    // There, and read from there (or there but not readable, which says so).
    m_bBesideProgram = true;
    m_strPath = m_strBesideProgram;
}

SettingsFileReport CSettingsFile::Report() const {
    SettingsFileReport report;
    report.path = m_strPath;
    report.besideProgram = m_bBesideProgram;
    if (!m_bBesideProgram) report.alsoLookedFor = m_strBesideProgram;
    report.openErrno = m_reader->OpenErrno();
    if (m_reader->IsOpen()) report.fault = FindTextFault(m_strPath);
    return report;
}
