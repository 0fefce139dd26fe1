#include "sequence_pump.h"

namespace {

// Holds the sequencer's lock for one call of the sequencer.
class SequencerLock {
public:
    explicit SequencerLock(CSequenceCalls& calls) : m_calls(calls) { m_calls.LockSequencer(); }
    ~SequencerLock() { m_calls.UnlockSequencer(); }
    SequencerLock(const SequencerLock&) = delete;
    SequencerLock& operator=(const SequencerLock&) = delete;

private:
    CSequenceCalls& m_calls;
};

bool TakesACall(const SequencerStep& step) {
    return step.kind != SequencerStep::kWait && step.kind != SequencerStep::kEnd;
}

}  // namespace

void CSequencePump::TakeStepsUntilWait(SequencerStep step) {
    if (m_bTakingSteps) return;
    m_bTakingSteps = true;
    for (;;) {
        while (TakesACall(step)) step = TakeOneStep(step);
        m_calls.Tell(step);
        if (step.kind == SequencerStep::kEnd) m_calls.EndSequence();
        TakenEnd end;
        if (!m_calls.NextWaitingEnd(&end)) break;
        SequencerLock lock(m_calls);
        step = m_sequencer.OnEnd(end.claim, end.recordSaved, m_calls.Now());
    }
    m_bTakingSteps = false;
}

SequencerStep CSequencePump::TakeOneStep(const SequencerStep& step) {
    m_calls.Tell(step);
    const int controller = step.controller;
    switch (step.kind) {
        case SequencerStep::kAskBusy: {
            const SequencerMs askedAt = m_calls.Now();
            const bool busy = m_calls.AskBusy(controller);
            const SequencerMs answeredAt = m_calls.Now();
            SequencerLock lock(m_calls);
            return m_sequencer.OnBusyAnswer(busy, askedAt, answeredAt);
        }
        case SequencerStep::kAskRequest: {
            const std::int32_t answer = m_calls.AskRequest(controller);
            SequencerLock lock(m_calls);
            return m_sequencer.OnRequestAnswer(answer);
        }
        case SequencerStep::kPrepare: {
            // An end reported inside the call is claimed at once, so that a
            // start after it is not made, and taken once the steps wait.
            if (!m_calls.PrepareCalibration(controller)) return SequencerStep();
            SequencerLock lock(m_calls);
            return m_sequencer.OnPrepareReturned(controller, m_calls.Now());
        }
        case SequencerStep::kStart: {
            // An end reported inside the call (an inline library) waits too:
            // the next calibration is prepared only once this call has returned.
            m_calls.StartCalibration(controller);
            SequencerLock lock(m_calls);
            return m_sequencer.OnStartReturned(controller, m_calls.Now());
        }
        case SequencerStep::kAbandonSave: {
            const bool abandoned = m_calls.AbandonSave(controller);
            SequencerLock lock(m_calls);
            return m_sequencer.OnSaveAbandoned(controller, abandoned);
        }
        case SequencerStep::kWait:
        case SequencerStep::kEnd:
            break;
    }
    return step;
}
