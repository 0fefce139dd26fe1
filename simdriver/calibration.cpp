#include "calibration.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "journal.h"
#include "sim_state.h"

const char kCalibrationWindowClass[] = "Corvan4PtCalibration";

namespace {

const UINT_PTR kAutoFinishTimer = 1;

struct CalSession {
    DRVHANDLE handle = 0;
    int controller = 0;
    void* context = nullptr;
    DrvCalDoneCallback done = nullptr;
    Ending ending;
    CompletionMode completion = CompletionMode::Posted;
    int delayMs = 0;
    RECT area = {};
    HWND window = nullptr;
    bool finished = false;
};

std::string RectText(const RECT& r) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld", r.left, r.top, r.right, r.bottom);
    return text;
}

// The window covers the controller's mapping rectangle; the primary monitor
// when none was written or it is empty.
RECT CalibrationArea(const SimController& c) {
    MapRect map;
    std::memcpy(&map, c.settings.bytes + kMapRectOffset, sizeof map);
    if (c.settingsWritten && map.right > map.left && map.bottom > map.top)
        return RECT{map.left, map.top, map.right, map.bottom};
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Ends the calibration: the window goes first, then the completion is called
// once (outside the stand-in's lock, since the tool may start the next one).
void Finish(CalSession* s) {
    if (s->finished) return;
    s->finished = true;
    if (s->window != nullptr) {
        KillTimer(s->window, kAutoFinishTimer);
        SetWindowLongPtrA(s->window, GWLP_USERDATA, 0);
        DestroyWindow(s->window);
        s->window = nullptr;
    }
    SimLock();
    SimController& c = Machine().controllers[static_cast<size_t>(s->controller)];
    c.calibrationsEnded++;
    if (s->ending.kind == EndingKind::Success) {
        c.calibrationsSucceeded++;
        FillCalibrationData(c);
    }
    SimUnlock();

    CalDoneInfo info = {};
    info.hDevice = s->handle;
    info.nStatus = s->ending.status;
    info.nResult = s->ending.result;
    const bool onMain = s->completion != CompletionMode::Worker;
    char line[160];
    std::snprintf(line, sizeof line, "@CalDone h=%ld status=%d result=%d report=%s thread=%s",
                  static_cast<long>(s->handle), info.nStatus, info.nResult,
                  s->ending.kind == EndingKind::NoReport ? "none"
                  : s->ending.kind == EndingKind::NullInfo ? "null" : "info",
                  onMain ? "caller" : "worker");
    JournalLine(line);
    if (s->ending.kind != EndingKind::NoReport && s->done != nullptr)
        s->done(s->context, 0, s->ending.kind == EndingKind::NullInfo ? nullptr : &info);
}

LRESULT CALLBACK CalibrationWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CalSession* s = reinterpret_cast<CalSession*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (msg) {
    case WM_TIMER:
        if (s != nullptr && wp == kAutoFinishTimer) {
            Finish(s);
            if (s->completion != CompletionMode::Worker) delete s;
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

void RegisterCalibrationClass() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CalibrationWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS));
    wc.lpszClassName = kCalibrationWindowClass;
    RegisterClassA(&wc);  // a second registration fails harmlessly
}

void OpenWindow(CalSession* s) {
    RegisterCalibrationClass();
    s->window = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kCalibrationWindowClass,
                                "4-point calibration", WS_POPUP | WS_VISIBLE, s->area.left,
                                s->area.top, s->area.right - s->area.left,
                                s->area.bottom - s->area.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (s->window != nullptr) SetWindowLongPtrA(s->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    JournalLine("@CalWindow h=" + std::to_string(s->handle) + " rect=" + RectText(s->area) +
                (s->window != nullptr ? "" : " failed"));
}

DWORD WINAPI WorkerMain(void* param) {
    CalSession* s = static_cast<CalSession*>(param);
    OpenWindow(s);
    if (s->window == nullptr || s->delayMs <= 0) {
        Finish(s);
    } else {
        SetTimer(s->window, kAutoFinishTimer, static_cast<UINT>(s->delayMs), nullptr);
        MSG msg;
        while (!s->finished && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    delete s;
    return 0;
}

}  // namespace

int StartCalibration(DRVHANDLE h, std::int32_t token) {
    SimLock();
    SimController* c = FindOpen(h);
    if (c == nullptr || c->done == nullptr || c->token != token) {
        SimUnlock();
        return 0;
    }
    CalSession* s = new CalSession;
    s->handle = h;
    s->controller = static_cast<int>(c - &Machine().controllers[0]);
    s->context = c->context;
    s->done = c->done;
    const std::vector<Ending>& endings = c->spec.endings;
    s->ending = endings[static_cast<size_t>(c->calibrationsEnded) < endings.size()
                            ? static_cast<size_t>(c->calibrationsEnded)
                            : endings.size() - 1];
    s->completion = c->spec.completion;
    s->delayMs = c->spec.delayMs;
    s->area = CalibrationArea(*c);
    c->done = nullptr;  // a prepared calibration starts once
    SimUnlock();

    switch (s->completion) {
    case CompletionMode::Inline:
        OpenWindow(s);
        Finish(s);
        delete s;
        break;
    case CompletionMode::Posted:
        OpenWindow(s);
        if (s->window == nullptr) {
            Finish(s);
            delete s;
        } else {
            SetTimer(s->window, kAutoFinishTimer, static_cast<UINT>(s->delayMs > 0 ? s->delayMs : 1), nullptr);
        }
        break;
    case CompletionMode::Worker: {
        HANDLE thread = CreateThread(nullptr, 0, WorkerMain, s, 0, nullptr);
        if (thread != nullptr)
            CloseHandle(thread);
        else
            WorkerMain(s);
        break;
    }
    }
    return 1;
}
