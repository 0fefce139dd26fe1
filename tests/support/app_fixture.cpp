#include "app_fixture.h"

#include "machine_registry.h"

void AppTest::SetUp() {
    SimTest::SetUp();
    m_recordPath = m_dir + "qlCalData.txt";
    UseTestRecord(m_app);
    // A count a test's run without the rights left must not end the next test's run.
    DeleteAccountTries();
}

void AppTest::UseTestRecord(CAutoCalApp& app) const {
    AutoCalAppProbe::RecordPlaceOf(app) = CRecordPlace(m_recordPath.c_str());
}

void AppTest::TearDown() {
    m_app.ClearControllers();
    SimTest::TearDown();
}

void AppTest::StartSequence() {
    m_app.RefreshControllers();
    m_app.StartCalibrationSequence();
}

void AppTest::RunSequence() {
    StartSequence();
    m_app.RunCalibrationLoop();
}

std::vector<CTouchController*> AppTest::Controllers() {
    std::vector<CTouchController*> list;
    for (POSITION pos = AutoCalAppProbe::ControllersOf(m_app).GetHeadPosition(); pos != nullptr;)
        list.push_back(AutoCalAppProbe::ControllersOf(m_app).GetNext(pos));
    return list;
}

std::vector<std::string> AppTest::HandlesOf(const std::string& operation) const {
    std::vector<std::string> handles;
    for (const std::string& line : JournalOf({operation})) handles.push_back(Field(line, "h"));
    return handles;
}
