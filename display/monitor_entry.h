// One display monitor as the system described it at start-up, and the
// monitor list of them. No windows.h, so that the desktop bounds over a list
// of entries build on the host.
#pragma once

#include <cstdint>

#include "classlib/coblist.h"
#include "classlib/cstring.h"
#include "classlib/desktop_rect.h"
#include "classlib/object.h"
#include "classlib/typed_ptr_list.h"

class CMonitorEntry : public CObject {
public:
    CMonitorEntry() = default;
    ~CMonitorEntry() override = default;

    DesktopRect m_rcMonitor = {};
    DesktopRect m_rcWork = {};
    std::uint32_t m_dwFlags = 0;   // the system's MONITORINFOF_ flags
    CString m_strDevice;
};

// The monitors in the system's order; the list's owner deletes its entries.
typedef CTypedPtrList<CObList, CMonitorEntry*> CMonitorList;
