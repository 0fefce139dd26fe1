// The calibration window: a plain background, an instruction line and the
// current target; its procedure hands presses, keys and timers to the session.
#include "calibration_window.h"

#include <windows.h>
#include <windowsx.h>

#include <string>

#include "classlib/scoped_win.h"
#include "calibration_session.h"
#include "journal.h"

namespace {

const UINT_PTR kStepTimer = 1;     // the automatic mode's next touch
const UINT_PTR kTimeoutTimer = 2;
const UINT_PTR kCueTimer = 3;      // the misclick cue goes away
const UINT_PTR kCloseTimer = 4;    // a finished window that outlives its end closes
const UINT_PTR kStayTimer = 5;     // an Ending=stay window closes without an end
const UINT kCueMs = 450;
const int kTargetRadius = 18;
const int kPointerRadius = 6;

const COLORREF kBackground = RGB(236, 239, 243);
const COLORREF kInk = RGB(48, 52, 60);
const COLORREF kQuietInk = RGB(120, 126, 136);
const COLORREF kTargetInk = RGB(196, 28, 36);
const COLORREF kMissInk = RGB(232, 128, 0);

CalSession* SessionOf(HWND hwnd) {
    return reinterpret_cast<CalSession*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// Window coordinates of a screen point.
POINT Local(const CalSession* s, ScreenPoint p) { return POINT{p.x - s->area.left, p.y - s->area.top}; }

void Circle(HDC dc, POINT c, int r) { Ellipse(dc, c.x - r, c.y - r, c.x + r + 1, c.y + r + 1); }

void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void DrawTarget(HDC dc, POINT c) {
    const CScopedGdiObject pen(CreatePen(PS_SOLID, 2, kTargetInk));
    const CScopedGdiObject dot(CreateSolidBrush(kTargetInk));
    CScopedSelectObject penSelected(dc, pen.Get());
    {
        CScopedSelectObject hollow(dc, GetStockObject(NULL_BRUSH));
        Circle(dc, c, kTargetRadius);
        Line(dc, c.x - 2 * kTargetRadius, c.y, c.x + 2 * kTargetRadius + 1, c.y);
        Line(dc, c.x, c.y - 2 * kTargetRadius, c.x, c.y + 2 * kTargetRadius + 1);
    }
    CScopedSelectObject filled(dc, dot.Get());
    Circle(dc, c, 3);
}

void DrawMiss(HDC dc, POINT c) {
    const CScopedGdiObject pen(CreatePen(PS_SOLID, 3, kMissInk));
    CScopedSelectObject penSelected(dc, pen.Get());
    Line(dc, c.x - 9, c.y - 9, c.x + 10, c.y + 10);
    Line(dc, c.x - 9, c.y + 9, c.x + 10, c.y - 10);
}

void DrawPointer(HDC dc, POINT c) {
    const CScopedGdiObject pen(CreatePen(PS_SOLID, 1, kInk));
    CScopedSelectObject penSelected(dc, pen.Get());
    CScopedSelectObject hollow(dc, GetStockObject(NULL_BRUSH));
    Circle(dc, c, kPointerRadius);
}

HGDIOBJ CreateTextFont() {
    return CreateFontA(-26, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, "Tahoma");
}

void DrawInstructions(HDC dc, const CalSession* s, const RECT& client) {
    const CScopedGdiObject font(CreateTextFont());
    CScopedSelectObject fontSelected(dc, font.Get());
    SetBkMode(dc, TRANSPARENT);
    const int lineHeight = 36;
    const int middle = (client.bottom - client.top) / 2;
    RECT heading = {client.left, middle - 2 * lineHeight - 8, client.right, middle - lineHeight - 8};
    SetTextColor(dc, kQuietInk);
    DrawTextA(dc, s->config.deviceName.c_str(), -1, &heading, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    RECT first = {client.left, middle - lineHeight, client.right, middle};
    RECT second = {client.left, middle + 4, client.right, middle + 4 + lineHeight};
    SetTextColor(dc, s->window.missShown ? kMissInk : kInk);
    const char* instruction = s->window.missShown ? "Missed - touch the centre of the target."
                                           : "Touch the centre of the target.";
    DrawTextA(dc, instruction, -1, &first, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    SetTextColor(dc, kInk);
    const std::string progress = "Point " + std::to_string(s->procedure.Current() + 1) + " of " +
                                 std::to_string(FourPointProcedure::kPoints) + "   -   Esc cancels";
    DrawTextA(dc, progress.c_str(), -1, &second, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

// A finished window that stays open a while after the end.
void DrawDone(HDC dc, const CalSession* s, const RECT& client) {
    const CScopedGdiObject font(CreateTextFont());
    CScopedSelectObject fontSelected(dc, font.Get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kQuietInk);
    RECT line = client;
    const std::string text = s->config.deviceName.empty() ? "Done." : s->config.deviceName + ": done.";
    DrawTextA(dc, text.c_str(), -1, &line, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

// Drawn off screen first, so that a change of target does not flicker.
void Paint(HWND hwnd, const CalSession* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    HDC canvas = CreateCompatibleDC(dc);
    {
        const CScopedGdiObject bitmap(CreateCompatibleBitmap(dc, client.right, client.bottom));
        CScopedSelectObject bitmapSelected(canvas, bitmap.Get());
        {
            const CScopedGdiObject background(CreateSolidBrush(kBackground));
            FillRect(canvas, &client, static_cast<HBRUSH>(background.Get()));
        }
        if (s != nullptr && s->finished) {
            DrawDone(canvas, s, client);
        } else if (s != nullptr && !s->procedure.Complete()) {
            DrawInstructions(canvas, s, client);
            DrawTarget(canvas, Local(s, s->procedure.Target(s->procedure.Current())));
            if (s->window.missShown) DrawMiss(canvas, Local(s, s->window.missAt));
            if (s->window.pointerSeen && !s->automatic) DrawPointer(canvas, s->window.pointer);
        }
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, canvas, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
    }
    DeleteDC(canvas);
    EndPaint(hwnd, &ps);
}

// The tool hides the mouse cursor for touch screens; with a mouse, a small
// ring shows where the pointer is.
void MovePointer(HWND hwnd, CalSession* s, POINT to) {
    const int r = kPointerRadius + 2;
    if (s->window.pointerSeen) {
        RECT old = {s->window.pointer.x - r, s->window.pointer.y - r, s->window.pointer.x + r + 1, s->window.pointer.y + r + 1};
        InvalidateRect(hwnd, &old, FALSE);
    }
    s->window.pointer = to;
    s->window.pointerSeen = true;
    RECT now = {to.x - r, to.y - r, to.x + r + 1, to.y + r + 1};
    InvalidateRect(hwnd, &now, FALSE);
}

LRESULT HandleMessage(HWND hwnd, CalSession* s, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        OnCalibrationPress(s, ScreenPoint{s->area.left + GET_X_LPARAM(lp), s->area.top + GET_Y_LPARAM(lp)},
                           static_cast<std::uint32_t>(GetMessageTime()), false);
        break;
    case WM_MOUSEMOVE:
        if (!s->automatic) MovePointer(hwnd, s, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        break;
    case WM_KEYDOWN:
        if (wp == VK_ESCAPE) OnCalibrationCancel(s);
        break;
    case WM_CLOSE:  // closing the window is cancelling it
        OnCalibrationCancel(s);
        break;
    case WM_TIMER:
        if (wp == kStepTimer) {
            OnAutomaticStep(s);
        } else if (wp == kTimeoutTimer) {
            OnCalibrationTimeout(s);
        } else if (wp == kCueTimer) {
            KillTimer(hwnd, kCueTimer);
            s->window.missShown = false;
            InvalidateRect(hwnd, nullptr, FALSE);
        } else if (wp == kCloseTimer) {
            OnCloseAfterEnd(s);
        } else if (wp == kStayTimer) {
            OnStayOver(s);
        }
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(hwnd, s);
        break;
    default:
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    return 0;
}

LRESULT CALLBACK CalibrationWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CalSession* s = SessionOf(hwnd);
    if (s == nullptr) {
        if (msg == WM_ERASEBKGND) return 1;
        if (msg == WM_PAINT) {
            Paint(hwnd, nullptr);
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    return HandleMessage(hwnd, s, msg, wp, lp);
}

void RegisterCalibrationClass() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = CalibrationWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS));
    wc.lpszClassName = kCalibrationWindowClass;
    RegisterClassA(&wc);  // a second registration fails harmlessly
}

std::string RectText(const ScreenRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

}  // namespace

void OpenCalibrationWindow(CalSession* s) {
    RegisterCalibrationClass();
    const ScreenRect& a = s->area;
    s->window.hwnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kCalibrationWindowClass, "4-point calibration",
                                WS_POPUP, a.left, a.top, a.right - a.left, a.bottom - a.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    JournalLine("@CalWindow h=" + std::to_string(s->handle) + " rect=" + RectText(a) +
                " mode=" + (s->automatic ? "auto" : "manual") + (s->window.hwnd != nullptr ? "" : " failed"));
    if (s->window.hwnd == nullptr) return;
    SetWindowLongPtrA(s->window.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
    ShowWindow(s->window.hwnd, SW_SHOW);
    // Escape must reach this window: it takes the keyboard at once.
    SetForegroundWindow(s->window.hwnd);
    SetFocus(s->window.hwnd);
    UpdateWindow(s->window.hwnd);
    if (s->automatic) SetTimer(s->window.hwnd, kStepTimer, static_cast<UINT>(s->config.delayMs > 0 ? s->config.delayMs : 1), nullptr);
    if (s->config.timeoutMs > 0) SetTimer(s->window.hwnd, kTimeoutTimer, static_cast<UINT>(s->config.timeoutMs), nullptr);
}

void RefreshCalibrationWindow(CalSession* s) {
    if (s->window.hwnd != nullptr) InvalidateRect(s->window.hwnd, nullptr, FALSE);
}

void ShowMisclickCue(CalSession* s, ScreenPoint p) {
    s->window.missShown = true;
    s->window.missAt = p;
    if (s->window.hwnd == nullptr) return;
    SetTimer(s->window.hwnd, kCueTimer, kCueMs, nullptr);
    InvalidateRect(s->window.hwnd, nullptr, FALSE);
}

void CloseCalibrationWindow(CalSession* s) {
    if (s->window.hwnd == nullptr) return;
    KillTimer(s->window.hwnd, kStepTimer);
    KillTimer(s->window.hwnd, kTimeoutTimer);
    KillTimer(s->window.hwnd, kCueTimer);
    KillTimer(s->window.hwnd, kCloseTimer);
    KillTimer(s->window.hwnd, kStayTimer);
    SetWindowLongPtrA(s->window.hwnd, GWLP_USERDATA, 0);
    DestroyWindow(s->window.hwnd);
    s->window.hwnd = nullptr;
    // QuitOnClose: a library whose window posts a quit request to its thread.
    if (s->config.quitOnClose) {
        JournalLine("@QuitPosted h=" + std::to_string(s->handle));
        PostQuitMessage(0);
    }
}

void KeepCalibrationWindowWithoutEnd(CalSession* s) {
    if (s->window.hwnd == nullptr) return;
    KillTimer(s->window.hwnd, kStepTimer);
    KillTimer(s->window.hwnd, kTimeoutTimer);
    if (s->config.stayMs > 0) SetTimer(s->window.hwnd, kStayTimer, static_cast<UINT>(s->config.stayMs), nullptr);
}

void ShowCalibrationEnd(CalSession* s) {
    if (s->window.hwnd == nullptr) return;
    if (s->config.closeAfterEndMs <= 0) {
        CloseCalibrationWindow(s);
        return;
    }
    KillTimer(s->window.hwnd, kStepTimer);
    KillTimer(s->window.hwnd, kTimeoutTimer);
    KillTimer(s->window.hwnd, kCueTimer);
    SetTimer(s->window.hwnd, kCloseTimer, static_cast<UINT>(s->config.closeAfterEndMs), nullptr);
    InvalidateRect(s->window.hwnd, nullptr, FALSE);
}

namespace {

// Runs the window's own messages until `done` says so. A quit request to
// the thread is handed on and cancels; so does the window going without the
// session knowing.
template <typename Done>
void RunWindowUntil(CalSession* s, Done done) {
    const HWND window = s->window.hwnd;
    MSG msg;
    while (!done()) {
        const BOOL got = GetMessageA(&msg, window, 0, 0);
        if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
        if (got == 0 || got == -1) {
            OnCalibrationCancel(s);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

void RunWindowUntilEnd(CalSession* s) {
    RunWindowUntil(s, [s] { return s->finished; });
}

void RunWindowUntilClosed(CalSession* s) {
    RunWindowUntil(s, [s] { return s->finished && s->window.hwnd == nullptr; });
}
