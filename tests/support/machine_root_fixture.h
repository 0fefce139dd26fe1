// A test whose machine-wide folders (%ProgramData%\Bremtide\...) go under a
// root of its own in the test's folder, and are removed with it.
#pragma once

#include <string>

#include "sim_fixture.h"

class MachineRootTest : public SimTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string m_root;
    std::wstring m_wideRoot;
};
