#include "calibration.h"

#include <cstdint>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "classlib/scoped_win.h"
#include "calibration_data.h"
#include "calibration_session.h"
#include "completion_report.h"
#include "fit.h"
#include "journal.h"
#include "sim_state.h"

namespace {

// A measure in the journal: six significant digits.
std::string MeasureText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string PointText(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

// An event line's start: its name and the calibration's handle.
std::string EventHead(const char* event, const CalSession* s) {
    return std::string(event) + " h=" + std::to_string(s->handle);
}

// The window covers the controller's mapping rectangle; the primary monitor
// when none was written or it is empty or inverted.
ScreenRect CalibrationArea(const SimController& c) {
    MapRect map;
    std::memcpy(&map, c.settings.bytes + kMapRectOffset, sizeof map);
    if (c.settingsWritten && map.right > map.left && map.bottom > map.top)
        return ScreenRect{map.left, map.top, map.right, map.bottom};
    return ScreenRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Announces the target now shown. `root` is its place measured from the
// virtual desktop's top-left corner, which is where it is on the X screen
// under Wine (what xdotool needs).
void JournalTarget(const CalSession* s) {
    if (s->procedure.Complete()) return;
    const int k = s->procedure.Current();
    const ScreenPoint t = s->procedure.Target(k);
    JournalLine(EventHead("@Target", s) + " n=" + std::to_string(k + 1) + " x=" + std::to_string(t.x) +
                " y=" + std::to_string(t.y) + " root=" +
                PointText(t.x - GetSystemMetrics(SM_XVIRTUALSCREEN), t.y - GetSystemMetrics(SM_YVIRTUALSCREEN)));
}

// A small reproducible generator: the same scenario gives the same touches.
int NextJitter(CalSession* s) {
    if (s->config.jitterPx <= 0) return 0;
    s->random = s->random * 1103515245u + 12345u;
    return static_cast<int>((s->random >> 16) % static_cast<unsigned>(2 * s->config.jitterPx + 1)) - s->config.jitterPx;
}

bool IsForcedReport(EndingKind kind) {
    return kind == EndingKind::Fail || kind == EndingKind::NullInfo || kind == EndingKind::NoReport;
}

Ending Report(EndingKind kind, int status, int result) {
    Ending e;
    e.kind = kind;
    e.status = status;
    e.result = result;
    return e;
}

// A loose loop of the library's own after the completion, as a library that
// lingers in its loop or shows a dialog would: it takes every message of the
// thread, for any window or none, so thread messages go to no one. A quit
// request is handed on, as a well-behaved loop does.
void PumpEveryMessage(CalSession* s) {
    int threadMessages = 0;
    const DWORD start = GetTickCount();
    bool quit = false;
    while (!quit && GetTickCount() - start < static_cast<DWORD>(s->config.pumpAfterEndMs)) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                quit = true;
                break;
            }
            if (msg.hwnd == nullptr) ++threadMessages;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(1);
    }
    JournalLine(EventHead("@LooseLoop", s) + " threadMessages=" + std::to_string(threadMessages));
}

// RepeatEndMs: the same report once more, later, from a thread of its own,
// as a library that reports an end twice.
struct RepeatedReport {
    CompletionReport report;
    DrvCalDoneCallback done;
    void* context;
    int delayMs;
};

DWORD WINAPI RepeatMain(void* param) {
    const RepeatedReport* r = static_cast<const RepeatedReport*>(param);
    Sleep(static_cast<DWORD>(r->delayMs));
    JournalReport(r->report);
    CallCompletion(r->report, r->done, r->context);
    delete r;
    return 0;
}

void RepeatLater(const CalSession* s, const CompletionReport& report) {
    RepeatedReport* r = new RepeatedReport{report, s->done, s->context, s->config.repeatEndMs};
    r->report.fromWorker = true;
    r->report.circumstance = " repeat=1";
    HANDLE thread = CreateThread(nullptr, 0, RepeatMain, r, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
    else
        delete r;
}

ReportForm FormOf(EndingKind kind) {
    return kind == EndingKind::NoReport ? ReportForm::None
           : kind == EndingKind::NullInfo ? ReportForm::NullInfo
                                          : ReportForm::Info;
}

// The report that goes out: a scenario ending of fail, null or none replaces
// what the window reports, and an Ending=stay touched by a person after all
// still reports nothing.
Ending ReportToSend(const CalSession* s, const Ending& fromWindow) {
    if (IsForcedReport(s->ending.kind)) return s->ending;
    if (s->ending.kind == EndingKind::Stay) return Report(EndingKind::NoReport, fromWindow.status, fromWindow.result);
    return fromWindow;
}

// The controller's count of ends, and a success's fit as its block and table.
void RecordInMachine(const CalSession* s, const CalibrationOutcome* success) {
    CScopedLock lock(MachineLock());
    std::vector<SimController>& all = Machine().controllers;
    if (static_cast<size_t>(s->controller) >= all.size()) return;  // a machine reloaded meanwhile
    SimController& c = all[static_cast<size_t>(s->controller)];
    c.calibrationsEnded++;
    if (success == nullptr) return;
    c.calibrationsSucceeded++;
    CalibrationOutcome numbered = *success;
    numbered.sequence = c.calibrationsSucceeded;
    PackCalibration(numbered, c.calBlock, c.calTable);
}

// Ends the calibration once: the window shows the end (it closes, or stays a
// while with CloseAfterEnd), then the completion is called (outside the
// stand-in's lock, since the tool may start the next one from inside it).
void Finish(CalSession* s, const Ending& fromWindow, const CalibrationOutcome* outcome) {
    if (s->finished) return;
    s->finished = true;
    const Ending report = ReportToSend(s, fromWindow);
    const bool success = report.kind == EndingKind::Success && outcome != nullptr;
    RecordInMachine(s, success ? outcome : nullptr);
    s->endedAt = GetTickCount();
    ShowCalibrationEnd(s);
    const CompletionReport done = MakeReport(s->handle, s->doneHandle, report.status, report.result,
                                             FormOf(report.kind), s->completion == CompletionMode::Worker);
    JournalReport(done);
    if (done.form != ReportForm::None && s->config.repeatEndMs > 0) RepeatLater(s, done);
    CallCompletion(done, s->done, s->context);
    if (s->config.pumpAfterEndMs > 0) PumpEveryMessage(s);
}

// After the fourth point: the fit from the raw points to the targets.
void CompleteCalibration(CalSession* s) {
    CalibrationOutcome o;
    Point2D raw[kCalDataPoints], screen[kCalDataPoints];
    for (int k = 0; k < kCalDataPoints; ++k) {
        o.raw[k] = s->raw[k];
        o.targets[k] = s->procedure.Target(k);
        o.pressed[k] = s->procedure.Pressed(k);
        raw[k] = Point2D{static_cast<double>(o.raw[k].x), static_cast<double>(o.raw[k].y)};
        screen[k] = Point2D{static_cast<double>(o.targets[k].x), static_cast<double>(o.targets[k].y)};
    }
    o.area = s->area;
    o.fit = FitAffine(raw, screen, kCalDataPoints);
    o.misclicks = s->procedure.Misclicks();
    o.repeats = s->procedure.Repeats();
    o.controller = s->config.index;

    const bool tooCrooked = !o.fit.degenerate && o.fit.maxResidual > s->config.maxResidualPx;
    const AffineMap& m = o.fit.map;
    JournalLine(EventHead("@Fit", s) + " verdict=" + (o.fit.degenerate ? "degenerate" : tooCrooked ? "residual" : "ok") +
                " maxResidual=" + MeasureText(o.fit.maxResidual) + " rms=" + MeasureText(o.fit.rmsResidual) +
                " det=" + MeasureText(o.fit.determinant) + " map=" + MeasureText(m.a) + "," + MeasureText(m.b) + "," + MeasureText(m.c) +
                "," + MeasureText(m.d) + "," + MeasureText(m.e) + "," + MeasureText(m.f));
    if (o.fit.degenerate || tooCrooked)
        Finish(s, Report(EndingKind::Fail, kStatusFitRejected, 0), nullptr);
    else
        Finish(s, Report(EndingKind::Success, 0, 1), &o);
}

// A session with no window (it could not be made, or a late ending has
// none): the automatic touches run at once; a person cannot touch anything.
void RunWithoutWindow(CalSession* s) {
    if (!s->automatic) Finish(s, Report(EndingKind::Fail, kStatusFailed, 0), nullptr);
    while (!s->finished) OnAutomaticStep(s);
}

// The window opens and shows its first target.
bool OpenWindow(CalSession* s) {
    OpenCalibrationWindow(s);
    JournalTarget(s);
    return s->window.hwnd != nullptr;
}

// Inside DrvCal4Start: the calibration runs to its end before the call
// returns. A window that outlives the end is left to the caller's message
// loop.
void RunInline(CalSession* s) {
    if (OpenWindow(s))
        RunWindowUntilEnd(s);
    else
        RunWithoutWindow(s);
}

// Driven by the caller's message loop, through the window's procedure.
void RunPosted(CalSession* s) {
    if (!OpenWindow(s)) RunWithoutWindow(s);
}

// The worker thread runs the window until it has closed, then ends. A late
// window (WindowLateMs) comes that long after the start.
DWORD WINAPI WorkerMain(void* param) {
    CalSession* s = static_cast<CalSession*>(param);
    if (s->config.windowLateMs > 0) {
        JournalLine(EventHead("@WindowLate", s) + " after=" + std::to_string(s->config.windowLateMs));
        Sleep(static_cast<DWORD>(s->config.windowLateMs));
    }
    if (OpenWindow(s))
        RunWindowUntilClosed(s);
    else
        RunWithoutWindow(s);
    CloseCalibrationWindow(s);  // still open only when the thread's loop broke off
    return 0;
}

// Ending=late: no window; the thread waits, then touches the targets itself
// and reports, whatever the caller has done with the handle meanwhile.
DWORD WINAPI LateMain(void* param) {
    CalSession* s = static_cast<CalSession*>(param);
    Sleep(static_cast<DWORD>(s->config.lateEndMs));
    JournalTarget(s);
    RunWithoutWindow(s);
    return 0;
}

// Runs the session on a thread of its own; on this one when none can be made.
void RunOnThread(LPTHREAD_START_ROUTINE run, CalSession* s) {
    HANDLE thread = CreateThread(nullptr, 0, run, s, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
    else
        run(s);
}

void RunLate(CalSession* s) {
    JournalLine(EventHead("@Late", s) + " after=" + std::to_string(s->config.lateEndMs));
    RunOnThread(LateMain, s);
}

// Every session of the process, from its start until the library is
// unloaded: its window, its timers, a thread of its own or a repeated
// report may still reach it after its end, and a calibration is a few
// hundred bytes. The machine's lock guards the list.
std::list<CalSession>& Sessions() {
    static std::list<CalSession>* sessions = new std::list<CalSession>;  // never freed: see above
    return *sessions;
}

// The one place a session is made; under the machine's lock.
CalSession* NewSession(const SimController& c, DRVHANDLE h, const Ending& ending) {
    const int index = static_cast<int>(&c - &Machine().controllers[0]);
    Sessions().emplace_back(c, index, h, ending, CalibrationArea(c));
    return &Sessions().back();
}

}  // namespace

void OnCalibrationPress(CalSession* s, ScreenPoint p, std::uint32_t ms, bool simulated) {
    if (s->finished) return;
    const int n = s->procedure.Current() + 1;
    const double distance = s->procedure.DistanceToTarget(p);
    const std::string where = " n=" + std::to_string(n) + " x=" + std::to_string(p.x) + " y=" + std::to_string(p.y);
    const std::string source = std::string(" source=") + (simulated ? "auto" : "mouse");
    switch (s->procedure.Press(p, ms, !simulated)) {
    case PressVerdict::Accepted: {
        const RawPoint raw =
            SensorReading(s->config.sensor, Point2D{static_cast<double>(p.x - s->area.left), static_cast<double>(p.y - s->area.top)});
        s->raw[n - 1] = raw;
        s->aimAtCentre = false;
        JournalLine(EventHead("@Touch", s) + where + " raw=" + PointText(raw.x, raw.y) + source);
        if (s->procedure.Complete()) {
            CompleteCalibration(s);
        } else {
            JournalTarget(s);
            RefreshCalibrationWindow(s);
        }
        break;
    }
    case PressVerdict::Misclick:
        JournalLine(EventHead("@Misclick", s) + where + " distance=" + MeasureText(distance) + source);
        if (simulated) s->aimAtCentre = true;
        ShowMisclickCue(s, p);
        break;
    case PressVerdict::Repeat:
        JournalLine(EventHead("@Repeat", s) + where + source);
        break;
    case PressVerdict::Ignored:
        break;
    }
}

void OnAutomaticStep(CalSession* s) {
    if (s->finished) return;
    if (s->ending.kind == EndingKind::Stay) {
        if (s->window.hwnd == nullptr)
            s->finished = true;  // no window to keep: nothing at all, as a silent start
        else
            KeepCalibrationWindowWithoutEnd(s);
        return;
    }
    if (s->ending.kind == EndingKind::Cancel) {
        JournalLine(EventHead("@Cancel", s) + " by=scenario");
        Finish(s, s->ending, nullptr);
        return;
    }
    if (IsForcedReport(s->ending.kind)) {
        Finish(s, s->ending, nullptr);
        return;
    }
    const int k = s->procedure.Current();
    ScreenPoint p = s->procedure.Target(k);
    // A missed touch is tried again right on the target, as a person would.
    if (!s->aimAtCentre) {
        if (static_cast<size_t>(k) < s->config.touchOffsets.size()) {
            p.x += s->config.touchOffsets[static_cast<size_t>(k)].dx;
            p.y += s->config.touchOffsets[static_cast<size_t>(k)].dy;
        }
        p.x += NextJitter(s);
        p.y += NextJitter(s);
    }
    OnCalibrationPress(s, p, GetTickCount(), true);
}

void OnCalibrationCancel(CalSession* s) {
    if (s->finished) return;
    JournalLine(EventHead("@Cancel", s) + " by=escape");
    Finish(s, Report(EndingKind::Cancel, kStatusCancelled, 0), nullptr);
}

void OnCalibrationTimeout(CalSession* s) {
    if (s->finished) return;
    JournalLine(EventHead("@Timeout", s) + " after=" + std::to_string(s->config.timeoutMs));
    Finish(s, Report(EndingKind::Fail, kStatusTimeout, 0), nullptr);
}

void OnStayOver(CalSession* s) {
    s->finished = true;  // and never reported
    JournalLine(EventHead("@StayOver", s) + " after=" + std::to_string(s->config.stayMs));
    CloseCalibrationWindow(s);
}

void OnCloseAfterEnd(CalSession* s) {
    CloseCalibrationWindow(s);
    JournalLine(EventHead("@CalWindowClosed", s) + " after=" + std::to_string(GetTickCount() - s->endedAt));
}

CalSession::CalSession(const SimController& c, int index, DRVHANDLE h, const Ending& ending, const ScreenRect& area)
    : config(c.config),
      handle(h),
      controller(index),
      context(ContextFor(c.config.context, c.context)),
      done(c.done),
      ending(ending),
      doneHandle(c.config.namesOtherHandle ? c.config.doneHandle : h),
      completion(ending.kind == EndingKind::Late || c.config.windowLateMs > 0 ? CompletionMode::Worker
                                                                              : c.config.completion),
      automatic(ending.kind == EndingKind::Late || !c.config.manual),
      random(static_cast<unsigned>(c.config.index) * 7919u + static_cast<unsigned>(c.calibrationsEnded) * 104729u + 1u),
      area(area),
      procedure(area) {}

int StartCalibration(DRVHANDLE h, std::int32_t token) {
    CalSession* s = nullptr;
    CalSession* lateEnd = nullptr;
    {
        CScopedLock lock(MachineLock());
        SimController* c = FindOpen(h);
        if (c == nullptr || c->done == nullptr || c->token != token) return 0;
        const Ending ending = NthOrLast(c->config.endings, c->calibrationsStarted++);
        if (ending.kind == EndingKind::Crash) {
            // A library that crashes its caller: an access violation inside
            // the call, which nothing of the library catches.
            JournalLine("@Crash h=" + std::to_string(h));
            // The address comes through a volatile value, so that the
            // compiler sees no constant it could warn about or fold away.
            volatile std::uintptr_t nobodys = 0x10;
            *reinterpret_cast<volatile int*>(nobodys) = 1;
        }
        if (ending.kind != EndingKind::Silent) s = NewSession(*c, h, ending);
        // Ending=stay with LateEndMs: the window goes without an end, and the
        // end comes late after all, from a session of its own.
        if (ending.kind == EndingKind::Stay && c->config.lateEndMs > 0) {
            Ending late;
            late.kind = EndingKind::Late;
            lateEnd = NewSession(*c, h, late);
        }
        c->done = nullptr;  // a prepared calibration starts once
    }
    if (lateEnd != nullptr) RunLate(lateEnd);
    if (s == nullptr) {
        // Silent: accepted, and then nothing at all: no window, no completion.
        JournalLine("@Silent h=" + std::to_string(h));
        return 1;
    }
    if (s->ending.kind == EndingKind::Late) {
        RunLate(s);
        return 1;
    }
    switch (s->completion) {
    case CompletionMode::Inline:
        RunInline(s);
        break;
    case CompletionMode::Posted:
        RunPosted(s);
        break;
    case CompletionMode::Worker:
        RunOnThread(WorkerMain, s);
        break;
    }
    return 1;
}
