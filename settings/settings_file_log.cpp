#include "settings_file_log.h"

#include <windows.h>

#include <cstdio>

#include "runlog/run_log.h"

namespace {

// What in the file is not ANSI text, into `text`.
void DescribeFault(const TextFault& fault, char* text, std::size_t room) {
    switch (fault.kind) {
        case TextFault::kUtf16:
            std::snprintf(text, room, "UTF-16, byte-order mark %02X %02X", fault.byteOrderMark[0],
                          fault.byteOrderMark[1]);
            break;
        case TextFault::kNul:
            std::snprintf(text, room, "a NUL at byte %ld", fault.offset);
            break;
        case TextFault::kCtrlZ:
            std::snprintf(text, room, "a Ctrl-Z at byte %ld, behind which nothing is read", fault.offset);
            break;
        default:
            text[0] = '\0';
            break;
    }
}

}  // namespace

namespace settings {

CString ProgramFolder() {
    wchar_t program[MAX_PATH + 1] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) {
        runlog::Line("settings files: the program path is unknown (error %lu): they are looked for in the current "
                     "folder only", length == 0 ? GetLastError() : static_cast<unsigned long>(ERROR_BUFFER_OVERFLOW));
        return CString();
    }
    wchar_t* last = nullptr;
    for (wchar_t* p = program; *p != L'\0'; ++p)
        if (*p == L'\\') last = p;
    if (last == nullptr) return CString();
    last[1] = L'\0';

    wchar_t current[MAX_PATH + 2] = L"";
    const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH + 1, current);
    if (currentLength != 0 && currentLength <= MAX_PATH) {
        if (current[currentLength - 1] != L'\\') lstrcatW(current, L"\\");
        if (lstrcmpiW(current, program) == 0) return CString();
    } else {
        // Looking beside the program too finds at worst the same files again.
        runlog::Line("settings files: the current folder is unknown (error %lu): those missing from it are looked "
                     "for beside the program as well",
                     currentLength == 0 ? GetLastError() : static_cast<unsigned long>(ERROR_BUFFER_OVERFLOW));
    }

    // The files are opened by names of the system code page, which may not
    // name every folder; a UTF-8 code page names all and takes no flags.
    char folder[MAX_PATH * 3 + 1] = "";
    BOOL lossy = FALSE;
    const bool utf8 = GetACP() == CP_UTF8;
    const int bytes = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, program, -1, folder, sizeof folder,
                                          nullptr, utf8 ? nullptr : &lossy);
    if (bytes <= 0 || lossy) {
        runlog::Line("settings files: the program's folder %s cannot be named in the system code page: they are "
                     "looked for in the current folder only", runlog::Utf8FromWide(program).c_str());
        return CString();
    }
    return CString(folder);
}

const char* ValuesUsed(const SettingsFileReport& report, const char* values, const char* othersTake, char* text,
                       std::size_t room) {
    if (report.valuesRead == report.valuesAsked)
        std::snprintf(text, room, "%d of the %d %s from it", report.valuesRead, report.valuesAsked, values);
    else
        std::snprintf(text, room, "%d of the %d %s from it, %s for the others", report.valuesRead, report.valuesAsked,
                      values, othersTake);
    return text;
}

void LogSettingsFile(const char* what, const SettingsFileReport& report, const char* used, const char* fallback) {
    const runlog::FullPath path(report.path);
    const char* beside = report.besideProgram ? " (beside the program, not in the current folder)" : "";
    if (report.openErrno == 0) {
        if (report.fault.kind == TextFault::kNone) {
            runlog::Line("%s %s%s: read, %s", what, path.c_str(), beside, used);
        } else {
            char fault[96];
            DescribeFault(report.fault, fault, sizeof fault);
            runlog::Line("%s %s%s: read, but it is not ANSI text (%s): %s", what, path.c_str(), beside, fault, used);
        }
        return;
    }
    const runlog::OpenFailure failure(report.openErrno);
    if (report.alsoLookedFor.IsEmpty())
        runlog::Line("%s %s%s: %s, %s", what, path.c_str(), beside, failure.c_str(), fallback);
    else
        runlog::Line("%s %s: %s, and beside the program too (%s), %s", what, path.c_str(), failure.c_str(),
                     runlog::FullPath(report.alsoLookedFor).c_str(), fallback);
}

}  // namespace settings
