#include "desktop_mapping.h"

#include "../controller/touch_controller.h"
#include "../runlog/run_log.h"
#include "desktop_bounds.h"

namespace {

void PutLittleEndian32(unsigned char* at, LONG value) {
    const DWORD bits = static_cast<DWORD>(value);
    at[0] = static_cast<unsigned char>(bits);
    at[1] = static_cast<unsigned char>(bits >> 8);
    at[2] = static_cast<unsigned char>(bits >> 16);
    at[3] = static_cast<unsigned char>(bits >> 24);
}

}  // namespace

namespace display {

void MapControllersOnto(CObList& controllers, const RECT& desktop) {
    if (!EnclosesArea(DesktopRect{desktop.left, desktop.top, desktop.right, desktop.bottom})) {
        runlog::Line("no mapping written: the desktop bounds %ld,%ld,%ld,%ld enclose no area", desktop.left,
                     desktop.top, desktop.right, desktop.bottom);
        return;
    }
    for (POSITION pos = controllers.GetHeadPosition(); pos != nullptr;) {
        CTouchController* controller = static_cast<CTouchController*>(controllers.GetNext(pos));
        if (controller == nullptr) continue;
        // Refresh through a copy: a failed refresh keeps the block read at
        // discovery, even from a library that writes into the buffer before
        // it fails.
        SettingsBlock refreshed = controller->m_settings;
        const bool fresh = DrvGetSettings(controller->m_hDevice, &refreshed) != 0;
        if (fresh) controller->m_settings = refreshed;
        unsigned char* map = controller->m_settings.bytes + kMapRectOffset;
        PutLittleEndian32(map + 0, desktop.left);
        PutLittleEndian32(map + 4, desktop.top);
        PutLittleEndian32(map + 8, desktop.right);
        PutLittleEndian32(map + 12, desktop.bottom);
        const int accepted = DrvSetSettings(controller->m_hDevice, &controller->m_settings);
        // The device path last: a long one cut from the line takes nothing else with it.
        runlog::Line("mapping written: handle %d, %ld,%ld,%ld,%ld%s%s, path %s", controller->m_hDevice, desktop.left,
                     desktop.top, desktop.right, desktop.bottom,
                     fresh ? "" : "; the settings as read at discovery (DrvGetSettings failed)",
                     accepted != 0 ? "" : "; DrvSetSettings answered 0",
                     static_cast<const char*>(controller->m_strDevicePath));
    }
}

}  // namespace display
