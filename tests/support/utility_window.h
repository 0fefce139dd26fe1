// A hidden top-level window of the test process standing in for the vendor's
// main utility, carrying `userData` as its GWL_USERDATA, as the utility's
// window does while it runs.
#pragma once

#include <windows.h>

class UtilityWindow {
public:
    explicit UtilityWindow(LONG userData) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "BremtideTestUtilityWindow";
        RegisterClassA(&wc);
        m_hwnd = CreateWindowExA(0, wc.lpszClassName, "touch utility", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        SetWindowLongA(m_hwnd, GWL_USERDATA, userData);
    }
    ~UtilityWindow() { Destroy(); }
    UtilityWindow(const UtilityWindow&) = delete;
    UtilityWindow& operator=(const UtilityWindow&) = delete;

    void Destroy() {
        if (m_hwnd != nullptr) DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
    }
    DWORD Handle() const { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(m_hwnd)); }

private:
    HWND m_hwnd = nullptr;
};
