#include "account_tries.h"

#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "build_facts.h"
#include "runlog/run_log.h"
#include "runlog/this_account.h"

namespace settings {

namespace {

#define WIDE_TEXT_(text) L##text
#define WIDE_TEXT(text) WIDE_TEXT_(text)

// A file this big is no file of ours.
const DWORD kLargestFile = 4096;
// Names tried in turn when a file of the account's name was made by another
// account (which a run never uses): the account's SID, then a number after it.
const int kNamesTried = 4;

std::string Number(DWORD n) { return std::to_string(static_cast<unsigned long>(n)); }

}  // namespace

std::string AccountTriesText(const AccountTries& tries) {
    std::string text = "WithoutRights=" + Number(tries.withoutRights) + "\r\n";
    text += "ToolKeyStamp=" + tries.toolKeyStamp + "\r\n";
    if (tries.underWay.present)
        text += "UnderWay=" + UnderWayText(tries.underWay.processId, tries.underWay.began) + "\r\n";
    return text;
}

AccountTries ParseAccountTries(const std::string& text) {
    AccountTries tries;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "WithoutRights") {
            char* stop = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &stop, 10);
            if (!value.empty() && value.size() <= 10 && *stop == '\0' && value[0] >= '0' && value[0] <= '9')
                tries.withoutRights = static_cast<DWORD>(n);
        } else if (key == "ToolKeyStamp") {
            tries.toolKeyStamp = value;
        } else if (key == "UnderWay") {
            tries.underWay = ParseUnderWay(value);
        }
    }
    return tries;
}

bool CAccountTriesFile::Open() {
    m_folder = runlog::OpenMachineFolder(WIDE_TEXT(BREMTIDE_ACCOUNT_TRIES_FOLDER));
    if (!m_folder.Usable()) {
        m_where = "no folder %ProgramData%\\Bremtide\\" BREMTIDE_ACCOUNT_TRIES_FOLDER " this run may use (" +
                  (m_folder.refusedBecause.empty() ? "error " + Number(m_folder.error) : m_folder.refusedBecause) + ")";
        return false;
    }
    const std::wstring sid = runlog::ThisAccount().SidText();
    if (sid.empty()) {
        m_where = "this account's SID cannot be read (error " + Number(GetLastError()) + ")";
        return false;
    }
    std::string refused;
    for (int n = 0; n < kNamesTried; ++n) {
        const std::wstring name = sid + (n == 0 ? L"" : L"." + std::to_wstring(n)) + L".txt";
        m_file = runlog::OpenMachineFile(m_folder, name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                         OPEN_ALWAYS);
        const std::string path = runlog::Utf8FromWide((m_folder.path + L"\\" + name).c_str()).c_str();
        if (m_file.IsOpen()) {
            m_where = path;
            return true;
        }
        refused += (refused.empty() ? "" : "; ") + path + ": " +
                   (m_file.refusedBecause.empty() ? "error " + Number(m_file.error) : m_file.refusedBecause);
        // What another account put there (a file it made, which this one may
        // not write, or a folder or a link) is stepped round; any other
        // failure is the folder's, and the next name would meet it too.
        if (m_file.refusedBecause.empty() && m_file.error != ERROR_ACCESS_DENIED) break;
    }
    m_where = "no file for this account can be used (" + refused + ")";
    return false;
}

AccountTries CAccountTriesFile::Read() {
    if (!IsOpen()) return AccountTries();
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(m_file.handle.Get(), &size) || size.QuadPart > kLargestFile) return AccountTries();
    std::vector<char> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(m_file.handle.Get(), start, nullptr, FILE_BEGIN) ||
        (!bytes.empty() && !ReadFile(m_file.handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)))
        return AccountTries();
    return ParseAccountTries(std::string(bytes.data(), read));
}

DWORD CAccountTriesFile::Write(const AccountTries& tries) {
    if (!IsOpen()) return ERROR_INVALID_HANDLE;
    const std::string text = AccountTriesText(tries);
    LARGE_INTEGER start = {};
    DWORD written = 0;
    // In place: the file keeps its owner and access list.
    if (!SetFilePointerEx(m_file.handle.Get(), start, nullptr, FILE_BEGIN) ||
        !WriteFile(m_file.handle.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !SetEndOfFile(m_file.handle.Get()))
        return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
    FlushFileBuffers(m_file.handle.Get());
    return ERROR_SUCCESS;
}

}  // namespace settings
