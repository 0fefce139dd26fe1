// The appearance settings of "Touch.ini" (section OutLook), the profile text
// that they name, and the two bitmaps, loaded from their files.
#include <new>

#include "app/auto_cal_app.h"
#include "ini_file.h"

namespace {
const char kAppearanceFile[] = "Touch.ini";
const char kSection[] = "OutLook";
const char kDefaultCopyright[] = "Copyright (C) Corvanel. All rights reserved.";

// Message-table slots of the product name, the copyright notice and the version.
const int kProductNameSlot = 34;
const int kCopyrightSlot = 35;
const int kVersionSlot = 36;

HBITMAP LoadBitmapFile(const CString& path) {
    return static_cast<HBITMAP>(
        LoadImageA(AfxGetInstanceHandle(), path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}
}  // namespace

void CAutoCalApp::LoadAppearance() {
    // Nothing here is needed to calibrate: running out of memory in a part
    // leaves that part at its defaults, and the run goes on.
    CIniFile settings(kAppearanceFile, 0);
    try {
        settings.GetString(kSection, "Title", m_strTitle, "Corvanel");
        settings.GetString(kSection, "AboutBitmap", m_strAboutBitmap, "Logo1.bmp");
        settings.GetString(kSection, "MainBitmap", m_strMainBitmap, "Logo.bmp");
        settings.GetString(kSection, "URL", m_strURL, "");
        settings.GetString(kSection, "Profile", m_strProfile, "profile.txt");
        settings.GetString(kSection, "CoCopyright", m_strCoCopyright, "");
        settings.GetString(kSection, "ProductName", m_messageTable.Slot(kProductNameSlot), "Touch Screen Utility");
        settings.GetString(kSection, "CopyRight", m_messageTable.Slot(kCopyrightSlot), kDefaultCopyright);
        settings.GetString(kSection, "Version", m_messageTable.Slot(kVersionSlot), "Version 0.0.0.0000");
    } catch (const std::bad_alloc&) {
    }
    m_bHasCoCopyright = m_strCoCopyright.IsEmpty() ? 0 : 1;

    // The profile is plain text, read whole with CR LF line ends; one too
    // large to hold leaves no profile text.
    if (!m_strProfile.IsEmpty()) {
        try {
            CIniFile profile(m_strProfile, 0);
            profile.ReadAll(m_strProfileText);
        } catch (const std::bad_alloc&) {
            m_strProfileText = CString();
        }
    }

    m_hAboutBitmap = LoadBitmapFile(m_strAboutBitmap);
    m_bAboutBitmapLoaded = m_hAboutBitmap != nullptr ? 1 : 0;
    m_hMainBitmap = LoadBitmapFile(m_strMainBitmap);
    m_bMainBitmapLoaded = m_hMainBitmap != nullptr ? 1 : 0;
}
