#include "machine_root_fixture.h"

#include <windows.h>

#include "host_files.h"
#include "runlog/machine_folder.h"

void MachineRootTest::SetUp() {
    SimTest::SetUp();
    m_root = m_dir + "root";
    ASSERT_TRUE(CreateDirectoryA(m_root.c_str(), nullptr));
    m_wideRoot = Widened(m_root);
    runlog::UseMachineRootForTests(m_wideRoot.c_str());
}

void MachineRootTest::TearDown() {
    runlog::UseMachineRootForTests(nullptr);
    RunOnHost("rm -rf " + HostQuoted(HostPathOf(m_root)));
    SimTest::TearDown();
}
