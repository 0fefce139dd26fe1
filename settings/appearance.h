// The appearance settings of "Touch.ini" (section OutLook), the profile text
// that they name, and the two bitmaps loaded from their files. Nothing in the
// run shows them; they are read once at start-up.
#pragma once

#include <windows.h>

#include "classlib/cstring.h"
#include "message_table.h"

struct AppearanceSettings {
    CString m_strTitle;
    CString m_strAboutBitmap;
    CString m_strMainBitmap;
    CString m_strURL;
    CString m_strProfile;
    CString m_strProfileText;   // the profile file's content, CR LF line ends
    CString m_strCoCopyright;
    HBITMAP m_hAboutBitmap = nullptr;
    HBITMAP m_hMainBitmap = nullptr;
    int m_bAboutBitmapLoaded = 0;
    int m_bMainBitmapLoaded = 0;
    int m_bHasCoCopyright = 0;
};

namespace settings {

// Reads "Touch.ini" from the current folder into `appearance`, with the
// product name, copyright notice and version into slots 34 to 36 of
// `messages`, then the profile text and the bitmaps (loaded for `instance`).
// Running out of memory in a part leaves that part at its default.
void LoadAppearance(AppearanceSettings& appearance, CMessageTable& messages, HINSTANCE instance);

}  // namespace settings
