#include "touch_controller.h"

#include <cstddef>
#include <cstring>

#include "runlog/run_log.h"
#include "driver.h"

namespace {

// A text from a driver buffer: up to the first NUL, never past the buffer.
CString TextFromBuffer(const char* buffer, int size) {
    const void* nul = std::memchr(buffer, 0, static_cast<size_t>(size));
    const int length = nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - buffer) : size;
    return CString(buffer, length);
}

void PutLittleEndian32(unsigned char* at, std::int32_t value) {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    at[0] = static_cast<unsigned char>(bits);
    at[1] = static_cast<unsigned char>(bits >> 8);
    at[2] = static_cast<unsigned char>(bits >> 16);
    at[3] = static_cast<unsigned char>(bits >> 24);
}

}  // namespace

CTouchController::CTouchController(const char* devicePath) : m_strDevicePath(devicePath) {}

CTouchController::~CTouchController() {
    if (m_hDevice != kDrvNoHandle) {
        DrvUnregisterNotify(m_hDevice, 0);
        DrvClose(m_hDevice);
    }
}

bool CTouchController::OpenAsReported(const char* reportedPath) {
    m_hDevice = DrvOpen(reportedPath);
    if (m_hDevice != kDrvOpenFailed) return true;
    m_hDevice = kDrvNoHandle;
    return false;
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

int CTouchController::AskCalRequest() {
    m_nCalRequest = DrvGetCalRequest(m_hDevice, 0);
    return m_nCalRequest;
}

std::int32_t CTouchController::PrepareCalibration(void* context, DrvCalDoneCallback done) {
    return DrvCal4Prepare(m_hDevice, 0, context, done);
}

void CTouchController::StartCalibration(std::int32_t token) { DrvCal4Start(m_hDevice, token); }

int CTouchController::ReadCalibrationRecord(unsigned char (&block)[kCalBlockSize],
                                            unsigned char (&table)[kCalTableSize]) {
    // The object is read once, first: a read that outlasts the run's wait
    // for it may still be under way when the controllers are destroyed.
    const DRVHANDLE h = m_hDevice;
    const int delivered = DrvGetCalBlock(h, block);
    DrvGetCalTable(h, table);
    return delivered;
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

int CTouchController::WriteMapRect(const DesktopRect& desktop) {
    // Refresh through a copy: a failed refresh keeps the block read at
    // discovery, even from a library that writes into the buffer before it
    // fails.
    SettingsBlock refreshed = m_settings;
    const bool fresh = DrvGetSettings(m_hDevice, &refreshed) != 0;
    if (fresh) m_settings = refreshed;
    unsigned char* map = m_settings.bytes + kMapRectOffset;
    PutLittleEndian32(map + offsetof(MapRect, left), desktop.left);
    PutLittleEndian32(map + offsetof(MapRect, top), desktop.top);
    PutLittleEndian32(map + offsetof(MapRect, right), desktop.right);
    PutLittleEndian32(map + offsetof(MapRect, bottom), desktop.bottom);
    const int accepted = DrvSetSettings(m_hDevice, &m_settings);
    // The device path last: a long one cut from the line takes nothing else with it.
    runlog::Line("mapping written: handle %d, %d,%d,%d,%d%s%s, path %s", m_hDevice, desktop.left, desktop.top,
                 desktop.right, desktop.bottom, fresh ? "" : "; the settings as read at discovery (DrvGetSettings failed)",
                 accepted != 0 ? "" : "; DrvSetSettings answered 0", runlog::Utf8FromAnsi(m_strDevicePath).c_str());
    return accepted;
}
