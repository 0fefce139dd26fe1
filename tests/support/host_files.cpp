#include "host_files.h"

#include <windows.h>

#include <vector>

#include "classlib/scoped_win.h"
#include "file_bytes.h"

std::string HostPathOf(const std::string& windowsPath) {
    typedef char*(CDECL * ToHostFunction)(const wchar_t*);
    const ToHostFunction toHost = reinterpret_cast<ToHostFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (toHost == nullptr) return std::string();
    std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* path = toHost(wide.c_str());
    if (path == nullptr) return std::string();
    std::string result(path);
    HeapFree(GetProcessHeap(), 0, path);
    return result;
}

std::string HostQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool RunOnHost(const std::string& command) {
    // Wine gives no handle to wait on for a host program: the command's exit
    // status comes back in a file of its own.
    // The host's own /tmp (drive Z:), which a test may not take away as it
    // may the temporary folder it gives a run.
    static unsigned count = 0;
    const std::string name = "bremtide-host-command-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetTickCount()) + "-" + std::to_string(++count) + ".status";
    const std::string status = "Z:\\tmp\\" + name;
    const std::string hostStatus = "/tmp/" + name;
    DeleteFileA(status.c_str());
    const std::string script = "(" + command + "); echo $? > " + HostQuoted(hostStatus + ".part") + " && mv " +
                               HostQuoted(hostStatus + ".part") + " " + HostQuoted(hostStatus);
    // Wine starts a host program given by its path on drive Z: as it is, and
    // splits its command line as Windows does: one quoted word for -c.
    std::string line = "/bin/sh -c \"";
    for (const char c : script) line += c == '"' ? std::string("\\\"") : std::string(1, c);
    line += "\"";
    std::vector<char> mutableLine(line.begin(), line.end());
    mutableLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA("Z:\\bin\\sh", mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CScopedHandle processHandle(process.hProcess);
    CScopedHandle threadHandle(process.hThread);
    for (int waited = 0; waited < 30000; waited += 20) {
        const std::string code = ReadWholeFile(status);
        if (!code.empty()) {
            DeleteFileA(status.c_str());
            return code == "0\n";
        }
        Sleep(20);
    }
    return false;
}
