#include <memory>
#include <set>
#include <string>

#include "runlog/run_log.h"
#include "support/app_fixture.h"
#include "support/failing_allocations.h"
#include "simdriver/journal_hex.h"

namespace {

class Record : public AppTest {
protected:
    // An open controller of the scenario, and its handle.
    DRVHANDLE OpenOne(const std::string& keys) {
        UseScenario(ScenarioOf({keys}));
        m_controller.reset(new CTouchController("dev1"));
        m_controller->OpenAsReported("dev1");
        return m_controller->Handle();
    }
    void TearDown() override {
        m_controller.reset();
        AppTest::TearDown();
    }
    std::unique_ptr<CTouchController> m_controller;
};

// The names in a folder, other than the stand-in's scenario and journal.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != ".." && name != "journal.txt" && name.rfind("scenario", 0) != 0)
            names.insert(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

const std::set<std::string> kOnlyTheRecord = {"qlCalData.txt"};

}  // namespace

TEST_F(Record, IsTheBlockThenTheTableRawAndReplacesAnyOldFile) {
    OpenOne("");
    ASSERT_TRUE(WriteWholeFile(m_recordPath, std::string(1000, 'x')));
    EXPECT_EQ(1, WriteCalibrationRecord(*m_controller, TestRecord()));
    const std::string record = ReadWholeFile(m_recordPath);
    ASSERT_EQ(264u, record.size());
    EXPECT_EQ(FromHex(Field(JournalOf({"DrvGetCalBlock"})[0], "data")), record.substr(0, 32));
    EXPECT_EQ(FromHex(Field(JournalOf({"DrvGetCalTable"})[0], "data")), record.substr(32));
    EXPECT_EQ(kOnlyTheRecord, FilesIn(m_dir)) << "nothing is left beside the record";
}

TEST_F(Record, IsWrittenWithoutAllocatingAnything) {
    // It is written from the driver library's completion callback, where
    // nothing may throw: it must not need memory of the program's own.
    OpenOne("");
    FailEveryAllocation();
    const int result = WriteCalibrationRecord(*m_controller, TestRecord());
    StopFailingAllocations();
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, FailedAllocations());
    EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size());
}

TEST_F(Record, KeepsTheOldRecordOnlyWhenTheDriverDeliversNoBlockAndNeverAsksTheTablesAnswer) {
    // A library may also leave garbage in the buffer of a read that fails.
    // The table read's answer means nothing: what it filled is the record's.
    const struct {
        const char* keys;
        bool saved;
    } cases[] = {
        {"Fail=GetCalBlock", false},
        {"Fail=GetCalBlock\nScribbleOnFailure=1", false},
        {"Fail=GetCalTable", true},
        {"Fail=GetCalTable\nScribbleOnFailure=1", true},
    };
    for (const auto& c : cases) {
        OpenOne(c.keys);
        ASSERT_TRUE(WriteWholeFile(m_recordPath, "previous good record"));
        EXPECT_EQ(c.saved ? 1 : 0, WriteCalibrationRecord(*m_controller, TestRecord())) << c.keys;
        const std::string record = ReadWholeFile(m_recordPath);
        if (c.saved) {
            ASSERT_EQ(264u, record.size()) << c.keys;
            EXPECT_EQ(FromHex(Field(JournalOf({"DrvGetCalBlock"}).back(), "data")), record.substr(0, 32)) << c.keys;
        } else {
            EXPECT_EQ("previous good record", record) << c.keys;
        }
        EXPECT_EQ(kOnlyTheRecord, FilesIn(m_dir)) << c.keys << ": no temporary file is left behind";
    }
}

TEST_F(Record, ALeftoverOfAnEarlierRunDoesNotBlockTheSave) {
    // Where earlier versions put their temporary record: a file, a read-only
    // file, a folder.
    const std::string leftover = m_recordPath + ".new";
    const struct {
        const char* what;
        bool folder;
        DWORD attributes;
    } cases[] = {
        {"a file", false, FILE_ATTRIBUTE_NORMAL},
        {"a read-only file", false, FILE_ATTRIBUTE_READONLY},
        {"a folder", true, FILE_ATTRIBUTE_DIRECTORY},
    };
    for (const auto& c : cases) {
        OpenOne("");
        DeleteFileA(m_recordPath.c_str());
        if (c.folder) {
            ASSERT_TRUE(CreateDirectoryA(leftover.c_str(), nullptr)) << c.what;
        } else {
            ASSERT_TRUE(WriteWholeFile(leftover, "half a record")) << c.what;
            SetFileAttributesA(leftover.c_str(), c.attributes);
        }
        EXPECT_EQ(1, WriteCalibrationRecord(*m_controller, TestRecord())) << c.what;
        EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size()) << c.what;
        EXPECT_EQ((std::set<std::string>{"qlCalData.txt", "qlCalData.txt.new"}), FilesIn(m_dir)) << c.what;
        SetFileAttributesA(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (c.folder)
            RemoveDirectoryA(leftover.c_str());
        else
            DeleteFileA(leftover.c_str());
    }
}

TEST_F(Record, WritesNothingWhenTheFileCannotBeMadeAndReadsTheDataFirst) {
    // The block and the table are in hand before any file is made, so that
    // a read that outlasts shut-down leaves no file behind.
    OpenOne("");
    const CRecordPlace nowhere((m_dir + "no such folder\\qlCalData.txt").c_str());
    const size_t before = JournalOf({"DrvGetCalBlock", "DrvGetCalTable"}).size();
    EXPECT_EQ(0, WriteCalibrationRecord(*m_controller, nowhere)) << "not saved";
    EXPECT_EQ(before + 2, JournalOf({"DrvGetCalBlock", "DrvGetCalTable"}).size());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((m_dir + "no such folder").c_str()));
}

// What the record's line says: "kept" only when a record is there to keep.
TEST_F(Record, TheLogSaysKeptOnlyWhenThereIsARecordToKeep) {
    const struct {
        const char* name;
        const char* keys;
        bool folderInItsPlace;
        bool earlierRecord;
        const char* what;  // the line's first words
        const char* why;
    } cases[] = {
        {"a folder in its place", "", true, false, "record not written", "it cannot take the record's place (error 5); "},
        {"no block, an earlier record", "Fail=GetCalBlock", false, true, "record kept",
         "the driver delivered no calibration block\r\n"},
        {"no block, no earlier record", "Fail=GetCalBlock", false, false, "record not written",
         "the driver delivered no calibration block\r\n"},
    };
    const std::string logFolder = m_dir + "log\\";
    ASSERT_TRUE(CreateDirectoryA(logFolder.c_str(), nullptr));
    SetEnvironmentVariableA("TMP", logFolder.c_str());
    SetEnvironmentVariableA("TEMP", logFolder.c_str());
    for (const auto& c : cases) {
        OpenOne(c.keys);
        DeleteFileA(m_recordPath.c_str());
        if (c.folderInItsPlace) {
            ASSERT_TRUE(CreateDirectoryA(m_recordPath.c_str(), nullptr)) << c.name;
        }
        if (c.earlierRecord) {
            ASSERT_TRUE(WriteWholeFile(m_recordPath, "previous good record")) << c.name;
        }
        runlog::Open();
        EXPECT_EQ(0, WriteCalibrationRecord(*m_controller, TestRecord())) << c.name << ": not saved";
        runlog::Close();
        const std::string log = ReadWholeFile(runlog::Path());
        const std::string line = std::string(c.what) + ": handle " + std::to_string(m_controller->Handle()) + ": " + c.why;
        EXPECT_NE(std::string::npos, log.find(line)) << c.name << ": " << line << "\n" << log;
        if (c.folderInItsPlace) {
            EXPECT_NE(std::string::npos, log.find(m_recordPath + " is a folder\r\n")) << log;
            EXPECT_EQ(std::string::npos, log.find("administrator")) << "a folder is no want of rights: " << log;
            EXPECT_TRUE(GetFileAttributesA(m_recordPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
            RemoveDirectoryA(m_recordPath.c_str());
        }
        std::set<std::string> files = FilesIn(m_dir);
        files.erase("log");
        EXPECT_EQ(c.earlierRecord ? kOnlyTheRecord : std::set<std::string>(), files)
            << c.name << ": the new record is not left behind";
    }
    SetEnvironmentVariableA("TMP", nullptr);
    SetEnvironmentVariableA("TEMP", nullptr);
}

TEST_F(Record, AControllerTheLibraryDoesNotKnowLeavesTheRecordAlone) {
    OpenOne("");
    ASSERT_TRUE(WriteWholeFile(m_recordPath, "kept"));
    CTouchController unopened("dev2");
    EXPECT_EQ(0, WriteCalibrationRecord(unopened, TestRecord())) << "no block: not saved";
    EXPECT_EQ("kept", ReadWholeFile(m_recordPath));
}

// The one waiting for a save may withdraw its leave before it replaces the
// record (the save outlasted its bound, or the run's outcome was drawn): the
// save then writes nothing and leaves no file behind; once it replaces, the
// leave stays given.
TEST_F(Record, ASaveWhoseLeaveWasWithdrawnWritesNothing) {
    const struct {
        const char* name;
        bool withdrawnBefore;
        bool saved;
    } cases[] = {{"withdrawn before it returned", true, false}, {"never withdrawn", false, true}};
    for (const auto& c : cases) {
        OpenOne("");
        ASSERT_TRUE(WriteWholeFile(m_recordPath, "previous good record"));
        CRecordSaveGate gate;
        if (c.withdrawnBefore) {
            EXPECT_TRUE(gate.Withdraw()) << c.name;
        }
        EXPECT_EQ(c.saved ? 1 : 0, WriteCalibrationRecord(*m_controller, TestRecord(), &gate)) << c.name;
        EXPECT_EQ(c.saved ? 264u : 20u, ReadWholeFile(m_recordPath).size()) << c.name;
        EXPECT_EQ(kOnlyTheRecord, FilesIn(m_dir)) << c.name << ": a temporary file is left behind";
        EXPECT_EQ(!c.saved, gate.Withdraw()) << c.name << ": withdrawn after it replaced the record";
    }
}
