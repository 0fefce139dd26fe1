// The appearance settings of "Touch.ini" (section OutLook), the profile text
// that they name, and the two bitmaps loaded from their files. Nothing in the
// run shows them; they are read once at start-up.
#pragma once

#include <windows.h>

#include "classlib/cstring.h"
#include "message_table.h"

// The bitmaps are the settings' own: they are deleted with them.
struct AppearanceSettings {
    AppearanceSettings() = default;
    ~AppearanceSettings();
    AppearanceSettings(const AppearanceSettings&) = delete;
    AppearanceSettings& operator=(const AppearanceSettings&) = delete;

    CString m_strTitle;
    CString m_strAboutBitmap;
    CString m_strMainBitmap;
    CString m_strURL;
    CString m_strProfile;
    CString m_strProfileText;   // the profile file's content, CR LF line ends
    CString m_strCoCopyright;
    HBITMAP m_hAboutBitmap = nullptr;  // null when it could not be loaded
    HBITMAP m_hMainBitmap = nullptr;
    BOOL m_bHasCoCopyright = FALSE;  // whether the co-copyright text is not empty
};

namespace settings {

// Reads "Touch.ini" into `appearance`, with the product name, copyright
// notice and version into slots 34 to 36 of `messages`, then the profile
// text and the bitmaps (loaded for `instance`). Each file with a relative
// name is looked for in the current folder and, where it is not there,
// beside the program. Running out of memory in a part leaves that part at
// its default.
void LoadAppearance(AppearanceSettings& appearance, CMessageTable& messages, HINSTANCE instance);

}  // namespace settings
