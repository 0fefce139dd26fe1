// How an old record is replaced when ReplaceFile fails as Windows documents
// it can: the record in its name is whole afterwards, the old one or the new
// one, the log says which, and no file of the tool's is left beside it.
#include <windows.h>

#include <memory>
#include <set>
#include <string>

#include "runlog/run_log.h"
#include "simdriver/journal_hex.h"
#include "support/app_fixture.h"
#include "support/failing_calls.h"

namespace {

class RecordReplace : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        UseTestFolderAsTemp();
        UseScenario(ScenarioOf({""}));
        m_controller.reset(new CTouchController("dev1"));
        m_controller->OpenAsReported("dev1");
    }
    void TearDown() override {
        m_controller.reset();
        AppTest::TearDown();
    }
    // The names in the test's folder but the stand-in's scenario and journal.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((m_dir + "*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string name = found.cFileName;
            if (name != "." && name != ".." && name != "journal.txt" &&
                name.rfind("scenario", 0) != 0)
                names.insert(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }
    std::unique_ptr<CTouchController> m_controller;
};

const char kOldRecord[] = "previous good record";

TEST_F(RecordReplace, EachOfReplaceFilesFailuresLeavesTheRecordWholeAndNothingBesideIt) {
    enum Calls { kOnce, kEvery };
    const struct {
        const char* what;
        DWORD error;  // ReplaceFileA's; 0: it is not made to fail
        Calls calls;
        bool readOnly;      // the old record's attribute
        bool newInPlace;    // the new record in its name afterwards, else the old one
        int replaceCalls;   // -1: any number above 1 (tried again for its bound)
        const char* logged;
    } cases[] = {
        {"1175, the old record not removed, once", ERROR_UNABLE_TO_REMOVE_REPLACED, kOnce, false, true, 2,
         "in place at attempt 2"},
        {"1175 on every try", ERROR_UNABLE_TO_REMOVE_REPLACED, kEvery, false, false, -1,
         "record kept: handle H: it cannot take the record's place (error 1175)"},
        {"1176, the new one not renamed, once", ERROR_UNABLE_TO_MOVE_REPLACEMENT, kOnce, false, true, 2,
         "in place at attempt 2"},
        {"1176 on every try", ERROR_UNABLE_TO_MOVE_REPLACEMENT, kEvery, false, false, -1,
         "record kept: handle H: it cannot take the record's place (error 1176)"},
        {"1177, the old one moved to the backup, once", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, kOnce, false, true, 2,
         "the old record is back in its name"},
        {"1177 on every try", ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, kEvery, false, false, -1,
         "record kept: handle H: it cannot take the record's place (error 1177)"},
        {"access denied, a holder, once", ERROR_ACCESS_DENIED, kOnce, false, true, 2, "in place at attempt 2"},
        {"access denied on every try", ERROR_ACCESS_DENIED, kEvery, false, false, -1,
         "record kept: handle H: it cannot take the record's place (error 5)"},
        {"a sharing violation on every try", ERROR_SHARING_VIOLATION, kEvery, false, false, -1,
         "record kept: handle H: it cannot take the record's place (error 32)"},
        {"a read-only record", 0, kEvery, true, false, 0,
         "record kept: handle H: it cannot take the record's place (error 5); " },
        {"no failure", 0, kEvery, false, true, 1, "record written: handle H"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteWholeFile(m_recordPath, kOldRecord)) << c.what;
        if (c.readOnly) SetFileAttributesA(m_recordPath.c_str(), FILE_ATTRIBUTE_READONLY);
        FailingCall replace("ReplaceFileA", c.error);
        ASSERT_TRUE(replace.Installed());
        if (c.error != 0 && c.calls == kOnce) replace.FailOnce();
        if (c.error != 0 && c.calls == kEvery) replace.FailEvery();

        runlog::Open();
        const DWORD started = GetTickCount();
        const int saved = WriteCalibrationRecord(*m_controller, TestRecord());
        const DWORD tookMs = GetTickCount() - started;
        runlog::Close();
        replace.Pass();

        EXPECT_EQ(c.newInPlace ? 1 : 0, saved) << c.what;
        const std::string record = ReadWholeFile(m_recordPath);
        if (c.newInPlace) {
            EXPECT_EQ(264u, record.size()) << c.what;
            EXPECT_EQ(ToHex(FromHex(Field(JournalOf({"DrvGetCalBlock"}).back(), "data"))),
                      ToHex(record.substr(0, 32)))
                << c.what;
        } else {
            EXPECT_EQ(kOldRecord, record) << c.what;
        }
        EXPECT_EQ(std::set<std::string>{"qlCalData.txt"}, Files()) << c.what << ": nothing beside the record";
        if (c.replaceCalls >= 0) {
            EXPECT_EQ(c.replaceCalls, replace.Calls()) << c.what;
        } else {
            EXPECT_GT(replace.Calls(), 2) << c.what << ": tried again within its bound";
        }
        const std::string log = ReadWholeFile(runlog::Path());
        std::string logged = c.logged;
        const size_t h = logged.find("handle H");
        if (h != std::string::npos) logged.replace(h, 8, "handle " + std::to_string(m_controller->Handle()));
        EXPECT_NE(std::string::npos, log.find(logged)) << c.what << ": " << logged << "\n" << log;
        if (c.readOnly) {
            EXPECT_NE(std::string::npos, log.find(m_recordPath + " is read-only\r\n")) << log;
            EXPECT_EQ(std::string::npos, log.find("tried again")) << c.what << ": nobody holds a read-only record";
            EXPECT_LT(tookMs, 1000u) << c.what << ": told at once, not after the wait for a holder";
        }
        SetFileAttributesA(m_recordPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A backup left by a replace cut short (the process ended inside it) is no
// reason to fail, and does not stay.
TEST_F(RecordReplace, ABackupLeftByAnEarlierRunGoes) {
    for (const bool recordThere : {true, false}) {
        const std::string what = recordThere ? "beside a record" : "without a record";
        ASSERT_TRUE(WriteWholeFile(m_recordPath + ".bremtide-previous", "an older record")) << what;
        if (recordThere)
            ASSERT_TRUE(WriteWholeFile(m_recordPath, kOldRecord)) << what;
        else
            DeleteFileA(m_recordPath.c_str());
        EXPECT_EQ(1, WriteCalibrationRecord(*m_controller, TestRecord())) << what;
        EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size()) << what;
        EXPECT_EQ(std::set<std::string>{"qlCalData.txt"}, Files()) << what;
    }
}

}  // namespace
