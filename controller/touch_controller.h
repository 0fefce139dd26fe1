// One attached touch controller as the driver library reported it: its device
// path, its open driver handle, what was read from it at discovery, and
// whether it asks to be calibrated. It closes its handle when destroyed.
#pragma once

#include "../classlib/cstring.h"
#include "../classlib/object.h"
#include "driver.h"

class CTouchController : public CObject {
public:
    explicit CTouchController(const char* devicePath);
    ~CTouchController() override;

    int OpenAndStart();
    int ReadCalBlock();
    int ReadSettings();
    int ReadBlockA();
    int ReadBlockB();
    int ReadBlockC();
    int ReadDeviceName();
    int QueryFirmwareVersion();
    int QueryControllerType();

    // The calibration sequence's questions and its start.
    // Whether the library answers busy: no calibration may start now.
    bool IsBusy();
    // The calibration request asked again, recorded and returned.
    int AskCalRequestAgain();
    // Prepares and starts a 4-point calibration; `done` reports its end with
    // `context`. Neither the token nor the start's answer means anything.
    void StartCalibration(void* context, DrvCalDoneCallback done);

    CString m_strDevicePath;
    CString m_strFirmwareVersion;
    CString m_strControllerType;
    CString m_strDeviceName;
    DRVHANDLE m_hDevice = kDrvNoHandle;
    int m_nCalRequest = 0;
    unsigned char m_calBlock[kCalBlockSize];
    unsigned char m_blockA[kPropertyBlockSize];
    unsigned char m_blockB[kPropertyBlockSize];
    SettingsBlock m_settings;
    unsigned char m_blockC[kPropertyBlockSize];

private:
    int QueryText(char letter, CString& field);
};
