#include "appearance.h"

#include <new>

#include "runlog/run_log.h"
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
void ReadKey(CIniFile& file, const char* key, CString& value, const char* defaultValue) {
    try {
        file.GetString(kSection, key, value, defaultValue);
    } catch (const std::bad_alloc&) {
        try {
            value = defaultValue;
        } catch (const std::bad_alloc&) {
        }
    }
}

// The system looks for the file itself, and may find it elsewhere than in
// the current folder: the log names it as asked for, and where from.
HBITMAP LoadBitmapFile(HINSTANCE instance, const CString& name) {
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    const DWORD error = GetLastError();
    const runlog::FullPath folder(".");
    if (bitmap != nullptr)
        runlog::Line("bitmap \"%s\", looked for from %s: loaded", static_cast<const char*>(name), folder.c_str());
    else
        runlog::Line("bitmap \"%s\", looked for from %s: not loaded (error %lu)", static_cast<const char*>(name),
                     folder.c_str(), error);
    return bitmap;
}
}  // namespace

namespace settings {

void LoadAppearance(AppearanceSettings& appearance, CMessageTable& messages, HINSTANCE instance) {
    // Nothing here is needed to calibrate: running out of memory in a part
    // leaves that part at its defaults, and the run goes on.
    CIniFile file(kAppearanceFile, IniOpenMode::Read);
    runlog::Line("appearance file %s: %s%s", runlog::FullPath(kAppearanceFile).c_str(),
                 file.m_pFile != nullptr ? "read" : runlog::OpenFailure(file.m_nOpenErrno).c_str(),
                 file.m_pFile != nullptr ? "" : ", defaults");
    ReadKey(file, "Title", appearance.m_strTitle, "Corvanel");
    ReadKey(file, "AboutBitmap", appearance.m_strAboutBitmap, "Logo1.bmp");
    ReadKey(file, "MainBitmap", appearance.m_strMainBitmap, "Logo.bmp");
    ReadKey(file, "URL", appearance.m_strURL, "");
    ReadKey(file, "Profile", appearance.m_strProfile, "profile.txt");
    ReadKey(file, "CoCopyright", appearance.m_strCoCopyright, "");
    ReadKey(file, "ProductName", messages.Slot(kProductNameSlot), "Touch Screen Utility");
    ReadKey(file, "CopyRight", messages.Slot(kCopyrightSlot), kDefaultCopyright);
    ReadKey(file, "Version", messages.Slot(kVersionSlot), "Version 0.0.0.0000");
    appearance.m_bHasCoCopyright = appearance.m_strCoCopyright.IsEmpty() ? 0 : 1;

    // The profile is plain text, read whole with CR LF line ends; one too
    // large to hold leaves no profile text.
    if (!appearance.m_strProfile.IsEmpty()) {
        const runlog::FullPath where(appearance.m_strProfile);
        try {
            CIniFile profile(appearance.m_strProfile, IniOpenMode::Read);
            profile.ReadAll(appearance.m_strProfileText);
            if (profile.m_pFile != nullptr)
                runlog::Line("profile text %s: read, %d bytes", where.c_str(), appearance.m_strProfileText.GetLength());
            else
                runlog::Line("profile text %s: %s", where.c_str(), runlog::OpenFailure(profile.m_nOpenErrno).c_str());
        } catch (const std::bad_alloc&) {
            appearance.m_strProfileText = CString();
            runlog::Line("profile text %s: too large to hold, left out", where.c_str());
        }
    } else {
        runlog::Line("no profile text named");
    }

    appearance.m_hAboutBitmap = LoadBitmapFile(instance, appearance.m_strAboutBitmap);
    appearance.m_bAboutBitmapLoaded = appearance.m_hAboutBitmap != nullptr ? 1 : 0;
    appearance.m_hMainBitmap = LoadBitmapFile(instance, appearance.m_strMainBitmap);
    appearance.m_bMainBitmapLoaded = appearance.m_hMainBitmap != nullptr ? 1 : 0;
}

}  // namespace settings
