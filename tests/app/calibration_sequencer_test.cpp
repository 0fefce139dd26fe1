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
    void Complete(std::int32_t handle, bool success = true, bool saved = true) {
        Carry(m_sequencer.OnCompletion(true, handle, success, saved));
    }
    // The end of the calibration under way, as its own handle reports it.
    void CompleteCurrent(bool success = true) { Complete(HandleAt(m_lastStarted), success); }

    std::string Words() const { return m_words; }
    SequencerMs Now() const { return m_now; }
    const CCalibrationSequencer& Sequencer() const { return m_sequencer; }
    SequencerStep::Note LastNote() const { return m_lastNote; }
    // Completes the calibration under way from inside its DrvCal4Start.
    bool m_completeInsideStart = false;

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
                case SequencerStep::kStart:
                    Say("start" + std::to_string(step.controller));
                    m_lastStarted = step.controller;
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

TEST(SequencerDecisions, EveryCompletionEndsTheCalibrationUnderWayWhateverHandleItNames) {
    for (std::int32_t named : {0, -1, 7777}) {
        ScriptedRun run({Asking(), Asking()});
        run.Begin();
        run.Complete(named, /*success=*/false);
        EXPECT_EQ("busy0 start0 busy1 start1", run.Words()) << "named " << named;
        EXPECT_EQ(ControllerOutcome::kFailed, run.Sequencer().OutcomeOf(0)) << "named " << named;
        EXPECT_TRUE(run.Sequencer().IsCalibrating()) << "named " << named;
    }
}

TEST(SequencerDecisions, OnlyTheHandleOfACalibrationGivenUpIsALateEndThatMovesNothingOn) {
    ScriptedRun run({Asking(), Asking()});
    run.Begin();
    run.TicksUntil(run.Now() + SequencerBounds().giveUpWithoutWindowMs);
    ASSERT_EQ("busy0 start0 busy1 start1", run.Words());
    EXPECT_EQ(ControllerOutcome::kGivenUp, run.Sequencer().OutcomeOf(0));

    run.Complete(HandleAt(0));
    EXPECT_EQ(SequencerStep::kLateEnd, run.LastNote());
    EXPECT_EQ("busy0 start0 busy1 start1", run.Words()) << "nothing else is started";
    EXPECT_TRUE(run.Sequencer().IsCalibrating()) << "the second is still under way";
    EXPECT_EQ(ControllerOutcome::kGivenUp, run.Sequencer().OutcomeOf(0));

    run.CompleteCurrent();
    EXPECT_TRUE(run.Sequencer().HasEnded());
    EXPECT_EQ(ControllerOutcome::kRecorded, run.Sequencer().OutcomeOf(1));
}

TEST(SequencerDecisions, ACompletionWhileNothingIsUnderWayIsIgnored) {
    ScriptedRun run({BusyAt(Asking(), {1, 0})});
    run.Begin();
    run.Complete(HandleAt(0));
    EXPECT_EQ(SequencerStep::kStrayEnd, run.LastNote());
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

TEST(SequencerBounds, AnUnreportedStartIsGivenUpByHowLongNoWindowOrAWindowHasBeen) {
    const SequencerBounds bounds;
    const struct {
        const char* name;
        SequencerMs windowUntil;  // the last tick after the start that sees a window
        SequencerMs givenUpAt;
    } cases[] = {
        {"no window at all", 0, bounds.giveUpWithoutWindowMs},
        {"a window seen at one tick", kSequencerTickMs, kSequencerTickMs + bounds.giveUpWithoutWindowMs},
        {"a window for 5 s", 5000, 5000 + bounds.giveUpWithoutWindowMs},
        {"a window that stays", 0xFFFFFFFF, bounds.giveUpWithWindowMs},
    };
    for (const auto& c : cases) {
        ScriptedRun run({Asking(), Asking()});
        run.Begin();
        const SequencerMs start = run.Now();
        while (run.Sequencer().OutcomeOf(0) == ControllerOutcome::kPending && run.Now() - start < 400000)
            run.Tick(run.Now() + kSequencerTickMs - start <= c.windowUntil);
        EXPECT_EQ(ControllerOutcome::kGivenUp, run.Sequencer().OutcomeOf(0)) << c.name;
        EXPECT_GE(run.Now() - start, c.givenUpAt) << c.name;
        EXPECT_LT(run.Now() - start, c.givenUpAt + 2 * kSequencerTickMs) << c.name;
        EXPECT_EQ("busy0 start0 busy1 start1", run.Words()) << c.name << ": the next one is started";
    }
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
