#include "touch_controller.h"

#include <cstring>

namespace {

// A text from a driver buffer: up to the first NUL, never past the buffer.
CString TextFromBuffer(const char* buffer, int size) {
    const void* nul = std::memchr(buffer, 0, static_cast<size_t>(size));
    const int length = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - buffer) : size;
    return CString(buffer, length);
}

}  // namespace

CTouchController::CTouchController(const char* devicePath) : m_strDevicePath(devicePath) {}

CTouchController::~CTouchController() {
    if (m_hDevice != kDrvNoHandle) {
        DrvUnregisterNotify(m_hDevice, 0);
        DrvClose(m_hDevice);
    }
}

int CTouchController::OpenAndStart() {
    if (m_hDevice == kDrvNoHandle) {
        m_hDevice = DrvOpen(m_strDevicePath);
        if (m_hDevice == kDrvNoHandle || m_hDevice == kDrvOpenFailed) {
            m_hDevice = kDrvNoHandle;
            return 0;
        }
    }
    DrvStart(m_hDevice);
    return 1;
}

bool CTouchController::IsBusy() { return DrvIsBusy(m_hDevice) != 0; }

int CTouchController::AskCalRequestAgain() {
    m_nCalRequest = DrvGetCalRequest(m_hDevice, 0);
    return m_nCalRequest;
}

void CTouchController::StartCalibration(void* context, DrvCalDoneCallback done) {
    const std::int32_t token = DrvCal4Prepare(m_hDevice, 0, context, done);
    DrvCal4Start(m_hDevice, token);
}

int CTouchController::ReadCalBlock() { return DrvGetCalBlock(m_hDevice, m_calBlock); }
int CTouchController::ReadSettings() { return DrvGetSettings(m_hDevice, &m_settings); }
int CTouchController::ReadBlockA() { return DrvGetBlockA(m_hDevice, m_blockA); }
int CTouchController::ReadBlockB() { return DrvGetBlockB(m_hDevice, m_blockB); }
int CTouchController::ReadBlockC() { return DrvGetBlockC(m_hDevice, m_blockC); }

int CTouchController::ReadDeviceName() {
    if (m_hDevice == kDrvNoHandle) return 0;
    char name[kDeviceNameSize] = {};
    if (DrvGetDeviceName(m_hDevice, name, kDeviceNameSize) == 0) return 0;
    m_strDeviceName = TextFromBuffer(name, kDeviceNameSize);
    return 1;
}

int CTouchController::QueryText(char letter, CString& field) {
    const unsigned char request[3] = {0x0A, 0x01, static_cast<unsigned char>(letter)};
    char reply[kQueryReplySize] = {};
    std::int32_t replyLength = kQueryReplySize;
    if (DrvQuery(m_hDevice, letter, request, 3, reply, &replyLength) == 0) return 0;
    field = TextFromBuffer(reply, kQueryReplySize);
    return 1;
}

int CTouchController::QueryFirmwareVersion() { return QueryText('F', m_strFirmwareVersion); }
int CTouchController::QueryControllerType() { return QueryText('D', m_strControllerType); }
