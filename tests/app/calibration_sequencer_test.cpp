// The calibration sequencer's decisions with no driver library and no message
// loop: the loop's pump takes the steps, a scripted library answers, the
// clock is an input, and each case reads the conversation the sequencer held,
// as a line of words.
#include "app/calibration_sequencer.h"
#include "app/run_end_report.h"
#include "app/sequence_pump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Whether the run's end finds the job left undone after a sequence that ended so.
bool JobLeftUndone(const RunSummary& summary) {
    run_end::RunFindings run;
    run.summary = summary;
    run.sequenceEnded = true;
    return !run_end::JobNotDoneBecause(run).empty();
}

}  // namespace

namespace {

// One scripted controller: its handle is 100 + its index.
struct ScriptedController {
    std::int32_t recordedRequest = 1;
    std::vector<int> busy = {0};       // successive DrvIsBusy answers; the last repeats
    std::vector<int> requests = {1};   // successive renewed DrvGetCalRequest answers; the last repeats
};

std::int32_t HandleAt(int index) { return 100 + index; }

int NextOf(const std::vector<int>& answers, size_t& used) {
    const int answer = answers[used < answers.size() ? used : answers.size() - 1];
    ++used;
    return answer;
}

// The controller list as the loop hands it over: handles and recorded
// requests, which the scripted library's answers change.
class ScriptedTable : public CControllerTable {
public:
    explicit ScriptedTable(const std::vector<ScriptedController>& controllers) {
        for (size_t i = 0; i < controllers.size(); ++i) {
            m_handles.push_back(::HandleAt(static_cast<int>(i)));
            m_requests.push_back(controllers[i].recordedRequest);
        }
    }
    int Count() const override { return static_cast<int>(m_handles.size()); }
    std::int32_t HandleAt(int index) const override { return m_handles[static_cast<size_t>(index)]; }
    std::int32_t RequestAt(int index) const override { return m_requests[static_cast<size_t>(index)]; }
    void Record(int index, std::int32_t request) { m_requests[static_cast<size_t>(index)] = request; }

private:
    std::vector<std::int32_t> m_handles, m_requests;
};

// An end as a library reports it: the handle its record names, or no record.
struct ReportedEnd {
    std::int32_t handle;
    bool success = true;
    bool hasRecord = true;
};
// Inside a library call: the handle of the controller whose call it is.
const std::int32_t kItsOwnHandle = -2;
ReportedEnd Named(std::int32_t handle, bool success = true) { return ReportedEnd{handle, success, true}; }
ReportedEnd Own(bool success = true) { return Named(kItsOwnHandle, success); }
ReportedEnd Unnamed(std::int32_t handle = 0, bool success = true) { return ReportedEnd{handle, success, true}; }
ReportedEnd NoRecord() { return ReportedEnd{0, false, false}; }

// Plays the library for the loop's own pump, as the Windows layer does, and
// writes down every question and start: "busy0 request0 start0 wait". An end
// reported inside a library call is claimed at once and waits; the scripted
// library then runs the loop's steps from inside the call, as a library's
// own message loop may, which the pump must refuse: no library call is ever
// made inside another, and none under the sequencer's lock.
class ScriptedRun : private CSequenceCalls {
public:
    ScriptedRun(std::vector<ScriptedController> controllers, SequencerBounds bounds = SequencerBounds(),
                SequencerMs busyCallMs = 0)
        : m_controllers(std::move(controllers)),
          m_table(m_controllers),
          m_busyUsed(m_controllers.size()),
          m_requestUsed(m_controllers.size()),
          m_busyCallMs(busyCallMs) {
        m_sequencer.Reset(bounds, m_table);
    }

    void Begin() { m_pump.TakeStepsUntilWait(m_sequencer.Advance()); }
    // The next tick, kSequencerTickMs later; `shown`: a window came and went since the last.
    void Tick(bool window = false, bool shown = false) {
        m_now += kSequencerTickMs;
        m_pump.TakeStepsUntilWait(m_sequencer.OnTick(m_now, window, shown));
    }
    void TicksUntil(SequencerMs until, bool window = false) {
        while (m_now + kSequencerTickMs <= until && !m_sequencer.HasEnded()) Tick(window);
    }
    // An end reported now, outside any library call, taken at once; its claim.
    EndClaim Report(const ReportedEnd& end, bool saved = true) {
        const EndClaim claim = Claim(end);
        Take(claim, saved);
        return claim;
    }
    EndClaim Complete(std::int32_t handle, bool success = true, bool saved = true) {
        return Report(Named(handle, success), saved);
    }
    // The end of the calibration under way, as its own handle reports it.
    void CompleteCurrent(bool success = true) { Complete(HandleAt(m_lastStarted), success); }
    // Claimed now, on another thread, and taken later.
    EndClaim ClaimOnly(const ReportedEnd& end) { return Claim(end); }
    void Take(const EndClaim& claim, bool saved = true) {
        m_waiting.push_back(TakenEnd{claim, claim.saveRecord && saved});
        m_pump.TakeStepsUntilWait(SequencerStep());
    }

    std::string Words() const { return m_words; }
    SequencerMs Now() override { return m_now; }
    const CCalibrationSequencer& Sequencer() const { return m_sequencer; }
    SequencerStep::Note LastNote() const { return m_lastNote; }
    // The DrvCal4Start calls, "s0s1".
    std::string StartCalls() const { return m_startCalls; }
    // The records saved, by controller: "r0r1".
    std::string Saved() const { return m_saved; }
    // The deepest the library calls were nested: 1 when none was made inside another.
    int DeepestCall() const { return m_deepest; }
    std::string SavesAbandoned() const { return m_abandoned; }
    // Ends the library reports from inside the DrvCal4Prepare or the
    // DrvCal4Start of each calibration (one list for every start; empty: none).
    std::vector<ReportedEnd> m_insidePrepare, m_insideStart;
    // The answer to kAbandonSave: the save had not begun to replace the record.
    bool m_saveAbandons = true;

private:
    EndClaim Claim(const ReportedEnd& end) {
        const EndClaim claim = m_sequencer.ClaimEnd(end.hasRecord, end.handle, end.success, m_now);
        if (claim.saveRecord) m_saved += "r" + std::to_string(claim.controller);
        return claim;
    }
    void Say(const std::string& word) { m_words += (m_words.empty() ? "" : " ") + word; }
    // One library call: ends reported inside it are claimed at once and
    // wait; then the library's own loop takes the loop's steps.
    void CallWithEndsInside(const std::vector<ReportedEnd>& ends, int controller) {
        EXPECT_FALSE(m_bLocked) << "a library call under the sequencer's lock";
        ++m_depth;
        if (m_depth > m_deepest) m_deepest = m_depth;
        for (ReportedEnd end : ends) {
            if (end.hasRecord && end.handle == kItsOwnHandle) end.handle = HandleAt(controller);  // "its own handle"
            const EndClaim claim = Claim(end);
            m_waiting.push_back(TakenEnd{claim, claim.saveRecord});
        }
        m_pump.TakeStepsUntilWait(SequencerStep());
        --m_depth;
    }

    // The pump's calls.
    bool AskBusy(int controller) override {
        Say("busy" + std::to_string(controller));
        CallWithEndsInside({}, controller);
        m_now += m_busyCallMs;
        const size_t i = static_cast<size_t>(controller);
        return NextOf(m_controllers[i].busy, m_busyUsed[i]) != 0;
    }
    std::int32_t AskRequest(int controller) override {
        Say("request" + std::to_string(controller));
        const size_t i = static_cast<size_t>(controller);
        const int answer = NextOf(m_controllers[i].requests, m_requestUsed[i]);
        m_table.Record(controller, answer);
        return answer;
    }
    bool PrepareCalibration(int controller) override {
        Say("start" + std::to_string(controller));
        m_lastStarted = controller;
        CallWithEndsInside(m_insidePrepare, controller);
        return true;
    }
    void StartCalibration(int controller) override {
        m_startCalls += "s" + std::to_string(controller);
        CallWithEndsInside(m_insideStart, controller);
    }
    bool AbandonSave(int controller) override {
        m_abandoned += "a" + std::to_string(controller);
        return m_saveAbandons;
    }
    void Tell(const SequencerStep& step) override {
        if (step.note != SequencerStep::kNoNote) m_lastNote = step.note;
    }
    void EndSequence() override { Say("end"); }
    bool NextWaitingEnd(TakenEnd* end) override {
        if (m_waiting.empty()) return false;
        *end = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        return true;
    }
    void LockSequencer() override {
        EXPECT_FALSE(m_bLocked) << "the sequencer's lock taken twice";
        m_bLocked = true;
    }
    void UnlockSequencer() override { m_bLocked = false; }

    std::vector<ScriptedController> m_controllers;
    ScriptedTable m_table;
    std::vector<size_t> m_busyUsed, m_requestUsed;
    SequencerMs m_busyCallMs;
    CCalibrationSequencer m_sequencer;
    CSequencePump m_pump{m_sequencer, *this};
    SequencerMs m_now = 1000;
    int m_lastStarted = -1;
    int m_depth = 0, m_deepest = 0;
    bool m_bLocked = false;
    std::vector<TakenEnd> m_waiting;
    SequencerStep::Note m_lastNote = SequencerStep::kNoNote;
    std::string m_words;
    std::string m_startCalls;
    std::string m_saved;
    std::string m_abandoned;
};

ScriptedController Asking() { return ScriptedController(); }
ScriptedController NotAsking(std::vector<int> renewed = {0}) {
    ScriptedController c;
    c.recordedRequest = 0;
    c.requests = std::move(renewed);
    return c;
}
ScriptedController BusyAt(ScriptedController c, std::vector<int> busy) {
    c.busy = std::move(busy);
    return c;
}

// The conversation of a whole sequence in which every start succeeds at the next event.
struct ConversationCase {
    const char* name;
    std::vector<ScriptedController> controllers;
    const char* words;
};

void PrintTo(const ConversationCase& c, std::ostream* out) { *out << c.name; }

class Conversation : public ::testing::TestWithParam<ConversationCase> {};

}  // namespace

TEST_P(Conversation, AsksBusyFirstThenTheRequestAndStartsInListOrder) {
    const ConversationCase& c = GetParam();
    ScriptedRun run(c.controllers);
    run.Begin();
    for (int step = 0; step < 50 && !run.Sequencer().HasEnded(); ++step) {
        if (run.Sequencer().IsCalibrating())
            run.CompleteCurrent();
        else
            run.Tick();
    }
    EXPECT_EQ(c.words, run.Words()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Conversation,
    ::testing::Values(
        ConversationCase{"empty_list_ends_at_once", {}, "end"},
        ConversationCase{"recorded_request_starts_without_asking_again", {Asking(), Asking()},
                         "busy0 start0 busy1 start1 end"},
        ConversationCase{"recorded_2_is_calibrated", {[] { ScriptedController c; c.recordedRequest = 2; return c; }()},
                         "busy0 start0 end"},
        ConversationCase{"renewed_1_is_calibrated_renewed_2_passed_by", {NotAsking({2}), NotAsking({1})},
                         "busy0 request0 request1 busy1 start1 end"},
        ConversationCase{"a_busy_first_is_asked_before_its_request", {BusyAt(NotAsking({1}), {1, 0})},
                         "busy0 busy0 request0 start0 end"},
        ConversationCase{"one_about_to_start_in_the_walk_is_asked_busy_once", {NotAsking(), Asking()},
                         "busy0 request0 busy1 start1 end"},
        ConversationCase{"busy_in_the_walk_waits_as_the_first_of_the_next_call",
                         {NotAsking(), BusyAt(Asking(), {1, 0})}, "busy0 request0 busy1 busy1 start1 end"},
        ConversationCase{"the_last_not_asking_ends_the_call", {Asking(), NotAsking()},
                         "busy0 start0 busy1 request1 end"}),
    ::testing::PrintToStringParamName());

// Whose end a completion is: the handle its record names decides. Controller
// 0 has been calibrated, 1 is under way, 2 is not started yet; each case
// reports a success. Only the named end of the one under way moves the
// sequence on at once; an end naming no controller ends it too, but as no
// success, and the next starts only once no calibration window is there.
TEST(SequencerDecisions, AnEndBelongsToTheControllerItsRecordNamesAndOnlyANamedOneIsASuccess) {
    const struct {
        const char* name;
        ReportedEnd end;
        EndClaim::Kind kind;
        int owner;
        ControllerFate outcome1;  // of the one under way, after the end
    } cases[] = {
        {"the handle under way", Named(HandleAt(1)), EndClaim::kUnderWay, 1, ControllerFate::kRecorded},
        {"handle 0", Unnamed(0), EndClaim::kUnnamed, 1, ControllerFate::kEndedUnnamed},
        {"handle -1", Unnamed(-1), EndClaim::kUnnamed, 1, ControllerFate::kEndedUnnamed},
        {"a handle of no controller", Unnamed(7777), EndClaim::kUnnamed, 1, ControllerFate::kEndedUnnamed},
        {"no record", NoRecord(), EndClaim::kUnnamed, 1, ControllerFate::kEndedUnnamed},
        {"a repeated end of the one calibrated before", Named(HandleAt(0)), EndClaim::kRepeated, 0,
         ControllerFate::kPending},
        {"a controller not started yet", Named(HandleAt(2)), EndClaim::kNotStarted, 2, ControllerFate::kPending},
    };
    for (const auto& c : cases) {
        ScriptedRun run({Asking(), Asking(), Asking()});
        run.Begin();
        run.CompleteCurrent();
        ASSERT_EQ("busy0 start0 busy1 start1", run.Words()) << c.name;
        const EndClaim claim = run.Report(c.end);
        EXPECT_EQ(c.kind, claim.kind) << c.name;
        EXPECT_EQ(c.owner, claim.controller) << c.name;
        EXPECT_EQ(c.kind == EndClaim::kUnderWay, claim.saveRecord) << c.name << ": whose record a success saves";
        EXPECT_EQ("r0" + std::string(c.kind == EndClaim::kUnderWay ? "r1" : ""), run.Saved()) << c.name;
        const bool movedOn = c.kind == EndClaim::kUnderWay;
        EXPECT_EQ(movedOn ? "busy0 start0 busy1 start1 busy2 start2" : "busy0 start0 busy1 start1", run.Words())
            << c.name;
        EXPECT_EQ(ControllerFate::kRecorded, run.Sequencer().FateOf(0)) << c.name << ": an outcome changed";
        EXPECT_EQ(c.outcome1, run.Sequencer().FateOf(1)) << c.name;
        EXPECT_EQ(ControllerFate::kPending, run.Sequencer().FateOf(2)) << c.name;
        // After an unnamed end, the next starts at the first tick with no window.
        run.Tick(/*window=*/true);
        run.Tick(/*window=*/false);
        const bool unnamed = c.kind == EndClaim::kUnnamed;
        EXPECT_EQ(unnamed || movedOn ? "busy0 start0 busy1 start1 busy2 start2" : "busy0 start0 busy1 start1",
                  run.Words())
            << c.name << ": after a tick with a window and one without";
    }
}

// An end that names no controller, and then the controller's own: rows of
// what comes, and what the controller's outcome and the record are then.
TEST(SequencerDecisions, TheFirstEndThatNamesAControllerDecidesItsOutcomeAfterAnUnnamedOne) {
    const struct {
        const char* name;
        std::vector<ReportedEnd> ends;  // each reported while controller 0's calibration runs, or after
        ControllerFate outcome;
        const char* saved;
    } cases[] = {
        {"an unnamed success alone", {Unnamed(0)}, ControllerFate::kEndedUnnamed, ""},
        {"an unnamed failure alone", {Unnamed(0, false)}, ControllerFate::kEndedUnnamed, ""},
        {"no record alone", {NoRecord()}, ControllerFate::kEndedUnnamed, ""},
        {"unnamed, then its own success", {Unnamed(0), Named(HandleAt(0))}, ControllerFate::kRecorded, "r0"},
        {"unnamed, then its own failure", {Unnamed(0), Named(HandleAt(0), false)}, ControllerFate::kFailed, ""},
        {"unnamed, its own success, and the own again", {Unnamed(-1), Named(HandleAt(0)), Named(HandleAt(0), false)},
         ControllerFate::kRecorded, "r0"},
        {"unnamed twice, then its own success", {Unnamed(0), Unnamed(0), Named(HandleAt(0))},
         ControllerFate::kRecorded, "r0"},
        {"its own success, then an unnamed one", {Named(HandleAt(0)), Unnamed(0)}, ControllerFate::kRecorded,
         "r0"},
    };
    for (const auto& c : cases) {
        ScriptedRun run({Asking()});
        run.Begin();
        for (const ReportedEnd& end : c.ends) {
            run.Report(end);
            run.Tick(/*window=*/true);  // no end yet: nothing starts beside a window
        }
        EXPECT_EQ(c.outcome, run.Sequencer().FateOf(0)) << c.name;
        EXPECT_EQ(c.saved, run.Saved()) << c.name;
        run.Tick(/*window=*/false);
        EXPECT_TRUE(run.Sequencer().HasEnded()) << c.name;
        const RunSummary summary = run.Sequencer().Summarize(1);
        EXPECT_EQ(c.outcome == ControllerFate::kEndedUnnamed ? 1 : 0, summary.endedUnnamed) << c.name;
        EXPECT_EQ(c.outcome != ControllerFate::kRecorded, JobLeftUndone(summary))
            << c.name;
    }
}

// A library that names no controller in its ends and reports each success
// again a while later: the repeat, while the second calibrates, ends that
// calibration too, but never as its success; the second's own end then
// decides, and nothing is started beside a window meanwhile.
TEST(SequencerDecisions, ARepeatedUnnamedEndIsNeverTheNextControllersSuccess) {
    ScriptedRun run({Asking(), Asking(), Asking()});
    run.Begin();
    run.Report(Unnamed(0));
    run.Tick(/*window=*/false);
    ASSERT_EQ("busy0 start0 busy1 start1", run.Words());
    run.Report(Unnamed(0));  // the repeat, while the second's window is open
    EXPECT_EQ(ControllerFate::kEndedUnnamed, run.Sequencer().FateOf(1));
    run.TicksUntil(run.Now() + 2000, /*window=*/true);
    EXPECT_EQ("busy0 start0 busy1 start1", run.Words()) << "started beside the second's window";
    run.Complete(HandleAt(1));  // the second's own end
    EXPECT_EQ(ControllerFate::kRecorded, run.Sequencer().FateOf(1));
    EXPECT_EQ("r1", run.Saved()) << "only the second's own end saves a record";
    run.Tick(/*window=*/false);
    EXPECT_EQ("busy0 start0 busy1 start1 busy2 start2", run.Words());
    run.CompleteCurrent();
    ASSERT_TRUE(run.Sequencer().HasEnded());
    const RunSummary summary = run.Sequencer().Summarize(3);
    EXPECT_EQ(2, summary.calibrated);
    EXPECT_EQ(1, summary.endedUnnamed);
    EXPECT_TRUE(JobLeftUndone(summary));
}

TEST(SequencerDecisions, AfterAnUnnamedEndAWindowThatStaysHoldsTheRestOnlyWithinTheBound) {
    const SequencerBounds bounds;
    ScriptedRun run({Asking(), Asking(), NotAsking()});
    run.Begin();
    run.Report(NoRecord());
    const SequencerMs endedAt = run.Now();
    run.TicksUntil(endedAt + bounds.windowGoneWaitMs - kSequencerTickMs, /*window=*/true);
    EXPECT_FALSE(run.Sequencer().HasEnded());
    run.Tick(/*window=*/true);
    EXPECT_TRUE(run.Sequencer().HasEnded());
    EXPECT_TRUE(run.Sequencer().EndedBehindAWindow());
    EXPECT_EQ("busy0 start0 end", run.Words());
    EXPECT_EQ(ControllerFate::kPassedOver, run.Sequencer().FateOf(1));
}

// Ends that come before DrvCal4Start was made: inside DrvCal4Prepare on the
// calling thread, or on another thread while Prepare runs. Each is that
// controller's end; its start is not made and it is never a success.
TEST(SequencerDecisions, NothingEndsBeforeItStarts) {
    const struct {
        const char* name;
        std::vector<ReportedEnd> insidePrepare;
        ControllerFate outcome;
    } cases[] = {
        {"a success naming it", {Own()}, ControllerFate::kFailed},
        {"a failure naming it", {Own(false)}, ControllerFate::kFailed},
        {"a success naming it, twice", {Own(), Own()}, ControllerFate::kFailed},
        {"a success naming no one", {Unnamed(0)}, ControllerFate::kEndedUnnamed},
        {"no record", {NoRecord()}, ControllerFate::kEndedUnnamed},
        {"unnamed, then its own success", {Unnamed(0), Own()}, ControllerFate::kFailed},
    };
    for (const auto& c : cases) {
        ScriptedRun run({Asking(), Asking()});
        run.m_insidePrepare = c.insidePrepare;
        run.Begin();
        run.Tick(/*window=*/false);
        EXPECT_EQ("busy0 start0 busy1 start1", run.Words().substr(0, 25)) << c.name << ": each prepared once";
        EXPECT_EQ("", run.StartCalls()) << c.name << ": a start after its end";
        EXPECT_EQ("", run.Saved()) << c.name << ": a record saved from a calibration never started";
        EXPECT_EQ(c.outcome, run.Sequencer().FateOf(0)) << c.name;
        // A success of its own, later, is still no success.
        run.Complete(HandleAt(0));
        EXPECT_EQ("", run.Saved()) << c.name << ": a later end of one never started saved its record";
        EXPECT_EQ(c.outcome == ControllerFate::kEndedUnnamed ? ControllerFate::kFailed : c.outcome,
                  run.Sequencer().FateOf(0))
            << c.name;
    }
}

TEST(SequencerDecisions, AnEndOfAnotherThreadWhilePrepareRunsIsNoSuccessAndTheStartIsSkipped) {
    CCalibrationSequencer sequencer;
    ScriptedTable table({Asking(), Asking()});
    sequencer.Reset(SequencerBounds(), table);
    ASSERT_EQ(SequencerStep::kAskBusy, sequencer.Advance().kind);
    ASSERT_EQ(SequencerStep::kPrepare, sequencer.OnBusyAnswer(false, 0, 0).kind);
    // Claimed on its thread while DrvCal4Prepare runs; handed over later.
    const EndClaim claim = sequencer.ClaimEnd(true, HandleAt(0), /*success=*/true, 5);
    ASSERT_EQ(EndClaim::kUnderWay, claim.kind);
    EXPECT_FALSE(claim.saveRecord) << "a success before the start";
    const SequencerStep afterPrepare = sequencer.OnPrepareReturned(0, 10);
    EXPECT_EQ(SequencerStep::kAskBusy, afterPrepare.kind) << "started after its end";
    EXPECT_EQ(1, afterPrepare.controller);
    EXPECT_EQ(SequencerStep::kEndBeforeStart, afterPrepare.note);
    EXPECT_EQ(SequencerStep::kPrepare, sequencer.OnBusyAnswer(false, 10, 10).kind);
    // The end arrives on the main thread: it changes nothing now.
    EXPECT_EQ(SequencerStep::kNoNote, sequencer.OnEnd(claim, false, 20).note);
    EXPECT_EQ(ControllerFate::kFailed, sequencer.FateOf(0));
    EXPECT_EQ(SequencerStep::kStart, sequencer.OnPrepareReturned(1, 20).kind);
}

// Ends reported inside DrvCal4Start on the calling thread (an inline
// library) are taken once the call has returned: the next calibration is
// prepared and started only then, however many controllers end so.
TEST(SequencerDecisions, AnEndInsideTheStartIsTakenOnceTheCallHasReturned) {
    const struct {
        const char* name;
        std::vector<ReportedEnd> insideStart;
        const char* words;
        ControllerFate outcome;
    } cases[] = {
        {"its own success", {Own()}, "busy0 start0 busy1 start1 busy2 request2 end", ControllerFate::kRecorded},
        {"its own failure", {Own(false)}, "busy0 start0 busy1 start1 busy2 request2 end", ControllerFate::kFailed},
        {"its success reported twice", {Own(), Own()}, "busy0 start0 busy1 start1 busy2 request2 end",
         ControllerFate::kRecorded},
        // Nothing starts while a window is there: one tick without a window each.
        {"an unnamed success", {Unnamed(0)}, "busy0 start0 busy1 start1 busy2 request2 end",
         ControllerFate::kEndedUnnamed},
    };
    for (const auto& c : cases) {
        ScriptedRun run({Asking(), Asking(), NotAsking()});
        run.m_insideStart = c.insideStart;
        run.Begin();
        run.Tick();
        run.Tick();
        EXPECT_EQ(c.words, run.Words()) << c.name;
        EXPECT_EQ(1, run.DeepestCall()) << c.name << ": a library call inside another";
        EXPECT_EQ("s0s1", run.StartCalls()) << c.name;
        EXPECT_EQ(c.outcome, run.Sequencer().FateOf(0)) << c.name;
        EXPECT_EQ(c.outcome, run.Sequencer().FateOf(1)) << c.name;
    }
}

TEST(SequencerDecisions, ManyInlineControllersAreTakenOneAfterTheOtherNotInsideEachOther) {
    ScriptedRun run(std::vector<ScriptedController>(300, Asking()));
    run.m_insideStart = {Own()};
    run.Begin();
    EXPECT_TRUE(run.Sequencer().HasEnded());
    EXPECT_EQ(1, run.DeepestCall());
    EXPECT_EQ(300, run.Sequencer().Summarize(300).calibrated);
}

TEST(SequencerDecisions, ACompletionWhileNothingIsUnderWayIsIgnored) {
    ScriptedRun run({BusyAt(Asking(), {1, 0})});
    run.Begin();
    run.Complete(0);
    EXPECT_EQ(SequencerStep::kStrayEnd, run.LastNote());
    run.Complete(HandleAt(0));
    EXPECT_EQ(SequencerStep::kNotStartedEnd, run.LastNote());
    EXPECT_EQ(ControllerFate::kPending, run.Sequencer().FateOf(0));
    run.Tick();
    EXPECT_EQ("busy0 busy0 start0", run.Words());
}

TEST(SequencerDecisions, ASecondEndOfTheSameCalibrationIsARepeatThatChangesNothing) {
    ScriptedRun run({Asking(), Asking()});
    run.Begin();
    EXPECT_EQ(EndClaim::kUnderWay, run.Complete(HandleAt(0), /*success=*/false).kind);
    // The first's end again, now a success, while the second is under way.
    const EndClaim again = run.Complete(HandleAt(0), /*success=*/true);
    EXPECT_EQ(EndClaim::kRepeated, again.kind);
    EXPECT_FALSE(again.saveRecord);
    EXPECT_EQ(ControllerFate::kFailed, run.Sequencer().FateOf(0));
    EXPECT_TRUE(run.Sequencer().IsCalibrating()) << "the second is still under way";
    run.Complete(HandleAt(1), /*success=*/false);
    EXPECT_TRUE(run.Sequencer().HasEnded());
    EXPECT_EQ(ControllerFate::kFailed, run.Sequencer().FateOf(1)) << "its own end counts";
}

TEST(SequencerDecisions, TheOutcomeOfAnEndFollowsItsSuccessAndItsRecord) {
    const struct {
        bool success, saved;
        ControllerFate outcome;
    } cases[] = {{true, true, ControllerFate::kRecorded},
                 {true, false, ControllerFate::kRecordNotSaved},
                 {false, false, ControllerFate::kFailed}};
    for (const auto& c : cases) {
        ScriptedRun run({Asking()});
        run.Begin();
        run.Complete(HandleAt(0), c.success, c.saved);
        EXPECT_EQ(c.outcome, run.Sequencer().FateOf(0)) << "success " << c.success << ", saved " << c.saved;
        EXPECT_TRUE(run.Sequencer().HasEnded());
    }
}

// The bounds by the clock.

TEST(SequencerBounds, TheBusyBudgetIsTheRunsCountedByTheClockWithTheTimeInsideTheCall) {
    const SequencerMs budget = SequencerBounds().busyBudgetMs;
    const struct {
        const char* name;
        SequencerMs busyCallMs;
    } cases[] = {{"a quick answer", 0}, {"a call of one second", 1000}};
    for (const auto& c : cases) {
        ScriptedRun run({BusyAt(Asking(), {1}), Asking()}, SequencerBounds(), c.busyCallMs);
        run.Begin();
        const SequencerMs start = run.Now();
        for (int ticks = 0; ticks < 1000 && run.Sequencer().FateOf(0) == ControllerFate::kPending; ++ticks)
            run.Tick();
        EXPECT_EQ(ControllerFate::kPassedOver, run.Sequencer().FateOf(0)) << c.name;
        const SequencerMs took = run.Now() - start;
        EXPECT_GE(took, budget) << c.name;
        // One tick late at most, and the next controller's question included.
        EXPECT_LE(took, budget + kSequencerTickMs + 2 * c.busyCallMs) << c.name << ": the budget is by the clock";
        EXPECT_TRUE(run.Sequencer().IsCalibrating()) << c.name << ": the next one is started";
    }
}

TEST(SequencerBounds, BusyControllersShareOneBudgetAndOneBusyOnceItIsSpentIsPassedOverAtOnce) {
    SequencerBounds bounds;
    bounds.busyBudgetMs = 2000;
    // The first is free after 1 s of waiting; the second stays busy for the
    // rest; the third, busy at its first answer, then gets no wait at all.
    std::vector<int> busyForASecond(5, 1);
    busyForASecond.push_back(0);
    ScriptedRun run({BusyAt(Asking(), busyForASecond), BusyAt(Asking(), {1}), BusyAt(Asking(), {1, 0}), Asking()},
                    bounds);
    run.Begin();
    for (int step = 0; step < 100 && !run.Sequencer().HasEnded(); ++step) {
        if (run.Sequencer().IsCalibrating())
            run.CompleteCurrent();
        else
            run.Tick();
    }
    EXPECT_EQ(ControllerFate::kRecorded, run.Sequencer().FateOf(0));
    EXPECT_EQ(ControllerFate::kPassedOver, run.Sequencer().FateOf(1));
    EXPECT_EQ(ControllerFate::kPassedOver, run.Sequencer().FateOf(2));
    EXPECT_EQ(ControllerFate::kRecorded, run.Sequencer().FateOf(3));
    EXPECT_GE(run.Sequencer().BusyWaitedMs(), bounds.busyBudgetMs);
    const std::string words = run.Words();
    EXPECT_NE(std::string::npos, words.find("busy1 busy2 busy3 start3")) << words;
}

// A busy controller that frees up has spent its wait out of the run's one
// budget: the next busy controller gets only what is left of it.
TEST(SequencerBounds, TheWaitOfABusyControllerThatFreesUpIsTakenFromTheBudgetOfTheNext) {
    SequencerBounds bounds;
    bounds.busyBudgetMs = 3000;
    const struct {
        const char* name;
        int busyAnswers;  // of the first, before it answers free (one a tick)
    } cases[] = {{"free after 1 s", 5}, {"free after 2 s", 10}, {"free at once", 0}};
    for (const auto& c : cases) {
        std::vector<int> busyAWhile(static_cast<size_t>(c.busyAnswers), 1);
        busyAWhile.push_back(0);
        ScriptedRun run({BusyAt(Asking(), busyAWhile), BusyAt(Asking(), {1})}, bounds);
        run.Begin();
        const SequencerMs start = run.Now();
        SequencerMs freedAt = 0, passedOverAt = 0;
        for (int step = 0; step < 1000 && !run.Sequencer().HasEnded(); ++step) {
            if (run.Sequencer().IsCalibrating()) {
                freedAt = run.Now();
                run.CompleteCurrent();
            } else {
                run.Tick();
            }
            if (passedOverAt == 0 && run.Sequencer().FateOf(1) == ControllerFate::kPassedOver)
                passedOverAt = run.Now();
        }
        ASSERT_EQ(ControllerFate::kRecorded, run.Sequencer().FateOf(0)) << c.name;
        ASSERT_EQ(ControllerFate::kPassedOver, run.Sequencer().FateOf(1)) << c.name;
        const SequencerMs left = bounds.busyBudgetMs - (freedAt - start);
        EXPECT_GE(passedOverAt - freedAt, left) << c.name;
        EXPECT_LE(passedOverAt - freedAt, left + kSequencerTickMs) << c.name << ": the rest of the budget, not all of it";
    }
}

TEST(SequencerBounds, AnUnreportedStartIsGivenUpByWhetherItsWindowCameAndWent) {
    const SequencerBounds bounds;
    const SequencerMs kNever = 0xFFFFFFFF;
    const struct {
        const char* name;
        SequencerMs windowFrom, windowUntil;  // after the start, the ticks that see a window
        SequencerMs givenUpAt;
    } cases[] = {
        {"no window at all", kNever, kNever, bounds.giveUpBeforeWindowMs},
        {"a window seen at one tick", kSequencerTickMs, kSequencerTickMs,
         kSequencerTickMs + bounds.giveUpAfterWindowMs},
        {"a window for 5 s", 0, 5000, 5000 + bounds.giveUpAfterWindowMs},
        {"a window that comes late, at 15 s, for a second", 15000, 16000, 16000 + bounds.giveUpAfterWindowMs},
        {"a window that comes just within the wait for it", 29800, 29800, 29800 + bounds.giveUpAfterWindowMs},
        {"a window that stays", 0, kNever, bounds.giveUpWithWindowMs},
    };
    for (const auto& c : cases) {
        ScriptedRun run({Asking(), Asking()});
        run.Begin();
        const SequencerMs start = run.Now();
        while (run.Sequencer().FateOf(0) == ControllerFate::kPending && run.Now() - start < 400000) {
            const SequencerMs at = run.Now() + kSequencerTickMs - start;
            run.Tick(c.windowFrom != kNever && at >= c.windowFrom && at <= c.windowUntil);
        }
        EXPECT_EQ(ControllerFate::kGivenUp, run.Sequencer().FateOf(0)) << c.name;
        EXPECT_GE(run.Now() - start, c.givenUpAt) << c.name;
        EXPECT_LT(run.Now() - start, c.givenUpAt + 2 * kSequencerTickMs) << c.name;
        const bool windowStays = c.windowFrom != kNever && c.windowUntil == kNever;
        EXPECT_EQ(windowStays ? "busy0 start0" : "busy0 start0 busy1 start1", run.Words())
            << c.name << ": the next one starts once no window is there";
    }
}

TEST(SequencerBounds, AWindowShownOnlyBetweenTwoTicksCountsAsSeen) {
    const SequencerBounds bounds;
    ScriptedRun run({Asking(), Asking()});
    run.Begin();
    const SequencerMs start = run.Now();
    run.Tick(/*window=*/false, /*shown=*/true);  // 80 ms long, between two looks
    const SequencerMs shownAt = run.Now();
    while (run.Sequencer().FateOf(0) == ControllerFate::kPending && run.Now() - start < 60000) run.Tick();
    EXPECT_EQ(ControllerFate::kGivenUp, run.Sequencer().FateOf(0));
    EXPECT_EQ(SequencerStep::kGivenUpWindowGone, run.LastNote()) << "given up as if no window had come";
    EXPECT_EQ(shownAt + bounds.giveUpAfterWindowMs, run.Now());
}

// A success whose record save does not return: the sequence goes on at the
// bound, and the controller counts as calibrated but not recorded; a save
// that is already replacing the record is waited for.
TEST(SequencerBounds, ARecordSaveThatOutlastsItsBoundStopsHoldingTheSequence) {
    const SequencerBounds bounds;
    for (const bool abandons : {true, false}) {
        const char* name = abandons ? "the save is abandoned" : "the save is replacing the record already";
        ScriptedRun run({Asking(), Asking()});
        run.m_saveAbandons = abandons;
        run.Begin();
        const EndClaim claim = run.ClaimOnly(Named(HandleAt(0)));  // saving on the library's thread
        ASSERT_TRUE(claim.saveRecord) << name;
        const SequencerMs claimedAt = run.Now();
        run.TicksUntil(claimedAt + bounds.saveBoundMs - kSequencerTickMs, /*window=*/false);
        EXPECT_EQ("", run.SavesAbandoned()) << name << ": given up before the bound";
        EXPECT_EQ("busy0 start0", run.Words()) << name;
        run.Tick();
        EXPECT_EQ("a0", run.SavesAbandoned()) << name;
        EXPECT_EQ(abandons ? "busy0 start0 busy1 start1" : "busy0 start0", run.Words()) << name;
        EXPECT_EQ(abandons ? ControllerFate::kRecordNotSaved : ControllerFate::kPending,
                  run.Sequencer().FateOf(0))
            << name;
        // The save returns at last; an abandoned one wrote nothing.
        run.Take(claim, /*saved=*/!abandons);
        EXPECT_EQ(abandons ? ControllerFate::kRecordNotSaved : ControllerFate::kRecorded,
                  run.Sequencer().FateOf(0))
            << name;
        EXPECT_EQ("busy0 start0 busy1 start1", run.Words()) << name << ": one step for one end";
        const RunSummary summary = run.Sequencer().Summarize(2);
        EXPECT_EQ(abandons ? 1 : 0, summary.notSaved) << name;
    }
}

TEST(SequencerBounds, AfterAGiveUpBesideAWindowNothingStartsUntilItGoesWithinItsBound) {
    const SequencerBounds bounds;
    for (const bool goes : {true, false}) {
        const char* name = goes ? "the window goes a minute later" : "the window stays";
        ScriptedRun run({Asking(), Asking(), NotAsking()});
        run.Begin();
        run.TicksUntil(run.Now() + bounds.giveUpWithWindowMs, /*window=*/true);
        ASSERT_EQ(ControllerFate::kGivenUp, run.Sequencer().FateOf(0)) << name;
        const SequencerMs givenUpAt = run.Now();
        run.TicksUntil(givenUpAt + (goes ? 60000 : bounds.windowGoneWaitMs - kSequencerTickMs), /*window=*/true);
        EXPECT_EQ("busy0 start0", run.Words()) << name << ": started beside the window";
        EXPECT_FALSE(run.Sequencer().HasEnded()) << name;
        run.Tick(/*window=*/!goes);
        if (goes) {
            EXPECT_EQ("busy0 start0 busy1 start1", run.Words()) << name;
            EXPECT_FALSE(run.Sequencer().EndedBehindAWindow()) << name;
        } else {
            EXPECT_TRUE(run.Sequencer().HasEnded()) << name;
            EXPECT_TRUE(run.Sequencer().EndedBehindAWindow()) << name;
            EXPECT_EQ("busy0 start0 end", run.Words()) << name;
            EXPECT_EQ(ControllerFate::kPassedOver, run.Sequencer().FateOf(1)) << name;
            const RunSummary summary = run.Sequencer().Summarize(3);
            EXPECT_EQ(1, summary.passedOver) << name << ": only the one that asked counts";
            EXPECT_TRUE(JobLeftUndone(summary)) << name;
        }
    }
}

TEST(SequencerBounds, OneBusyQuestionThatOutlastsTheWholeBudgetSpendsIt) {
    // The time inside the question counts: it is asked once, not twice.
    SequencerBounds bounds;
    bounds.busyBudgetMs = 2000;
    ScriptedRun run({BusyAt(Asking(), {1}), Asking()}, bounds, /*busyCallMs=*/3000);
    run.Begin();
    run.Tick();
    EXPECT_EQ("busy0 busy1 start1", run.Words()) << "asked again after the budget was spent";
    EXPECT_EQ(ControllerFate::kPassedOver, run.Sequencer().FateOf(0));
    EXPECT_GE(run.Sequencer().BusyWaitedMs(), 3000u);
}

// The run-once value.

TEST(RunOnceValue, ABusyControllerPassedOverCountsAsAskingOnlyWithARecordedRequest) {
    SequencerBounds bounds;
    bounds.busyBudgetMs = 0;
    ScriptedRun run({BusyAt(NotAsking(), {1}), BusyAt(Asking(), {1}), Asking()}, bounds);
    run.Begin();
    run.CompleteCurrent();
    ASSERT_TRUE(run.Sequencer().HasEnded());
    const RunSummary s = run.Sequencer().Summarize(4);
    EXPECT_EQ(1, s.dropped);
    EXPECT_EQ(1, s.passedOver);
    EXPECT_EQ(1, s.notAsked);
    EXPECT_EQ(2, s.asked);
    EXPECT_EQ(1, s.calibrated);
}
