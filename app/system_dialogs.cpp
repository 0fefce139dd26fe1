#include "system_dialogs.h"

#include "runlog/run_log.h"

namespace {

// Not in every SDK's headers: Windows Error Reporting shows no dialog.
const DWORD kWerFaultReportingNoUi = 0x20;
typedef HRESULT(WINAPI* WerSetFlagsFunction)(DWORD);

}  // namespace

namespace system_dialogs {

Kept KeepSystemDialogsAway() {
    Kept kept;
    // Added to what the process was given; SEM_NOGPFAULTERRORBOX stays as
    // it is, as it would keep a crash out of Windows Error Reporting.
    const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    const UINT given = SetErrorMode(wanted);
    SetErrorMode(given | wanted);
    kept.errorMode = given | wanted;
    // Looked up, as a kernel32 without it must not keep the program from starting.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const WerSetFlagsFunction werSetFlags =
        kernel != nullptr ? reinterpret_cast<WerSetFlagsFunction>(
                                reinterpret_cast<void*>(GetProcAddress(kernel, "WerSetFlags")))
                          : nullptr;
    if (werSetFlags != nullptr) {
        kept.reportingAsked = true;
        kept.reporting = werSetFlags(kWerFaultReportingNoUi);
    }
    return kept;
}

void LogKept(const Kept& kept) {
    if (!kept.reportingAsked)
        runlog::Line("system dialogs: error mode 0x%04X; this Windows has no error reporting to ask for no dialog",
                     kept.errorMode);
    else if (FAILED(kept.reporting))
        runlog::Line("system dialogs: error mode 0x%04X; error reporting refused to show no dialog (0x%08lX): a "
                     "crash may leave one on the screen",
                     kept.errorMode, static_cast<unsigned long>(kept.reporting));
    else
        runlog::Line("system dialogs: error mode 0x%04X; a crash is reported to Windows without a dialog",
                     kept.errorMode);
}

}  // namespace system_dialogs
