// The calibration loop's pump, apart from Windows: it takes the steps the
// sequencer decides, one at a time, making each step's call and handing its
// answer back, until the sequence waits or ends; then it takes the ends that
// waited meanwhile, each with the steps it leads to. An end reported inside a
// call of the driver library only waits: no library call is made inside
// another, no step nests, and the sequencer's lock is never held during a call.
#pragma once

#include <cstdint>

#include "calibration_sequencer.h"

// An end claimed when it came (on whatever thread), waiting for the pump,
// with whether the record its claim asked for was saved.
struct TakenEnd {
    EndClaim claim;
    bool recordSaved = false;
};

// What the pump needs of the loop around it: the library's calls of each
// step, what the log tells, the ends that wait, the clock and the lock that
// the sequencer shares with the threads that claim ends. The Windows layer
// makes the real calls (calibration_loop.cpp); a test scripts them.
class CSequenceCalls {
public:
    // The calls of the steps, for the controller at `controller` of the list.
    // DrvIsBusy: whether it answered busy.
    virtual bool AskBusy(int controller) = 0;
    // DrvGetCalRequest, its answer recorded as the controller's request.
    virtual std::int32_t AskRequest(int controller) = 0;
    // Hides the mouse cursor and calls DrvCal4Prepare; false when the run
    // stops before it, and the pump then takes no further step.
    virtual bool PrepareCalibration(int controller) = 0;
    // DrvCal4Start with the token of the prepare.
    virtual void StartCalibration(int controller) = 0;
    // Keeps the record save of `controller` from replacing the record:
    // whether it will write nothing now.
    virtual bool AbandonSave(int controller) = 0;
    // What `step` notes, told before it is taken (and for the step the pump stops at).
    virtual void Tell(const SequencerStep& step) = 0;
    // The sequence has ended: the quit request.
    virtual void EndSequence() = 0;
    // The next end that waits, taken from the queue; false when none waits.
    virtual bool NextWaitingEnd(TakenEnd* end) = 0;
    virtual SequencerMs Now() = 0;
    // Held around every call of the sequencer, never during a library call.
    virtual void LockSequencer() = 0;
    virtual void UnlockSequencer() = 0;

protected:
    ~CSequenceCalls() = default;
};

class CSequencePump {
public:
    CSequencePump(CCalibrationSequencer& sequencer, CSequenceCalls& calls)
        : m_sequencer(sequencer), m_calls(calls) {}
    CSequencePump(const CSequencePump&) = delete;
    CSequencePump& operator=(const CSequencePump&) = delete;

    // Takes `step` and the steps after it until the sequence waits or ends,
    // then the ends that wait, each with the steps it leads to. Called again
    // from inside a step (a loop that a library call runs), it takes nothing
    // and returns at once.
    void TakeStepsUntilWait(SequencerStep step);

private:
    // Makes the step's call and gives the sequencer's answer to it.
    SequencerStep TakeOneStep(const SequencerStep& step);

    CCalibrationSequencer& m_sequencer;
    CSequenceCalls& m_calls;
    bool m_bTakingSteps = false;
};
