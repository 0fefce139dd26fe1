#include "calibration_sequencer.h"

void CCalibrationSequencer::Reset(const SequencerBounds& bounds, int controllers) {
    *this = CCalibrationSequencer();
    m_bounds = bounds;
    m_controllers.reserve(controllers > 0 ? static_cast<std::size_t>(controllers) : 0);
}

void CCalibrationSequencer::AddController(std::int32_t handle, std::int32_t recordedRequest) {
    m_controllers.push_back(Controller{handle, recordedRequest, ControllerOutcome::kPending});
}

SequencerStep CCalibrationSequencer::Advance() {
    if (m_phase == kEndedPhase) return SequencerStep{};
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

SequencerStep CCalibrationSequencer::Start(SequencerStep::Note note, int noted) {
    m_phase = kStartingPhase;
    return SequencerStep{SequencerStep::kStart, m_nCurrent, note, noted};
}

SequencerStep CCalibrationSequencer::Ended(SequencerStep::Note note, int noted) {
    m_phase = kEndedPhase;
    return SequencerStep{SequencerStep::kEnd, -1, note, noted};
}

SequencerStep CCalibrationSequencer::OnBusyAnswer(bool busy, SequencerMs askedAt, SequencerMs answeredAt) {
    const int current = m_nCurrent;
    if (m_phase == kWalkBusyPhase) {
        if (!busy) return Start(SequencerStep::kNoNote, -1);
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
    if (m_controllers[Index(current)].request != 0) return Start(note, current);
    m_phase = kFirstRequestPhase;
    return SequencerStep{SequencerStep::kAskRequest, current, note, current};
}

SequencerStep CCalibrationSequencer::OnRequestAnswer(std::int32_t answer) {
    if (m_phase != kFirstRequestPhase && m_phase != kWalkRequestPhase) return SequencerStep{};
    Controller& current = m_controllers[Index(m_nCurrent)];
    current.request = answer;
    if (answer == 1) {
        if (m_phase == kFirstRequestPhase) return Start(SequencerStep::kNoNote, -1);
        m_phase = kWalkBusyPhase;
        return SequencerStep{SequencerStep::kAskBusy, m_nCurrent, SequencerStep::kNoNote, -1};
    }
    current.outcome = ControllerOutcome::kNotAsked;
    return Walk(SequencerStep::kNotAsked, m_nCurrent);
}

SequencerStep CCalibrationSequencer::OnStartReturned(int controller, SequencerMs now) {
    // Its end came inside the call: the sequence has moved on already.
    if (m_phase != kStartingPhase || m_nCurrent != controller) return SequencerStep{};
    m_phase = kCalibratingPhase;
    m_startedAt = now;
    m_noWindowSince = now;
    return SequencerStep{};
}

int CCalibrationSequencer::GivenUpWithHandle(std::int32_t handle) const {
    for (int i = 0; i < Count(); ++i)
        if (m_controllers[Index(i)].outcome == ControllerOutcome::kGivenUp && m_controllers[Index(i)].handle == handle)
            return i;
    return -1;
}

SequencerStep CCalibrationSequencer::OnCompletion(bool hasRecord, std::int32_t handle, bool success,
                                                  bool recordSaved) {
    // Only a record that names a calibration given up earlier is its late
    // end; any other completion ends the one under way, whatever it names
    // (a library may send 0 on a cancel).
    const int givenUp = hasRecord ? GivenUpWithHandle(handle) : -1;
    if (givenUp >= 0 && !(IsCalibrating() && handle == m_controllers[Index(m_nCurrent)].handle))
        return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kLateEnd, givenUp};
    if (!IsCalibrating()) return SequencerStep{SequencerStep::kWait, -1, SequencerStep::kStrayEnd, -1};

    const int current = m_nCurrent;
    m_controllers[Index(current)].outcome = !success      ? ControllerOutcome::kFailed
                                            : recordSaved ? ControllerOutcome::kRecorded
                                                          : ControllerOutcome::kRecordNotSaved;
    return BeginCall(SequencerStep::kEnded, current);
}

SequencerStep CCalibrationSequencer::OnTick(SequencerMs now, bool calibrationWindowExists) {
    if (m_phase == kBusyWaitPhase) return BeginCall(SequencerStep::kNoNote, -1);
    if (m_phase != kCalibratingPhase) return SequencerStep{};
    if (calibrationWindowExists) {
        m_noWindowSince = now;
        if (now - m_startedAt >= m_bounds.giveUpWithWindowMs) return GiveUp(SequencerStep::kGivenUpTooLong);
        return SequencerStep{};
    }
    if (now - m_noWindowSince >= m_bounds.giveUpWithoutWindowMs) return GiveUp(SequencerStep::kGivenUpNoWindow);
    return SequencerStep{};
}

SequencerStep CCalibrationSequencer::GiveUp(SequencerStep::Note note) {
    m_controllers[Index(m_nCurrent)].outcome = ControllerOutcome::kGivenUp;
    return BeginCall(note, m_nCurrent);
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
    if (s.passedOver != 0) return "a controller that asked for calibration was passed over while busy";
    if (s.notSaved != 0) return "a calibration record could not be saved";
    return nullptr;
}
