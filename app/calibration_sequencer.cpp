#include "calibration_sequencer.h"

void CCalibrationSequencer::Reset(const SequencerBounds& bounds, const CControllerTable& table) {
    *this = CCalibrationSequencer();
    m_bounds = bounds;
    m_pTable = &table;
    m_controllers.assign(static_cast<std::size_t>(table.Count() > 0 ? table.Count() : 0), Controller());
}

SequencerStep CCalibrationSequencer::Advance() {
    if (m_phase != kNotStartedPhase) return SequencerStep{};
    return AdvanceCalibration(SequencerStep::kNoNote, -1);
}

SequencerStep CCalibrationSequencer::AdvanceCalibration(SequencerStep::Note note, int noted) {
    if (m_nCursor >= Count()) return Ended(note, noted);
    m_nCurrent = m_nCursor++;
    m_phase = kFirstBusyPhase;
    return SequencerStep{SequencerStep::kAskBusy, m_nCurrent, note, noted};
}

SequencerStep CCalibrationSequencer::TakeFollowingController(SequencerStep::Note note, int noted) {
    if (m_nCursor >= Count()) return Ended(note, noted);
    m_nCurrent = m_nCursor++;
    // A request recorded at discovery starts it, after one question whether it is busy.
    if (m_pTable->RequestAt(m_nCurrent) != 0) {
        m_phase = kFollowingBusyPhase;
        return SequencerStep{SequencerStep::kAskBusy, m_nCurrent, note, noted};
    }
    m_phase = kFollowingRequestPhase;
    return SequencerStep{SequencerStep::kAskRequest, m_nCurrent, note, noted};
}

SequencerStep CCalibrationSequencer::Prepare(SequencerStep::Note note, int noted) {
    m_phase = kPreparingPhase;
    m_controllers[Index(m_nCurrent)].prepared = true;
    return SequencerStep{SequencerStep::kPrepare, m_nCurrent, note, noted};
}

SequencerStep CCalibrationSequencer::Ended(SequencerStep::Note note, int noted) {
    m_phase = kEndedPhase;
    return SequencerStep{SequencerStep::kEnd, -1, note, noted};
}

SequencerStep CCalibrationSequencer::OnBusyAnswer(bool busy, SequencerMs askedAt, SequencerMs answeredAt) {
    const int current = m_nCurrent;
    if (m_phase == kFollowingBusyPhase) {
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
            m_controllers[Index(current)].fate = ControllerFate::kPassedOver;
            return AdvanceCalibration(SequencerStep::kPassedOver, current);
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
    if (m_pTable->RequestAt(current) != 0) return Prepare(note, current);
    m_phase = kFirstRequestPhase;
    return SequencerStep{SequencerStep::kAskRequest, current, note, current};
}

SequencerStep CCalibrationSequencer::OnRequestAnswer(std::int32_t answer) {
    if (m_phase != kFirstRequestPhase && m_phase != kFollowingRequestPhase) return SequencerStep{};
    if (answer == 1) {
        if (m_phase == kFirstRequestPhase) return Prepare(SequencerStep::kNoNote, -1);
        m_phase = kFollowingBusyPhase;
        return SequencerStep{SequencerStep::kAskBusy, m_nCurrent, SequencerStep::kNoNote, -1};
    }
    m_controllers[Index(m_nCurrent)].fate = ControllerFate::kNotAsked;
    return TakeFollowingController(SequencerStep::kNotAsked, m_nCurrent);
}

SequencerStep CCalibrationSequencer::OnPrepareReturned(int controller, SequencerMs now) {
    if (m_phase != kPreparingPhase || m_nCurrent != controller) return SequencerStep{};
    Controller& c = m_controllers[Index(controller)];
    // An end reported before the start (inside DrvCal4Prepare, or on another
    // thread meanwhile) is that calibration's end, and it is not started: a
    // start after it would run a calibration that the sequence has already
    // moved past, beside the next one. Nothing was calibrated: no success.
    if (c.ownEndCame) {
        c.fate = ControllerFate::kFailed;
        return AdvanceCalibration(SequencerStep::kEndBeforeStart, controller);
    }
    if (c.unnamedEndTaken) {
        c.fate = ControllerFate::kEndedUnnamed;
        return WaitForWindowToGo(SequencerStep::kUnnamedEnd, now);
    }
    c.startMade = true;
    m_phase = kStartingPhase;
    return SequencerStep{SequencerStep::kStart, controller, SequencerStep::kNoNote, -1};
}

SequencerStep CCalibrationSequencer::OnStartReturned(int controller, SequencerMs now) {
    // Its end came already and the sequence has moved on.
    if (m_phase != kStartingPhase || m_nCurrent != controller) return SequencerStep{};
    m_phase = kCalibratingPhase;
    m_startedAt = now;
    m_bWindowSeen = false;
    return SequencerStep{};
}

int CCalibrationSequencer::WithHandle(std::int32_t handle) const {
    for (int i = 0; i < Count(); ++i)
        if (m_pTable->HandleAt(i) == handle) return i;
    return -1;
}

EndClaim CCalibrationSequencer::ClaimEnd(bool hasRecord, std::int32_t handle, bool success, SequencerMs now) {
    const int named = hasRecord ? WithHandle(handle) : -1;
    EndClaim claim;
    if (named < 0) {
        // It may be the end of the calibration under way, or of none: it
        // ends that calibration, so that the run goes on, but whose record
        // it carries nobody knows, and it is never a success.
        if (!IsCalibrating()) return claim;  // kStray
        Controller& current = m_controllers[Index(m_nCurrent)];
        if (current.ownEndCame || current.unnamedEndTaken) return claim;  // its end has come already
        current.unnamedEndTaken = true;
        claim.kind = EndClaim::kUnnamed;
        claim.controller = m_nCurrent;
        return claim;
    }
    claim.controller = named;
    Controller& c = m_controllers[Index(named)];
    if (!c.prepared) {
        claim.kind = EndClaim::kNotStarted;
        return claim;
    }
    if (c.ownEndCame) {
        claim.kind = EndClaim::kRepeated;
        return claim;
    }
    c.ownEndCame = true;
    c.ownEndAt = now;
    const bool underWay = IsCalibrating() && named == m_nCurrent && !c.unnamedEndTaken;
    claim.kind = underWay ? EndClaim::kUnderWay : EndClaim::kLate;
    // Nothing ends before it starts: an end before DrvCal4Start is no success.
    claim.saveRecord = success && c.startMade;
    c.saving = claim.saveRecord;
    return claim;
}

ControllerFate CCalibrationSequencer::FateOfOwnEnd(bool success, bool recordSaved) {
    return !success ? ControllerFate::kFailed
                    : recordSaved ? ControllerFate::kRecorded : ControllerFate::kRecordNotSaved;
}

SequencerStep CCalibrationSequencer::OnEnd(const EndClaim& claim, bool recordSaved, SequencerMs now) {
    const int c = claim.controller;
    switch (claim.kind) {
        case EndClaim::kStray: return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kStrayEnd, -1};
        case EndClaim::kNotStarted: return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kNotStartedEnd, c};
        case EndClaim::kRepeated: return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kRepeatedEnd, c};
        case EndClaim::kLate: {
            Controller& late = m_controllers[Index(c)];
            late.saving = false;
            // Its calibration was ended by an end that named no one: its own
            // end decides (an unnamed end taken for it, but handled after
            // this one, then changes nothing).
            if (late.unnamedEndTaken &&
                (late.fate == ControllerFate::kEndedUnnamed || late.fate == ControllerFate::kPending)) {
                late.fate = FateOfOwnEnd(claim.saveRecord, recordSaved);
                return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kOwnEndAfterUnnamed, c};
            }
            return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kLateEnd, c};
        }
        case EndClaim::kUnnamed:
            if (m_phase == kPreparingPhase) return SequencerStep{};  // its return decides
            if (!IsCalibrating() || c != m_nCurrent) return SequencerStep{};
            if (m_controllers[Index(c)].fate == ControllerFate::kPending)
                m_controllers[Index(c)].fate = ControllerFate::kEndedUnnamed;
            return WaitForWindowToGo(SequencerStep::kUnnamedEnd, now);
        case EndClaim::kUnderWay: break;
    }
    m_controllers[Index(c)].saving = false;
    // Its step was taken already: when its call returned (an end before the
    // start), or when its save outlasted the bound.
    if (m_phase == kPreparingPhase || !IsCalibrating() || c != m_nCurrent) return SequencerStep{};
    return Finish(FateOfOwnEnd(claim.saveRecord, recordSaved));
}

SequencerStep CCalibrationSequencer::Finish(ControllerFate fate) {
    const int current = m_nCurrent;
    m_controllers[Index(current)].fate = fate;
    return AdvanceCalibration(SequencerStep::kEnded, current);
}

SequencerStep CCalibrationSequencer::OnSaveAbandoned(int controller, bool abandoned) {
    if (m_phase != kCalibratingPhase || controller != m_nCurrent) return SequencerStep{};
    Controller& c = m_controllers[Index(controller)];
    // Not abandoned: the save is replacing the record now, and its end follows.
    if (!abandoned || !c.ownEndCame) return SequencerStep{};
    const bool success = c.saving;
    c.saving = false;
    if (c.fate == ControllerFate::kPending || c.fate == ControllerFate::kEndedUnnamed)
        c.fate = FateOfOwnEnd(success, false);
    return AdvanceCalibration(SequencerStep::kSaveAbandoned, controller);
}

SequencerStep CCalibrationSequencer::OnTick(SequencerMs now, bool windowNow, bool windowShown) {
    if (m_phase == kBusyWaitPhase) return AdvanceCalibration(SequencerStep::kNoNote, -1);
    if (m_phase == kWindowWaitPhase) {
        if (!windowNow) return AdvanceCalibration(SequencerStep::kNoNote, -1);
        if (now - m_windowWaitSince < m_bounds.windowGoneWaitMs) return SequencerStep{};
        for (int i = m_nCursor; i < Count(); ++i) m_controllers[Index(i)].fate = ControllerFate::kPassedOver;
        m_nCursor = Count();
        m_bEndedBehindAWindow = true;
        return Ended(SequencerStep::kWindowStayed, -1);
    }
    if (m_phase != kCalibratingPhase) return SequencerStep{};
    const Controller& current = m_controllers[Index(m_nCurrent)];
    // Its end has come and is on its way to this thread, saving its record
    // first: within a bound.
    if (current.ownEndCame) {
        if (now - current.ownEndAt < m_bounds.saveBoundMs) return SequencerStep{};
        return SequencerStep{SequencerStep::kAbandonSave, m_nCurrent, SequencerStep::kNoNote, -1};
    }
    if (windowNow || windowShown) {
        m_bWindowSeen = true;
        m_windowSeenAt = now;
    }
    if (windowNow) {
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
    m_controllers[Index(m_nCurrent)].fate = ControllerFate::kGivenUp;
    if (!windowExists) return AdvanceCalibration(note, m_nCurrent);
    // Its window may still take touches: nothing starts beside it.
    return WaitForWindowToGo(note, now);
}

SequencerStep CCalibrationSequencer::WaitForWindowToGo(SequencerStep::Note note, SequencerMs now) {
    m_phase = kWindowWaitPhase;
    m_windowWaitSince = now;
    return SequencerStep{SequencerStep::kWait, -1, note, m_nCurrent};
}

RunSummary CCalibrationSequencer::Summarize(int reported) const {
    RunSummary summary;
    summary.reported = reported;
    summary.dropped = reported > Count() ? reported - Count() : 0;
    for (int i = 0; i < Count(); ++i) {
        // Whether a controller not started asked is known only from a request recorded nonzero.
        const bool requestRecorded = m_pTable->RequestAt(i) != 0;
        bool asked = true;
        switch (m_controllers[Index(i)].fate) {
            case ControllerFate::kRecorded: ++summary.calibrated; break;
            case ControllerFate::kRecordNotSaved: ++summary.notSaved; break;
            case ControllerFate::kFailed: ++summary.failed; break;
            case ControllerFate::kGivenUp: ++summary.givenUp; break;
            case ControllerFate::kEndedUnnamed: ++summary.endedUnnamed; break;
            case ControllerFate::kNotAsked: asked = false; break;
            case ControllerFate::kPassedOver:
                asked = requestRecorded;
                if (asked) ++summary.passedOver;
                break;
            case ControllerFate::kPending: asked = requestRecorded; break;
        }
        if (asked)
            ++summary.asked;
        else
            ++summary.notAsked;
    }
    return summary;
}
