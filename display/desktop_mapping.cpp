// The desktop bounds (the bounding box of all monitor rectangles) and their
// transfer into the mapping rectangle of every controller's settings.
#include <windows.h>

#include "../app/auto_cal_app.h"
#include "monitor_entry.h"

namespace {

// The start values are deliberately inverted, so that any monitor replaces them.
const LONG kStartLeft = 65535;
const LONG kStartTop = 65535;
const LONG kStartRight = -30000;
const LONG kStartBottom = -30000;

void PutLittleEndian32(unsigned char* at, LONG value) {
    const DWORD bits = static_cast<DWORD>(value);
    at[0] = static_cast<unsigned char>(bits);
    at[1] = static_cast<unsigned char>(bits >> 8);
    at[2] = static_cast<unsigned char>(bits >> 16);
    at[3] = static_cast<unsigned char>(bits >> 24);
}

// With no monitor recorded the bounds stay inverted; such a rectangle would map
// the touch panel onto nothing.
bool EnclosesArea(const RECT& rc) {
    return rc.right > rc.left && rc.bottom > rc.top;
}

}  // namespace

void CAutoCalApp::ComputeDesktopBounds() {
    m_rcDesktop.left = kStartLeft;
    m_rcDesktop.top = kStartTop;
    m_rcDesktop.right = kStartRight;
    m_rcDesktop.bottom = kStartBottom;

    POSITION pos = m_monitorList.GetHeadPosition();
    while (pos != nullptr) {
        const CMonitorEntry* entry = static_cast<CMonitorEntry*>(m_monitorList.GetNext(pos));
        if (entry == nullptr) continue;
        const RECT& rc = entry->m_rcMonitor;
        if (rc.left < m_rcDesktop.left) m_rcDesktop.left = rc.left;
        if (rc.top < m_rcDesktop.top) m_rcDesktop.top = rc.top;
        if (rc.right > m_rcDesktop.right) m_rcDesktop.right = rc.right;
        if (rc.bottom > m_rcDesktop.bottom) m_rcDesktop.bottom = rc.bottom;
    }
}

void CAutoCalApp::ApplyDesktopMapping() {
    EnterCriticalSection(&m_lock);
    if (EnclosesArea(m_rcDesktop)) {
        POSITION pos = m_controllerList.GetHeadPosition();
        while (pos != nullptr) {
            CTouchController* controller = static_cast<CTouchController*>(m_controllerList.GetNext(pos));
            if (controller == nullptr) continue;
            // Refresh through a copy: a failed refresh keeps the block read at
            // discovery, even from a library that writes into the buffer
            // before it fails.
            SettingsBlock refreshed = controller->m_settings;
            if (DrvGetSettings(controller->m_hDevice, &refreshed) != 0) controller->m_settings = refreshed;
            unsigned char* map = controller->m_settings.bytes + kMapRectOffset;
            PutLittleEndian32(map + 0, m_rcDesktop.left);
            PutLittleEndian32(map + 4, m_rcDesktop.top);
            PutLittleEndian32(map + 8, m_rcDesktop.right);
            PutLittleEndian32(map + 12, m_rcDesktop.bottom);
            DrvSetSettings(controller->m_hDevice, &controller->m_settings);
        }
    }
    LeaveCriticalSection(&m_lock);
}
