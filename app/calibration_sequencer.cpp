#include "calibration_sequencer.h"

void CCalibrationSequencer::Reset(const SequencerBounds& bounds, int controllers) {
    *this = CCalibrationSequencer();
    m_bounds = bounds;
    m_controllers.reserve(controllers > 0 ? static_cast<std::size_t>(controllers) : 0);
}

void CCalibrationSequencer::AddController(std::int32_t handle, std::int32_t recordedRequest, void* object) {
    m_controllers.push_back(Controller{handle, recordedRequest, object, ControllerOutcome::kPending, false, false});
}

SequencerStep CCalibrationSequencer::Advance() {
    if (m_phase != kNotStartedPhase) return SequencerStep{};
    return BeginCall(SequencerStep::kNoNote, -1);
}

SequencerStep CCalibrationSequencer::BeginCall(SequencerStep::Note note, int noted) {
    if (m_nCursor >= Count()) return Ended(note, noted);
    m_nCurrent = m_nCursor++;
    m_phase = kFirstBusyPhase;
    return SequencerStep{SequencerStep::kAskBusy, m_nCurrent, note, noted};
}

SequencerStep CCalibrationSequencer::Walk(SequencerStep::Note note, int noted) {
    if (m_nCursor >= Count()) return Ended(note, noted);
    m_nCurrent = m_nCursor++;
    // A request recorded at discovery starts it, after one question whether it is busy.
    if (m_controllers[Index(m_nCurrent)].request != 0) {
        m_phase = kWalkBusyPhase;
        return SequencerStep{SequencerStep::kAskBusy, m_nCurrent, note, noted};
    }
    m_phase = kWalkRequestPhase;
    return SequencerStep{SequencerStep::kAskRequest, m_nCurrent, note, noted};
}

SequencerStep CCalibrationSequencer::Prepare(SequencerStep::Note note, int noted) {
    m_phase = kPreparingPhase;
    m_controllers[Index(m_nCurrent)].started = true;
    m_held = HeldEnd{false, false, false};
    return SequencerStep{SequencerStep::kPrepare, m_nCurrent, note, noted};
}

SequencerStep CCalibrationSequencer::Ended(SequencerStep::Note note, int noted) {
    m_phase = kEndedPhase;
    return SequencerStep{SequencerStep::kEnd, -1, note, noted};
}

SequencerStep CCalibrationSequencer::OnBusyAnswer(bool busy, SequencerMs askedAt, SequencerMs answeredAt) {
    const int current = m_nCurrent;
    if (m_phase == kWalkBusyPhase) {
        if (!busy) return Prepare(SequencerStep::kNoNote, -1);
        // It waits as the first of the next call.
        m_nCursor = current;
        m_nWaitingOn = current;
        m_waitingSince = askedAt;
        m_phase = kBusyWaitPhase;
        return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kBusy, current};
    }
    if (m_phase != kFirstBusyPhase) return SequencerStep{};

    const bool wasWaiting = m_nWaitingOn == current;
    if (busy) {
        if (!wasWaiting) {
            m_nWaitingOn = current;
            m_waitingSince = askedAt;
        }
        // Up to the answer: a question that outlasts the budget spends it.
        const SequencerMs waited = m_busyWaitedMs + (answeredAt - m_waitingSince);
        if (waited >= m_bounds.busyBudgetMs) {
            m_busyWaitedMs = waited;
            m_nWaitingOn = -1;
            m_controllers[Index(current)].outcome = ControllerOutcome::kPassedOver;
            return BeginCall(SequencerStep::kPassedOver, current);
        }
        m_nCursor = current;  // the next call takes it again
        m_phase = kBusyWaitPhase;
        return SequencerStep{SequencerStep::kWait, -1, wasWaiting ? SequencerStep::kNoNote : SequencerStep::kBusy,
                             wasWaiting ? -1 : current};
    }
    SequencerStep::Note note = SequencerStep::kNoNote;
    if (wasWaiting) {
        m_busyWaitedMs += askedAt - m_waitingSince;
        m_nWaitingOn = -1;
        note = SequencerStep::kNoLongerBusy;
    }
    if (m_controllers[Index(current)].request != 0) return Prepare(note, current);
    m_phase = kFirstRequestPhase;
    return SequencerStep{SequencerStep::kAskRequest, current, note, current};
}

SequencerStep CCalibrationSequencer::OnRequestAnswer(std::int32_t answer) {
    if (m_phase != kFirstRequestPhase && m_phase != kWalkRequestPhase) return SequencerStep{};
    Controller& current = m_controllers[Index(m_nCurrent)];
    current.request = answer;
    if (answer == 1) {
        if (m_phase == kFirstRequestPhase) return Prepare(SequencerStep::kNoNote, -1);
        m_phase = kWalkBusyPhase;
        return SequencerStep{SequencerStep::kAskBusy, m_nCurrent, SequencerStep::kNoNote, -1};
    }
    current.outcome = ControllerOutcome::kNotAsked;
    return Walk(SequencerStep::kNotAsked, m_nCurrent);
}

SequencerStep CCalibrationSequencer::OnPrepareReturned(int controller, SequencerMs now) {
    if (m_phase != kPreparingPhase || m_nCurrent != controller) return SequencerStep{};
    // An end reported before the start is that calibration's end, and it is
    // not started: a start after it would run a calibration that the
    // sequence has already moved past, beside the next one.
    if (m_held.held) return Finish(m_held.success, m_held.recordSaved, SequencerStep::kEndInsidePrepare);
    if (m_controllers[Index(controller)].endClaimed) {
        // Its end is on its way from another thread: wait for it, within the bounds.
        m_phase = kCalibratingPhase;
        m_startedAt = now;
        m_bWindowSeen = false;
        return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kEndInsidePrepare, controller};
    }
    m_phase = kStartingPhase;
    return SequencerStep{SequencerStep::kStart, controller, SequencerStep::kNoNote, -1};
}

SequencerStep CCalibrationSequencer::OnStartReturned(int controller, SequencerMs now) {
    // Its end came inside the call: the sequence has moved on already.
    if (m_phase != kStartingPhase || m_nCurrent != controller) return SequencerStep{};
    m_phase = kCalibratingPhase;
    m_startedAt = now;
    m_bWindowSeen = false;
    return SequencerStep{};
}

int CCalibrationSequencer::WithHandle(std::int32_t handle) const {
    for (int i = 0; i < Count(); ++i)
        if (m_controllers[Index(i)].handle == handle) return i;
    return -1;
}

EndClaim CCalibrationSequencer::ClaimEnd(bool hasRecord, std::int32_t handle) {
    const int named = hasRecord ? WithHandle(handle) : -1;
    // A record that names no controller of the list (a library may send 0 on
    // a cancel) is the end of the one under way.
    const int owner = named >= 0 ? named : IsCalibrating() ? m_nCurrent : -1;
    EndClaim claim;
    claim.controller = owner;
    if (owner < 0) return claim;  // kStray
    Controller& c = m_controllers[Index(owner)];
    if (!c.started) {
        claim.kind = EndClaim::kNotStarted;
    } else if (c.endClaimed) {
        claim.kind = EndClaim::kRepeated;
    } else {
        c.endClaimed = true;
        claim.kind = IsCalibrating() && owner == m_nCurrent ? EndClaim::kUnderWay : EndClaim::kLate;
    }
    return claim;
}

SequencerStep CCalibrationSequencer::OnEnd(const EndClaim& claim, bool success, bool recordSaved) {
    const int c = claim.controller;
    switch (claim.kind) {
        case EndClaim::kStray: return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kStrayEnd, -1};
        case EndClaim::kNotStarted: return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kNotStartedEnd, c};
        case EndClaim::kRepeated: return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kRepeatedEnd, c};
        case EndClaim::kLate: return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kLateEnd, c};
        case EndClaim::kUnderWay: break;
    }
    // Claimed while under way, but handed over after a give-up.
    if (!IsCalibrating() || c != m_nCurrent) return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kLateEnd, c};
    if (m_phase == kPreparingPhase) {
        m_held = HeldEnd{true, success, recordSaved};
        return SequencerStep{};
    }
    return Finish(success, recordSaved, SequencerStep::kEnded);
}

SequencerStep CCalibrationSequencer::Finish(bool success, bool recordSaved, SequencerStep::Note note) {
    const int current = m_nCurrent;
    m_controllers[Index(current)].outcome = !success      ? ControllerOutcome::kFailed
                                            : recordSaved ? ControllerOutcome::kRecorded
                                                          : ControllerOutcome::kRecordNotSaved;
    return BeginCall(note, current);
}

SequencerStep CCalibrationSequencer::OnTick(SequencerMs now, bool calibrationWindowExists) {
    if (m_phase == kBusyWaitPhase) return BeginCall(SequencerStep::kNoNote, -1);
    if (m_phase == kWindowWaitPhase) {
        if (!calibrationWindowExists) return BeginCall(SequencerStep::kNoNote, -1);
        if (now - m_windowWaitSince < m_bounds.windowGoneWaitMs) return SequencerStep{};
        for (int i = m_nCursor; i < Count(); ++i) m_controllers[Index(i)].outcome = ControllerOutcome::kPassedOver;
        m_nCursor = Count();
        m_bEndedBehindAWindow = true;
        return Ended(SequencerStep::kWindowStayed, -1);
    }
    if (m_phase != kCalibratingPhase) return SequencerStep{};
    // Its end has come and is on its way to this thread.
    if (m_controllers[Index(m_nCurrent)].endClaimed) return SequencerStep{};
    if (calibrationWindowExists) {
        m_bWindowSeen = true;
        m_windowSeenAt = now;
        if (now - m_startedAt >= m_bounds.giveUpWithWindowMs)
            return GiveUp(SequencerStep::kGivenUpTooLong, now, true);
        return SequencerStep{};
    }
    if (m_bWindowSeen) {
        if (now - m_windowSeenAt >= m_bounds.giveUpAfterWindowMs)
            return GiveUp(SequencerStep::kGivenUpWindowGone, now, false);
    } else if (now - m_startedAt >= m_bounds.giveUpBeforeWindowMs) {
        return GiveUp(SequencerStep::kGivenUpNoWindow, now, false);
    }
    return SequencerStep{};
}

SequencerStep CCalibrationSequencer::GiveUp(SequencerStep::Note note, SequencerMs now, bool windowExists) {
    m_controllers[Index(m_nCurrent)].outcome = ControllerOutcome::kGivenUp;
    if (!windowExists) return BeginCall(note, m_nCurrent);
    // Its window may still take touches: nothing starts beside it.
    m_phase = kWindowWaitPhase;
    m_windowWaitSince = now;
    return SequencerStep{SequencerStep::kWait, -1, note, m_nCurrent};
}

RunSummary CCalibrationSequencer::Summarize(int reported) const {
    RunSummary summary;
    summary.reported = reported;
    summary.dropped = reported > Count() ? reported - Count() : 0;
    for (const Controller& c : m_controllers) {
        // Whether a controller not started asked is known only from a request recorded nonzero.
        bool asked = true;
        switch (c.outcome) {
            case ControllerOutcome::kRecorded: ++summary.calibrated; break;
            case ControllerOutcome::kRecordNotSaved: ++summary.notSaved; break;
            case ControllerOutcome::kFailed: ++summary.failed; break;
            case ControllerOutcome::kGivenUp: ++summary.givenUp; break;
            case ControllerOutcome::kNotAsked: asked = false; break;
            case ControllerOutcome::kPassedOver:
                asked = c.request != 0;
                if (asked) ++summary.passedOver;
                break;
            case ControllerOutcome::kPending: asked = c.request != 0; break;
        }
        if (asked)
            ++summary.asked;
        else
            ++summary.notAsked;
    }
    return summary;
}

const char* RunOnceValueStaysBecause(const RunSummary& s, bool sequenceEnded) {
    if (!sequenceEnded) return "the calibration sequence did not reach its end";
    if (s.dropped != 0) return "a controller the driver library reported was dropped at discovery";
    if (s.failed != 0) return "a calibration ended without success";
    if (s.givenUp != 0) return "a calibration was given up: its end was never reported";
    if (s.passedOver != 0) return "a controller that asked for calibration was passed over";
    if (s.notSaved != 0) return "a calibration record could not be saved";
    return nullptr;
}
