// The calibration sequencer's decisions with no driver library and no message
// loop: a scripted library answers, the clock is an input, and each case
// reads the conversation the sequencer held, as a line of words.
#include "app/calibration_sequencer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Plays the library for the sequencer, as the Windows layer does, and writes
// down every question and start: "busy0 request0 start0 wait".
class ScriptedRun {
public:
    ScriptedRun(std::vector<ScriptedController> controllers, SequencerBounds bounds = SequencerBounds(),
                SequencerMs busyCallMs = 0)
        : m_controllers(std::move(controllers)),
          m_busyUsed(m_controllers.size()),
          m_requestUsed(m_controllers.size()),
          m_busyCallMs(busyCallMs) {
        m_sequencer.Reset(bounds, static_cast<int>(m_controllers.size()));
        for (size_t i = 0; i < m_controllers.size(); ++i)
            m_sequencer.AddController(HandleAt(static_cast<int>(i)), m_controllers[i].recordedRequest);
    }

    void Begin() { Carry(m_sequencer.Advance()); }
    // The next tick, kSequencerTickMs later.
    void Tick(bool window = false) {
        m_now += kSequencerTickMs;
        Carry(m_sequencer.OnTick(m_now, window));
    }
    void TicksUntil(SequencerMs until, bool window = false) {
        while (m_now + kSequencerTickMs <= until && !m_sequencer.HasEnded()) Tick(window);
    }
    // An end whose record names `handle`, taken at once; its claim.
    EndClaim Complete(std::int32_t handle, bool success = true, bool saved = true, bool hasRecord = true) {
        const EndClaim claim = m_sequencer.ClaimEnd(hasRecord, handle);
        Carry(m_sequencer.OnEnd(claim, success, saved));
        return claim;
    }
    // The end of the calibration under way, as its own handle reports it.
    void CompleteCurrent(bool success = true) { Complete(HandleAt(m_lastStarted), success); }

    std::string Words() const { return m_words; }
    SequencerMs Now() const { return m_now; }
    const CCalibrationSequencer& Sequencer() const { return m_sequencer; }
    SequencerStep::Note LastNote() const { return m_lastNote; }
    // The DrvCal4Start calls, "s0s1".
    std::string StartCalls() const { return m_startCalls; }
    // Completes the calibration under way from inside its DrvCal4Start, or
    // (a failure) from inside its DrvCal4Prepare.
    bool m_completeInsideStart = false;
    bool m_completeInsidePrepare = false;

private:
    void Say(const std::string& word) { m_words += (m_words.empty() ? "" : " ") + word; }
    void Carry(SequencerStep step) {
        for (;;) {
            if (step.note != SequencerStep::kNoNote) m_lastNote = step.note;
            const size_t i = static_cast<size_t>(step.controller);
            switch (step.kind) {
                case SequencerStep::kAskBusy: {
                    Say("busy" + std::to_string(step.controller));
                    const SequencerMs askedAt = m_now;
                    m_now += m_busyCallMs;
                    step = m_sequencer.OnBusyAnswer(NextOf(m_controllers[i].busy, m_busyUsed[i]) != 0, askedAt, m_now);
                    break;
                }
                case SequencerStep::kAskRequest:
                    Say("request" + std::to_string(step.controller));
                    step = m_sequencer.OnRequestAnswer(NextOf(m_controllers[i].requests, m_requestUsed[i]));
                    break;
                case SequencerStep::kPrepare:
                    Say("start" + std::to_string(step.controller));
                    m_lastStarted = step.controller;
                    if (m_completeInsidePrepare) Complete(HandleAt(step.controller), false, false);
                    step = m_sequencer.OnPrepareReturned(step.controller, m_now);
                    break;
                case SequencerStep::kStart:
                    m_startCalls += "s" + std::to_string(step.controller);
                    if (m_completeInsideStart) Complete(HandleAt(step.controller));
                    step = m_sequencer.OnStartReturned(step.controller, m_now);
                    break;
                case SequencerStep::kWait:
                    return;
                case SequencerStep::kEnd:
                    Say("end");
                    return;
            }
        }
    }

    std::vector<ScriptedController> m_controllers;
    std::vector<size_t> m_busyUsed, m_requestUsed;
    SequencerMs m_busyCallMs;
    CCalibrationSequencer m_sequencer;
    SequencerMs m_now = 1000;
    int m_lastStarted = -1;
    SequencerStep::Note m_lastNote = SequencerStep::kNoNote;
    std::string m_words;
    std::string m_startCalls;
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

TEST(SequencerDecisions, ACompletionInsideTheStartTakesTheNextStepsAndTheOuterReturnChangesNothing) {
    ScriptedRun run({Asking(), Asking(), NotAsking()});
    run.m_completeInsideStart = true;
    run.Begin();
    EXPECT_EQ("busy0 start0 busy1 start1 busy2 request2 end", run.Words());
    EXPECT_TRUE(run.Sequencer().HasEnded());
    EXPECT_EQ(ControllerOutcome::kRecorded, run.Sequencer().OutcomeOf(0));
    EXPECT_EQ(ControllerOutcome::kRecorded, run.Sequencer().OutcomeOf(1));
}

// Whose end a completion is: the handle its record names decides. Controller
// 0 has been calibrated, 1 is under way, 2 is not started yet; each case
// reports a failure.
TEST(SequencerDecisions, AnEndBelongsToTheControllerItsRecordNames) {
    const struct {
        const char* name;
        bool hasRecord;
        std::int32_t handle;
        EndClaim::Kind kind;
        int owner;
    } cases[] = {
        {"the handle under way", true, HandleAt(1), EndClaim::kUnderWay, 1},
        {"handle 0 (a cancel, say)", true, 0, EndClaim::kUnderWay, 1},
        {"handle -1", true, -1, EndClaim::kUnderWay, 1},
        {"a handle of no controller", true, 7777, EndClaim::kUnderWay, 1},
        {"no record", false, HandleAt(0), EndClaim::kUnderWay, 1},
        {"a repeated end of the one calibrated before", true, HandleAt(0), EndClaim::kRepeated, 0},
        {"a controller not started yet", true, HandleAt(2), EndClaim::kNotStarted, 2},
    };
    for (const auto& c : cases) {
        ScriptedRun run({Asking(), Asking(), Asking()});
        run.Begin();
        run.CompleteCurrent();
        ASSERT_EQ("busy0 start0 busy1 start1", run.Words()) << c.name;
        const EndClaim claim = run.Complete(c.handle, /*success=*/false, false, c.hasRecord);
        EXPECT_EQ(c.kind, claim.kind) << c.name;
        EXPECT_EQ(c.owner, claim.controller) << c.name;
        EXPECT_EQ(c.kind == EndClaim::kUnderWay, claim.MaySaveRecord()) << c.name << ": whose record a success saves";
        const bool movedOn = c.kind == EndClaim::kUnderWay;
        EXPECT_EQ(movedOn ? "busy0 start0 busy1 start1 busy2 start2" : "busy0 start0 busy1 start1", run.Words())
            << c.name;
        EXPECT_EQ(ControllerOutcome::kRecorded, run.Sequencer().OutcomeOf(0)) << c.name << ": an outcome changed";
        EXPECT_EQ(movedOn ? ControllerOutcome::kFailed : ControllerOutcome::kPending, run.Sequencer().OutcomeOf(1))
            << c.name;
        EXPECT_EQ(ControllerOutcome::kPending, run.Sequencer().OutcomeOf(2)) << c.name;
    }
}

TEST(SequencerDecisions, ASecondEndOfTheSameCalibrationIsARepeatThatChangesNothing) {
    ScriptedRun run({Asking(), Asking()});
    run.Begin();
    EXPECT_EQ(EndClaim::kUnderWay, run.Complete(HandleAt(0), /*success=*/false).kind);
    // The first's end again, now a success, while the second is under way.
    const EndClaim again = run.Complete(HandleAt(0), /*success=*/true);
    EXPECT_EQ(EndClaim::kRepeated, again.kind);
    EXPECT_FALSE(again.MaySaveRecord());
    EXPECT_EQ(ControllerOutcome::kFailed, run.Sequencer().OutcomeOf(0));
    EXPECT_TRUE(run.Sequencer().IsCalibrating()) << "the second is still under way";
    run.Complete(HandleAt(1), /*success=*/false);
    EXPECT_TRUE(run.Sequencer().HasEnded());
    EXPECT_EQ(ControllerOutcome::kFailed, run.Sequencer().OutcomeOf(1)) << "its own end counts";
}

TEST(SequencerDecisions, AnEndInsidePrepareIsThatCalibrationsEndAndItIsNotStarted) {
    ScriptedRun run({Asking(), Asking()});
    run.m_completeInsidePrepare = true;
    run.Begin();
    EXPECT_EQ("busy0 start0 busy1 start1 end", run.Words()) << "each prepared once, one after the other";
    EXPECT_EQ("", run.StartCalls()) << "a start after its end";
    EXPECT_EQ(ControllerOutcome::kFailed, run.Sequencer().OutcomeOf(0));
    EXPECT_EQ(ControllerOutcome::kFailed, run.Sequencer().OutcomeOf(1));
}

TEST(SequencerDecisions, AnEndOfAnotherThreadDuringPrepareWaitsAndTheStartIsSkipped) {
    CCalibrationSequencer sequencer;
    sequencer.Reset(SequencerBounds(), 2);
    sequencer.AddController(HandleAt(0), 1);
    sequencer.AddController(HandleAt(1), 1);
    ASSERT_EQ(SequencerStep::kAskBusy, sequencer.Advance().kind);
    ASSERT_EQ(SequencerStep::kPrepare, sequencer.OnBusyAnswer(false, 0, 0).kind);
    // Claimed on its thread while DrvCal4Prepare runs; handed over later.
    const EndClaim claim = sequencer.ClaimEnd(true, HandleAt(0));
    ASSERT_EQ(EndClaim::kUnderWay, claim.kind);
    const SequencerStep afterPrepare = sequencer.OnPrepareReturned(0, 10);
    EXPECT_EQ(SequencerStep::kWait, afterPrepare.kind) << "started after its end";
    EXPECT_EQ(SequencerStep::kWait, sequencer.OnTick(10 + SequencerBounds().giveUpBeforeWindowMs, false).kind)
        << "given up while its end is on its way";
    const SequencerStep next = sequencer.OnEnd(claim, true, true);
    EXPECT_EQ(SequencerStep::kAskBusy, next.kind);
    EXPECT_EQ(1, next.controller);
    EXPECT_EQ(ControllerOutcome::kRecorded, sequencer.OutcomeOf(0));
}

TEST(SequencerDecisions, ACompletionWhileNothingIsUnderWayIsIgnored) {
    ScriptedRun run({BusyAt(Asking(), {1, 0})});
    run.Begin();
    run.Complete(0);
    EXPECT_EQ(SequencerStep::kStrayEnd, run.LastNote());
    run.Complete(HandleAt(0));
    EXPECT_EQ(SequencerStep::kNotStartedEnd, run.LastNote());
    EXPECT_EQ(ControllerOutcome::kPending, run.Sequencer().OutcomeOf(0));
    run.Tick();
    EXPECT_EQ("busy0 busy0 start0", run.Words());
}

TEST(SequencerDecisions, TheOutcomeOfAnEndFollowsItsSuccessAndItsRecord) {
    const struct {
        bool success, saved;
        ControllerOutcome outcome;
    } cases[] = {{true, true, ControllerOutcome::kRecorded},
                 {true, false, ControllerOutcome::kRecordNotSaved},
                 {false, false, ControllerOutcome::kFailed}};
    for (const auto& c : cases) {
        ScriptedRun run({Asking()});
        run.Begin();
        run.Complete(HandleAt(0), c.success, c.saved);
        EXPECT_EQ(c.outcome, run.Sequencer().OutcomeOf(0)) << "success " << c.success << ", saved " << c.saved;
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
        for (int ticks = 0; ticks < 1000 && run.Sequencer().OutcomeOf(0) == ControllerOutcome::kPending; ++ticks)
            run.Tick();
        EXPECT_EQ(ControllerOutcome::kPassedOver, run.Sequencer().OutcomeOf(0)) << c.name;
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
    EXPECT_EQ(ControllerOutcome::kRecorded, run.Sequencer().OutcomeOf(0));
    EXPECT_EQ(ControllerOutcome::kPassedOver, run.Sequencer().OutcomeOf(1));
    EXPECT_EQ(ControllerOutcome::kPassedOver, run.Sequencer().OutcomeOf(2));
    EXPECT_EQ(ControllerOutcome::kRecorded, run.Sequencer().OutcomeOf(3));
    EXPECT_GE(run.Sequencer().BusyWaitedMs(), bounds.busyBudgetMs);
    const std::string words = run.Words();
    EXPECT_NE(std::string::npos, words.find("busy1 busy2 busy3 start3")) << words;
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
        while (run.Sequencer().OutcomeOf(0) == ControllerOutcome::kPending && run.Now() - start < 400000) {
            const SequencerMs at = run.Now() + kSequencerTickMs - start;
            run.Tick(c.windowFrom != kNever && at >= c.windowFrom && at <= c.windowUntil);
        }
        EXPECT_EQ(ControllerOutcome::kGivenUp, run.Sequencer().OutcomeOf(0)) << c.name;
        EXPECT_GE(run.Now() - start, c.givenUpAt) << c.name;
        EXPECT_LT(run.Now() - start, c.givenUpAt + 2 * kSequencerTickMs) << c.name;
        const bool windowStays = c.windowFrom != kNever && c.windowUntil == kNever;
        EXPECT_EQ(windowStays ? "busy0 start0" : "busy0 start0 busy1 start1", run.Words())
            << c.name << ": the next one starts once no window is there";
    }
}

TEST(SequencerBounds, AfterAGiveUpBesideAWindowNothingStartsUntilItGoesWithinItsBound) {
    const SequencerBounds bounds;
    for (const bool goes : {true, false}) {
        const char* name = goes ? "the window goes a minute later" : "the window stays";
        ScriptedRun run({Asking(), Asking(), NotAsking()});
        run.Begin();
        run.TicksUntil(run.Now() + bounds.giveUpWithWindowMs, /*window=*/true);
        ASSERT_EQ(ControllerOutcome::kGivenUp, run.Sequencer().OutcomeOf(0)) << name;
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
            EXPECT_EQ(ControllerOutcome::kPassedOver, run.Sequencer().OutcomeOf(1)) << name;
            const RunSummary summary = run.Sequencer().Summarize(3);
            EXPECT_EQ(1, summary.passedOver) << name << ": only the one that asked counts";
            EXPECT_NE(nullptr, RunOnceValueStaysBecause(summary, true)) << name;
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
    EXPECT_EQ(ControllerOutcome::kPassedOver, run.Sequencer().OutcomeOf(0));
    EXPECT_GE(run.Sequencer().BusyWaitedMs(), 3000u);
}

// The run-once value.

TEST(RunOnceValue, StaysUnlessEveryControllerThatAskedIsRecordedAndNoneWasDropped) {
    const auto summary = [](void (*change)(RunSummary&)) {
        RunSummary s;
        s.reported = 3;
        s.asked = 2;
        s.calibrated = 2;
        s.notAsked = 1;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        RunSummary summary;
        bool ended;
        bool stays;
    } cases[] = {
        {"all done", summary([](RunSummary&) {}), true, false},
        {"nothing found", RunSummary(), true, false},
        {"the loop ended early", summary([](RunSummary&) {}), false, true},
        {"one dropped", summary([](RunSummary& s) { s.dropped = 1; }), true, true},
        {"one failed", summary([](RunSummary& s) { s.failed = 1; }), true, true},
        {"one given up", summary([](RunSummary& s) { s.givenUp = 1; }), true, true},
        {"one passed over", summary([](RunSummary& s) { s.passedOver = 1; }), true, true},
        {"one record not saved", summary([](RunSummary& s) { s.notSaved = 1; }), true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.stays, RunOnceValueStaysBecause(c.summary, c.ended) != nullptr) << c.name;
}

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
