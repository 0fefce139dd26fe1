// The application object of the class layer, after MFC's CWinApp: exactly one
// exists; the WinMain of the class layer calls InitInstance and, when that
// returns FALSE, ExitInstance, whose result becomes the process exit code.
#pragma once

#include <windows.h>

#include "app_name.h"
#include "cstring.h"
#include "object.h"

class CWinApp : public CObject {
public:
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int Run();
    virtual int ExitInstance();

    void BeginWaitCursor();
    void EndWaitCursor();

    // Called by WinMain before InitInstance: records the instance and fixes
    // the application name (the given one, else the executable's bare name).
    void SetCurrentHandles(HINSTANCE instance);

    HINSTANCE m_hInstance = nullptr;
    const char* m_pszAppName = nullptr;

private:
    CString m_strAppName;
    int m_nWaitCursorCount = 0;
    HCURSOR m_hcurWaitCursorRestore = nullptr;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

// The body of WinMain, callable from tests with a given instance handle.
int AfxWinMain(HINSTANCE instance);
