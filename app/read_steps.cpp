// The steps that only read files, run beside a step of the main thread. The
// monitors step waits about 10 ms under Wine for the display driver to load
// at the display's first call; the message table and the appearance (a few
// milliseconds of reading) need nothing of it. Their thread is made before
// that step: a thread made while a library loads waits for the loader.
#include <exception>
#include <new>

#include "runlog/run_log.h"
#include "auto_cal_app.h"

namespace {

// How long the run waits for the reads once its own step is done: files in
// the program's folder, which a hung network share could hold for good.
const DWORD kReadsLimitMs = 60000;

// The most steps side by side, the main thread's among them.
const size_t kMostBeside = 4;

}  // namespace

// Shared by the run and the reads' thread, which may outlast the wait for
// it: whichever lets go last deletes it.
struct CAutoCalApp::ReadsBeside {
    ReadsBeside(CAutoCalApp* app, const Step* steps, size_t count, StepHook hook, void* context)
        : app(app), steps(steps), count(count), hook(hook), context(context) {}

    CAutoCalApp* app;
    const Step* steps;
    size_t count;
    StepHook hook;
    void* context;
    runlog::HeldLines lines[kMostBeside];  // each step's, in the steps' order
    const char* failure = nullptr;         // a read that threw: what it was
    bool outOfMemory = false;
    volatile LONG holders = 2;

    void LetGo() {
        if (InterlockedDecrement(&holders) == 0) delete this;
    }
};

DWORD WINAPI CAutoCalApp::RunReads(void* parameter) {
    ReadsBeside& reads = *static_cast<ReadsBeside*>(parameter);
    for (size_t i = 0; i < reads.count && reads.failure == nullptr; ++i) {
        if (!reads.steps[i].readsOnly) continue;
        reads.lines[i].HoldThisThread();
        // Nothing may leave a thread's function: the run rethrows it.
        try {
            reads.app->RunStep(reads.steps[i], reads.hook, reads.context);
        } catch (const std::bad_alloc&) {
            reads.failure = "out of memory";
            reads.outOfMemory = true;
        } catch (...) {
            reads.failure = "an unexpected error";
        }
        reads.lines[i].StopHolding();
    }
    reads.LetGo();
    return 0;
}

void CAutoCalApp::RunBeside(const Step* steps, size_t count, StepHook hook, void* context) {
    // Without the memory for it, the steps run one after another.
    ReadsBeside* reads =
        count <= kMostBeside ? new (std::nothrow) ReadsBeside(this, steps, count, hook, context) : nullptr;
    const CScopedHandle thread(reads != nullptr ? CreateThread(nullptr, 0, &CAutoCalApp::RunReads, reads, 0, nullptr)
                                                : nullptr);
    if (!thread.IsOpen()) {
        // One after another, as the table has them.
        if (reads != nullptr) {
            runlog::Line("no thread can be made for the settings files' reads (error %lu): they are read one after "
                         "another", GetLastError());
            delete reads;
        }
        for (size_t i = 0; i < count; ++i) RunStep(steps[i], hook, context);
        return;
    }
    size_t mainStep = 0;
    while (mainStep < count && steps[mainStep].readsOnly) ++mainStep;
    std::exception_ptr mainStepThrew;
    if (mainStep < count) {
        reads->lines[mainStep].HoldThisThread();
        try {
            RunStep(steps[mainStep], hook, context);
        } catch (...) {
            mainStepThrew = std::current_exception();
        }
        reads->lines[mainStep].StopHolding();
    }
    const bool readsDone = WaitForSingleObject(thread.Get(), kReadsLimitMs) == WAIT_OBJECT_0;
    for (size_t i = 0; i < count; ++i) reads->lines[i].Release();
    const char* failure = readsDone ? reads->failure : nullptr;
    const bool outOfMemory = readsDone && reads->outOfMemory;
    if (!readsDone) {
        // The texts are the reads' from now on (the calibration needs none
        // of them), and outlive the application object.
        m_bTextsLeftToTheReads = true;
        runlog::Line("the settings files are still being read after %lu s: the run goes on without waiting for them, "
                     "its texts and appearance left as they are", static_cast<unsigned long>(kReadsLimitMs / 1000));
    }
    reads->LetGo();
    if (mainStepThrew) std::rethrow_exception(mainStepThrew);
    if (outOfMemory) throw std::bad_alloc();
    if (failure != nullptr) throw failure;
}
