// The runs' log files in their folder: each start's own, named after the
// process's start so that the names sort by time and the other start of a
// hand-over can name it, and the older ones removed beyond a bound.
#pragma once

#include <windows.h>

#include <cstddef>

namespace runlog {
namespace kept_logs {

// "Bremtide-20270103-213345.123Z-pid4294967295.log" and its end.
const std::size_t kNameChars = 64;

// The log name of the process (its start time in UTC, and its ID); false
// when its start time cannot be read.
bool NameOf(HANDLE process, DWORD processId, wchar_t (&name)[kNameChars]);
// Whether `name` is a run log's name; its process ID.
bool IsLogName(const wchar_t* name, DWORD* processId);

struct Pruned {
    unsigned kept = 0;        // the earlier logs left, besides this run's
    unsigned removed = 0;
    unsigned notRemoved = 0;  // another account's, or held open
    DWORD error = ERROR_SUCCESS;  // why the last one could not be removed
};
// Removes the older logs of `folder` (ending in a backslash) beyond the
// newest `keep` besides `ownName`, and beyond `bytes` together. Other files,
// folders and links are left alone.
Pruned Prune(const wchar_t* folder, const wchar_t* ownName, std::size_t keep, unsigned long long bytes);

// The newest log of process `processId` in `folder` (ending in a backslash)
// other than `ownName`: its name, or false.
bool FindNewestOf(const wchar_t* folder, DWORD processId, const wchar_t* ownName, wchar_t (&name)[kNameChars]);

}  // namespace kept_logs
}  // namespace runlog
