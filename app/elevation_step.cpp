// The run's elevation step: just before the run's first calibration is
// prepared (the calibration loop calls it), whatever discovery recorded.
// What it finds goes to the log, and in a few words to the event.
#include "runlog/run_log.h"
#include "auto_cal_app.h"

namespace {

run_end::PromptAnswer AnswerOf(const elevation::ElevatedStart& start, DWORD limitMs) {
    run_end::PromptAnswer answer;
    answer.answerLimitMs = limitMs;
    answer.error = start.error;
    answer.processId = start.processId;
    switch (start.answer) {
        case elevation::ElevatedStart::kStarted: answer.kind = run_end::PromptAnswer::kStarted; break;
        case elevation::ElevatedStart::kDeclined: answer.kind = run_end::PromptAnswer::kDeclined; break;
        case elevation::ElevatedStart::kUnanswered: answer.kind = run_end::PromptAnswer::kUnanswered; break;
        case elevation::ElevatedStart::kFailed: answer.kind = run_end::PromptAnswer::kFailed; break;
    }
    if (start.startedWithoutTakingProof) answer.kind = run_end::PromptAnswer::kStartedWithoutHandOver;
    return answer;
}

}  // namespace

bool CAutoCalApp::BeforeFirstCalibration(void* app) {
    return !static_cast<CAutoCalApp*>(app)->HandOverToElevatedStart();
}

bool CAutoCalApp::HandOverToElevatedStart() {
    m_run.rights = elevation::CheckRights(m_recordPlace);
    elevation::LogRights(m_run.rights, m_recordPlace);
    m_run.prompt = run_end::ChoosePrompt(m_run.rights, m_run.start, m_pStartElevated != nullptr);
    if (m_run.prompt == run_end::PromptChoice::kAsk) {
        runlog::Line("asking for administrator rights (Windows' prompt), waiting %lu s at most for the answer",
                     static_cast<unsigned long>(m_dwPromptAnswerLimitMs / 1000));
        // In front: the prompt of a caller whose window is not in front
        // shows only as a taskbar button.
        const elevation::CPromptOwnerWindow owner;
        if (owner.Handle() == nullptr)
            runlog::Line("the prompt's window cannot be made (error %lu): the prompt may show behind",
                         static_cast<unsigned long>(owner.Error()));
        else if (!owner.IsForeground())
            runlog::Line("the prompt's window is not in front: the prompt may show behind");
        // Never a second prompt in a run: a second ask fails as the first's repeat.
        elevation::ElevatedStart start;
        start.error = ERROR_ALREADY_EXISTS;
        if (!m_bPromptAsked) {
            m_bPromptAsked = true;
            start = m_pStartElevated(owner.Handle(), m_dwPromptAnswerLimitMs);
        }
        if (start.startedWithoutTakingProof)
            runlog::Line("started again with administrator rights (process %lu), but that start took no proof of the "
                         "hand-over within %lu s: this start goes on with the rights it has, and that one, finding "
                         "this run under way, ends at once", static_cast<unsigned long>(start.processId),
                         static_cast<unsigned long>(elevation::kHandOverTakeLimitMs / 1000));
        m_run.answer = AnswerOf(start, m_dwPromptAnswerLimitMs);
        if (m_run.answer.kind == run_end::PromptAnswer::kStarted) {
            runlog::Line("started again with administrator rights (process %lu): this start hands the job over before "
                         "any calibration", static_cast<unsigned long>(m_run.answer.processId));
            const runlog::OtherStartsLog elevatedLog(m_run.answer.processId);
            if (elevatedLog.Found())
                runlog::Line("the elevated start's log: %s", elevatedLog.c_str());
            else
                runlog::Line("the elevated start's log cannot be named here (process %lu): it is the newest log named "
                             "after that process ID", static_cast<unsigned long>(m_run.answer.processId));
            return true;
        }
    }
    if (m_run.rights.Lacking())
        runlog::Line("rights: %s; the run goes on with them", run_end::DescribeRights(m_run).c_str());
    return false;
}
