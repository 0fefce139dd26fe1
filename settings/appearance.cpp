// The appearance settings of "Touch.ini" (section OutLook), the profile text
// that they name, and the two bitmaps, loaded from their files.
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
    CIniFile settings(kAppearanceFile, 0);
    settings.GetString(kSection, "Title", m_strTitle, "Corvanel");
    settings.GetString(kSection, "AboutBitmap", m_strAboutBitmap, "Logo1.bmp");
    settings.GetString(kSection, "MainBitmap", m_strMainBitmap, "Logo.bmp");
    settings.GetString(kSection, "URL", m_strURL, "");
    settings.GetString(kSection, "Profile", m_strProfile, "profile.txt");
    settings.GetString(kSection, "CoCopyright", m_strCoCopyright, "");
    settings.GetString(kSection, "ProductName", m_messageTable.Slot(kProductNameSlot), "Touch Screen Utility");
    settings.GetString(kSection, "CopyRight", m_messageTable.Slot(kCopyrightSlot), kDefaultCopyright);
    settings.GetString(kSection, "Version", m_messageTable.Slot(kVersionSlot), "Version 0.0.0.0000");
    m_bHasCoCopyright = m_strCoCopyright.IsEmpty() ? 0 : 1;

    // The profile is plain text, read whole with CR LF line ends.
    if (!m_strProfile.IsEmpty()) {
        CIniFile* profile = new CIniFile(m_strProfile, 0);
        profile->ReadAll(m_strProfileText);
        delete profile;
    }

    m_hAboutBitmap = LoadBitmapFile(m_strAboutBitmap);
    m_bAboutBitmapLoaded = m_hAboutBitmap != nullptr ? 1 : 0;
    m_hMainBitmap = LoadBitmapFile(m_strMainBitmap);
    m_bMainBitmapLoaded = m_hMainBitmap != nullptr ? 1 : 0;
}
