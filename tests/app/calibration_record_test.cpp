#include <string>

#include "support/app_fixture.h"
#include "support/failing_allocations.h"

namespace {

class Record : public AppTest {
protected:
    DRVHANDLE OpenOne(const std::string& keys) {
        UseScenario(ScenarioOf({keys}));
        return DrvOpen("dev1");
    }
};

std::string Bytes(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

}  // namespace

TEST_F(Record, IsTheBlockThenTheTableRawAndReplacesAnyOldFile) {
    const DRVHANDLE h = OpenOne("");
    ASSERT_TRUE(WriteWholeFile(m_recordPath, std::string(1000, 'x')));
    EXPECT_EQ(1, WriteCalibrationRecord(h));
    const std::string record = ReadWholeFile(m_recordPath);
    ASSERT_EQ(264u, record.size());
    EXPECT_EQ(Bytes(Field(JournalOf({"DrvGetCalBlock"})[0], "data")), record.substr(0, 32));
    EXPECT_EQ(Bytes(Field(JournalOf({"DrvGetCalTable"})[0], "data")), record.substr(32));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((m_recordPath + ".new").c_str()));
}

TEST_F(Record, IsWrittenWithoutAllocatingAnything) {
    // It is written from the driver library's completion callback, where
    // nothing may throw: it must not need memory of the program's own.
    const DRVHANDLE h = OpenOne("");
    FailEveryAllocation();
    const int result = WriteCalibrationRecord(h);
    StopFailingAllocations();
    EXPECT_EQ(1, result);
    EXPECT_EQ(0, FailedAllocations());
    EXPECT_EQ(264u, ReadWholeFile(m_recordPath).size());
}

TEST_F(Record, KeepsTheOldRecordWhenTheDriverDeliversNoBlock) {
    const DRVHANDLE h = OpenOne("Fail=GetCalBlock");
    ASSERT_TRUE(WriteWholeFile(m_recordPath, "previous good record"));
    EXPECT_EQ(1, WriteCalibrationRecord(h));
    EXPECT_EQ("previous good record", ReadWholeFile(m_recordPath));
    EXPECT_TRUE(JournalOf({"DrvGetCalTable"}).empty());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((m_recordPath + ".new").c_str()));
}

TEST_F(Record, AMissingTableLeavesZerosInItsPart) {
    const DRVHANDLE h = OpenOne("Fail=GetCalTable");
    EXPECT_EQ(1, WriteCalibrationRecord(h));
    const std::string record = ReadWholeFile(m_recordPath);
    ASSERT_EQ(264u, record.size());
    EXPECT_EQ(std::string(232, '\0'), record.substr(32));
}

TEST_F(Record, WritesNothingAndAsksNothingWhenTheFileCannotBeMade) {
    const DRVHANDLE h = OpenOne("");
    SetCalibrationRecordPathForTests((m_dir + "no such folder\\qlCalData.txt").c_str());
    EXPECT_EQ(1, WriteCalibrationRecord(h));
    EXPECT_TRUE(JournalOf({"DrvGetCalBlock", "DrvGetCalTable"}).empty());
}

TEST_F(Record, KeepsTheOldRecordWhenTheNewOneCannotReplaceIt) {
    // A record path that is a folder cannot be replaced by a file.
    const DRVHANDLE h = OpenOne("");
    CreateDirectoryA(m_recordPath.c_str(), nullptr);
    EXPECT_EQ(1, WriteCalibrationRecord(h));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_recordPath.c_str()));
    EXPECT_TRUE(GetFileAttributesA(m_recordPath.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((m_recordPath + ".new").c_str()));
}

TEST_F(Record, AnUnknownHandleLeavesTheRecordAlone) {
    OpenOne("");
    ASSERT_TRUE(WriteWholeFile(m_recordPath, "kept"));
    EXPECT_EQ(1, WriteCalibrationRecord(987654));
    EXPECT_EQ("kept", ReadWholeFile(m_recordPath));
}
