#include "completion_report.h"

#include "journal.h"

namespace {

const char* FormWord(ReportForm form) {
    return form == ReportForm::None ? "none" : form == ReportForm::NullInfo ? "null" : "info";
}

}  // namespace

CompletionReport MakeReport(DRVHANDLE h, std::int32_t recordHandle, int status, int result, ReportForm form,
                            bool fromWorker) {
    CompletionReport report;
    report.handle = h;
    report.info.hDevice = recordHandle;
    report.info.nStatus = status;
    report.info.nResult = result;
    report.form = form;
    report.fromWorker = fromWorker;
    return report;
}

void JournalReport(const CompletionReport& report) {
    std::string line = "@CalDone h=" + std::to_string(report.handle) + " status=" + std::to_string(report.info.nStatus) +
                       " result=" + std::to_string(report.info.nResult) + " report=" + FormWord(report.form) +
                       " thread=" + (report.fromWorker ? "worker" : "caller");
    if (report.form == ReportForm::Info) line += " infoHandle=" + std::to_string(report.info.hDevice);
    JournalLine(line + report.circumstance);
}

void CallCompletion(const CompletionReport& report, DrvCalDoneCallback done, void* context) {
    if (report.form == ReportForm::None || done == nullptr) return;
    done(context, 0, report.form == ReportForm::NullInfo ? nullptr : &report.info);
}
