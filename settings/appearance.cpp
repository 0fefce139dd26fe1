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

// One key of section OutLook into its destination; running out of memory
// while reading it leaves the default there.
void ReadKey(CIniFile& settings, const char* key, CString& value, const char* defaultValue) {
    try {
        settings.GetString(kSection, key, value, defaultValue);
    } catch (const std::bad_alloc&) {
        try {
            value = defaultValue;
        } catch (const std::bad_alloc&) {
        }
    }
}

HBITMAP LoadBitmapFile(const CString& path) {
    return static_cast<HBITMAP>(
        LoadImageA(AfxGetInstanceHandle(), path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
}
}  // namespace

void CAutoCalApp::LoadAppearance() {
    // Nothing here is needed to calibrate: running out of memory in a part
    // leaves that part at its defaults, and the run goes on.
    CIniFile settings(kAppearanceFile, 0);
    ReadKey(settings, "Title", m_strTitle, "Corvanel");
    ReadKey(settings, "AboutBitmap", m_strAboutBitmap, "Logo1.bmp");
    ReadKey(settings, "MainBitmap", m_strMainBitmap, "Logo.bmp");
    ReadKey(settings, "URL", m_strURL, "");
    ReadKey(settings, "Profile", m_strProfile, "profile.txt");
    ReadKey(settings, "CoCopyright", m_strCoCopyright, "");
    ReadKey(settings, "ProductName", m_messageTable.Slot(kProductNameSlot), "Touch Screen Utility");
    ReadKey(settings, "CopyRight", m_messageTable.Slot(kCopyrightSlot), kDefaultCopyright);
    ReadKey(settings, "Version", m_messageTable.Slot(kVersionSlot), "Version 0.0.0.0000");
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
