// One attached touch controller as the driver library reported it: its device
// path, its open driver handle, what was read from it at discovery, and
// whether it asks to be calibrated. It closes its handle when destroyed. Its
// data stays behind its verbs: every conversation with the driver library
// about one controller goes through here.
#pragma once

#include "classlib/coblist.h"
#include "classlib/cstring.h"
#include "classlib/desktop_rect.h"
#include "classlib/object.h"
#include "classlib/typed_ptr_list.h"
#include "driver_types.h"

class CTouchController : public CObject {
public:
    explicit CTouchController(const char* devicePath);
    ~CTouchController() override;

    // Discovery: DrvOpen of the path exactly as the library reported it. A
    // handle of -1 is never kept: false, and the handle stays 0 (destroying
    // the controller then calls nothing); 0 is kept, OpenAndStart tries again.
    bool OpenAsReported(const char* reportedPath);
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
    // The calibration request asked (at discovery, and again by the
    // sequence), recorded and returned as it comes.
    int AskCalRequest();
    // Prepares a 4-point calibration, whose end `done` reports with
    // `context`, and returns the token for its start; then starts it. Neither
    // the token nor the start's answer means anything.
    std::int32_t PrepareCalibration(void* context, DrvCalDoneCallback done);
    void StartCalibration(std::int32_t token);
    // After a calibration: fills `block` and then `table` as the library
    // delivers them now. The block read's answer (nonzero: delivered); the
    // table read's answer means nothing and is not looked at.
    int ReadCalibrationRecord(unsigned char (&block)[kCalBlockSize], unsigned char (&table)[kCalTableSize]);

    // The library gave this handle to another device path as well: the
    // controller is the other's, and this object leaves the handle alone
    // (destroying it then closes nothing).
    void LeaveHandleToItsHolder() { m_hDevice = kDrvNoHandle; }

    // The controller mapped onto `desktop`: its settings refreshed from the
    // driver, `desktop` put into their map rectangle (block offsets 40 to 55,
    // low byte first) and the whole block written back; a failed refresh
    // keeps the block read at discovery. DrvSetSettings's answer.
    int WriteMapRect(const DesktopRect& desktop);

    // What discovery read and recorded.
    const CString& DevicePath() const { return m_strDevicePath; }
    const CString& FirmwareVersion() const { return m_strFirmwareVersion; }
    const CString& ControllerType() const { return m_strControllerType; }
    const CString& DeviceName() const { return m_strDeviceName; }
    DRVHANDLE Handle() const { return m_hDevice; }
    int CalRequest() const { return m_nCalRequest; }
    const SettingsBlock& Settings() const { return m_settings; }

private:
    // Tests stage a controller's state through it.
    friend struct TouchControllerProbe;

    int QueryText(char letter, CString& field);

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
};

// The controller list: the controllers discovery kept, in the order found;
// its owner deletes them (controller::DeleteControllers).
typedef CTypedPtrList<CObList, CTouchController*> CControllerList;
