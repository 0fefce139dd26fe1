// Test support for the application object's operations against the stand-in
// driver library: an application object with its lock ready, the record
// written into the test's own folder, and the sequence run to its end.
#pragma once

#include <string>
#include <vector>

#include "app/auto_cal_app.h"
#include "app/calibration_record.h"
#include "auto_cal_app_probe.h"
#include "sim_fixture.h"

class AppTest : public SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Discovery, the cursor at the head and the first step.
    void StartSequence();
    // StartSequence, then the message loop until the quit request: the
    // calibration part of the run.
    void RunSequence();
    std::vector<CTouchController*> Controllers();
    CCalibrationLoop& Loop() { return AutoCalAppProbe::LoopOf(m_app); }
    // The record's place of m_app: m_recordPath.
    CRecordPlace& TestRecord() { return AutoCalAppProbe::RecordPlaceOf(m_app); }
    // Another application object of the test's, its record in m_recordPath too.
    void UseTestRecord(CAutoCalApp& app) const;
    template <typename Change>
    void ChangeBounds(Change change) { AutoCalAppProbe::ChangeBounds(m_app, change); }
    // Handles, in order, of the journal lines of one operation.
    std::vector<std::string> HandlesOf(const std::string& operation) const;

    CAutoCalApp m_app;
    std::string m_recordPath;
};
