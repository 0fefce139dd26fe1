// One display monitor as the system described it at start-up.
#pragma once

#include <windows.h>

#include "../classlib/cstring.h"
#include "../classlib/object.h"

class CMonitorEntry : public CObject {
public:
    CMonitorEntry() = default;
    ~CMonitorEntry() override = default;

    RECT m_rcMonitor = {};
    RECT m_rcWork = {};
    DWORD m_dwFlags = 0;
    CString m_strDevice;
};

// The system's monitor-enumeration callback: records one monitor at the tail
// of the CObList whose address is `data`; FALSE stops the enumeration.
BOOL CALLBACK OnMonitorFound(HMONITOR monitor, HDC dc, LPRECT clip, LPARAM data);
