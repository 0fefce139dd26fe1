// The run's elevation step: after discovery, before the mapping and any
// calibration. What it finds goes to the log, and in a few words to the event.
#include <cstdio>

#include "runlog/run_log.h"
#include "auto_cal_app.h"
#include "calibration_record.h"

namespace {

bool AnyControllerAsks(CObList& controllers) {
    for (POSITION pos = controllers.GetHeadPosition(); pos != nullptr;) {
        const CTouchController* found = static_cast<CTouchController*>(controllers.GetNext(pos));
        if (found != nullptr && found->CalRequest() != 0) return true;
    }
    return false;
}

// What trying found, for the log: each way of saving that failed.
void LogRightsCheck(const elevation::RightsCheck& rights) {
    if (rights.runKeyError != ERROR_SUCCESS)
        runlog::Line("rights: the run-once value's Run key cannot be opened for removal (error %ld)", rights.runKeyError);
    if (rights.recordFolderError != ERROR_SUCCESS)
        runlog::Line("rights: no file can be made beside the record %s (error %lu)", kCalibrationRecordPath,
                     rights.recordFolderError);
}

}  // namespace

bool CAutoCalApp::HandOverToElevatedStart() {
    const bool elevatedStart = elevation::IsElevatedStart();
    if (elevatedStart) runlog::Line("this is the elevated start of a run that lacked the rights: it asks no more");
    const elevation::RightsCheck rights = elevation::CheckRights();
    LogRightsCheck(rights);
    if (!rights.Lacking()) {
        std::snprintf(m_szRights, sizeof m_szRights, "%s", elevatedStart ? "administrator rights, asked for at this logon"
                                                                          : "enough to save the run's work");
        return false;
    }
    const char* lacking = "standard rights, which can save neither the record nor the run-once value's removal";
    if (!AnyControllerAsks(m_controllerList)) {
        std::snprintf(m_szRights, sizeof m_szRights, "%s; no prompt: no controller asks for calibration", lacking);
    } else if (elevatedStart) {
        std::snprintf(m_szRights, sizeof m_szRights, "%s, although started for administrator rights; no second prompt",
                      lacking);
    } else if (m_pStartElevated == nullptr) {
        std::snprintf(m_szRights, sizeof m_szRights, "%s; this program cannot start itself elevated", lacking);
    } else {
        runlog::Line("asking for administrator rights (Windows' prompt), waiting %lu s at most for the answer",
                     static_cast<unsigned long>(m_dwPromptAnswerLimitMs / 1000));
        const elevation::ElevatedStart start = m_pStartElevated(m_dwPromptAnswerLimitMs);
        switch (start.outcome) {
            case elevation::ElevatedStart::kStarted:
                runlog::Line("started again with administrator rights (process %lu): this start closes its "
                             "controllers and ends, and the elevated one does the job and writes the run's event",
                             static_cast<unsigned long>(start.processId));
                ClearControllers();
                m_bRunEventReported = true;  // the elevated start's
                return true;
            case elevation::ElevatedStart::kDeclined:
                std::snprintf(m_szRights, sizeof m_szRights, "%s; the prompt for administrator rights was declined "
                              "(error %lu)", lacking, static_cast<unsigned long>(start.error));
                break;
            case elevation::ElevatedStart::kUnanswered:
                std::snprintf(m_szRights, sizeof m_szRights, "%s; the prompt for administrator rights went "
                              "unanswered for %lu s", lacking, static_cast<unsigned long>(m_dwPromptAnswerLimitMs / 1000));
                break;
            case elevation::ElevatedStart::kFailed:
                std::snprintf(m_szRights, sizeof m_szRights, "%s; the prompt for administrator rights could not be "
                              "shown (error %lu)", lacking, static_cast<unsigned long>(start.error));
                break;
        }
    }
    runlog::Line("rights: %s; the run goes on with them", m_szRights);
    return false;
}
