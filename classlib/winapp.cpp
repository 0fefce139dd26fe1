#include "winapp.h"

#include "app_name.h"

namespace {
CWinApp* g_pApp = nullptr;
}

CWinApp::CWinApp(const char* appName) {
    if (appName != nullptr) m_strAppName = appName;
    g_pApp = this;
}

CWinApp::~CWinApp() {
    if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::SetCurrentHandles(HINSTANCE instance) {
    m_hInstance = instance;
    if (m_strAppName.IsEmpty()) {
        char modulePath[MAX_PATH + 1] = {};
        GetModuleFileNameA(instance, modulePath, MAX_PATH);
        m_strAppName = AppNameFromModulePath(modulePath);
    }
    m_pszAppName = m_strAppName;
    AfxSetAppName(m_pszAppName);
}

void CWinApp::BeginWaitCursor() {
    // Nested calls keep the first restore cursor, like MFC's wait-cursor count.
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT)));
    if (m_nWaitCursorCount++ == 0) m_hcurWaitCursorRestore = previous;
}

void CWinApp::EndWaitCursor() {
    if (m_nWaitCursorCount == 0) return;
    if (--m_nWaitCursorCount == 0) {
        SetCursor(m_hcurWaitCursorRestore);
        m_hcurWaitCursorRestore = nullptr;
    }
}

CWinApp* AfxGetApp() {
    return g_pApp;
}

HINSTANCE AfxGetInstanceHandle() {
    return g_pApp != nullptr ? g_pApp->m_hInstance : nullptr;
}

int AfxWinMain(HINSTANCE instance) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return -1;
    // Nothing may reach the runtime, which would end the program with a
    // message box of its own.
    try {
        app->SetCurrentHandles(instance);
        if (!app->InitInstance()) return app->ExitInstance();
        return app->Run();
    } catch (...) {
        return -1;
    }
}
