#include "kept_logs.h"

#include <algorithm>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

namespace {

const wchar_t kPrefix[] = L"Bremtide-";
const wchar_t kPattern[] = L"Bremtide-*.log";
// "20270103-213345.123Z-pid": where each digit of the time goes ('9') and the rest.
const wchar_t kStampShape[] = L"99999999-999999.999Z-pid";

struct FoundLog {
    std::wstring name;
    unsigned long long bytes;
};

// Calls `each(data)` for every plain file of `folder` with a log's name.
template <typename Each>
void ForEachLog(const wchar_t* folder, Each each) {
    wchar_t pattern[MAX_PATH + 1];
    if (std::wcslen(folder) + std::wcslen(kPattern) > MAX_PATH) return;
    std::wcscpy(pattern, folder);
    std::wcscat(pattern, kPattern);
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileExW(pattern, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        DWORD processId = 0;
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (runlog::kept_logs::IsLogName(data.cFileName, &processId)) each(data, processId);
    } while (FindNextFileW(search, &data));
    FindClose(search);
}

}  // namespace

namespace runlog {
namespace kept_logs {

bool NameOf(HANDLE process, DWORD processId, wchar_t (&name)[kNameChars]) {
    FILETIME created, ended, kernel, user;
    SYSTEMTIME start;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user) || !FileTimeToSystemTime(&created, &start))
        return false;
    return std::swprintf(name, kNameChars, L"Bremtide-%04u%02u%02u-%02u%02u%02u.%03uZ-pid%lu.log", start.wYear,
                         start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond, start.wMilliseconds,
                         static_cast<unsigned long>(processId)) > 0;
}

bool IsLogName(const wchar_t* name, DWORD* processId) {
    const std::size_t prefix = sizeof kPrefix / sizeof kPrefix[0] - 1;
    if (std::wcsncmp(name, kPrefix, prefix) != 0) return false;
    const wchar_t* at = name + prefix;
    for (const wchar_t* shape = kStampShape; *shape != L'\0'; ++shape, ++at) {
        if (*shape == L'9' ? (*at < L'0' || *at > L'9') : *at != *shape) return false;
    }
    unsigned long long id = 0;
    const wchar_t* digits = at;
    for (; *at >= L'0' && *at <= L'9' && at - digits < 10; ++at) id = id * 10 + static_cast<unsigned>(*at - L'0');
    if (at == digits || id > 0xFFFFFFFFull || std::wcscmp(at, L".log") != 0) return false;
    *processId = static_cast<DWORD>(id);
    return true;
}

Pruned Prune(const wchar_t* folder, const wchar_t* ownName, std::size_t keep, unsigned long long bytes) {
    Pruned pruned;
    try {
        std::vector<FoundLog> logs;
        ForEachLog(folder, [&](const WIN32_FIND_DATAW& data, DWORD) {
            if (CompareStringOrdinal(data.cFileName, -1, ownName, -1, TRUE) == CSTR_EQUAL) return;
            logs.push_back({data.cFileName, (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                                data.nFileSizeLow});
        });
        // Newest first: the names sort by time.
        std::sort(logs.begin(), logs.end(), [](const FoundLog& a, const FoundLog& b) { return a.name > b.name; });
        unsigned long long keptBytes = 0;
        bool keeping = true;
        for (const FoundLog& log : logs) {
            // The newest, up to the first that does not fit: no gaps.
            keeping = keeping && pruned.kept < keep && keptBytes + log.bytes <= bytes;
            if (keeping) {
                ++pruned.kept;
                keptBytes += log.bytes;
                continue;
            }
            const std::wstring path = folder + log.name;
            if (DeleteFileW(path.c_str())) {
                ++pruned.removed;
            } else {
                ++pruned.notRemoved;
                pruned.error = GetLastError();
            }
        }
    } catch (const std::bad_alloc&) {
        // Left for the next run.
    }
    return pruned;
}

bool FindNewestOf(const wchar_t* folder, DWORD processId, const wchar_t* ownName, wchar_t (&name)[kNameChars]) {
    bool found = false;
    ForEachLog(folder, [&](const WIN32_FIND_DATAW& data, DWORD id) {
        if (id != processId || std::wcslen(data.cFileName) >= kNameChars) return;
        if (CompareStringOrdinal(data.cFileName, -1, ownName, -1, TRUE) == CSTR_EQUAL) return;
        if (found && std::wcscmp(data.cFileName, name) <= 0) return;
        std::wcscpy(name, data.cFileName);
        found = true;
    });
    return found;
}

}  // namespace kept_logs
}  // namespace runlog
